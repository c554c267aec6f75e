#include "loaders/FluxResampler.h"
#include "loaders/ImgLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>

namespace {

struct ResampleCase {
    const char* name;
    std::vector<uint64_t> transitions;
    std::vector<uint64_t> indexes;
    uint32_t divisor;
    std::vector<uint8_t> samples;
    std::vector<uint32_t> revolutions;
    uint32_t tail;
};

TEST(FluxResampler, CutsRevolutionsAtTheIndexes)
{
    const ResampleCase cases[] = {
        // The first kept interval runs from the last transition before the
        // index (at 10), not from the index itself.
        {"flux before the first index is dropped", {10, 30, 50, 70}, {20, 100}, 1, {20, 20, 20}, {3}, 0},
        {"a transition at an index closes that revolution", {10, 20, 30, 40}, {0, 20, 40}, 1, {10, 10, 10, 10},
         {2, 2}, 0},
        {"flux after the last index is the tail", {10, 20, 30, 40}, {0, 25}, 1, {10, 10, 10, 10}, {2}, 2},
        {"an index after the last transition leaves an empty revolution", {10, 20}, {0, 30, 60}, 1, {10, 10},
         {2, 0}, 0},
        {"no index: everything is tail, from the capture start", {10, 20}, {}, 1, {10, 10}, {}, 2},
        {"a single index: no revolution, the rest is tail", {10, 20, 30}, {15}, 1, {10, 10}, {}, 2},
        {"times are rounded, halves upward", {3, 6, 9, 12}, {0, 12}, 2, {2, 1, 2, 1}, {4}, 0},
        {"long intervals are stored as 255 without losing time", {1000, 1100, 1200}, {0, 1200}, 2,
         {255, 50, 50}, {3}, 0},
    };
    for (const ResampleCase& c : cases) {
        const FluxTrack track = resampleFlux(c.transitions, c.indexes, c.divisor, 1234);
        EXPECT_EQ(track.samples, c.samples) << c.name;
        EXPECT_EQ(track.revolutionSamples, c.revolutions) << c.name;
        EXPECT_EQ(track.tailSamples, c.tail) << c.name;
        EXPECT_EQ(track.sampleRate, 1234u) << c.name;
    }
}

TEST(FluxResampler, RoundingNeverAccumulates)
{
    // Intervals of 7 or 8 device ticks at divisor 3 fall between two and
    // three new ticks; rounding each interval alone would drift by up to a
    // third of a tick per transition.
    std::mt19937 random(7);
    std::vector<uint64_t> transitions;
    uint64_t time = 0;
    for (int i = 0; i < 10000; ++i) transitions.push_back(time += 7 + random() % 2);
    const FluxTrack track = resampleFlux(transitions, std::vector<uint64_t>{0, time}, 3, 1);
    const uint64_t total = std::accumulate(track.samples.begin(), track.samples.end(), uint64_t(0));
    EXPECT_EQ(total, (time + 1) / 3);
    ASSERT_EQ(track.revolutionSamples, std::vector<uint32_t>{10000});
}

TEST(FluxResampler, RoundsExactlyAcrossTheWholeTimeRange)
{
    // The quotient comes from a multiplication by a scaled reciprocal where
    // that is exact and from a division above; both must agree with plain
    // integer rounding, at every magnitude and on both sides of the limit.
    std::mt19937_64 random(11);
    for (const uint32_t divisor : {2u, 3u, 7u, 1000u}) {
        const uint64_t limit = UINT64_MAX / divisor;
        for (const uint64_t start : {uint64_t(1) << 20, uint64_t(1) << 40, uint64_t(1) << 60, limit - 3000}) {
            std::vector<uint64_t> transitions;
            uint64_t time = start;
            for (int i = 0; i < 2000; ++i) transitions.push_back(time += random() % 300);
            const FluxTrack track = resampleFlux(transitions, {}, divisor, 1);
            ASSERT_EQ(track.samples.size(), transitions.size());
            for (std::size_t i = 1; i < transitions.size(); ++i) {
                const uint64_t expected =
                    (transitions[i] + divisor / 2) / divisor - (transitions[i - 1] + divisor / 2) / divisor;
                ASSERT_EQ(track.samples[i], std::min<uint64_t>(expected, 255)) << divisor << " at " << transitions[i];
            }
        }
    }
}

TEST(FluxResampler, ByteIntervalsMatchTheTimesTheyAddUpTo)
{
    // Stream readers hand one-byte intervals over in stretches, which a
    // divisor of 2 turns eight at a time; whatever the stretch's length and
    // the parity of the time it starts from, the samples must be those of
    // the same transitions given as times.
    std::mt19937 random(5);
    for (const uint32_t divisor : {2u, 3u}) {
        for (const uint64_t start : {uint64_t(1000), uint64_t(1001)}) {
            for (const std::size_t length : {std::size_t(1), std::size_t(8), std::size_t(13), std::size_t(300)}) {
                std::vector<uint8_t> bytes(length);
                for (uint8_t& b : bytes) b = uint8_t(14 + random() % 242);
                std::vector<uint64_t> times{start};
                for (const uint8_t b : bytes) times.push_back(times.back() + b);

                FluxResampler stretch(divisor, 1);
                stretch.keepAllAsTail();
                stretch.transitions(std::span(times.data(), 1));
                EXPECT_EQ(stretch.byteIntervals(bytes, start), times.back());
                const FluxTrack got = stretch.finish();
                const FluxTrack expected = resampleFlux(times, {}, divisor, 1);
                EXPECT_EQ(got.samples, expected.samples) << divisor << ", " << start << ", " << length;
            }
        }
    }
}

TEST(FluxResampler, KeepsTheRevolutionsAConversionReads)
{
    // Three revolutions and a tail; keeping the first k must give what the
    // loaders' keepFirstRevolutions() leaves of the whole side: those
    // revolutions and, as tail, the first kReadOnSamples samples after them.
    // The second revolution is longer than that.
    std::vector<uint64_t> transitions = {5, 10, 20};
    for (uint64_t t = 30; t < 30 + 2 * uint64_t(kReadOnSamples); t += 2) transitions.push_back(t);
    const uint64_t second = transitions.back() + 3;
    for (const uint64_t t : {5, 10, 15, 20}) transitions.push_back(second + t);
    const std::vector<uint64_t> indexes = {0, 25, second, second + 17};
    const FluxTrack whole = resampleFlux(transitions, indexes, 1, 1);
    ASSERT_EQ(whole.revolutionSamples, (std::vector<uint32_t>{3, kReadOnSamples, 3}));
    ASSERT_EQ(whole.tailSamples, 1u);
    const struct {
        unsigned kept;
        std::vector<uint32_t> revolutions;
        uint32_t tail;
    } expectations[] = {
        {0, {3, kReadOnSamples, 3}, 1},
        {1, {3}, kReadOnSamples},
        {2, {3, kReadOnSamples}, 4},
        {3, {3, kReadOnSamples, 3}, 1},
        {4, {3, kReadOnSamples, 3}, 1},
    };
    for (const auto& e : expectations) {
        FluxTrack expected = whole;
        keepFirstRevolutions(expected, e.kept);
        EXPECT_EQ(expected.revolutionSamples, e.revolutions) << e.kept;
        EXPECT_EQ(expected.tailSamples, e.tail) << e.kept;
        const FluxTrack got = resampleFlux(transitions, indexes, 1, 1, e.kept);
        EXPECT_EQ(got.samples, expected.samples) << e.kept;
        EXPECT_EQ(got.revolutionSamples, expected.revolutionSamples) << e.kept;
        EXPECT_EQ(got.tailSamples, expected.tailSamples) << e.kept;
    }
}

TEST(FluxResampler, KeepsAtMost255Revolutions)
{
    std::vector<uint64_t> transitions, indexes{0};
    for (uint64_t i = 1; i <= 300; ++i) {
        transitions.push_back(10 * i - 5);
        indexes.push_back(10 * i);
    }
    const FluxTrack track = resampleFlux(transitions, indexes, 1, 1);
    EXPECT_EQ(track.revolutionSamples, std::vector<uint32_t>(255, 1));
    EXPECT_EQ(track.tailSamples, 45u);
    EXPECT_EQ(track.samples.size(), 300u);
}

TEST(FluxResampler, DivisorBringsDoubleDensityNear100Ticks)
{
    const struct {
        double clock;
        uint32_t divisor;
        uint32_t rate;
    } cases[] = {
        {40'000'000.0, 3, 13'333'333},
        {20'000'000.0, 2, 10'000'000},
        {24'027'428.5714285, 2, 12'013'714},
        {12'500'000.0, 1, 12'500'000},
        {1'000'000.0, 1, 1'000'000},
        {72'000'000.0, 6, 12'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resampleDivisor(c.clock), c.divisor) << c.clock;
        EXPECT_EQ(resampledRate(c.clock, c.divisor), c.rate) << c.clock;
    }
}

}  // namespace
