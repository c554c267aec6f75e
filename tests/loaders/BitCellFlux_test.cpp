#include "loaders/BitCellFlux.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CellClock, WholeTicksPerCellNearTheResampledRate)
{
    const struct {
        unsigned bitRate;
        uint32_t ticksPerCell, sampleRate;
    } cases[] = {
        {250, 25, 12'500'000},     // double density: 2 us cells
        {300, 21, 12'600'000},     // double density in a 360 rpm drive
        {500, 13, 13'000'000},     // high density: 12.5 rounds up
        {1, 6250, 12'500'000},     // the slowest rate a header can state
        {65535, 1, 131'070'000},   // faster than the target: one tick a cell
    };
    for (const auto& c : cases) {
        const CellClock clock = cellClockForBitRate(c.bitRate);
        EXPECT_EQ(clock.ticksPerCell, c.ticksPerCell) << c.bitRate;
        EXPECT_EQ(clock.sampleRate, c.sampleRate) << c.bitRate;
    }
}

TEST(BitCellFlux, IntervalsAreCellDistancesAroundTheLoop)
{
    const CellClock clock{.ticksPerCell = 10, .sampleRate = 5'000'000};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        CellOrder order;
        std::vector<uint8_t> samples;
    } cases[] = {
        // Cells 1, 4, 6 and 15 of 16: the first interval runs on from cell
        // 15 of the revolution before, 2 cells back.
        {"high bit first", {0x4A, 0x01}, CellOrder::HighBitFirst, {20, 30, 20, 90}},
        {"low bit first", {0x52, 0x80}, CellOrder::LowBitFirst, {20, 30, 20, 90}},
        // Cells 63, 64, 66 and 79 of 80: across the 8-byte words the cells
        // are taken in.
        {"high bit first past 8 bytes", {0, 0, 0, 0, 0, 0, 0, 0x01, 0xA0, 0x01}, CellOrder::HighBitFirst,
         {255, 10, 20, 130}},
        {"low bit first past 8 bytes", {0, 0, 0, 0, 0, 0, 0, 0x80, 0x05, 0x80}, CellOrder::LowBitFirst,
         {255, 10, 20, 130}},
        {"a single transition spans the revolution", {0x00, 0x10}, CellOrder::HighBitFirst, {160}},
        {"gaps longer than 255 ticks are clamped", {0x80, 0, 0, 0, 0x80}, CellOrder::HighBitFirst, {80, 255}},
        {"every cell a transition", {0xFF}, CellOrder::LowBitFirst, {10, 10, 10, 10, 10, 10, 10, 10}},
        {"no transition at all", {0, 0, 0}, CellOrder::HighBitFirst, {}},
    };
    for (const auto& c : cases) {
        const FluxTrack track = bitCellFlux(c.bytes, c.order, clock);
        EXPECT_EQ(track.samples, c.samples) << c.name;
        EXPECT_EQ(track.revolutionSamples, std::vector<uint32_t>{uint32_t(c.samples.size())}) << c.name;
        EXPECT_EQ(track.tailSamples, 0u) << c.name;
        EXPECT_EQ(track.sampleRate, 5'000'000u) << c.name;
    }
}

TEST(OverlappingTrack, NamesATrackThatSharesBytes)
{
    constexpr std::size_t none = ClaimedBytes::kNoTrack;
    const struct {
        const char* name;
        std::vector<ClaimedBytes> claims;
        std::size_t expected;
    } cases[] = {
        {"adjacent claims", {{0, 19, none}, {19, 30, none}, {30, 40, 0}, {40, 41, 1}}, none},
        {"listed out of order", {{30, 40, 1}, {0, 30, none}, {40, 50, 0}}, none},
        {"a track inside another", {{0, 10, none}, {10, 100, 0}, {50, 60, 1}}, 1},
        {"a track over the header", {{0, 19, none}, {18, 30, 3}}, 3},
        {"the list inside a track", {{10, 100, 2}, {50, 60, none}}, 2},
        // Only the furthest end so far tells: the track starts after the
        // list ends, but inside the header.
        {"meets a claim two back", {{0, 19, none}, {5, 10, none}, {12, 30, 0}}, 0},
        {"empty claims meet nothing", {{0, 100, 0}, {50, 50, 1}}, none},
    };
    for (const auto& c : cases) EXPECT_EQ(overlappingTrack(c.claims), c.expected) << c.name;
}

}  // namespace
