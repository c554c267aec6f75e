#include <gtest/gtest.h>

#include <bit>

#include "decoder/PllCandidates.h"
#include "support/FluxSynth.h"
#include "support/Random.h"
#include "support/RecoveryHarness.h"
#include "support/TrackLayout.h"

namespace {

const std::vector<RecoveryCandidate> kFixedAndPll = {{"fixed window", std::nullopt}, {"pll", PllSettings{}}};

FluxOptions driveOptions(double speedError, double wow)
{
    FluxOptions options;
    options.revolutions = 1;
    options.speedError = speedError;
    options.wow = wow;
    options.jitter = 150e-9;
    options.peakShift = 40e-9;
    options.seed = 11;
    return options;
}

// A drive 5% off speed with 1.5% wow and some jitter: rounding each
// interval against the nominal cell loses sectors, the clock that follows
// the flux reads them all.
TEST(PllRecovery, OffSpeedWobblingDriveReadsCompletelyOnlyWithTheAdaptiveClock)
{
    for (double speedError : {0.05, -0.05}) {
        SCOPED_TRACE(speedError);
        const TrackLayout layout = layout16x256(5, 0);
        const FluxTrack flux = synthesizeFlux(layout, driveOptions(speedError, 0.015));
        const auto read = sideRecovery(flux, layout, 2e-6f, kFixedAndPll);
        EXPECT_LT(std::popcount(read[0][0]), 16);
        EXPECT_EQ(std::popcount(read[1][0]), 16);
    }
}

// The band is how far the period may leave the nominal window: a drive
// 15% off speed is beyond a band of 10%, so that clock reads nothing, and
// well within one of 40%, which reads everything.
TEST(PllRecovery, BandBoundsWhatTheClockFollows)
{
    const TrackLayout layout = layout16x256(7, 1);
    const std::vector<RecoveryCandidate> bands = {{"band 10%", PllSettings{0.05f, 0.001f, 0.10f}},
                                                  {"band 40%", PllSettings{0.05f, 0.001f, 0.40f}}};
    for (double speedError : {0.15, -0.15}) {
        SCOPED_TRACE(speedError);
        const auto read = sideRecovery(synthesizeFlux(layout, driveOptions(speedError, 0)), layout, 2e-6f, bands);
        EXPECT_EQ(std::popcount(read[0][0]), 0);
        EXPECT_EQ(std::popcount(read[1][0]), 16);
    }
}

// Unformatted flux before the track throws the clock off wherever it
// wanders within its band; it must find the track again at once.
TEST(PllRecovery, LocksAgainAfterNoise)
{
    const TrackLayout layout = layout16x256(7, 1);
    for (double speedError : {0.05, -0.05}) {
        SCOPED_TRACE(speedError);
        const FluxTrack track = synthesizeFlux(layout, driveOptions(speedError, 0));
        SplitMix64 random(3);
        FluxTrack flux = track;
        std::vector<uint8_t> samples(5000);
        for (uint8_t& s : samples) s = uint8_t(8 + random.next() % 120);
        samples.insert(samples.end(), track.samples.begin(), track.samples.end());
        flux.samples = std::move(samples);
        flux.revolutionSamples[0] += 5000;
        const auto read = sideRecovery(flux, layout, 2e-6f, kFixedAndPll);
        EXPECT_EQ(std::popcount(read[1][0]), 16);
    }
}

// The image writer tries these in order and keeps, per sector, a read
// with a good CRC: the user's settings come first, the band is the user's,
// and no setting is tried twice.
TEST(PllCandidates, StartWithTheUsersSettingsAndKeepItsBand)
{
    for (const PllSettings& user : {PllSettings{}, PllSettings{0.6f, 0.05f, 0.2f}, PllSettings{0.3f, 0.1f, 0.05f}}) {
        const std::vector<PllSettings> candidates = pllCandidates(user);
        ASSERT_GE(candidates.size(), 3u);
        EXPECT_EQ(candidates[0].phaseGain, user.phaseGain);
        EXPECT_EQ(candidates[0].periodGain, user.periodGain);
        for (size_t i = 0; i < candidates.size(); ++i) {
            EXPECT_EQ(candidates[i].band, user.band);
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(candidates[i].phaseGain == candidates[j].phaseGain &&
                             candidates[i].periodGain == candidates[j].periodGain);
        }
    }
}

}  // namespace

