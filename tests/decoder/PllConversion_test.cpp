#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "decoder/FluxConversion.h"
#include "support/FluxSynth.h"
#include "support/MfmEncoder.h"
#include "support/Random.h"
#include "support/TrackLayout.h"

namespace {

FluxTrack fluxOf(uint32_t sampleRate, std::vector<uint8_t> samples, std::vector<uint32_t> revolutions,
                 uint32_t tail = 0)
{
    return FluxTrack{sampleRate, std::move(samples), std::move(revolutions), tail};
}

// Cell i of the stream as 0 or 1, for the first `count` cells.
std::vector<uint8_t> unpackCells(const std::vector<uint8_t>& packed, size_t count)
{
    std::vector<uint8_t> cells(count);
    for (size_t i = 0; i < count; ++i) cells[i] = (packed[i / 8] >> (7 - i % 8)) & 1;
    return cells;
}

uint64_t streamCells(const CellStream& stream)
{
    return std::accumulate(stream.revolutionCells.begin(), stream.revolutionCells.end(), uint64_t(0)) +
           stream.tailCells;
}

void expectStreamLayout(const CellStream& stream)
{
    for (uint32_t count : stream.revolutionCells) EXPECT_EQ(count % 8, 0u);
    EXPECT_EQ(stream.tailCells % 8, 0u);
    EXPECT_EQ(stream.cells.size(), streamCells(stream) / 8 + 1);
}

// Clean flux gives the fixed conversion's stream, including where the
// segments lag the revolutions and how a long interval is packed.
TEST(PllConversion, CleanFluxGivesTheSameStreamAsFixedRounding)
{
    struct Case {
        const char* name;
        FluxTrack track;
        std::vector<uint8_t> cells;
        std::vector<uint32_t> revolutionCells;
        uint32_t tailCells;
    };
    std::vector<uint8_t> longGap = {0x90};
    longGap.insert(longGap.end(), 16, 0x00);
    const Case cases[] = {
        {"one revolution", fluxOf(1'000'000, {4, 6, 8, 5}, {4}), {0xA4, 0x40}, {8}, 0},
        {"segments lag the revolutions", fluxOf(1'000'000, {4, 6, 8, 5}, {2, 2}), {0xA4, 0x40}, {0, 8}, 0},
        {"tail", fluxOf(1'000'000, {4, 6, 8, 5, 4, 4, 4}, {4}, 3), {0xA4, 0x4A, 0x80}, {8}, 8},
        {"long interval", fluxOf(1'000'000, {5, 255}, {2}), longGap, {128}, 0},
        {"no revolutions", fluxOf(1'000'000, {}, {}), {0x00}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CellStream stream = convertAdaptive(c.track, 2e-6f, PllSettings{}).value();
        EXPECT_EQ(stream.cells, c.cells);
        EXPECT_EQ(stream.revolutionCells, c.revolutionCells);
        EXPECT_EQ(stream.tailCells, c.tailCells);
        expectStreamLayout(stream);
    }
}

// Cells of several revolutions of random MFM data, as the drive would
// record them, and the same cells after the adaptive clock.
struct DriftCase {
    const char* name;
    double speedError;
    double wow;
    double jitter;
    double peakShift;
    uint32_t sampleRate;
    double cellTime;
};

void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class PllDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(PllDrift, RecoversEveryCell)
{
    const DriftCase& c = GetParam();
    std::vector<uint8_t> bytes(200, 0x4E);
    const std::vector<uint8_t> data = randomBytes(3000, 7);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const std::vector<uint8_t> revolution = mfmCells(bytes);
    std::vector<uint8_t> cells;
    for (int r = 0; r < 3; ++r) cells.insert(cells.end(), revolution.begin(), revolution.end());
    const std::vector<uint32_t> lengths(3, uint32_t(revolution.size()));

    FluxOptions options;
    options.cellTime = c.cellTime;
    options.sampleRate = c.sampleRate;
    options.speedError = c.speedError;
    options.wow = c.wow;
    options.jitter = c.jitter;
    options.peakShift = c.peakShift;
    const FluxTrack flux = cellsToFlux(cells, lengths, options);

    const CellStream stream = convertAdaptive(flux, float(c.cellTime), PllSettings{}).value();
    expectStreamLayout(stream);
    // The stream ends at the last transition's byte, and its first cell
    // stands for the start of the capture, not for a transition.
    const size_t compared = std::min<size_t>(streamCells(stream), cells.size());
    ASSERT_GT(compared, cells.size() - 64);
    std::vector<uint8_t> decoded = unpackCells(stream.cells, compared);
    decoded[0] = cells[0];
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), cells.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    , PllDrift,
    ::testing::Values(DriftCase{"fast5", 0.05, 0, 100e-9, 0, 12'000'000, 2e-6},
                      DriftCase{"slow5", -0.05, 0, 100e-9, 0, 12'000'000, 2e-6},
                      DriftCase{"wow15", 0, 0.015, 100e-9, 0, 12'000'000, 2e-6},
                      DriftCase{"fast5wow15", 0.05, 0.015, 100e-9, 40e-9, 12'000'000, 2e-6},
                      DriftCase{"slow3wowJitterShift", -0.03, 0.012, 150e-9, 60e-9, 12'000'000, 2e-6},
                      DriftCase{"highDensityAt25MHz", -0.04, 0.01, 60e-9, 20e-9, 25'000'000, 1e-6}),
    [](const ::testing::TestParamInfo<DriftCase>& info) { return std::string(info.param.name); });

// Noise keeps the layout too: the clock may lose the flux, the stream may
// not lose its shape.
TEST(PllConversion, NoiseKeepsTheStreamLayout)
{
    SplitMix64 random(99);
    std::vector<uint8_t> samples(20'000);
    for (uint8_t& s : samples) s = uint8_t(random.next());
    const FluxTrack track = fluxOf(12'000'000, samples, {4000, 5000, 3, 7000}, 3997);
    const CellStream stream = convertAdaptive(track, 2e-6f, PllSettings{}).value();
    ASSERT_EQ(stream.revolutionCells.size(), 4u);
    expectStreamLayout(stream);
}

// Converting only up to a revolution gives the same cells for it and the
// revolutions before it, and leaves the later ones and the tail empty.
TEST(PllConversion, LastRevolutionStopsAfterIt)
{
    SplitMix64 random(5);
    std::vector<uint8_t> samples(4000);
    for (uint8_t& s : samples) s = uint8_t(48 + 24 * (random.next() % 3));
    const FluxTrack track = fluxOf(12'000'000, samples, {1000, 1000, 1000}, 1000);

    const CellStream full = convertAdaptive(track, 2e-6f, PllSettings{}).value();
    const CellStream partial = convertAdaptive(track, 2e-6f, PllSettings{}, 2).value();
    ASSERT_EQ(partial.revolutionCells.size(), 3u);
    EXPECT_EQ(partial.revolutionCells[0], full.revolutionCells[0]);
    EXPECT_EQ(partial.revolutionCells[1], full.revolutionCells[1]);
    EXPECT_EQ(partial.revolutionCells[2], 0u);
    EXPECT_EQ(partial.tailCells, 0u);
    expectStreamLayout(partial);
    const size_t bytes = (full.revolutionCells[0] + full.revolutionCells[1]) / 8;
    EXPECT_TRUE(std::equal(partial.cells.begin(), partial.cells.begin() + bytes, full.cells.begin()));
}

TEST(PllConversion, UnusableClockOrTrack)
{
    const FluxTrack track = fluxOf(12'000'000, {48, 72, 96}, {2}, 1);
    for (float window : {0.0f, -2e-6f}) {
        const CellStream stream = convertAdaptive(track, window, PllSettings{}).value();
        EXPECT_EQ(stream.revolutionCells, std::vector<uint32_t>{0});
        EXPECT_EQ(stream.tailCells, 0u);
        EXPECT_EQ(stream.cells, std::vector<uint8_t>{0x00});
    }
    const FluxTrack noClock = fluxOf(0, {48, 72, 96}, {3});
    const CellStream stream = convertAdaptive(noClock, 2e-6f, PllSettings{}).value();
    EXPECT_EQ(stream.revolutionCells, std::vector<uint32_t>{0});
    EXPECT_EQ(stream.cells, std::vector<uint8_t>{0x00});

    // A window so small that the side would need more cells than the bound.
    EXPECT_FALSE(convertAdaptive(track, 1e-15f, PllSettings{}).has_value());

    // Settings beyond their ranges, or not numbers at all, are brought into
    // range: the clock still gives a stream of the usual shape.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const PllSettings& wild : {PllSettings{nan, nan, nan}, PllSettings{inf, inf, inf}, PllSettings{-1, -1, -1},
                                    PllSettings{1e30f, 1e30f, 0.99f}}) {
        const std::optional<CellStream> wildStream = convertAdaptive(track, 2e-6f, wild);
        ASSERT_TRUE(wildStream.has_value());
        expectStreamLayout(*wildStream);
    }
}

}  // namespace
