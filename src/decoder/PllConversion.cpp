#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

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

// On x86-64 four sides' clocks go through AVX2's lanes together where the
// processor has them, chosen at run time; elsewhere they go in turn.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SPINRIP_WIDE_CLOCKS 1
#else
#define SPINRIP_WIDE_CLOCKS 0
#endif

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

// The end of a block: the roughness, the period and the gains follow the
// block's errors.
void endBlock(Clock& c, Fixed errorPerCell, Fixed errorSize, int64_t transitions)
{
    c.roughness += (errorSize - transitions * c.roughness) >> kRoughnessShift;
    const Fixed rateStep = Fixed((__int128(errorPerCell) * c.rateGainNow) >> (kCellBits + kGainBits));
    c.rate = std::clamp(c.rate - rateStep, c.minRate, c.maxRate);
    updateGains(c);
}

// A side on its way through the clock: its samples, the segments still to
// convert, the clock and the packer. A lane holds its stream in place (the
// packer points into it), so lanes are never moved once made.
struct Lane {
    const uint8_t* samples = nullptr;
    std::vector<size_t> segmentEnds;
    size_t revolutions = 0;
    size_t segment = 0;  // the segment being converted
    size_t next = 0;     // its next sample
    uint64_t packedBefore = 0;
    Clock clock;
    // Whether no rate the clock may take reaches one cell per tick, so that
    // a rate fits 32 bits (see runFourWide).
    bool narrowRate = false;
    // runScales[s] is 1 / (the cells of s ticks at the nominal window).
    std::array<int64_t, 256> runScales{};
    CellStream stream;
    CellPacker packer;

    Lane(uint64_t cellBound) : packer((stream.cells.resize(CellPacker::bufferBytes(cellBound)), stream.cells)) {}

    // Samples left in the block that starts at the next sample: a block
    // never crosses the end of a segment.
    size_t blockLength() const { return std::min(kBlock, segmentEnds[segment] - next); }

    bool done() const { return segment == segmentEnds.size(); }

    // Closes every segment whose samples have all been through the clock:
    // the cells it completed go to its revolution's count, or the tail's.
    void closeSegments()
    {
        while (!done() && next == segmentEnds[segment]) {
            const uint64_t packed = packer.packedCells();
            const uint32_t cells = uint32_t(packed - packedBefore);
            packedBefore = packed;
            if (segment < revolutions)
                stream.revolutionCells.push_back(cells);
            else
                stream.tailCells = cells;
            ++segment;
        }
    }

    CellStream finish()
    {
        stream.revolutionCells.resize(revolutions, 0);
        stream.cells.resize(packer.finish());
        return std::move(stream);
    }
};

// The hot loop: the next `count` samples of each of N lanes through their
// clocks and into their packers, the lanes taken in turn sample by sample.
// A clock's step from one transition to the next is a short chain of
// dependent instructions that leaves most of the core idle; the lanes'
// chains are independent, so going through several sides at once lets
// them overlap. Each lane's arithmetic is exactly that of a lane alone.
// Calls f(std::integral_constant<size_t, l>) for every lane l below N, so
// that each lane's state is indexed by a constant: the compiler then keeps
// it in registers, where the clock's chain must stay.
template <size_t N, typename F>
void forLanes(F f)
{
    [&]<size_t... L>(std::index_sequence<L...>) { (f(std::integral_constant<size_t, L>()), ...); }(
        std::make_index_sequence<N>());
}

