#include <algorithm>
#include <array>
#include <cmath>

#include "decoder/CellPacker.h"
#include "decoder/FluxConversion.h"
#include "decoder/FluxSegments.h"

// Flux to cells with an adaptive clock. The fixed conversion rounds every
// interval on its own against the nominal cell, so a drive that turns a few
// percent off speed, or wobbles, soon puts long intervals across a rounding
// boundary. Here a clock follows the flux: each transition is placed in the
// cell of the clock that it falls into, and the clock then moves its phase
// part of the way towards the transition and its period a smaller part, so
// that slow drift is followed while the jitter of single transitions is
// mostly averaged out. The stream has exactly the layout of convertFixed's.

namespace {

// The clock works in fixed point: cells with 32 fraction bits, gains with
// 16. Integer steps keep the chain from one transition to the next short,
// which is what bounds the speed of the loop.
using Fixed = int64_t;
constexpr int kCellBits = 32;
constexpr Fixed kOneCell = Fixed(1) << kCellBits;
constexpr Fixed kHalfCell = kOneCell / 2;
constexpr int kGainBits = 16;
constexpr int64_t kOneGain = int64_t(1) << kGainBits;

Fixed toFixed(double value, int bits) { return Fixed(std::llround(std::ldexp(value, bits))); }

// A setting brought into [0, high]; one that is not a number counts as 0,
// since the clock's fixed-point arithmetic has no value for it.
double settingWithin(float value, double high) { return value > 0 ? std::min(double(value), high) : 0.0; }

// Gains used while the loop is out of lock.
constexpr double kQuickPhaseGain = 0.6;
constexpr double kQuickPeriodGain = 0.05;
// A locked loop on usable flux errs by well under 0.15 cell on average; one
// that has lost the flux errs by a quarter cell (errors spread evenly over
// the half cell either side).
constexpr double kLockedRoughness = 0.15;
constexpr double kLostRoughness = 0.25;
constexpr int kRoughnessShift = 5;  // running mean over about 32 transitions

// The clock counts in cells: `rate` is cells per tick of the sample clock
// (the inverse of the period), and `offset` is how far the last accepted
// transition lay from the clock's edge after the phase correction: the next
// interval is measured from that edge.
//
// Low gains average the jitter of many transitions and so place each one
// best, but pull in slowly: a clock that starts a few percent off the flux,
// or loses it in an unformatted stretch, would slip cells for a long time.
// So the loop watches its own timing errors: while their running mean says
// that it is not locked it uses the quick gains, and it slides back to the
// settings' gains as the errors settle.
//
// The phase is corrected after every transition. The period's corrections
// and the lock state are gathered over a block of samples and applied at
// its end, which changes nothing for loops this slow and keeps that
// arithmetic out of the step from one transition to the next, the step
// that bounds the speed of the loop.
struct Clock {
    Fixed rate;
    Fixed minRate;
    Fixed maxRate;
    Fixed offset = 0;
    Fixed roughness = toFixed(kLostRoughness, kCellBits);
    int64_t phaseGain;        // of the settings
    int64_t quickPhaseGain;
    Fixed rateGain;           // the period gain times the nominal rate, below one cell
    Fixed quickRateGain;
    int64_t phaseKeepNow;     // 1 - the phase gain in use, between the two
    Fixed rateGainNow;
};

// How many samples go through the loop between updates of the period and
// the gains.
constexpr size_t kBlock = 16;

// Makes room in the packer for the cells of the samples [from, to) at this
// rate. The buffer was sized from the band's shortest period; the room is
// made from the period in use, so that a period outside the band cannot
// take the stream past the buffer. A sample gives its ticks times the rate,
// with less than half a cell of carried offset and half a cell of rounding
// on top. The bound of a block of the longest samples is tried first, as
// it costs nothing but a shift; only near the end of the buffer are the
// ticks counted.
void makeRoom(CellPacker& out, const uint8_t* from, const uint8_t* to, Fixed rate)
{
    if (out.hasRoom(kBlock * ((uint64_t(rate) >> (kCellBits - 8)) + 1))) return;
    uint64_t ticks = 0;
    for (const uint8_t* p = from; p != to; ++p) ticks += *p;
    const unsigned __int128 scaled = (unsigned __int128)ticks * uint64_t(std::max<Fixed>(rate, 0));
    out.makeRoom(uint64_t(scaled >> kCellBits) + uint64_t(to - from));
}

void updateGains(Clock& c)
{
    constexpr Fixed locked = Fixed(kLockedRoughness * double(kOneCell));
    // (roughness - locked) / (lost - locked), as a gain fraction.
    constexpr int64_t scale = int64_t(double(kOneGain) * double(kOneGain) /
                                      ((kLostRoughness - kLockedRoughness) * double(kOneCell)) + 0.5);
    const int64_t lost = std::clamp<int64_t>(((c.roughness - locked) * scale) >> kGainBits, 0, kOneGain);
    c.phaseKeepNow = kOneGain - (c.phaseGain + (((c.quickPhaseGain - c.phaseGain) * lost) >> kGainBits));
    c.rateGainNow = c.rateGain + (((c.quickRateGain - c.rateGain) * lost) >> kGainBits);
}

// The hot loop: one segment of samples through the clock into the packer.
// runScales[s] is 1 / (the cells of s ticks at the nominal window).
void runClock(const uint8_t* samples, size_t count, Clock& clock, CellPacker& packer, const int64_t* runScales)
{
    Clock c = clock;
    CellPacker out = packer;
    for (size_t i = 0; i < count;) {
        const size_t blockEnd = std::min(count, i + kBlock);
        makeRoom(out, samples + i, samples + blockEnd, c.rate);
        Fixed errorPerCell = 0;  // summed over the block, with kGainBits more fraction bits
        Fixed errorSize = 0;     // the errors' sizes, summed over the block
        int64_t transitions = 0;
        // The block's runs, packed after the clock has gone through it: the
        // loop then carries the clock alone, and the packer takes MFM's
        // short runs four at a time.
        uint64_t runs[kBlock];
        for (; i < blockEnd; ++i) {
            const uint8_t sample = samples[i];
            const Fixed elapsed = Fixed(sample) * c.rate + c.offset;
            // The offset lies within half a cell either side of 0, so
            // elapsed + half a cell is never negative and a shift rounds it.
            const int64_t cells = (elapsed + kHalfCell) >> kCellBits;
            if (cells < 1) {
                // Too close to the last transition to be a cell of its own:
                // taken as noise, its time carried over to the next interval.
                c.offset = elapsed;
                continue;
            }
            // What is left over the whole cells, from -1/2 to 1/2 cell.
            const Fixed error = int32_t(elapsed);
            c.offset = (error * c.phaseKeepNow) >> kGainBits;

            // The error built up over the whole interval: per cell it is the
            // period's own error.
            errorPerCell += error * runScales[sample];
            errorSize += error ^ (error >> 63);
            runs[transitions++] = uint64_t(cells);
        }
        appendRuns(out, runs, std::size_t(transitions));
        c.roughness += (errorSize - transitions * c.roughness) >> kRoughnessShift;
        const Fixed rateStep = Fixed((__int128(errorPerCell) * c.rateGainNow) >> (kCellBits + kGainBits));
        c.rate = std::clamp(c.rate - rateStep, c.minRate, c.maxRate);
        updateGains(c);
    }
    clock = c;
    packer = out;
}

}  // namespace

