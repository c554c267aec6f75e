#include "decoder/TrackDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

float TrackDecoder::cellFactor(uint32_t sampleRate, float window)
{
    // Both divisions round to the 64-bit significand of long double; the
    // quotient is then rounded once more, to single precision.
    if (sampleRate == 0 || window == 0) return std::numeric_limits<float>::infinity();
    const long double tickTime = 1.0L / static_cast<long double>(sampleRate);
    return static_cast<float>(tickTime / static_cast<long double>(window));
}

uint64_t TrackDecoder::sampleCells(float factor, uint8_t ticks)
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

CellCounts cellCountTable(float factor)
{
    CellCounts counts{};
    for (unsigned ticks = 0; ticks < 256; ++ticks) counts[ticks] = TrackDecoder::sampleCells(factor, uint8_t(ticks));
    return counts;
}

// The cells of the whole side, stopping early once past the bound; each
// count is at most kMaxCells + 1, so the sum cannot wrap.
uint64_t totalCells(const std::vector<uint8_t>& samples, const CellCounts& counts)
{
    uint64_t total = 0;
    for (uint8_t sample : samples) {
        total += counts[sample];
        if (total > TrackDecoder::kMaxCells) break;
    }
    return total;
}

} // namespace

bool TrackDecoder::convertFlux(const FluxTrack* track, float window, unsigned lastRevolution)
{
    if (track == nullptr) return true;
    pendingCount = 0;
    pendingBits = 0;
    segmentCells = 0;
    cells.clear();
    revolutionCells.clear();
    tailCells = 0;

    const CellCounts counts = cellCountTable(cellFactor(track->sampleRate, window));
    if (totalCells(track->samples, counts) > kMaxCells) return false;

    const auto appendCell = [this](uint32_t cell) {
        pendingBits = (pendingBits << 1) | cell;
        if (++pendingCount == 8) {
            cells.push_back(uint8_t(pendingBits));
            pendingCount = 0;
            segmentCells += 8;
        }
    };
    const auto appendSample = [&](uint8_t sample) {
        uint64_t n = counts[sample];
        if (n == 0) return;
        appendCell(1);
        for (--n; n != 0 && pendingCount != 0; --n) appendCell(0);
        // A long run of 0 cells goes in whole bytes at a time.
        const uint64_t zeroBytes = n / 8;
        cells.insert(cells.end(), zeroBytes, 0);
        segmentCells += uint32_t(zeroBytes * 8);
        for (n %= 8; n != 0; --n) appendCell(0);
    };

    // The invariant of FluxTrack says the counts cover the samples exactly;
    // should they claim more, the missing samples are taken as absent.
    const size_t sampleCount = track->samples.size();
    size_t next = 0;
    const auto convertSegment = [&](uint64_t count) {
        const size_t end = next + size_t(std::min<uint64_t>(count, sampleCount - next));
        for (; next < end; ++next) appendSample(track->samples[next]);
        const uint32_t packed = segmentCells;
        segmentCells = 0;
        return packed;
    };

    const size_t revolutions = track->revolutionSamples.size();
    const bool everything = lastRevolution == 0 || lastRevolution >= 255 || lastRevolution >= revolutions;
    const size_t converted = everything ? revolutions : lastRevolution;
    revolutionCells.reserve(revolutions);
    for (size_t r = 0; r < converted; ++r) revolutionCells.push_back(convertSegment(track->revolutionSamples[r]));
    revolutionCells.resize(revolutions, 0);
    if (everything) tailCells = convertSegment(track->tailSamples);

    cells.push_back(uint8_t(pendingBits << (8 - pendingCount)));
    pendingCount = 0;
    return true;
}
