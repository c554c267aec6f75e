#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decoder/FluxConversion.h"

namespace {

using Bytes = std::vector<uint8_t>;

FluxTrack fluxTrack(uint32_t sampleRate, const std::vector<Bytes>& revolutions, const Bytes& tail = {})
{
    FluxTrack track;
    track.sampleRate = sampleRate;
    Bytes samples;
    for (const Bytes& revolution : revolutions) {
        samples.insert(samples.end(), revolution.begin(), revolution.end());
        track.revolutionSamples.push_back(uint32_t(revolution.size()));
    }
    samples.insert(samples.end(), tail.begin(), tail.end());
    track.samples = std::move(samples);
    track.tailSamples = uint32_t(tail.size());
    return track;
}

TEST(CellFactor, IsRoundedThroughExtendedPrecisionThenToSingle)
{
    EXPECT_EQ(cellFactor(1'000'000, 2e-6f), 0.5f);
    // The single-precision number nearest to 0.02, just below it.
    EXPECT_EQ(cellFactor(25'000'000, 2e-6f), 0.02f);
    EXPECT_LT(double(0.02f), 0.02);
    // Here double precision would round the quotient onto a midpoint of
    // two floats and then to the even one, one step below the true value.
    EXPECT_EQ(cellFactor(12'000'049, 0x1.202006p-19f), 0x1.3e019ep-5f);
    EXPECT_FALSE(std::isfinite(cellFactor(0, 2e-6f)));
    EXPECT_FALSE(std::isfinite(cellFactor(1'000'000, 0.0f)));
}

TEST(SampleCells, RoundsHalvesUpAndDropsShortIntervals)
{
    const float half = 0.5f;
    const float hd = cellFactor(25'000'000, 2e-6f);
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float factor;
        uint8_t ticks;
        uint64_t cells;
    } cases[] = {
        {half, 0, 0},    {half, 1, 1},   {half, 3, 2},   {half, 5, 3},   {half, 255, 128},
        {hd, 25, 0},     {hd, 26, 1},    {hd, 75, 1},    {hd, 76, 2},    {hd, 100, 2},
        {hd, 150, 3},    {hd, 200, 4},   {inf, 100, 0},  {-0.5f, 100, 0}, {std::nanf(""), 100, 0},
        {0x1p-9f, 255, 0}, {0x1p-8f, 128, 1}, // exactly one half rounds up
        {0x1p25f, 2, kMaxCells}, {0x1p25f, 3, kMaxCells + 1},
        {std::numeric_limits<float>::max(), 255, kMaxCells + 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sampleCells(c.factor, c.ticks), c.cells) << c.factor << " x " << int(c.ticks);
}

TEST(ConvertFixed, PacksCellsAndLetsSegmentsLagTheRevolutions)
{
    const struct {
        const char* name;
        FluxTrack track;
        Bytes cells;
        std::vector<uint32_t> revolutionCells;
        uint32_t tailCells;
    } cases[] = {
        // Cell counts 2, 3, 4, 3: cells 10 100 1000 100.
        {"one revolution", fluxTrack(1'000'000, {{4, 6, 8, 5}}), {0xA4, 0x40}, {8}, 0},
        // The first revolution's 5 cells complete no byte: they are packed,
        // and counted, in the second.
        {"split revolution", fluxTrack(1'000'000, {{4, 6}, {8, 5}}), {0xA4, 0x40}, {0, 8}, 0},
        {"long interval", fluxTrack(1'000'000, {{5, 255}}),
         {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {128}, 0},
        {"nothing recorded", fluxTrack(1'000'000, {}), {0x00}, {}, 0},
        {"empty revolution", fluxTrack(1'000'000, {{}, {16}}), {0x80, 0x00}, {0, 8}, 0},
        {"tail", fluxTrack(1'000'000, {{16}}, {4, 4, 4, 4, 4, 4}), {0x80, 0xAA, 0xA0}, {8}, 8},
        {"short tail stays pending", fluxTrack(1'000'000, {{16}}, {4, 4}), {0x80, 0xA0}, {8}, 0},
        {"zero ticks give no cell", fluxTrack(1'000'000, {{0, 4, 0, 6, 0}}), {0xA0}, {0}, 0},
        {"rate 0", fluxTrack(0, {{4, 6, 8, 5}, {200}}, {9}), {0x00}, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        const std::optional<CellStream> stream = convertFixed(c.track, 2e-6f);
        ASSERT_TRUE(stream.has_value()) << c.name;
        EXPECT_EQ(stream->cells, c.cells) << c.name;
        EXPECT_EQ(stream->revolutionCells, c.revolutionCells) << c.name;
        EXPECT_EQ(stream->tailCells, c.tailCells) << c.name;
    }
}

TEST(ConvertFixed, WindowOfZeroGivesEmptySegments)
{
    const FluxTrack track = fluxTrack(12'000'000, {{50, 70}, {90}}, {30});
    const CellStream stream = convertFixed(track, 0.0f).value();
    EXPECT_EQ(stream.cells, Bytes{0x00});
    EXPECT_EQ(stream.revolutionCells, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(stream.tailCells, 0u);
}

TEST(ConvertFixed, RefusesSidesBeyondTheCellBound)
{
    // At one tick per second and a window of 2^-26 s a tick is exactly
    // kMaxCells cells.
    const float window = 0x1p-26f;
    const CellStream atBound = convertFixed(fluxTrack(1, {{1}}), window).value();
    EXPECT_EQ(atBound.revolutionCells, std::vector<uint32_t>{uint32_t(kMaxCells)});
    EXPECT_EQ(atBound.cells.size(), kMaxCells / 8 + 1);
    EXPECT_EQ(atBound.cells.front(), 0x80);

    const struct {
        const char* name;
        FluxTrack track;
        float window;
        unsigned lastRevolution;
    } refused[] = {
        {"one cell over", fluxTrack(1, {{1}}, {0, 1}), window, 0},
        // The refusal looks at the whole side, also where the conversion
        // would stop early.
        {"over in a later revolution", fluxTrack(1, {{1}, {1}}), window, 1},
        {"over in the tail", fluxTrack(1, {{1}}, {1}), window, 1},
        {"tiny window", fluxTrack(12'000'000, {{255}}), 1e-15f, 0},
    };
    for (const auto& c : refused) EXPECT_FALSE(convertFixed(c.track, c.window, c.lastRevolution).has_value()) << c.name;
}

TEST(ConvertFixed, CountsThatOverstateTheSamplesReadOnlyWhatIsThere)
{
    FluxTrack track = fluxTrack(1'000'000, {{4, 6, 8, 5}});
    track.revolutionSamples = {3, 5};
    track.tailSamples = 7;
    const CellStream stream = convertFixed(track, 2e-6f).value();
    EXPECT_EQ(stream.cells, (Bytes{0xA4, 0x40}));
    EXPECT_EQ(stream.revolutionCells, (std::vector<uint32_t>{8, 0}));
}

} // namespace