std::optional<CellStream> convertAdaptive(const FluxTrack& track, float window, const PllSettings& settings,
                                          unsigned lastRevolution)
{
    const size_t revolutions = track.revolutionSamples.size();
    const double nominal = double(window) * double(track.sampleRate);
    if (!(nominal > 0) || !std::isfinite(nominal)) {
        // No clock: every interval gives no cell, as in the fixed conversion.
        CellStream stream;
        stream.revolutionCells.assign(revolutions, 0);
        stream.cells.push_back(0);
        return stream;
    }

    const uint8_t* const samples = track.samples.data();
    const size_t sampleCount = track.samples.size();
    const std::vector<size_t> segmentEnds = convertedSegmentEnds(track, lastRevolution);
    const size_t convertedSamples = segmentEnds.empty() ? 0 : segmentEnds.back();

    // An interval of s ticks gives at most s * maxRate + 1 cells (the
    // carried offset is below half a cell). The bound covers the whole
    // side, whatever is converted.
    const double band = settingWithin(settings.band, 0.9);
    const double maxRate = 1 / (nominal * (1 - band));
    const auto ticksOf = [&](size_t from, size_t to) {
        uint64_t ticks = 0;
        // The samples were read from the file long before; fetched ahead in
        // blocks, this first pass over them does not wait on memory.
        constexpr size_t kAhead = 4096, kStep = 64;
        size_t i = from;
        for (; i + kStep <= to; i += kStep) {
            __builtin_prefetch(samples + i + kAhead);
            for (size_t k = i; k < i + kStep; ++k) ticks += samples[k];
        }
        for (; i < to; ++i) ticks += samples[i];
        return double(ticks);
    };
    const double convertedTicks = ticksOf(0, convertedSamples);
    const double convertedBound = convertedTicks * maxRate + double(convertedSamples);
    if (convertedBound > double(kMaxCells) ||
        convertedBound + ticksOf(convertedSamples, sampleCount) * maxRate + double(sampleCount - convertedSamples) >
            double(kMaxCells))
        return std::nullopt;

    const double phaseGain = settingWithin(settings.phaseGain, 1.0);
    const double periodGain = settingWithin(settings.periodGain, 1.0);
    // Within the bound no product of a sample and a rate leaves 63 bits;
    // a side with no ticks at all needs no real rate.
    const double rateLimit = std::ldexp(1.0, 60 - kCellBits);
    const auto rateOf = [&](double rate) { return toFixed(std::min(rate, rateLimit), kCellBits); };
    const double nominalRate = 1 / nominal;
    Clock clock;
    clock.rate = rateOf(nominalRate);
    clock.minRate = rateOf(1 / (nominal * (1 + band)));
    clock.maxRate = rateOf(maxRate);
    clock.phaseGain = toFixed(phaseGain, kGainBits);
    clock.quickPhaseGain = toFixed(std::max(phaseGain, kQuickPhaseGain), kGainBits);
    // A correction of a rate above one cell per tick (a window shorter than
    // the sample clock's tick) is held at one cell per tick, so that it
    // stays within 64 bits.
    const auto rateGainOf = [&](double gain) { return toFixed(std::min(gain * nominalRate, 1.0), kCellBits); };
    clock.rateGain = rateGainOf(periodGain);
    clock.quickRateGain = rateGainOf(std::max(periodGain, kQuickPeriodGain));
    // The clock starts unlocked, with the quick gains, and with its edge on
    // the start of the capture.
    updateGains(clock);

    // The period's error per cell divides by the cells of an interval; the
    // cells the sample would give at the nominal window serve, as they are
    // known before the clock has measured it.
    std::array<int64_t, 256> runScales{};
    for (size_t ticks = 0; ticks < runScales.size(); ++ticks)
        runScales[ticks] = toFixed(1 / std::max(1.0, double(ticks) * nominalRate), kGainBits);

    return packSegments(segmentEnds, revolutions, uint64_t(convertedBound),
                        [&](size_t from, size_t to, CellPacker& packer) {
                            runClock(samples + from, to - from, clock, packer, runScales.data());
                        });
}
