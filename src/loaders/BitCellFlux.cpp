#include "loaders/BitCellFlux.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Near the rate the capture readers resample to: the longest interval of
// double density, 4 cells of 2 us, lasts 100 ticks.
constexpr double kTargetRate = 12'500'000.0;
constexpr uint64_t kLongestInterval = 255;

// Up to 8 bytes of cells as one word in which cell i is bit i, whatever
// order the image keeps them in and whatever the machine's byte order.
uint64_t cellWord(const uint8_t* bytes, std::size_t count, CellOrder order)
{
    uint64_t word = 0;
    if (count == 8) {
        // A fixed count, which the compiler turns into one load.
        for (std::size_t i = 0; i < 8; ++i) word |= uint64_t(bytes[i]) << (8 * i);
    } else {
        for (std::size_t i = 0; i < count; ++i) word |= uint64_t(bytes[i]) << (8 * i);
    }
    if (order == CellOrder::LowBitFirst) return word;
    // Reverses the bits within each byte.
    word = (word >> 1 & 0x5555555555555555ULL) | (word & 0x5555555555555555ULL) << 1;
    word = (word >> 2 & 0x3333333333333333ULL) | (word & 0x3333333333333333ULL) << 2;
    return (word >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (word & 0x0F0F0F0F0F0F0F0FULL) << 4;
}

}  // namespace

CellClock cellClockForBitRate(unsigned bitRate) { return cellClockForCellRate(2000.0 * bitRate); }

CellClock cellClockForCellRate(double cellRate)
{
    const double ticks = std::round(kTargetRate / cellRate);
    CellClock clock;
    clock.ticksPerCell = ticks < 1.0 ? 1 : uint32_t(ticks);
    clock.sampleRate = uint32_t(std::llround(cellRate * clock.ticksPerCell));
    return clock;
}

FluxTrack bitCellFlux(std::span<const uint8_t> cells, CellOrder order, CellClock clock)
{
    FluxTrack track;
    track.sampleRate = clock.sampleRate;
    // The cells are the image's own, so their length is known exactly.
    track.cellSource = CellSource::Stated;
    track.statedCell = float(double(clock.ticksPerCell) / clock.sampleRate);
    const std::size_t words = (cells.size() + 7) / 8;
    auto wordAt = [&](std::size_t w) {
        return cellWord(cells.data() + 8 * w, std::min<std::size_t>(8, cells.size() - 8 * w), order);
    };
    std::size_t transitions = 0;
    std::size_t lastWord = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const int ones = std::popcount(wordAt(w));
        transitions += std::size_t(ones);
        if (ones != 0) lastWord = w;
    }
    track.revolutionSamples = {uint32_t(transitions)};
    if (transitions == 0) return track;
    std::vector<uint8_t> samples(transitions);

    // The last 1 cell, one revolution earlier, is where the first interval
    // starts.
    const int64_t lastCell = int64_t(64 * lastWord) + 63 - std::countl_zero(wordAt(lastWord));
    int64_t previous = lastCell - int64_t(8 * cells.size());

    const uint64_t ticksPerCell = clock.ticksPerCell;
    uint8_t* out = samples.data();
    for (std::size_t w = 0; w < words; ++w) {
        uint64_t word = wordAt(w);
        while (word != 0) {
            const int64_t position = int64_t(64 * w) + std::countr_zero(word);
            word &= word - 1;
            const uint64_t interval = uint64_t(position - previous) * ticksPerCell;
            *out++ = uint8_t(std::min(interval, kLongestInterval));
            previous = position;
        }
    }
    track.samples = std::move(samples);
    return track;
}

std::unique_ptr<CellSide> cellSide(std::function<FluxTrack()> make)
{
    FluxTrack counts = make();
    counts.samples = {};
    return std::make_unique<CellSide>(CellSide{std::move(counts), std::move(make)});
}

std::size_t overlappingTrack(std::vector<ClaimedBytes> claims)
{
    std::erase_if(claims, [](const ClaimedBytes& claim) { return claim.begin >= claim.end; });
    std::sort(claims.begin(), claims.end(),
              [](const ClaimedBytes& a, const ClaimedBytes& b) { return a.begin < b.begin; });
    // Sorted by start, a claim meets another only if it starts before the
    // furthest end of those before it.
    std::size_t furthest = 0;
    for (std::size_t i = 1; i < claims.size(); ++i) {
        const ClaimedBytes& earlier = claims[furthest];
        if (claims[i].begin < earlier.end) {
            if (claims[i].owner != ClaimedBytes::kNoTrack) return claims[i].owner;
            if (earlier.owner != ClaimedBytes::kNoTrack) return earlier.owner;
        }
        if (claims[i].end > earlier.end) furthest = i;
    }
    return ClaimedBytes::kNoTrack;
}
