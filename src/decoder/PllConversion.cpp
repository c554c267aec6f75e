#include <algorithm>
#include <array>
#include <cmath>

#include "decoder/TrackDecoder.h"

// Flux to cells with an adaptive clock. The fixed conversion rounds every
// interval on its own against the nominal cell, so a drive that turns a few
// percent off speed, or wobbles, soon puts long intervals across a rounding
// boundary. Here a clock follows the flux: each transition is placed in the
// cell of the clock that it falls into, and the clock then moves its phase
// part of the way towards the transition and its period a smaller part, so
// that slow drift is followed while the jitter of single transitions is
// mostly averaged out. The stream has exactly the layout of convertFlux.

namespace {

// The clock counts in cells: `rate` is cells per tick of the sample clock
// (the inverse of the period), and `offset` is how far, in cells, the last
// accepted transition lay from the clock's edge after the phase correction:
// the next interval is measured from that edge.
//
// Low gains average the jitter of many transitions and so place each one
// best, but pull in slowly: a clock that starts a few percent off the flux,
// or loses it in an unformatted stretch, would slip cells for a long time.
// So the loop watches its own timing errors: while their running mean says
// that it is not locked it uses the quick gains, and it slides back to the
// settings' gains as the errors settle.
struct Clock {
    double rate;
    double offset;
    double minRate;
    double maxRate;
    double phaseGain;
    double periodGain;
    double quickPhaseGain;
    double quickPeriodGain;
    double roughness;  // running mean of the timing error, in cells
};

// Gains used while the loop is out of lock.
constexpr double kQuickPhaseGain = 0.6;
constexpr double kQuickPeriodGain = 0.05;
// A locked loop on usable flux errs by well under 0.15 cell on average; one
// that has lost the flux errs by a quarter cell (errors spread evenly over
// the half cell either side).
constexpr double kLockedRoughness = 0.15;
constexpr double kLostRoughness = 0.25;
constexpr double kRoughnessWeight = 1.0 / 32;

// Packs cells into bytes: `bits` holds the `count` newest cells, the oldest
// highest; whole bytes go straight to `out`, which has room for them.
struct Packer {
    uint64_t bits = 0;
    unsigned count = 0;
    uint8_t* out = nullptr;
    uint64_t packedCells = 0;

    // One 1 cell then n - 1 0 cells.
    void appendRun(uint64_t n)
    {
        if (n <= 48) {
            bits = (bits << n) | (uint64_t(1) << (n - 1));
            count += unsigned(n);
        } else {
            // A long gap: the 1 cell and zeros up to a byte boundary, then
            // whole zero bytes, then what is left.
            bits = (bits << 1) | 1;
            ++count;
            for (--n; count % 8 != 0; --n) {
                bits <<= 1;
                ++count;
            }
            flush();
            const uint64_t zeroBytes = n / 8;
            std::fill_n(out, zeroBytes, uint8_t(0));
            out += zeroBytes;
            packedCells += zeroBytes * 8;
            bits <<= n % 8;
            count += unsigned(n % 8);
        }
        flush();
    }

