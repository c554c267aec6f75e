#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decoder/WindowEstimator.h"
#include "loaders/KVT_Loader.h"
#include "support/FluxSynth.h"
#include "support/MfmEncoder.h"
#include "support/Random.h"
#include "support/TrackLayout.h"
#include "support/SharedFolder.h"

namespace {

struct EstimateCase {
    const char* name;
    bool highDensity;
    uint32_t sampleRate;
    double speedError;
    double wow;
    double jitter;
    double peakShift;
};

void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }

class WindowEstimate : public ::testing::TestWithParam<EstimateCase> {};

// The measured cell is the one the drive delivered: a disk that turns 5%
// fast gives cells 5% shorter than it was written with.
TEST_P(WindowEstimate, FindsTheCellOfGeneratedTracks)
{
    const EstimateCase& c = GetParam();
    FluxOptions options;
    options.cellTime = c.highDensity ? 1e-6 : 2e-6;
    options.sampleRate = c.sampleRate;
    options.revolutions = 2;
    options.speedError = c.speedError;
    options.wow = c.wow;
    options.jitter = c.jitter;
    options.peakShift = c.peakShift;
    const TrackLayout layout = c.highDensity ? layoutHd18x512(3, 1) : layout16x256(3, 1);
    const std::optional<float> window = estimateBitWindow(synthesizeFlux(layout, options));
    ASSERT_TRUE(window.has_value());
    const double expected = options.cellTime / (1 + c.speedError);
    EXPECT_NEAR(*window, expected, expected * 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    , WindowEstimate,
    ::testing::Values(EstimateCase{"dd12MHz", false, 12'000'000, 0, 0, 0, 0},
                      EstimateCase{"hd12MHz", true, 12'000'000, 0, 0, 0, 0},
                      EstimateCase{"dd4MHz", false, 4'000'000, 0, 0, 0, 0},
                      EstimateCase{"hd4MHzSlow5", true, 4'000'000, -0.05, 0, 30e-9, 0},
                      EstimateCase{"dd25MHzFast5", false, 25'000'000, 0.05, 0.015, 100e-9, 50e-9},
                      EstimateCase{"dd25MHzSlow5", false, 25'000'000, -0.05, 0.015, 100e-9, 50e-9},
                      EstimateCase{"hd25MHzFast5", true, 25'000'000, 0.05, 0.01, 60e-9, 30e-9},
                      EstimateCase{"hd40MHz", true, 40'000'000, 0.02, 0.01, 50e-9, 20e-9},
                      EstimateCase{"dd40MHzLongIntervalsClipped", false, 40'000'000, 0, 0, 50e-9, 0},
                      EstimateCase{"ddWornDisk", false, 12'000'000, -0.03, 0.012, 240e-9, 100e-9}),
    [](const ::testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

FluxTrack samplesTrack(uint32_t sampleRate, std::vector<uint8_t> samples)
{
    const uint32_t count = uint32_t(samples.size());
    return FluxTrack{sampleRate, std::move(samples), {count}, 0};
}

std::vector<uint8_t> randomSamples(size_t count, unsigned low, unsigned high, uint64_t seed)
{
    SplitMix64 random(seed);
    std::vector<uint8_t> samples(count);
    for (uint8_t& s : samples) s = uint8_t(low + random.next() % (high - low + 1));
    return samples;
}

// Intervals of the given lengths in cells of 24 ticks, cycling.
std::vector<uint8_t> runSamples(size_t count, std::vector<unsigned> runs)
{
    std::vector<uint8_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(24 * runs[i % runs.size()]);
    return samples;
}

TEST(WindowEstimator, NothingWithoutMfmStructure)
{
    const struct {
        const char* name;
        FluxTrack track;
    } cases[] = {
        {"noise over the whole range", samplesTrack(12'000'000, randomSamples(50'000, 0, 255, 1))},
        {"noise over the range of MFM intervals", samplesTrack(12'000'000, randomSamples(50'000, 36, 108, 2))},
        {"only long intervals", samplesTrack(12'000'000, std::vector<uint8_t>(50'000, 255))},
        // 2-cell intervals alone fit 2 cells of 24 ticks, 3 of 16 or 4 of 12.
        {"one interval length", samplesTrack(12'000'000, runSamples(50'000, {2}))},
        {"too few intervals", samplesTrack(12'000'000, runSamples(60, {2, 3, 4}))},
        {"no sample clock", samplesTrack(0, runSamples(50'000, {2, 3, 4}))},
        {"no samples", samplesTrack(12'000'000, {})},
    };
    for (const auto& c : cases) EXPECT_FALSE(estimateBitWindow(c.track).has_value()) << c.name;
}

// A track side of a real capture.
std::optional<FluxTrack> loadSampleTrack(const std::string& file, int track, int side)
{
    const std::string path = samplePath(file);
    ConvOptions options;
    for (auto& sides : options.trackSides) sides = {1, 1};
    TrackTable table;
    KVT_Loader loader;
    if (!loader.loadFile(path.c_str(), options, table) || table.find(track, side) == nullptr) return std::nullopt;
    return *table.find(track, side);
}

TEST(WindowEstimator, RealCaptures)
{
    const struct {
        const char* file;
        int track;
        int side;
        std::optional<double> cell;
    } cases[] = {
        {"pc1440-hd/cyl0.kvt", 0, 0, 1e-6f},
        {"pc1440-hd/cyl0.kvt", 0, 1, 1e-6f},
        {"kryoflux-cpc/track00.0.kvt", 0, 0, 2e-6f},
        {"scp-trdos/trdos-c0-3.kvt", 2, 1, 2e-6f},
        {"amiga/cyl20.kvt", 20, 0, 2e-6f},
        {"kryoflux-cpc/track18.0.kvt", 18, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SKIP_UNLESS_SHARED(samplesPresent(c.file), "shared samples not available");
        const std::optional<FluxTrack> track = loadSampleTrack(c.file, c.track, c.side);
        ASSERT_TRUE(track);
        const std::optional<float> window = estimateBitWindow(*track);
        ASSERT_EQ(window.has_value(), c.cell.has_value());
        if (c.cell) {
            EXPECT_NEAR(*window, *c.cell, *c.cell * 0.03);
        }
        // The disk's rate is a standard one, read at its own speed: exactly
        // the window that has always read these.
        const std::optional<DataCell> data = measureDataCell(*track);
        ASSERT_EQ(data.has_value(), c.cell.has_value());
        if (c.cell) {
            EXPECT_EQ(data->seconds, float(*c.cell));
            EXPECT_TRUE(data->standard);
        }
    }
}

// The cell a side was written with: a standard rate's exactly, as the
// drive's speed shows it, where the flux is within a few per cent of it;
// else the cell measured.
TEST(DataCell, StandardRatesAtEitherDriveSpeed)
{
    const struct {
        const char* name;
        double cellTime;  // as written, at the drive's nominal speed
        bool highDensity;
        double speedError;
        uint32_t sampleRate;
        float cell;  // what is measured; 0: the written cell at the drive's speed, not a standard one
        bool exact = true;
        // Ten sectors in this many bytes, so that the revolution lasts 200 ms
        // at an odd cell; 0: the format's own track.
        uint32_t trackBytes = 0;
    } cases[] = {
        {"250 kbit/s, drive 4% slow", 2e-6, false, -0.04, 12'000'000, 2e-6f},
        {"250 kbit/s, drive 3% fast, KryoFlux clock", 2e-6, false, 0.03, 12'013'714, 2e-6f},
        {"250 kbit/s in a 360 rpm drive", 2e-6, false, 0.2, 12'000'000, float(1.0 / 600'000)},
        {"250 kbit/s in a 360 rpm drive 2% slow", 2e-6, false, 1.2 * 0.98 - 1, 13'333'333,
         float(1.0 / 600'000)},
        {"500 kbit/s, drive 2% fast", 1e-6, true, 0.02, 12'000'000, 1e-6f},
        {"500 kbit/s in a 360 rpm drive", 1e-6, true, 0.2, 40'000'000, float(1.0 / 1'200'000)},
        // Far off either speed, the rates scale with the drive's own.
        {"250 kbit/s, drive 8% slow", 2e-6, false, -0.08, 12'000'000, float(1.0 / (2000.0 * 250 * 0.92)), false},
        {"no standard rate near, 300 rpm", 2.6e-6, false, 0, 12'000'000, 0, false, 4808},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FluxOptions options;
        options.cellTime = c.cellTime;
        options.sampleRate = c.sampleRate;
        options.revolutions = 1;
        options.speedError = c.speedError;
        options.jitter = 60e-9;
        TrackLayout layout = c.highDensity ? layoutHd18x512(3, 1) : layout16x256(3, 1);
        if (c.trackBytes != 0) {
            layout.sectors.resize(10);
            layout.trackLength = c.trackBytes;
        }
        const std::optional<DataCell> data = measureDataCell(synthesizeFlux(layout, options));
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(data->standard, c.cell != 0);
        const double written = c.cellTime / (1 + c.speedError);
        if (c.cell != 0 && c.exact) {
            EXPECT_EQ(data->seconds, c.cell);
        } else if (c.cell != 0) {
            EXPECT_NEAR(data->seconds, c.cell, c.cell * 1e-3);
        } else {
            EXPECT_NEAR(data->seconds, written, written * 0.005);
        }
    }
    EXPECT_FALSE(measureDataCell(samplesTrack(12'000'000, randomSamples(50'000, 36, 108, 2))).has_value());
}

}  // namespace