template <size_t N>
void runBlock(Lane* const* lanes, size_t count)
{
    Clock c[N];
    const uint8_t* samples[N];
    const int64_t* runScales[N];
    Fixed errorPerCell[N] = {};  // summed over the block, with kGainBits more fraction bits
    Fixed errorSize[N] = {};     // the errors' sizes, summed over the block
    int64_t transitions[N] = {};
    // The block's runs, packed after the clock has gone through it: the
    // loop then carries the clock alone, and the packer takes MFM's short
    // runs four at a time.
    uint64_t runs[N][kBlock];
    forLanes<N>([&](auto l) {
        c[l] = lanes[l]->clock;
        samples[l] = lanes[l]->samples + lanes[l]->next;
        runScales[l] = lanes[l]->runScales.data();
        makeRoom(lanes[l]->packer, samples[l], samples[l] + count, c[l].rate);
    });
    for (size_t i = 0; i < count; ++i) {
        forLanes<N>([&](auto l) {
            const uint8_t sample = samples[l][i];
            const Fixed elapsed = Fixed(sample) * c[l].rate + c[l].offset;
            // The offset lies within half a cell either side of 0, so
            // elapsed + half a cell is never negative and a shift rounds it.
            const int64_t cells = (elapsed + kHalfCell) >> kCellBits;
            if (cells < 1) {
                // Too close to the last transition to be a cell of its own:
                // taken as noise, its time carried over to the next interval.
                c[l].offset = elapsed;
                return;
            }
            // What is left over the whole cells, from -1/2 to 1/2 cell.
            const Fixed error = int32_t(elapsed);
            c[l].offset = (error * c[l].phaseKeepNow) >> kGainBits;
            // The error built up over the whole interval: per cell it is the
            // period's own error.
            errorPerCell[l] += error * runScales[l][sample];
            errorSize[l] += error ^ (error >> 63);
            runs[l][transitions[l]++] = uint64_t(cells);
        });
    }
    forLanes<N>([&](auto l) {
        CellPacker out = lanes[l]->packer;
        appendRuns(out, runs[l], std::size_t(transitions[l]));
        lanes[l]->packer = out;
        endBlock(c[l], errorPerCell[l], errorSize[l], transitions[l]);
        lanes[l]->clock = c[l];
        lanes[l]->next += count;
        lanes[l]->closeSegments();
    });
}

