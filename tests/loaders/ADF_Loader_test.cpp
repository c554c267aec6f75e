#include "loaders/ADF_Loader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Every track is one revolution at 300 rpm at the loader's clock, every
// interval a whole number of cells (2, 3 or 4, as MFM allows) of whole ticks.
TEST(ADF_Loader, TracksAreOneExactRevolutionOfWholeCells)
{
    struct Case {
        unsigned sectors;
        uint32_t ticksPerCell;
    };
    for (const Case c : {Case{11, 24}, Case{22, 12}}) {
        SCOPED_TRACE(c.sectors);
        std::vector<uint8_t> sectors(c.sectors * 512);
        for (std::size_t i = 0; i < sectors.size(); ++i) sectors[i] = uint8_t(i * 7 + i / 512);
        const FluxTrack flux = amigaTrackFlux(sectors, 79, 1);
        EXPECT_EQ(flux.sampleRate, 12'000'000u);
        ASSERT_EQ(flux.revolutionSamples, std::vector<uint32_t>{uint32_t(flux.samples.size())});
        EXPECT_EQ(flux.tailSamples, 0u);
        EXPECT_EQ(std::accumulate(flux.samples.begin(), flux.samples.end(), uint64_t(0)), 2'400'000u);
        for (uint8_t ticks : flux.samples) {
            ASSERT_EQ(ticks % c.ticksPerCell, 0u);
            ASSERT_GE(ticks / c.ticksPerCell, 2u);
            ASSERT_LE(ticks / c.ticksPerCell, 4u);
        }
    }
}

}  // namespace
