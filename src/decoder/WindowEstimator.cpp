#include "decoder/WindowEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace {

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

// The intervals of a side by length: every length from kFirstBin to
// kLastBin ticks that occurs, in increasing order, with its count. MFM
// flux holds a few dozen of them, so the estimates go through those alone.
struct Bin {
    unsigned ticks;
    uint64_t count;
};

class Histogram {
public:
    // From counters of every length, [0, 256).
    template <typename Count>
    explicit Histogram(const std::array<Count, 256>& counts)
    {
        for (unsigned ticks = kFirstBin; ticks <= kLastBin; ++ticks) {
            if (counts[ticks] == 0) continue;
            bins_[size_++] = Bin{ticks, counts[ticks]};
            intervals_ += counts[ticks];
        }
    }

    const Bin* begin() const { return bins_.data(); }
    const Bin* end() const { return bins_.data() + size_; }
    uint64_t intervals() const { return intervals_; }

private:
    std::array<Bin, kLastBin> bins_;
    std::size_t size_ = 0;
    uint64_t intervals_ = 0;
};

// The whole number nearest to a count of cells (0 to a few hundred), halves
// to the even one, as std::nearbyint gives it; without the library call
// that a processor lacking a rounding instruction makes of it, which the
// estimates make thousands of times. The difference of the count and its
// whole part is exact, so the halves are found exactly.
double nearestWhole(double cells)
{
    const double whole = double(int64_t(cells));
    const double fraction = cells - whole;
    const bool up = fraction > 0.5 || (fraction == 0.5 && (int64_t(whole) & 1) != 0);
    return up ? whole + 1 : whole;
}

// The MFM run length in cells that an interval of `ticks` is nearest to, or
// 0 when it is nearest to none of 2, 3 and 4; `distance` gets how far off it
// lies, in cells.
unsigned nearestRun(double ticks, double cell, double& distance)
{
    const double cells = ticks / cell;
    const double run = nearestWhole(cells);
    distance = std::fabs(cells - run);
    return run >= 2 && run <= 4 ? unsigned(run) : 0;
}

// How well a comb of peaks at 2, 3 and 4 cells fits the histogram: every
// interval near a peak counts, the nearer the more.
double combScore(const Histogram& histogram, double cell)
{
    double score = 0;
    for (const Bin& bin : histogram) {
        double distance = 0;
        if (nearestRun(bin.ticks, cell, distance) == 0 || distance >= kScoreWidth) continue;
        const double closeness = distance / kScoreWidth;
        score += double(bin.count) * (1 - closeness * closeness);
    }
    return score;
}

// Total time over total cells of the intervals that belong to the peaks:
// peak shift and jitter move transitions but not the total, so this
// follows the true cell even where the peaks themselves are pushed apart.
// Each pass counts the cells at the cell the one before found.
double refineCell(const Histogram& histogram, double cell, int passes = 3)
{
    for (int pass = 0; pass < passes; ++pass) {
        double ticksSum = 0;
        double cellsSum = 0;
        for (const Bin& bin : histogram) {
            double distance = 0;
            const unsigned run = nearestRun(bin.ticks, cell, distance);
            if (run == 0) continue;
            ticksSum += double(bin.count) * bin.ticks;
            cellsSum += double(bin.count) * run;
        }
        if (cellsSum == 0) break;
        cell = ticksSum / cellsSum;
    }
    return cell;
}

// MFM structure: most intervals sit on the peaks, few between them, and at
// least two of the three peaks are really there (a track of one repeated
// pattern fits several cells equally well).
bool showsMfm(const Histogram& histogram, double cell)
{
    std::array<uint64_t, 5> onPeak{};
    uint64_t between = 0;
    for (const Bin& bin : histogram) {
        const double cells = bin.ticks / cell;
        if (cells < 1.5 || cells >= 4.5) continue;
        double distance = 0;
        const unsigned run = nearestRun(bin.ticks, cell, distance);
        if (distance <= kPeakWidth)
            onPeak[run] += bin.count;
        else
            between += bin.count;
    }
    const uint64_t peaks = onPeak[2] + onPeak[3] + onPeak[4];
    int populated = 0;
    for (unsigned run = 2; run <= 4; ++run) populated += onPeak[run] * 20 >= peaks ? 1 : 0;
    return peaks * 2 >= histogram.intervals() && peaks >= between * 2 && populated >= 2;
}

// The cell of the comb that fits the histogram best among from, from * step,
// from * step^2, ... up to to, and its score (0: none fits at all).
struct CombFit {
    double cell = 0;
    double score = 0;
};

CombFit bestComb(const Histogram& histogram, double from, double to, double step)
{
    CombFit best;
    for (double cell = from; cell <= to; cell *= step) {
        const double score = combScore(histogram, cell);
        if (score > best.score) best = {cell, score};
    }
    return best;
}

// The cell of the fit, refined, in ticks; nothing when the flux shows no
// MFM structure there.
std::optional<double> confirmedCell(const Histogram& histogram, const CombFit& fit)
{
    if (histogram.intervals() < kMinIntervals || fit.score == 0) return std::nullopt;
    const double cell = refineCell(histogram, fit.cell);
    if (!showsMfm(histogram, cell)) return std::nullopt;
    return cell;
}

// The best comb over the whole range of cells, found first in steps a few
// times coarser and then finely around the best of those: a comb that fits
// scores near its best a step of the coarse search away, and the fine
// search costs a few steps more, where the whole range in fine steps would
// cost several hundred.
constexpr double kCoarseStep = 1.03;

