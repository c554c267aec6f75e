#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/ConvOptions.h"
#include "decoder/AmigaSectors.h"
#include "decoder/FluxConversion.h"
#include "loaders/KVT_Loader.h"
#include "support/SharedFolder.h"

namespace {

// A real Amiga track (cylinder 20, side 0, three turns): every turn, with
// the fixed window and with the adaptive clock, reads its 11 sectors with
// good checksums, each header naming track 40 = 20 * 2 + 0.
TEST(AmigaSample, RealTrackDecodesToElevenGoodSectors)
{
    const std::filesystem::path sample = samplePath("amiga/cyl20.kvt");
    SKIP_UNLESS_SHARED(std::filesystem::is_regular_file(sample), "no sample captures");
    ConvOptions options;
    options.parseTrackSelection("0-255", 2);
    TrackTable table;
    KVT_Loader loader;
    ASSERT_TRUE(loader.loadFile(sample.c_str(), options, table));
    const FluxTrack* flux = table.find(20, 0);
    ASSERT_NE(flux, nullptr);
    for (bool adaptive : {false, true}) {
        const std::optional<CellStream> stream =
            adaptive ? convertAdaptive(*flux, 2e-6f, PllSettings{}) : convertFixed(*flux, 2e-6f);
        ASSERT_TRUE(stream.has_value());
        ASSERT_EQ(stream->revolutionCells.size(), 3u);
        for (uint8_t revolution = 1; revolution <= 3; ++revolution) {
            SCOPED_TRACE("revolution " + std::to_string(revolution) + (adaptive ? " adaptive" : " fixed"));
            std::set<int> good;
            for (const AmigaSector& sector : decodeAmigaSectors(*stream, revolution)) {
                EXPECT_TRUE(sector.good()) << int(sector.sector);
                EXPECT_EQ(sector.track, 40);
                EXPECT_EQ(unsigned(sector.sector) + sector.sectorsToGap, 11u);
                if (sector.good()) good.insert(sector.sector);
            }
            EXPECT_EQ(good.size(), 11u);
            EXPECT_EQ(*good.rbegin(), 10);
        }
    }
}

}  // namespace
