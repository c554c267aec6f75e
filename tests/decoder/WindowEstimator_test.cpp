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
        {"pc1440-hd/cyl0.kvt", 0, 0, 1e-6},
        {"pc1440-hd/cyl0.kvt", 0, 1, 1e-6},
        {"kryoflux-cpc/track00.0.kvt", 0, 0, 2e-6},
        {"scp-trdos/trdos-c0-3.kvt", 2, 1, 2e-6},
        {"amiga/cyl20.kvt", 20, 0, 2e-6},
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
    }
}

}  // namespace
