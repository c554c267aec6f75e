#include "loaders/BitCellFlux.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

// Near the rate the capture readers resample to: the longest interval of
// double density, 4 cells of 2 us, lasts 100 ticks.
constexpr double kTargetRate = 12'500'000.0;
constexpr uint64_t kLongestInterval = 255;

constexpr std::array<uint8_t, 256> kReversedBits = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit) reversed |= (byte >> bit & 1u) << (7 - bit);
        table[byte] = uint8_t(reversed);
    }
    return table;
}();

// The byte's cells with the first one in bit 7.
uint8_t firstCellHigh(uint8_t byte, CellOrder order)
{
    return order == CellOrder::HighBitFirst ? byte : kReversedBits[byte];
}

}  // namespace

CellClock cellClockForBitRate(unsigned bitRate)
{
    const double cellRate = 2000.0 * bitRate;
    const double ticks = std::round(kTargetRate / cellRate);
    CellClock clock;
    clock.ticksPerCell = ticks < 1.0 ? 1 : uint32_t(ticks);
    clock.sampleRate = uint32_t(cellRate) * clock.ticksPerCell;
    return clock;
}

FluxTrack bitCellFlux(std::span<const uint8_t> cells, CellOrder order, CellClock clock)
{
    FluxTrack track;
    track.sampleRate = clock.sampleRate;
    std::size_t transitions = 0;
    for (const uint8_t byte : cells) transitions += std::size_t(std::popcount(byte));
    track.revolutionSamples = {uint32_t(transitions)};
    if (transitions == 0) return track;
    track.samples.resize(transitions);

    // The last 1 cell, one revolution earlier, is where the first interval
    // starts.
    const auto lastByte = std::find_if(cells.rbegin(), cells.rend(), [](uint8_t byte) { return byte != 0; });
    const std::size_t lastIndex = std::size_t(cells.rend() - lastByte) - 1;
    const unsigned lastBit = 7u - unsigned(std::countr_zero(firstCellHigh(*lastByte, order)));
    int64_t previous = int64_t(8 * lastIndex + lastBit) - int64_t(8 * cells.size());

    const uint64_t ticksPerCell = clock.ticksPerCell;
    uint8_t* out = track.samples.data();
    for (std::size_t index = 0; index < cells.size(); ++index) {
        uint8_t byte = firstCellHigh(cells[index], order);
        while (byte != 0) {
            const unsigned bit = unsigned(std::countl_zero(byte));
            const int64_t position = int64_t(8 * index + bit);
            const uint64_t interval = uint64_t(position - previous) * ticksPerCell;
            *out++ = uint8_t(std::min(interval, kLongestInterval));
            previous = position;
            byte = uint8_t(byte & ~(0x80u >> bit));
        }
    }
    return track;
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
