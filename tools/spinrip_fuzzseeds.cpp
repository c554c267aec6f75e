// Writes a seed corpus for each fuzz target: small but well-formed inputs
// (real MFM tracks as flux, KVT files, byte streams with syncs), so the
// fuzzers start from the paths a real dump takes.
//   spinrip_fuzzseeds DIR   -> DIR/<target>/seed-N
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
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
    appendBytes(out, flux.samples);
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

// A SuperCard Pro image of two track entries (cylinder 0, both sides) at
// 50 ns resolution, every revolution's intervals as 16-bit words.
Bytes scpSeed(const FluxTrack& flux)
{
    constexpr std::size_t kTable = 16, kFirstTrack = kTable + 168 * 4;
    Bytes out(kFirstTrack);
    const char* header = "SCP";
    std::copy(header, header + 3, out.begin());
    out[3] = 0x25;
    out[5] = uint8_t(flux.revolutionSamples.size());
    out[6] = 0;
    out[7] = 1;
    out[11] = 1;
    for (uint8_t entry = 0; entry < 2; ++entry) {
        const std::size_t offset = out.size();
        for (int i = 0; i < 4; ++i) out[kTable + 4 * entry + i] = uint8_t(offset >> (8 * i));
        for (char c : {'T', 'R', 'K'}) out.push_back(uint8_t(c));
        out.push_back(entry);
        uint32_t dataOffset = uint32_t(4 + 12 * flux.revolutionSamples.size());
        std::size_t first = 0;
        for (uint32_t count : flux.revolutionSamples) {
            uint32_t duration = 0;
            for (std::size_t i = first; i < first + count; ++i) duration += flux.samples[i];
            appendLe(out, duration, 4);
            appendLe(out, count, 4);
            appendLe(out, dataOffset, 4);
            dataOffset += 2 * count;
            first += count;
        }
        for (std::size_t i = 0; i < first; ++i) {
            out.push_back(0);
            out.push_back(flux.samples[i]);
        }
    }
    return out;
}

// A KryoFlux stream: an info block with the clock, then the flux as
// one-byte codes with index blocks at the revolution boundaries, the
// stream end and the end-of-file block.
Bytes kryoFluxSeed(const FluxTrack& flux)
{
    Bytes out;
    uint32_t position = 0;
    auto outOfBand = [&](uint8_t type, const Bytes& body) {
        for (uint8_t b : {uint8_t(0x0D), type, uint8_t(body.size()), uint8_t(body.size() >> 8)}) out.push_back(b);
        appendBytes(out, body);
    };
    auto positionBlock = [&](uint32_t second) {
        Bytes body;
        appendLe(body, position, 4);
        appendLe(body, second, 4);
        return body;
    };
    const std::string info = "sck=24027428.5714285, ick=3003428.5714285";
    Bytes text(info.begin(), info.end());
    text.push_back(0);
    outOfBand(0x04, text);
    std::size_t next = 0;
    for (uint32_t count : flux.revolutionSamples) {
        Bytes index = positionBlock(0);
        appendLe(index, 0, 4);
        outOfBand(0x02, index);
        for (std::size_t i = next; i < next + count; ++i) {
            out.push_back(std::max<uint8_t>(flux.samples[i], 0x0E));
            ++position;
        }
        next += count;
    }
    Bytes index = positionBlock(0);
    appendLe(index, 0, 4);
    outOfBand(0x02, index);
    outOfBand(0x03, positionBlock(0));
    for (int i = 0; i < 4; ++i) out.push_back(0x0D);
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
    writeSeeds(root, "decoder_fuzz", {decoderSeed(clean, 1), decoderSeed(damaged, 2), decoderSeed(damaged, 0)});
    writeSeeds(root, "parser_fuzz", {parserSeed(smallLayout(0, false)), parserSeed(smallLayout(1, true))});
    FluxOptions slowClock;
    slowClock.sampleRate = 20'000'000;
    slowClock.revolutions = 2;
    slowClock.tailCells = 64;
    const FluxTrack scpFlux = synthesizeFlux(smallLayout(0, false), slowClock);
    FluxOptions streamClock = slowClock;
    streamClock.sampleRate = 24'027'429;
    const FluxTrack streamFlux = synthesizeFlux(smallLayout(0, true), streamClock);
    Bytes scp = {0};
    appendBytes(scp, scpSeed(scpFlux));
    Bytes stream = {1};
    appendBytes(stream, kryoFluxSeed(streamFlux));
    writeSeeds(root, "flux_formats_fuzz", {scp, stream});
    writeSeeds(root, "whole_run_fuzz",
               {wholeRunSeed(disk, 0), wholeRunSeed(disk, 1), wholeRunSeed(disk, 3), wholeRunSeed(disk, 4),
                wholeRunSeed(disk, 8)});
    return 0;
}
