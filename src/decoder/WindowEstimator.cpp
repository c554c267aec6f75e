#include "decoder/WindowEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

// The cell that fits the histogram best over the whole range, refined, in
// ticks; nothing when the flux shows no MFM structure.
std::optional<double> searchCell(const Histogram& histogram, uint64_t intervals)
{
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
    return cell;
}

uint64_t intervalCount(const Histogram& histogram)
{
    uint64_t intervals = 0;
    for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) intervals += histogram[ticks];
    return intervals;
}

// The data rates, in kbit/s, that disks are written at, each at its
// drive's own speed.
constexpr std::array<double, 4> kStandardRates = {250, 300, 500, 1000};
// The speeds, in rpm, that disks are written and read at: a disk written
// at one and read at the other shows its rate 1.2 times higher or lower.
constexpr std::array<double, 2> kDriveSpeeds = {300, 360};
// How far a drive's speed and the cell it shows may be from a standard one
// and still be taken as that one: a drive a few per cent off speed, or a
// disk written in one, rather than another rate (20% away at the least).
constexpr double kSpeedTolerance = 0.05;
constexpr double kCellTolerance = 0.05;
// Enough intervals for a clear histogram (several sectors), few enough
// that measuring costs next to nothing beside decoding the side.
constexpr std::size_t kMeasuredIntervals = 16384;

// The speed the side was read at, in rpm, from its first revolution: one of
// kDriveSpeeds when close to it; 0 when the side holds no revolution.
double driveSpeed(const FluxTrack& track)
{
    if (track.revolutionSamples.empty() || track.sampleRate == 0) return 0;
    uint64_t ticks = 0;
    for (std::size_t i = 0; i < track.revolutionSamples[0]; ++i) ticks += track.samples[i];
    if (ticks == 0) return 0;
    const double rpm = 60.0 * track.sampleRate / double(ticks);
    for (double speed : kDriveSpeeds)
        if (std::fabs(rpm / speed - 1) <= kSpeedTolerance) return speed;
    return rpm;
}

// Every standard rate as a drive turning at rpm shows it, for a disk written
// at either speed; the rates themselves when the speed is unknown.
std::vector<double> shownRates(double rpm)
{
    std::vector<double> rates;
    for (double rate : kStandardRates) {
        if (rpm == 0) {
            rates.push_back(rate);
            continue;
        }
        for (double written : kDriveSpeeds) rates.push_back(rate * rpm / written);
    }
    return rates;
}

double cellTicks(double rate, uint32_t sampleRate) { return sampleRate / (2000.0 * rate); }

}  // namespace

std::optional<float> estimateBitWindow(const FluxTrack& track)
{
    if (track.sampleRate == 0) return std::nullopt;
    Histogram histogram{};
    for (uint8_t sample : track.samples) ++histogram[sample];
    const std::optional<double> cell = searchCell(histogram, intervalCount(histogram));
    if (!cell) return std::nullopt;
    return float(*cell / track.sampleRate);
}

std::optional<DataCell> measureDataCell(const FluxTrack& track)
{
    if (track.sampleRate == 0) return std::nullopt;
    const bool revolution = !track.revolutionSamples.empty() && track.revolutionSamples[0] != 0;
    const std::size_t measured = std::min<std::size_t>(
        revolution ? track.revolutionSamples[0] : track.samples.size(), kMeasuredIntervals);
    Histogram histogram{};
    for (std::size_t i = 0; i < measured; ++i) ++histogram[track.samples[i]];
    const uint64_t intervals = intervalCount(histogram);
    if (intervals < kMinIntervals) return std::nullopt;

    // Refined from a standard cell, the measure stays near it only when the
    // flux was written at about that cell; the whole search is for the
    // rest.
    const std::vector<double> rates = shownRates(driveSpeed(track));
    std::optional<double> cell;
    for (double rate : rates) {
        const double standard = cellTicks(rate, track.sampleRate);
        if (standard < kSmallestCell || standard > kLargestCell) continue;
        const double refined = refineCell(histogram, standard);
        if (std::fabs(refined / standard - 1) <= kCellTolerance && showsMfm(histogram, refined, intervals)) {
            cell = refined;
            break;
        }
    }
    if (!cell) cell = searchCell(histogram, intervals);
    if (!cell) return std::nullopt;

    for (double rate : rates) {
        if (std::fabs(*cell / cellTicks(rate, track.sampleRate) - 1) <= kCellTolerance)
            return DataCell{float(1.0 / (2000.0 * rate)), true};
    }
    return DataCell{float(*cell / track.sampleRate), false};
}

std::optional<long> wholeDataRate(float seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
    return std::lround(1.0 / (2000.0 * double(seconds)));
}
