// Writes a seed corpus for each fuzz target: small but well-formed inputs
// (real MFM tracks as flux, KVT files, byte streams with syncs), so the
// fuzzers start from the paths a real dump takes.
//   spinrip_fuzzseeds DIR   -> DIR/<target>/seed-N
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/AmigaDisk.h"
#include "support/CellImageWriter.h"
#include "support/FluxSynth.h"
#include "support/ImdImage.h"
#include "support/KryoFluxWriter.h"
#include "support/KvtWriter.h"
#include "support/MfmEncoder.h"
#include "support/ScpWriter.h"
#include "support/SectorImageWriter.h"
#include "support/TempDir.h"
#include "support/TrackLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

void appendLe(Bytes& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A short track: a few sectors so that a revolution stays small.
TrackLayout smallLayout(uint8_t track, bool damaged)
{
    TrackLayout layout = layout16x256(track, 0, track + 1);
    layout.sectors.resize(3);
    layout.trackLength = 0;
    layout.gap4a = 10;
    layout.gap1 = 10;
    layout.gap3 = 10;
    if (damaged) {
        layout.sectors[1].badDataCrc = true;
        layout.sectors[2].sizeCode = 0;
        layout.sectors[2].data.resize(128);
        layout.sectors[2].dataMark = 0xF8;
    }
    return layout;
}

FluxTrack smallFlux(uint8_t track, bool damaged, unsigned revolutions)
{
    FluxOptions options;
    options.revolutions = revolutions;
    options.tailCells = 64;
    options.jitter = damaged ? 150e-9 : 0;
    return synthesizeFlux(smallLayout(track, damaged), options);
}

Bytes kvtOf(const FluxTrack& flux, uint8_t track, uint8_t side)
{
    return kvtRecordBytes(kvtRecordFromFlux(flux, track, side));
}

// Small tracks a merge has work on: a sector each revolution misreads in a
// bit of its own (voted); an ID bad only in the first revolution (taken
// from another, its data kept); a sector the first revolution loses, which
// the next two misread alike and the last reads right.
std::vector<FluxTrack> mergeFlux()
{
    TrackLayout voted = smallLayout(0, false);
    voted.sectors[1].misreadBits = {{1, 100}, {2, 900}, {3, 1700}};
    TrackLayout mendedId = smallLayout(0, false);
    mendedId.sectors[0].badIdCrcRevolutions = 0b001;
    mendedId.sectors[2].badDataCrcRevolutions = 0b110;
    TrackLayout lost = smallLayout(0, false);
    lost.sectors[1].lostIdSyncRevolutions = 0b0001;
    lost.sectors[1].misreadBits = {{2, 300}, {3, 300}};
    lost.sectors[2].badDataCrcRevolutions = 0b1000;
    std::vector<FluxTrack> tracks;
    for (const auto& [layout, revolutions] : {std::pair{voted, 3u}, std::pair{mendedId, 3u}, std::pair{lost, 4u}}) {
        FluxOptions options;
        options.revolutions = revolutions;
        options.tailCells = 64;
        tracks.push_back(synthesizeFlux(layout, options));
    }
    return tracks;
}

// A track of sector 3 twice (the first copy bad, of other data) and a
// deleted sector with a bad CRC: a sector image takes the good copy, and a
// DSK records both marks of the last.
TrackLayout copiesLayout()
{
    TrackLayout layout = smallLayout(0, false);
    SectorRecipe copy = layout.sectors[2];
    copy.data = randomBytes(copy.data.size(), 99);
    copy.badDataCrc = true;
    layout.sectors.insert(layout.sectors.begin() + 2, copy);
    layout.sectors[1].dataMark = 0xF8;
    layout.sectors[1].badDataCrc = true;
    return layout;
}

// The decoder target reads: window choice, revolution, rate, revolution
// count, 16-bit counts, then the samples.
Bytes decoderSeed(const FluxTrack& flux, uint8_t revolution)
{
    Bytes out;
    out.push_back(0);
    out.push_back(revolution);
    appendLe(out, flux.sampleRate, 4);
    out.push_back(uint8_t(flux.revolutionSamples.size()));
    for (uint32_t count : flux.revolutionSamples) appendLe(out, count, 2);
    out.insert(out.end(), flux.samples.begin(), flux.samples.end());
    return out;
}

Bytes parserSeed(const TrackLayout& layout)
{
    Bytes out;
    for (const TrackByte& byte : trackBytes(layout)) {
        out.push_back(byte.value);
        out.push_back(byte.sync ? 1 : 0);
    }
    return out;
}

// The KVT target reads: forced rate, first and last track, side choice.
Bytes loaderSeed(const Bytes& kvt)
{
    Bytes out;
    appendLe(out, 0, 4);
    for (uint8_t choice : {0, 255, 2}) out.push_back(choice);
    appendBytes(out, kvt);
    return out;
}

// The whole-run target reads: revolution, window choice, rate selector,
// flags.
Bytes wholeRunSeed(const Bytes& kvt, uint8_t flags)
{
    Bytes out;
    for (uint8_t choice : {uint8_t(1), uint8_t(0), uint8_t(255), flags}) out.push_back(choice);
    appendBytes(out, kvt);
    return out;
}

void writeSeeds(const std::string& root, const std::string& target, const std::vector<Bytes>& seeds)
{
    const std::string directory = root + "/" + target;
    ::mkdir(root.c_str(), 0755);
    ::mkdir(directory.c_str(), 0755);
    for (std::size_t i = 0; i < seeds.size(); ++i)
        writeFileBytes(directory + "/seed-" + std::to_string(i), seeds[i]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 1;
    }
    const std::string root = argv[1];
    const FluxTrack clean = smallFlux(0, false, 2), damaged = smallFlux(1, true, 2);
    Bytes disk = kvtOf(clean, 0, 0);
    appendBytes(disk, kvtOf(damaged, 0, 1));
    appendBytes(disk, kvtOf(damaged, 1, 0));
    appendBytes(disk, kvtOf(clean, 1, 1));

    writeSeeds(root, "kvt_loader_fuzz", {loaderSeed(kvtOf(clean, 0, 0)), loaderSeed(disk)});
    // An Amiga track whose sectors carry a label, which their header
    // checksums cover.
    AmigaDiskRecipe amiga;
    amiga.label = {0x12345678, 0x9ABCDEF0, 0x80000001, 0x00C0FFEE};
    const std::vector<uint8_t> amigaCells = mfmCells(amigaTrackBytes(amiga, amigaDiskImage(amiga), 0, 0));
    FluxOptions amigaClock;
    amigaClock.revolutions = 1;
    amigaClock.tailCells = 0;
    const FluxTrack amigaFlux = cellsToFlux(amigaCells, {uint32_t(amigaCells.size())}, amigaClock);
    writeSeeds(root, "decoder_fuzz",
               {decoderSeed(clean, 1), decoderSeed(damaged, 2), decoderSeed(damaged, 0), decoderSeed(amigaFlux, 1)});
    writeSeeds(root, "parser_fuzz",
               {parserSeed(smallLayout(0, false)), parserSeed(smallLayout(1, true)), parserSeed(copiesLayout())});
    // The adaptive-clock target reads a mode byte first (candidate 0, the
    // estimator on), then what the decoder target reads.
    auto pllSeed = [](Bytes decoder) {
        decoder.insert(decoder.begin(), 0x80);
        return decoder;
    };
    writeSeeds(root, "pll_fuzz", {pllSeed(decoderSeed(clean, 1)), pllSeed(decoderSeed(damaged, 2))});
    FluxOptions slowClock;
    slowClock.sampleRate = 20'000'000;
    slowClock.revolutions = 2;
    slowClock.tailCells = 64;
    const FluxTrack scpFlux = synthesizeFlux(smallLayout(0, false), slowClock);
    FluxOptions streamClock = slowClock;
    streamClock.sampleRate = 24'027'429;
    const FluxTrack streamFlux = synthesizeFlux(smallLayout(0, true), streamClock);
    // The flux formats target reads its choice of reader first; the image
    // holds cylinder 0 on both sides at 50 ns.
    Bytes scp = {0};
    appendBytes(scp, scpImageBytes({kvtRecordFromFlux(scpFlux, 0, 0), kvtRecordFromFlux(scpFlux, 0, 1)}, 1));
    Bytes stream = {1};
    appendBytes(stream, kryoFluxStreamBytes(kvtRecordFromFlux(streamFlux, 0, 0)));
    writeSeeds(root, "flux_formats_fuzz", {scp, stream});
    // The ADF target reads its choice first: odd, the reader on the bytes;
    // even, a track of sectors made from them (bit 1 high density, then
    // cylinder and head).
    writeSeeds(root, "adf_fuzz", {{1, 'D', 'O', 'S', 0}, {0, 'D', 'O', 'S', 0}, {0x82, 0x00, 0xFF, 0x44, 0x89, 0xAA}});
    // The cell images target reads its choice of reader first (0 HxC MFM,
    // 1 HFE); the images hold cylinder 0 on both sides, the HFE ones' sides
    // interleaved over several blocks, the third version's with each of its
    // opcodes.
    std::vector<CellTrack> cellTracks;
    for (uint8_t side = 0; side < 2; ++side)
        cellTracks.push_back({0, side, mfmCells(trackBytes(smallLayout(0, side == 1)))});
    Bytes mfm = {0};
    appendBytes(mfm, mfmImageBytes(cellTracks, 250));
    Bytes hfe = {1};
    appendBytes(hfe, hfeImageBytes(cellTracks, 2, 250));
    std::vector<HfeSideBytes> thirdSides;
    for (const CellTrack& track : cellTracks) {
        Bytes side = hfeThirdSideBytes(track.cells, 250);
        const std::size_t middle = side.size() / 2;
        // The same opcodes on both sides keep them in step.
        side.insert(side.begin() + long(middle), {kHfeTestNop, kHfeTestBitRate, 60, kHfeTestRandom, kHfeTestSkipBits,
                                                  3, 0x49});
        thirdSides.push_back({track.track, track.side, side});
    }
    Bytes third = {1};
    appendBytes(third, hfeThirdImageBytes(thirdSides, 2, 250));
    writeSeeds(root, "cell_images_fuzz", {mfm, hfe, third});
    // The sector images target reads its choice of reader first (0 IMG,
    // 1 TRD, 2 DSK, 3 UDI, 7 UDI with its size and checksum put right): a
    // short TR-DOS image, DSKs with every status and a weak sector, and a
    // UDI of two small tracks with sync bytes.
    const Bytes data = randomBytes(256, 9);
    const Bytes weak = randomBytes(3 * 256, 10);
    const std::vector<DskEntry> entries = {
        {{{0, 0, 1, 1, 0, 0, data}, {0, 0, 2, 1, 0x20, 0x20, data}, {0, 0, 3, 1, 0, 0x40, data},
          {0, 0, 4, 1, 0x20, 0, {}}, {0, 0, 5, 1, 0x01, 0x01, {}}, {0, 0, 6, 1, 0x20, 0x20, weak}}},
        {}};
    Bytes trd = {1};
    appendBytes(trd, randomBytes(2 * 4096, 11));
    Bytes extended = {2};
    appendBytes(extended, extendedDskBytes(2, 1, entries));
    Bytes standard = {2};
    appendBytes(standard, standardDskBytes(1, 1, {entries[0]}));
    UdiRecord record{Bytes(64, 0x4E), std::vector<bool>(64, false)};
    for (std::size_t i = 20; i < 23; ++i) record.bytes[i] = 0xA1, record.sync[i] = true;
    Bytes udi = {3 | 4};
    appendBytes(udi, udiImageBytes(0, true, {record, record}));
    writeSeeds(root, "sector_images_fuzz", {{0}, trd, extended, standard, udi});
    // IMD: a track of every record kind with both maps, an FM track, a high-
    // density one.
    ImdTrack records{5, 0, 0, 1, true, true, {}};
    for (uint8_t type = 0; type <= 8; ++type)
        records.sectors.push_back({uint8_t(type % 2), 0, uint8_t(type + 1), type,
                                   type % 2 == 0 && type != 0 ? Bytes(256, type) : data});
    const ImdTrack fm{2, 1, 0, 0, false, false, {{1, 0, 1, 1, Bytes(128, 0x11)}, {1, 0, 2, 2, Bytes(128, 0xE5)}}};
    const ImdTrack hd{3, 1, 1, 2, false, false, {{1, 1, 1, 1, randomBytes(512, 12)}}};
    writeSeeds(root, "imd_fuzz",
               {imdImageBytes({"IMD 1.18: 01/01/2000 00:00:00\r\n", {records, fm, hd}}), imdImageBytes({"IMD ", {fm}})});
    std::vector<Bytes> wholeRuns = {wholeRunSeed(disk, 0), wholeRunSeed(disk, 1), wholeRunSeed(disk, 3),
                                    wholeRunSeed(disk, 4), wholeRunSeed(disk, 8),
                                    wholeRunSeed(Bytes(mfm.begin() + 1, mfm.end()), 0), wholeRunSeed(disk, 16 | 2), wholeRunSeed(disk, 32 | 2), wholeRunSeed(disk, 64 | 1),
                                    wholeRunSeed(disk, 96),
                                    wholeRunSeed(kvtOf(amigaFlux, 0, 0), 16),
                                    wholeRunSeed(Bytes(extended.begin() + 1, extended.end()), 0),
                                    wholeRunSeed(Bytes(udi.begin() + 1, udi.end()), 0)};
    for (const FluxTrack& flux : mergeFlux()) {
        for (uint8_t flags : {2, 2 | 4}) wholeRuns.push_back(wholeRunSeed(kvtOf(flux, 0, 0), flags));
    }
    writeSeeds(root, "whole_run_fuzz", wholeRuns);
    return 0;
}
