#include "decoder/WindowEstimator.h"

#include <array>
#include <cmath>

namespace {

using Histogram = std::array<uint64_t, 256>;

// 255 ticks is also what any longer interval is stored as, so that bin says
// nothing about its true length; 0 is no interval at all.
constexpr unsigned kFirstBin = 1;
constexpr unsigned kLastBin = 254;

// Cells from 1.5 ticks (2-cell intervals of 3 ticks still tell 2 from 3
// cells) to the length at which 3 cells still fit below the saturated bin.
constexpr double kSmallestCell = 1.5;
constexpr double kLargestCell = kLastBin / 3.0;
constexpr double kSearchStep = 1.005;

// How far from a whole number of cells an interval may lie and still count
// for that peak, in cells.
constexpr double kScoreWidth = 0.3;
constexpr double kPeakWidth = 0.25;

constexpr uint64_t kMinIntervals = 100;

// The MFM run length in cells that an interval of `ticks` is nearest to, or
// 0 when it is nearest to none of 2, 3 and 4; `distance` gets how far off it
// lies, in cells.
unsigned nearestRun(double ticks, double cell, double& distance)
{
    const double cells = ticks / cell;
    const double run = std::nearbyint(cells);
    distance = std::fabs(cells - run);
    return run >= 2 && run <= 4 ? unsigned(run) : 0;
}

// How well a comb of peaks at 2, 3 and 4 cells fits the histogram: every
// interval near a peak counts, the nearer the more.
double combScore(const Histogram& histogram, double cell)
{
    double score = 0;
    for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) {
        double distance = 0;
        if (histogram[ticks] == 0 || nearestRun(ticks, cell, distance) == 0 || distance >= kScoreWidth) continue;
        const double closeness = distance / kScoreWidth;
        score += double(histogram[ticks]) * (1 - closeness * closeness);
    }
    return score;
}

// Total time over total cells of the intervals that belong to the peaks:
// peak shift and jitter move transitions but not the total, so this
// follows the true cell even where the peaks themselves are pushed apart.
double refineCell(const Histogram& histogram, double cell)
{
    for (int pass = 0; pass < 3; ++pass) {
        double ticksSum = 0;
        double cellsSum = 0;
        for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) {
            double distance = 0;
            const unsigned run = nearestRun(ticks, cell, distance);
            if (run == 0) continue;
            ticksSum += double(histogram[ticks]) * ticks;
            cellsSum += double(histogram[ticks]) * run;
        }
        if (cellsSum == 0) break;
        cell = ticksSum / cellsSum;
    }
    return cell;
}

// MFM structure: most intervals sit on the peaks, few between them, and at
// least two of the three peaks are really there (a track of one repeated
// pattern fits several cells equally well).
bool showsMfm(const Histogram& histogram, double cell, uint64_t intervals)
{
    std::array<uint64_t, 5> onPeak{};
    uint64_t between = 0;
    for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) {
        const double cells = ticks / cell;
        if (cells < 1.5 || cells >= 4.5) continue;
        double distance = 0;
        const unsigned run = nearestRun(ticks, cell, distance);
        if (distance <= kPeakWidth)
            onPeak[run] += histogram[ticks];
        else
            between += histogram[ticks];
    }
    const uint64_t peaks = onPeak[2] + onPeak[3] + onPeak[4];
    int populated = 0;
    for (unsigned run = 2; run <= 4; ++run) populated += onPeak[run] * 20 >= peaks ? 1 : 0;
    return peaks * 2 >= intervals && peaks >= between * 2 && populated >= 2;
}

}  // namespace

std::optional<float> estimateBitWindow(const FluxTrack& track)
{
    if (track.sampleRate == 0) return std::nullopt;
    Histogram histogram{};
    for (uint8_t sample : track.samples) ++histogram[sample];
    uint64_t intervals = 0;
    for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) intervals += histogram[ticks];
    if (intervals < kMinIntervals) return std::nullopt;

    double bestCell = 0;
    double bestScore = 0;
    for (double cell = kSmallestCell; cell <= kLargestCell; cell *= kSearchStep) {
        const double score = combScore(histogram, cell);
        if (score > bestScore) {
            bestScore = score;
            bestCell = cell;
        }
    }
    if (bestScore == 0) return std::nullopt;

    const double cell = refineCell(histogram, bestCell);
    if (!showsMfm(histogram, cell, intervals)) return std::nullopt;
    return float(cell / track.sampleRate);
}
