#include "decoder/ByteFramer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

#include "decoder/AddressMarkParser.h"

// The framer works a byte at a time rather than a cell at a time. Between
// two framed bytes it looks at the next 16 cells: a byte is framed at the
// first of them that completes a sync pattern (while no field is pending),
// or else at the 16th, and then the next byte's cells start. The shift
// register at any cell is simply the 16 cells that end there, so it is read
// from the stream instead of being shifted along, and a byte framed after
// 16 cells holds their odd-numbered (data) cells, so it too is read
// straight from the stream. Where the sync patterns complete is found for
// 48 cells at a time with word-wide compares.

namespace {

constexpr uint16_t kSyncPattern = 0x4489;      // A1 with a missing clock
constexpr uint16_t kIndexSyncPattern = 0x5224; // C2 with a missing clock

// Cells before the span read as 0 (the register starts at 0), and so do the
// cells after it, which no byte ever takes.
constexpr int64_t kLeadCells = 16;
constexpr size_t kTrailBytes = 16;

// The data cells (bits 6, 4, 2, 0) of 8 cells, as a 4-bit number.
constexpr std::array<uint8_t, 256> kDataCells = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned cells = 0; cells < 256; ++cells)
        table[cells] = uint8_t(((cells >> 3) & 8) | ((cells >> 2) & 4) | ((cells >> 1) & 2) | (cells & 1));
    return table;
}();

uint8_t dataByte(uint16_t cells16)
{
    return uint8_t((kDataCells[cells16 >> 8] << 4) | kDataCells[cells16 & 0xFF]);
}

// The span's cells copied so that cell i of the span is bit i + 16 of the
// copy, first cell in bit 7, with room to read past either end.
class SpanCells {
public:
    SpanCells(const std::vector<uint8_t>& cells, uint64_t start, uint64_t length)
        : bytes_(size_t((kLeadCells + length + 7) / 8) + kTrailBytes, 0)
    {
        uint8_t* to = bytes_.data() + kLeadCells / 8;
        const size_t first = size_t(start / 8);
        const unsigned shift = unsigned(start % 8);
        const size_t count = size_t((length + 7) / 8);
        if (shift == 0) {
            std::memcpy(to, cells.data() + first, count);
        } else {
            for (size_t i = 0; i < count; ++i) {
                const unsigned next = first + i + 1 < cells.size() ? cells[first + i + 1] : 0;
                to[i] = uint8_t((cells[first + i] << shift) | (next >> (8 - shift)));
            }
        }
        if (length % 8 != 0) to[count - 1] &= uint8_t(0xFF00 >> (length % 8));
    }

    // The 16 cells that end at span cell `last`, the newest in bit 0: the
    // shift register after that cell.
    uint16_t registerAt(int64_t last) const
    {
        const uint64_t from = uint64_t(last + 1 - 16 + kLeadCells);
        const uint8_t* p = bytes_.data() + from / 8;
        const uint32_t window = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return uint16_t(window >> (8 - from % 8));
    }

    // The 64 cells from span cell `first`, the first in bit 63.
    uint64_t wordAt(int64_t first) const
    {
        const uint64_t from = uint64_t(first + kLeadCells);
        const uint8_t* p = bytes_.data() + from / 8;
        uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        const unsigned shift = unsigned(from % 8);
        return shift == 0 ? word : (word << shift) | (p[8] >> (8 - shift));
    }

private:
    std::vector<uint8_t> bytes_;
};

// Where the two sync patterns complete, for the 48 cells from span cell
// `base`: bit 47 - k of each mask is set when the register after cell
// base + k holds the pattern.
struct PatternMasks {
    int64_t base = 0;
    uint64_t sync = 0;
    uint64_t indexSync = 0;

    void find(const SpanCells& span, int64_t from)
    {
        base = from;
        // Bit 63 - t of the word is cell base - 16 + t; the register after
        // cell base + k is bits 47 - k to 62 - k of it.
        const uint64_t word = span.wordAt(from - 16);
        uint64_t a = ~uint64_t(0);
        uint64_t b = ~uint64_t(0);
        for (unsigned bit = 0; bit < 16; ++bit) {
            const uint64_t cells = word >> bit;
            a &= (kSyncPattern >> bit) & 1 ? cells : ~cells;
            b &= (kIndexSyncPattern >> bit) & 1 ? cells : ~cells;
        }
        sync = a & ((uint64_t(1) << 48) - 1);
        indexSync = b & ((uint64_t(1) << 48) - 1);
    }
};

} // namespace

std::optional<DecodedTrack> frameRevolution(const CellStream& stream, uint8_t revolution)
{
    const std::vector<uint32_t>& revolutionCells = stream.revolutionCells;
    const std::vector<uint8_t>& cells = stream.cells;
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
    } else {
        const uint8_t index = uint8_t(revolution - 1);
        if (index >= revolutionCells.size()) return std::nullopt;
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + index, uint64_t(0));
        length = revolutionCells[index];
    }
    DecodedTrack result;
    const uint64_t available = cells.size() * uint64_t(8);
    length = std::min(length, available > start ? available - start : 0);
    if (length == 0) return result;

    const SpanCells span(cells, start, length);
    const int64_t end = int64_t(length);
    result.bytes.reserve(size_t(length / 16) + 16);
    PatternMasks masks;
    masks.find(span, 0);
    AddressMarkParser parser;
    int32_t pendingFieldBytes = 0;

    const auto frame = [&](uint8_t byte, bool sync, int64_t lastCell) {
        if (sync) result.syncPositions.push_back(uint16_t(result.bytes.size()));
        result.bytes.push_back(byte);
        if (pendingFieldBytes != 0) --pendingFieldBytes;
        const SectorField* field =
            parser.feed(byte, sync, int32_t(lastCell - 15), int32_t(result.bytes.size()), pendingFieldBytes);
        if (field != nullptr) result.fields.push_back(*field);
    };

    // The first cell of the next byte; every byte starts with the counter
    // at 0, so its 16th cell is next + 15.
    int64_t next = 0;
    while (next < end) {
        const int64_t last = std::min(next + 15, end - 1);
        if (pendingFieldBytes == 0) {
            if (last >= masks.base + 48) masks.find(span, next);
            // Cells next..last as mask bits, the earliest highest.
            const int64_t offset = next - masks.base;
            const uint64_t window = (~uint64_t(0) << (47 - (last - masks.base))) & ((uint64_t(1) << (48 - offset)) - 1);
            uint64_t candidates = (masks.sync | masks.indexSync) & window;
            bool framed = false;
            while (candidates != 0) {
                const int bit = 63 - std::countl_zero(candidates);
                candidates &= ~(uint64_t(1) << bit);
                const int64_t cell = masks.base + 47 - bit;
                // A sync re-frames the stream and stands for its own byte.
                // The C2 pattern also turns up where a 00 gap runs into an
                // A1 (clock cells of the gap, data cells of the A1), so it
                // counts only in step or one byte after another C2 pattern.
                if ((masks.sync >> bit) & 1) {
                    frame(kSyncByte, true, cell);
                } else if (cell == next + 15 || (cell >= 16 && span.registerAt(cell - 16) == kIndexSyncPattern)) {
                    frame(kIndexSyncByte, true, cell);
                } else {
                    continue;
                }
                next = cell + 1;
                framed = true;
                break;
            }
            if (framed) continue;
        }
        if (next + 15 >= end) break;
        frame(dataByte(span.registerAt(next + 15)), false, next + 15);
        next += 16;
    }
    return result;
}