CombFit quickComb(const Histogram& histogram)
{
    const CombFit coarse = bestComb(histogram, kSmallestCell, kLargestCell, kCoarseStep);
    if (coarse.score == 0) return coarse;
    const CombFit fine = bestComb(histogram, coarse.cell / kCoarseStep, coarse.cell * kCoarseStep, kSearchStep);
    return fine.score > coarse.score ? fine : coarse;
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
// Stretches of intervals spread over the first revolution, so that a long
// gap or an unformatted stretch after the index cannot fill the histogram
// alone, and wow averages out; together enough intervals for a clear
// histogram, few enough that measuring costs next to nothing beside
// decoding the side.
constexpr std::size_t kMeasuredStretches = 8;
constexpr std::size_t kStretchIntervals = 64;

// The histogram of the intervals of the stretches of samples [0, count).
// Four counters a length, added up at the end, keep runs of equal
// intervals (which MFM is made of) from waiting on each other's count.
Histogram stretchHistogram(const uint8_t* samples, std::size_t count)
{
    static_assert(kMeasuredStretches * kStretchIntervals <= std::numeric_limits<uint16_t>::max());
    std::array<std::array<uint16_t, 256>, 4> partial{};
    const auto countStretch = [&](const uint8_t* from, std::size_t length) {
        std::size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            ++partial[0][from[i]];
            ++partial[1][from[i + 1]];
            ++partial[2][from[i + 2]];
            ++partial[3][from[i + 3]];
        }
        for (; i < length; ++i) ++partial[0][from[i]];
    };
    const std::size_t stretch = std::min(kStretchIntervals, count / kMeasuredStretches);
    if (stretch == 0) {
        countStretch(samples, count);
    } else {
        for (std::size_t k = 0; k < kMeasuredStretches; ++k)
            countStretch(samples + count / kMeasuredStretches * k, stretch);
    }
    for (unsigned ticks = 0; ticks < 256; ++ticks)
        partial[0][ticks] = uint16_t(partial[0][ticks] + partial[1][ticks] + partial[2][ticks] + partial[3][ticks]);
    return Histogram(partial[0]);
}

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
// at either speed; the rates themselves when the speed is unknown (0).
std::vector<double> shownRates(double rpm)
{
    if (rpm == 0) return {kStandardRates.begin(), kStandardRates.end()};
    std::vector<double> rates;
    for (double rate : kStandardRates)
        for (double written : kDriveSpeeds) rates.push_back(rate * rpm / written);
    return rates;
}

double cellTicks(double rate, uint32_t sampleRate) { return sampleRate / (2000.0 * rate); }

// The cell measured from the first of the rates whose cell fits the flux:
// refined from a rate's cell, the measure stays near it only when the flux
// was written at about that cell. From a cell that close, one pass counts
// every interval's cells as all the passes would.
std::optional<double> fittingCell(const Histogram& histogram, std::span<const double> rates, uint32_t sampleRate)
{
    for (double rate : rates) {
        const double expected = cellTicks(rate, sampleRate);
        if (expected < kSmallestCell || expected > kLargestCell) continue;
        const double refined = refineCell(histogram, expected, 1);
        if (std::fabs(refined / expected - 1) <= kCellTolerance && showsMfm(histogram, refined)) return refined;
    }
    return std::nullopt;
}

// The rate whose cell the measured one is close to.
std::optional<double> closeRate(double cell, std::span<const double> rates, uint32_t sampleRate)
{
    for (double rate : rates)
        if (std::fabs(cell / cellTicks(rate, sampleRate) - 1) <= kCellTolerance) return rate;
    return std::nullopt;
}

}  // namespace

std::optional<float> estimateBitWindow(const FluxTrack& track)
{
    if (track.sampleRate == 0) return std::nullopt;
    std::array<uint64_t, 256> counts{};
    for (uint8_t sample : track.samples) ++counts[sample];
    const Histogram histogram(counts);
    const std::optional<double> cell =
        confirmedCell(histogram, bestComb(histogram, kSmallestCell, kLargestCell, kSearchStep));
    if (!cell) return std::nullopt;
    return float(*cell / track.sampleRate);
}

std::optional<DataCell> measureDataCell(const FluxTrack& track)
{
    if (track.sampleRate == 0) return std::nullopt;
    const bool revolution = !track.revolutionSamples.empty() && track.revolutionSamples[0] != 0;
    const Histogram histogram =
        stretchHistogram(track.samples.data(), revolution ? track.revolutionSamples[0] : track.samples.size());
    if (histogram.intervals() < kMinIntervals) return std::nullopt;

    // The standard rates fit nearly every disk read at its own speed, or at
    // the other one, so the drive's speed (a pass over the revolution) and
    // the whole search are only for the disks they do not fit.
    std::vector<double> rates = shownRates(0);
    std::optional<double> cell = fittingCell(histogram, rates, track.sampleRate);
    if (!cell) {
        rates = shownRates(driveSpeed(track));
        cell = fittingCell(histogram, rates, track.sampleRate);
    }
    if (!cell) cell = confirmedCell(histogram, quickComb(histogram));
    if (!cell) return std::nullopt;
    if (const std::optional<double> rate = closeRate(*cell, rates, track.sampleRate))
        return DataCell{float(1.0 / (2000.0 * *rate)), true};
    return DataCell{float(*cell / track.sampleRate), false};
}

std::optional<long> wholeDataRate(float seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
    return std::lround(1.0 / (2000.0 * double(seconds)));
}