#if SPINRIP_WIDE_CLOCKS
// Four lanes' blocks in the 64-bit lanes of one AVX2 register, with the
// arithmetic of runBlock to the bit. The offset is held plus half a cell,
// which makes it and elapsed never negative: elapsed's cells are then its
// top half, the timing error the bottom half with its top bit flipped, and
// the phase correction a logical shift of the product plus a bias. Rates
// below one cell per tick fit 32 bits, so each product is a single
// 32 x 32 bit multiplication. A sample too close to the last transition
// gives a run of 0 cells, which packs nothing, and is left out of the
// sums and the count of transitions.
[[gnu::target("avx2")]] void runFourWide(Lane* const* lanes)
{
    constexpr size_t N = 4;
    Clock c[N];
    // Each lane's samples and their run scales (below 2^16 + 1), lane by
    // lane for each sample.
    alignas(16) uint32_t samples[kBlock][N];
    alignas(16) uint32_t scales[kBlock][N];
    alignas(32) uint64_t cells[kBlock][N];
    for (size_t l = 0; l < N; ++l) {
        c[l] = lanes[l]->clock;
        const uint8_t* from = lanes[l]->samples + lanes[l]->next;
        makeRoom(lanes[l]->packer, from, from + kBlock, c[l].rate);
        const int64_t* runScales = lanes[l]->runScales.data();
        for (size_t i = 0; i < kBlock; ++i) {
            samples[i][l] = from[i];
            scales[i][l] = uint32_t(runScales[from[i]]);
        }
    }
    const __m256i rate = _mm256_set_epi64x(c[3].rate, c[2].rate, c[1].rate, c[0].rate);
    const __m256i keep = _mm256_set_epi64x(c[3].phaseKeepNow, c[2].phaseKeepNow, c[1].phaseKeepNow, c[0].phaseKeepNow);
    const __m256i errorFlip = _mm256_set1_epi64x(kHalfCell);
    const __m256i productBias = _mm256_set1_epi64x(kHalfCell << kGainBits);
    const __m256i lowHalf = _mm256_set1_epi64x(0xFFFFFFFF);
    const __m256i zero = _mm256_setzero_si256();
    __m256i offset = _mm256_set_epi64x(c[3].offset + kHalfCell, c[2].offset + kHalfCell, c[1].offset + kHalfCell,
                                       c[0].offset + kHalfCell);
    __m256i errorPerCell = zero, errorSize = zero, noCells = zero;
    for (size_t i = 0; i < kBlock; ++i) {
        const __m256i sample = _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(samples[i])));
        const __m256i elapsed = _mm256_add_epi64(_mm256_mul_epu32(sample, rate), offset);
        const __m256i whole = _mm256_srli_epi64(elapsed, kCellBits);
        const __m256i error = _mm256_xor_si256(elapsed, errorFlip);  // the error in the low 32 bits
        const __m256i corrected =
            _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(error, keep), productBias), kGainBits);
        const __m256i noCell = _mm256_cmpeq_epi64(whole, zero);
        offset = _mm256_blendv_epi8(corrected, elapsed, noCell);
        _mm256_store_si256(reinterpret_cast<__m256i*>(cells[i]), whole);
        const __m256i scale = _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(scales[i])));
        errorPerCell = _mm256_add_epi64(errorPerCell, _mm256_andnot_si256(noCell, _mm256_mul_epi32(error, scale)));
        // error ^ (error >> 63) of the 32-bit error, widened.
        const __m256i size = _mm256_and_si256(_mm256_xor_si256(error, _mm256_srai_epi32(error, 31)), lowHalf);
        errorSize = _mm256_add_epi64(errorSize, _mm256_andnot_si256(noCell, size));
        noCells = _mm256_sub_epi64(noCells, noCell);
    }
    alignas(32) int64_t sums[3][N];
    alignas(32) int64_t offsets[N];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[0]), errorPerCell);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[1]), errorSize);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[2]), noCells);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offset);
    for (size_t l = 0; l < N; ++l) {
        uint64_t runs[kBlock];
        for (size_t i = 0; i < kBlock; ++i) runs[i] = cells[i][l];
        CellPacker out = lanes[l]->packer;
        // A whole block always: GCC, seeing the constant count, wrongly
        // warns of the loop for the runs after the last four.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waggressive-loop-optimizations"
        appendRuns(out, runs, kBlock);
#pragma GCC diagnostic pop
        lanes[l]->packer = out;
        c[l].offset = offsets[l] - kHalfCell;
        const int64_t transitions = int64_t(kBlock) - sums[2][l];
        endBlock(c[l], sums[0][l], sums[1][l], transitions);
        lanes[l]->clock = c[l];
        lanes[l]->next += kBlock;
        lanes[l]->closeSegments();
    }
}

bool wideClocks()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}
#endif

// The most lanes run together: enough to hide the chain of one, few
// enough that every lane's clock stays in registers.
constexpr size_t kMostLanes = 4;

// Runs the lanes to their ends: whole blocks of up to kMostLanes lanes go
// together, and a block cut short by a segment's end goes alone.
void runLanes(std::vector<Lane*> lanes)
{
    for (Lane* lane : lanes) lane->closeSegments();
    std::erase_if(lanes, [](const Lane* lane) { return lane->done(); });
    while (!lanes.empty()) {
        Lane* full[kMostLanes];
        size_t fullCount = 0;
        for (Lane* lane : lanes) {
            const size_t length = lane->blockLength();
            if (length == kBlock && fullCount < kMostLanes) {
                full[fullCount++] = lane;
            } else if (length != kBlock) {
                runBlock<1>(&lane, length);
            }
        }
        switch (fullCount) {
        case 4:
#if SPINRIP_WIDE_CLOCKS
            if (wideClocks() && std::all_of(full, full + 4, [](const Lane* lane) { return lane->narrowRate; })) {
                runFourWide(full);
                break;
            }
#endif
            runBlock<4>(full, kBlock);
            break;
        case 3: runBlock<3>(full, kBlock); break;
        case 2: runBlock<2>(full, kBlock); break;
        case 1: runBlock<1>(full, kBlock); break;
        default: break;
        }
        std::erase_if(lanes, [](const Lane* lane) { return lane->done(); });
    }
}

