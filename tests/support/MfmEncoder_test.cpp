#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/FluxSynth.h"

namespace {

std::vector<uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int value : values) out.push_back(uint8_t(value));
    return out;
}

TEST(ReferenceCrc16, MatchesKnownValues)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t expected;
    };
    const Case cases[] = {
        {"published check value", bytesOf({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x29B1},
        {"empty", {}, 0xFFFF},
        {"three sync bytes", bytesOf({0xA1, 0xA1, 0xA1}), 0xCDB4},
        {"ID field 0:0:1 size 1", bytesOf({0xA1, 0xA1, 0xA1, 0xFE, 0x00, 0x00, 0x01, 0x01}), 0xFA0C},
        {"data mark preset", bytesOf({0xA1, 0xA1, 0xA1, 0xFB}), 0xE295},
        {"deleted mark preset", bytesOf({0xA1, 0xA1, 0xA1, 0xF8}), 0xD2F6},
    };
    for (const Case& c : cases) EXPECT_EQ(referenceCrc16(c.bytes), c.expected) << c.name;
}

TEST(MfmCells, ClockOnlyBetweenTwoZeroBitsAndSyncsMissAClock)
{
    struct Case {
        const char* name;
        std::vector<TrackByte> bytes;
        bool previousDataBit;
        const char* cells;
    };
    const Case cases[] = {
        {"A1 sync", {{0xA1, true}}, false, "0100010010001001"},
        {"C2 sync", {{0xC2, true}}, false, "0101001000100100"},
        {"A1 plain keeps its clock", {{0xA1, false}}, false, "0100010010101001"},
        {"00 after a 0 bit", {{0x00, false}}, false, "1010101010101010"},
        {"00 after a 1 bit", {{0x00, false}}, true, "0010101010101010"},
        {"FF", {{0xFF, false}}, false, "0101010101010101"},
        {"4E gap byte", {{0x4E, false}}, false, "1001001001010100"},
        {"the clock crosses bytes", {{0x01, false}, {0x00, false}}, false, "1010101010101001 0010101010101010"},
        {"the byte after A1 sync", {{0xA1, true}, {0x00, false}}, false, "0100010010001001 0010101010101010"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mfmCells(c.bytes, c.previousDataBit), cellsFromString(c.cells)) << c.name;

    EXPECT_EQ(packCells(cellsFromString("0100010010001001 101")), bytesOf({0x44, 0x89, 0xA0}));
    EXPECT_THROW(mfmCells(std::vector<TrackByte>{{0x4E, true}}), std::invalid_argument);
}

TEST(CellsToFlux, IntervalsFollowTheOptions)
{
    FluxOptions base;
    base.sampleRate = 1'000'000;
    base.cellTime = 2e-6;
    struct Case {
        const char* name;
        const char* cells;
        double speedError;
        double peakShift;
        std::vector<uint8_t> samples;
    };
    const Case cases[] = {
        {"clean", "0101001000100", 0, 0, {2, 4, 6, 8}},
        {"a transition at the index gives a 0 sample", "1010010001", 0, 0, {0, 4, 6, 8}},
        {"a disk turning twice as fast halves every interval", "0101001000100", 1.0, 0, {1, 2, 3, 4}},
        // 1 us shift: the 2-cell intervals grow by 1 tick from each side they
        // border a 4-cell one; the 4-cell interval between them loses 2.
        {"peak shift pushes close transitions apart", "1010001010", 0, 1e-6, {0, 5, 6, 5}},
        {"long intervals are clamped", "0000000000000000000000000000000000000000000000000000000000000000"
                                       "0000000000000000000000000000000000000000000000000000000000000000"
                                       "1",
         0, 0, {255}},
    };
    for (const Case& c : cases) {
        FluxOptions options = base;
        options.speedError = c.speedError;
        options.peakShift = c.peakShift;
        std::vector<uint8_t> cells = cellsFromString(c.cells);
        FluxTrack flux = cellsToFlux(cells, {uint32_t(cells.size())}, options);
        EXPECT_EQ(flux.samples, c.samples) << c.name;
        EXPECT_EQ(flux.revolutionSamples, std::vector<uint32_t>{uint32_t(c.samples.size())}) << c.name;
        EXPECT_EQ(flux.sampleRate, 1'000'000u);
    }
}

TEST(CellsToFlux, AbsoluteTimesDoNotDrift)
{
    // 2 us cells at 1.1 MHz are 2.2 ticks: rounding every interval on its own
    // would lose 0.2 tick per 1-cell step and drift far off within a track.
    FluxOptions options;
    options.sampleRate = 1'100'000;
    std::vector<uint8_t> cells = mfmCells(randomBytes(6000, 7));
    FluxTrack flux = cellsToFlux(cells, {uint32_t(cells.size())}, options);
    uint64_t ticks = 0;
    size_t transition = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        ticks += flux.samples[transition++];
        ASSERT_EQ(ticks, uint64_t(std::llround(i * 2e-6 * 1.1e6))) << "cell " << i;
    }
    EXPECT_EQ(transition, flux.samples.size());
}

TEST(CellsToFlux, SplitsRevolutionsAndTailByCellPosition)
{
    FluxOptions options;
    options.sampleRate = 1'000'000;
    // Transitions at cells 1, 3, 6 | 10 | (none) | 13, 14 in the tail.
    std::vector<uint8_t> cells = cellsFromString("0101001 0001 0 011");
    FluxTrack flux = cellsToFlux(cells, {7, 4, 1}, options);
    EXPECT_EQ(flux.revolutionSamples, (std::vector<uint32_t>{3, 1, 0}));
    EXPECT_EQ(flux.tailSamples, 2u);
    EXPECT_EQ(flux.samples, bytesOf({2, 4, 6, 8, 6, 2}));

    KvtRecord record = kvtRecordFromFlux(flux, 7, 1);
    EXPECT_EQ(record.revolutions, (std::vector<std::vector<uint8_t>>{bytesOf({2, 4, 6}), bytesOf({8}), {}}));
    EXPECT_EQ(record.tail, bytesOf({6, 2}));
    EXPECT_EQ(record.track, 7);
    EXPECT_EQ(record.side, 1);
}

uint64_t revolutionTicks(const FluxTrack& flux, size_t revolution)
{
    size_t first = std::accumulate(flux.revolutionSamples.begin(), flux.revolutionSamples.begin() + revolution,
                                   size_t(0));
    return std::accumulate(flux.samples.begin() + first,
                           flux.samples.begin() + first + flux.revolutionSamples[revolution], uint64_t(0));
}

TEST(SynthesizeFlux, JitterAndWowMoveTransitionsButKeepTheRevolutionTime)
{
    TrackLayout layout = layout16x256(0, 0);
    FluxOptions clean;
    clean.revolutions = 3;
    FluxTrack reference = synthesizeFlux(layout, clean);
    ASSERT_EQ(reference.revolutionSamples.size(), 3u);
    EXPECT_GT(reference.tailSamples, 200u);
    // 6250 bytes of 16 cells of 24 ticks, give or take the last transition.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(double(revolutionTicks(reference, k)), 2'400'000.0, 100.0);

    FluxOptions shaky = clean;
    shaky.jitter = 100e-9;
    shaky.wow = 0.02;
    FluxTrack moved = synthesizeFlux(layout, shaky);
    EXPECT_EQ(moved.revolutionSamples, reference.revolutionSamples);
    EXPECT_NE(moved.samples, reference.samples);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(double(revolutionTicks(moved, k)), 2'400'000.0, 100.0);
    // Wow: the first half of a revolution is fast, so it takes less time.
    size_t half = reference.revolutionSamples[0] / 2;
    auto ticksOfFirst = [&](const FluxTrack& flux) {
        return std::accumulate(flux.samples.begin(), flux.samples.begin() + half, 0.0);
    };
    EXPECT_LT(ticksOfFirst(moved), ticksOfFirst(reference) * 0.99);

    EXPECT_EQ(synthesizeFlux(layout, shaky).samples, moved.samples) << "the same seed gives the same flux";
    shaky.seed = 2;
    EXPECT_NE(synthesizeFlux(layout, shaky).samples, moved.samples);
}

TEST(SynthesizeFlux, JitterHasTheRequestedSpread)
{
    FluxOptions options;
    options.revolutions = 1;
    options.tailCells = 0;
    options.jitter = 250e-9;  // 3 ticks at 12 MHz
    std::vector<uint32_t> lengths;
    TrackLayout layout = layout16x256(0, 0);
    std::vector<uint8_t> cells = layoutCells(layout, options, &lengths);
    FluxTrack flux = cellsToFlux(cells, lengths, options);
    double sum = 0, squares = 0;
    size_t count = 0;
    int64_t ticks = 0;
    size_t transition = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        ticks += flux.samples[transition++];
        double error = double(ticks) - double(i) * 24.0;
        sum += error;
        squares += error * error;
        ++count;
    }
    double mean = sum / count;
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 3.0, 0.15);
}

}  // namespace
