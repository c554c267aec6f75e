#include <gtest/gtest.h>

#include <numeric>

#include "decoder/CellPacker.h"
#include "support/MfmEncoder.h"
#include "support/Random.h"

namespace {

// Stretches of runs of every kind packed into a buffer that starts empty or
// too small, as a conversion whose cell bound was wrong would pack them:
// making room for each stretch grows the buffer to what is written, and the
// stream is the runs' cells, bit for bit.
TEST(CellPacker, BufferGrowsToWhatIsWritten)
{
    for (std::size_t initial : {std::size_t(0), std::size_t(1), CellPacker::bufferBytes(100)}) {
        SCOPED_TRACE(initial);
        SplitMix64 random(initial + 5);
        std::vector<uint8_t> buffer(initial, 0);
        CellPacker packer(buffer);
        std::vector<uint8_t> cells;
        for (int stretch = 0; stretch < 1000; ++stretch) {
            std::vector<uint64_t> runs(1 + random.next() % 40);
            for (uint64_t& n : runs) {
                const uint64_t kind = random.next() % 16;
                n = kind == 0 ? 33 + random.next() % 5000 : kind == 1 ? 0 : random.next() % 33;
            }
            packer.makeRoom(std::accumulate(runs.begin(), runs.end(), uint64_t(0)));
            for (uint64_t n : runs) {
                packer.appendRun(n);
                if (n == 0) continue;
                cells.push_back(1);
                cells.insert(cells.end(), std::size_t(n - 1), 0);
            }
        }
        EXPECT_EQ(packer.packedCells(), cells.size() / 8 * 8);
        buffer.resize(packer.finish());
        // The last byte holds the cells that complete no byte, even none.
        std::vector<uint8_t> expected = packCells(cells);
        if (cells.size() % 8 == 0) expected.push_back(0);
        EXPECT_EQ(buffer, expected);
    }
}

} // namespace