// A side set up for the clock, or its stream when it needs no clock run:
// a side without a clock, or refused. The lane is made in place, as it
// must not move.
struct PreparedSide {
    std::optional<CellStream> stream;
    std::unique_ptr<Lane> lane;
};

PreparedSide prepare(const AdaptiveSide& side)
{
    const FluxTrack& track = *side.track;
    const PllSettings& settings = side.settings;
    const float window = side.window;
    PreparedSide prepared;
    const size_t revolutions = track.revolutionSamples.size();
    const double nominal = double(window) * double(track.sampleRate);
    if (!(nominal > 0) || !std::isfinite(nominal)) {
        // No clock: every interval gives no cell, as in the fixed conversion.
        CellStream stream;
        stream.revolutionCells.assign(revolutions, 0);
        stream.cells.push_back(0);
        prepared.stream = std::move(stream);
        return prepared;
    }

    const uint8_t* const samples = track.samples.data();
    const size_t sampleCount = track.samples.size();
    const std::vector<size_t> segmentEnds = convertedSegmentEnds(track, side.lastRevolution);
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
        return prepared;

    const double phaseGain = settingWithin(settings.phaseGain, 1.0);
    const double periodGain = settingWithin(settings.periodGain, 1.0);
    // Within the bound no product of a sample and a rate leaves 63 bits;
    // a side with no ticks at all needs no real rate.
    const double rateLimit = std::ldexp(1.0, 60 - kCellBits);
    const auto rateOf = [&](double rate) { return toFixed(std::min(rate, rateLimit), kCellBits); };
    const double nominalRate = 1 / nominal;
    prepared.lane = std::make_unique<Lane>(uint64_t(convertedBound));
    Lane& lane = *prepared.lane;
    lane.samples = samples;
    lane.segmentEnds = segmentEnds;
    lane.revolutions = revolutions;
    Clock& clock = lane.clock;
    clock.rate = rateOf(nominalRate);
    clock.minRate = rateOf(1 / (nominal * (1 + band)));
    clock.maxRate = rateOf(maxRate);
    lane.narrowRate = clock.rate < kOneCell && clock.minRate < kOneCell && clock.maxRate < kOneCell;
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
    for (size_t ticks = 0; ticks < lane.runScales.size(); ++ticks)
        lane.runScales[ticks] = toFixed(1 / std::max(1.0, double(ticks) * nominalRate), kGainBits);
    return prepared;
}

}  // namespace

std::vector<std::optional<CellStream>> convertAdaptiveSides(std::span<const AdaptiveSide> sides)
{
    std::vector<PreparedSide> prepared;
    prepared.reserve(sides.size());
    std::vector<Lane*> lanes;
    for (const AdaptiveSide& side : sides) {
        prepared.push_back(prepare(side));
        if (prepared.back().lane) lanes.push_back(prepared.back().lane.get());
    }
    runLanes(std::move(lanes));
    std::vector<std::optional<CellStream>> streams;
    streams.reserve(sides.size());
    for (PreparedSide& side : prepared)
        streams.push_back(side.lane ? std::optional<CellStream>(side.lane->finish()) : std::move(side.stream));
    return streams;
}

uint64_t adaptiveStreamBound(const AdaptiveSide& side)
{
    const double nominal = double(side.window) * double(side.track->sampleRate);
    if (!(nominal > 0) || !std::isfinite(nominal)) return 1;
    const double maxRate = 1 / (nominal * (1 - settingWithin(side.settings.band, 0.9)));
    const double cells = double(side.track->samples.size()) * (255 * maxRate + 1);
    return cells > double(kMaxCells) ? CellPacker::bufferBytes(kMaxCells) : CellPacker::bufferBytes(uint64_t(cells));
}

std::optional<CellStream> convertAdaptive(const FluxTrack& track, float window, const PllSettings& settings,
                                          unsigned lastRevolution)
{
    const AdaptiveSide side{&track, window, settings, lastRevolution};
    return std::move(convertAdaptiveSides({&side, 1}).front());
}
