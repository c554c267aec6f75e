#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/ConvOptions.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "loaders/KVT_Loader.h"
#include "support/SharedFolder.h"

namespace {

// What one revolution of a real capture must give: the sector numbers whose
// data was read with a good CRC, and those whose data was not.
struct SideExpectation {
    std::set<int> goodSectors;
    std::set<int> badSectors;
    uint8_t dataMark;
    uint8_t sizeCode;
};

struct SampleCase {
    const char* file;
    float window;
    int sides;
    SideExpectation expect;
};

std::set<int> range(int first, int last)
{
    std::set<int> result;
    for (int r = first; r <= last; ++r) result.insert(r);
    return result;
}

// Real captures, decoded revolution by revolution: every sector is found,
// and every field mark is preceded by three A1 bytes, each flagged as a sync
// and nothing else, as readers of the image expect.
TEST(Samples, RealCapturesDecodeToTheirSectors)
{
    const std::filesystem::path samples = samplePath("");
    SKIP_UNLESS_SHARED(std::filesystem::is_directory(samples), "no sample captures");
    const SampleCase cases[] = {
        {"kryoflux-cpc/track00.0.kvt", 2e-6f, 1, {[] { auto s = range(65, 71); s.insert(73); return s; }(), {72}, 0xFB, 2}},
        {"kryoflux-cpc/track03.0.kvt", 2e-6f, 1, {range(1, 5), {}, 0xF8, 3}},
        {"kryoflux-cpc/track18.0.kvt", 2e-6f, 1, {{}, {}, 0, 0}},
        {"scp-trdos/trdos-c0-3.kvt", 2e-6f, 2, {range(1, 16), {}, 0xFB, 1}},
        {"pc1440-hd/cyl0.kvt", 1e-6f, 2, {range(1, 18), {}, 0xFB, 2}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.file);
        ConvOptions options;
        options.parseTrackSelection("0-255", 2);
        TrackTable table;
        KVT_Loader loader;
        ASSERT_TRUE(loader.loadFile((samples / c.file).c_str(), options, table));
        int sidesSeen = 0;
        for (int track = 0; track < kTrackCount; ++track) {
            for (int side = 0; side < kSideCount; ++side) {
                const FluxTrack* flux = table.find(track, side);
                if (flux == nullptr) continue;
                ++sidesSeen;
                const std::optional<CellStream> stream = convertFixed(*flux, c.window);
                ASSERT_TRUE(stream.has_value());
                for (size_t revolution = 1; revolution <= stream->revolutionCells.size(); ++revolution) {
                    SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(side) +
                                 " revolution " + std::to_string(revolution));
                    const DecodedTrack decoded = frameRevolution(*stream, uint8_t(revolution)).value();
                    std::set<int> good;
                    std::set<int> bad;
                    for (const SectorField& field : decoded.fields) {
                        const size_t mark = size_t(field.byteOffset - 1);
                        ASSERT_GE(mark, 3u);
                        for (size_t i = mark - 3; i <= mark; ++i) {
                            const bool flagged = std::binary_search(decoded.syncPositions.begin(),
                                                                    decoded.syncPositions.end(), uint16_t(i));
                            EXPECT_EQ(flagged, i != mark) << i;
                            if (i != mark) {
                                EXPECT_EQ(decoded.bytes[i], 0xA1) << i;
                            }
                        }
                        if (field.mark == kIdMark) {
                            EXPECT_TRUE(field.crcOk) << int(field.sector);
                            EXPECT_EQ(field.cylinder, track);
                            continue;
                        }
                        EXPECT_EQ(field.mark, c.expect.dataMark);
                        EXPECT_EQ(field.sizeCode, c.expect.sizeCode);
                        (field.crcOk ? good : bad).insert(field.sector);
                    }
                    EXPECT_EQ(good, c.expect.goodSectors);
                    EXPECT_EQ(bad, c.expect.badSectors);
                }
            }
        }
        EXPECT_EQ(sidesSeen, c.sides * (std::string(c.file).find("trdos") != std::string::npos ? 4 : 1));
    }
}

} // namespace