    void flush()
    {
        while (count >= 8) {
            count -= 8;
            *out++ = uint8_t(bits >> count);
            packedCells += 8;
        }
    }
};

// 1 / n for the usual run lengths, as a division would stall the loop.
constexpr std::array<double, 64> kReciprocals = [] {
    std::array<double, 64> table{};
    for (size_t n = 1; n < table.size(); ++n) table[n] = 1.0 / double(n);
    return table;
}();

// The hot loop: one segment of samples through the clock into the packer.
void runClock(const uint8_t* samples, size_t count, Clock& clock, Packer& packer)
{
    double rate = clock.rate;
    double offset = clock.offset;
    double roughness = clock.roughness;
    for (size_t i = 0; i < count; ++i) {
        // The offset stays within half a cell either side, so the rounded
        // count is never negative and truncation rounds it.
        const double elapsed = samples[i] * rate + offset;
        const double rounded = elapsed + 0.5;
        if (rounded < 1) {
            // Too close to the last transition to be a cell of its own: taken
            // as noise, its time carried over to the next interval.
            offset = elapsed;
            continue;
        }
        const uint64_t cells = uint64_t(rounded);
        const double error = elapsed - double(cells);
        roughness += (std::fabs(error) - roughness) * kRoughnessWeight;
        const double lost = std::clamp((roughness - kLockedRoughness) / (kLostRoughness - kLockedRoughness), 0.0, 1.0);
        const double phaseGain = clock.phaseGain + (clock.quickPhaseGain - clock.phaseGain) * lost;
        const double periodGain = clock.periodGain + (clock.quickPeriodGain - clock.periodGain) * lost;
        offset = error * (1 - phaseGain);
        // The error built up over the whole interval: per cell it is the
        // period's own relative error.
        const double perCell = error * (cells < kReciprocals.size() ? kReciprocals[cells] : 1.0 / double(cells));
        rate = std::clamp(rate * (1 - periodGain * perCell), clock.minRate, clock.maxRate);
        packer.appendRun(cells);
    }
    clock.rate = rate;
    clock.offset = offset;
    clock.roughness = roughness;
}

}  // namespace

bool TrackDecoder::convertFluxPll(const FluxTrack* track, float window, const PllSettings& settings,
                                  unsigned lastRevolution)
{
    if (track == nullptr) return true;
    pendingCount = 0;
    pendingBits = 0;
    segmentCells = 0;
    cells.clear();
    revolutionCells.clear();
    tailCells = 0;

    const size_t revolutions = track->revolutionSamples.size();
    const double nominal = double(window) * double(track->sampleRate);
    if (!(nominal > 0) || !std::isfinite(nominal)) {
        // No clock: every interval gives no cell, as in the fixed conversion.
        revolutionCells.assign(revolutions, 0);
        cells.push_back(0);
        return true;
    }

    const double band = std::clamp(double(settings.band), 0.0, 0.9);
    const double phaseGain = std::clamp(double(settings.phaseGain), 0.0, 1.0);
    const double periodGain = std::clamp(double(settings.periodGain), 0.0, 1.0);
    // The clock starts unlocked, with the quick gains.
    Clock clock{1 / nominal,
                0.0,
                1 / (nominal * (1 + band)),
                1 / (nominal * (1 - band)),
                phaseGain,
                periodGain,
                std::max(phaseGain, kQuickPhaseGain),
                std::max(periodGain, kQuickPeriodGain),
                kLostRoughness};

    // An interval of s ticks gives at most s * maxRate + 1 cells (the
    // carried offset is below half a cell), so this bounds the whole side.
    uint64_t ticks = 0;
    for (uint8_t sample : track->samples) ticks += sample;
    const double bound = double(ticks) * clock.maxRate + double(track->samples.size());
    if (bound > double(kMaxCells)) return false;

    cells.resize(size_t(bound / 8) + 2);
    Packer packer;
    packer.out = cells.data();

    const size_t sampleCount = track->samples.size();
    size_t next = 0;
    const auto convertSegment = [&](uint64_t count) {
        const size_t end = next + size_t(std::min<uint64_t>(count, sampleCount - next));
        const uint64_t before = packer.packedCells;
        runClock(track->samples.data() + next, end - next, clock, packer);
        next = end;
        return uint32_t(packer.packedCells - before);
    };

    const bool everything = lastRevolution == 0 || lastRevolution >= 255 || lastRevolution >= revolutions;
    const size_t converted = everything ? revolutions : lastRevolution;
    revolutionCells.reserve(revolutions);
    for (size_t r = 0; r < converted; ++r) revolutionCells.push_back(convertSegment(track->revolutionSamples[r]));
    revolutionCells.resize(revolutions, 0);
    if (everything) tailCells = convertSegment(track->tailSamples);

    *packer.out++ = packer.count == 0 ? 0 : uint8_t(packer.bits << (8 - packer.count));
    cells.resize(size_t(packer.out - cells.data()));
    pendingBits = uint32_t(packer.bits & ((uint64_t(1) << packer.count) - 1));
    return true;
}
