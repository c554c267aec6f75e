// Writes the costliest small KVT dump the benchmarks know: all 256 tracks
// of both sides, each side 255 revolutions of one longest interval (255
// ticks) at a low sample clock, so that every revolution is a long
// unformatted stretch of cells just short of what a side may hold. The
// file is 660 KB; its cells are in the tens of billions.
//
// Usage: spinrip_mkhostile RATE OUTPUT.kvt

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/KvtWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3 || std::atol(argv[1]) <= 0) {
        std::fputs("Usage: spinrip_mkhostile RATE OUTPUT.kvt\n", stderr);
        return 1;
    }
    const uint32_t rate = uint32_t(std::atol(argv[1]));
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "spinrip_mkhostile: cannot write %s\n", argv[2]);
        return 1;
    }
    bool ok = true;
    for (unsigned track = 0; track < 256; ++track) {
        for (uint8_t side = 0; side < 2; ++side) {
            KvtRecord record;
            record.track = uint8_t(track);
            record.side = side;
            record.sampleRate = rate;
            record.revolutions.assign(255, std::vector<uint8_t>{255});
            const std::vector<uint8_t> bytes = kvtRecordBytes(record);
            ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        }
    }
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "spinrip_mkhostile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
