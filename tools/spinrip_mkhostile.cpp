// Writes the costliest small KVT dumps the benchmarks know. With a RATE:
// all 256 tracks of both sides, each side 255 revolutions of one longest
// interval (255 ticks) at that low sample clock, so that every revolution
// is a long unformatted stretch of cells just short of what a side may
// hold; the file is 660 KB, its cells in the tens of billions. With
// --records: 50,000 records of one revolution of one sample (1 MB), the
// most records a megabyte holds, each side written again and again. With
// --sparse: 80 tracks of both sides, each two revolutions and a tail of
// one longest interval at 8 Hz (4 KB): 16 million cells a revolution, one
// of them set, the most empty cells a few bytes give a writer that reads
// the revolution after the one it writes. With --ids: an HxC MFM image
// (1 MB) of 40 tracks of both sides, each track nothing but ID fields with
// good CRCs and no gaps, the most sectors a report can be given per byte;
// named .kvt, the same tracks as one revolution of flux each (3 MB). With
// --transitions: an HxC MFM image of one track, both sides 512 KiB of cells
// that are all 1 (1 MB), the most flux a megabyte of cells holds.
//
// Usage: spinrip_mkhostile RATE OUTPUT.kvt
//        spinrip_mkhostile --records OUTPUT.kvt
//        spinrip_mkhostile --sparse OUTPUT.kvt
//        spinrip_mkhostile --ids OUTPUT.mfm (or OUTPUT.kvt)
//        spinrip_mkhostile --transitions OUTPUT.mfm

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/CellImageWriter.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/MfmEncoder.h"
#include "support/TrackLayout.h"

namespace {

std::vector<uint8_t> longRevolutionsRecord(unsigned track, uint8_t side, uint32_t rate)
{
    KvtRecord record;
    record.track = uint8_t(track);
    record.side = side;
    record.sampleRate = rate;
    record.revolutions.assign(255, std::vector<uint8_t>{255});
    return kvtRecordBytes(record);
}

std::vector<uint8_t> sparseRecord(unsigned track, uint8_t side)
{
    KvtRecord record;
    record.track = uint8_t(track);
    record.side = side;
    record.sampleRate = 8;
    record.revolutions.assign(2, std::vector<uint8_t>{255});
    record.tail = {255};
    return kvtRecordBytes(record);
}

std::vector<uint8_t> tinyRecord(unsigned index)
{
    KvtRecord record;
    record.track = uint8_t(index % 256);
    record.side = uint8_t(index / 256 % 2);
    record.sampleRate = 12'000'000;
    record.revolutions.assign(1, std::vector<uint8_t>{48});
    return kvtRecordBytes(record);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool records = argc == 3 && std::string(argv[1]) == "--records";
    const bool sparse = argc == 3 && std::string(argv[1]) == "--sparse";
    const bool ids = argc == 3 && std::string(argv[1]) == "--ids";
    const bool transitions = argc == 3 && std::string(argv[1]) == "--transitions";
    if (argc != 3 || (!records && !sparse && !ids && !transitions && std::atol(argv[1]) <= 0)) {
        std::fputs("Usage: spinrip_mkhostile RATE OUTPUT.kvt\n       spinrip_mkhostile --records OUTPUT.kvt\n"
                   "       spinrip_mkhostile --sparse OUTPUT.kvt\n       spinrip_mkhostile --ids OUTPUT.mfm\n"
                   "       spinrip_mkhostile --transitions OUTPUT.mfm\n",
                   stderr);
        return 1;
    }
    const uint32_t rate = records || sparse || ids || transitions ? 0 : uint32_t(std::atol(argv[1]));
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "spinrip_mkhostile: cannot write %s\n", argv[2]);
        return 1;
    }
    bool ok = true;
    const auto write = [&](const std::vector<uint8_t>& bytes) {
        ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (ids && std::string(argv[2]).ends_with(".kvt")) {
        FluxOptions flux;
        flux.revolutions = 1;
        for (unsigned track = 0; track < 40; ++track)
            for (uint8_t side = 0; side < 2; ++side)
                write(kvtRecordBytes(kvtRecordFromFlux(synthesizeFlux(idFieldsLayout(uint8_t(track), side), flux),
                                                       uint8_t(track), side)));
    } else if (ids) {
        std::vector<CellTrack> tracks;
        for (unsigned track = 0; track < 40; ++track)
            for (uint8_t side = 0; side < 2; ++side)
                tracks.push_back({uint8_t(track), side, mfmCells(trackBytes(idFieldsLayout(uint8_t(track), side)))});
        write(mfmImageBytes(tracks, 250));
    } else if (transitions) {
        const std::vector<uint8_t> ones(512 * 1024 * 8, 1);
        write(mfmImageBytes({{0, 0, ones}, {0, 1, ones}}, 250));
    } else if (records) {
        for (unsigned index = 0; index < 50'000; ++index) write(tinyRecord(index));
    } else if (sparse) {
        for (unsigned track = 0; track < 80; ++track)
            for (uint8_t side = 0; side < 2; ++side) write(sparseRecord(track, side));
    } else {
        for (unsigned track = 0; track < 256; ++track)
            for (uint8_t side = 0; side < 2; ++side) write(longRevolutionsRecord(track, side, rate));
    }
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "spinrip_mkhostile: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
