#include "decoder/FluxConversion.h"

#include <array>
#include <cmath>
#include <limits>

#include "decoder/CellPacker.h"
#include "decoder/FluxSegments.h"

float cellFactor(uint32_t sampleRate, float window)
{
    // Both divisions round to the 64-bit significand of long double; the
    // quotient is then rounded once more, to single precision.
    if (sampleRate == 0 || window == 0) return std::numeric_limits<float>::infinity();
    const long double tickTime = 1.0L / static_cast<long double>(sampleRate);
    return static_cast<float>(tickTime / static_cast<long double>(window));
}

uint64_t sampleCells(float factor, uint8_t ticks)
{
    if (!std::isfinite(factor) || !(factor > 0)) return 0;
    // A float has 24 significant bits and ticks 8, so the product is exact
    // in a double; adding one half is exact too wherever it can change the
    // floor (below 2^52 the sum keeps every bit, above it the product is an
    // even integer and the tie rounds back to it).
    const double cellCount = std::floor(static_cast<double>(factor) * ticks + 0.5);
    if (cellCount > static_cast<double>(kMaxCells)) return kMaxCells + 1;
    return static_cast<uint64_t>(cellCount);
}

namespace {

using CellCounts = std::array<uint64_t, 256>;

// The cells of the samples [from, to), stopping early once past the bound;
// each count is at most kMaxCells + 1, so the sum cannot wrap.
uint64_t cellSum(const uint8_t* from, const uint8_t* to, const CellCounts& counts)
{
    uint64_t total = 0;
    for (; from != to; ++from) {
        total += counts[*from];
        if (total > kMaxCells) break;
    }
    return total;
}

// The fixed conversion's hot loop: one table look-up and one run per
// sample, with the packer's state held in locals. The buffer was sized
// from these very counts, so it never needs more room.
// Each sample's run as a 2-bit code (run - kQuadFirstRun) when it is one
// of MFM's short runs, so that four codes pick their cells from the
// packer's table of four-run patterns.
struct QuadCodes {
    static constexpr uint8_t kNoCode = 4;  // a run outside 2 to 5 cells
    std::array<uint8_t, 256> code{};

    explicit QuadCodes(const CellCounts& counts)
    {
        for (unsigned ticks = 0; ticks < 256; ++ticks) {
            const uint64_t run = counts[ticks];
            code[ticks] = run >= kQuadFirstRun && run < kQuadFirstRun + 4 ? uint8_t(run - kQuadFirstRun) : kNoCode;
        }
    }
};

void appendSamples(CellPacker& packer, const uint8_t* from, const uint8_t* to, const CellCounts& counts,
                   const QuadCodes& quads)
{
    CellPacker local = packer;
    for (; to - from >= 4; from += 4) {
        const unsigned a = quads.code[from[0]], b = quads.code[from[1]], c = quads.code[from[2]],
                       d = quads.code[from[3]];
        if (((a | b | c | d) & QuadCodes::kNoCode) == 0) {
            const uint64_t entry = kQuadRunCells[a | b << 2 | c << 4 | d << 6];
            local.appendCells(entry & ~kQuadCountBits, entry & kQuadCountBits);
        } else {
            for (int i = 0; i < 4; ++i) local.appendRun(counts[from[i]]);
        }
    }
    for (; from != to; ++from) local.appendRun(counts[*from]);
    packer = local;
}

} // namespace

std::optional<CellStream> convertFixed(const FluxTrack& track, float window, unsigned lastRevolution)
{
    CellCounts counts{};
    const float factor = cellFactor(track.sampleRate, window);
    for (unsigned ticks = 0; ticks < 256; ++ticks) counts[ticks] = sampleCells(factor, uint8_t(ticks));

    const QuadCodes quads(counts);

    const uint8_t* const samples = track.samples.data();
    const size_t sampleCount = track.samples.size();
    const std::vector<size_t> segmentEnds = convertedSegmentEnds(track, lastRevolution);
    const size_t convertedSamples = segmentEnds.empty() ? 0 : segmentEnds.back();

    // The bound covers the whole side, whatever is converted. Counts grow
    // with the ticks, so the longest interval bounds them all; only when
    // that bound is too coarse are the samples' cells summed.
    uint64_t convertedCells = counts[255] * convertedSamples;
    if (counts[255] != 0 && sampleCount > kMaxCells / counts[255]) {
        convertedCells = cellSum(samples, samples + convertedSamples, counts);
        if (convertedCells > kMaxCells ||
            convertedCells + cellSum(samples + convertedSamples, samples + sampleCount, counts) > kMaxCells)
            return std::nullopt;
    }

    return packSegments(segmentEnds, track.revolutionSamples.size(), convertedCells,
                        [&](size_t from, size_t to, CellPacker& packer) {
                            appendSamples(packer, samples + from, samples + to, counts, quads);
                        });
}
