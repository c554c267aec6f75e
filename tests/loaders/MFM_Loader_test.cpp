#include "loaders/MFM_Loader.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/CellImageWriter.h"
#include "support/MfmEncoder.h"

namespace {

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

uint32_t getLe32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The header's fields and the list entries the writer puts straight after it.
constexpr std::size_t kTracks = 7, kSides = 9, kBitRate = 12, kTrackList = 15, kFirstEntry = 19, kEntrySize = 11;
constexpr std::size_t kEntryTrack = 0, kEntrySide = 2, kEntryLength = 3, kEntryOffset = 7;

std::size_t entry(std::size_t i, std::size_t field) { return kFirstEntry + kEntrySize * i + field; }

bool parse(const std::vector<uint8_t>& bytes, TrackTable& table, std::string& err)
{
    testing::internal::CaptureStderr();
    const bool result = parseMfmImage(bytes, "disk.mfm", table);
    err = testing::internal::GetCapturedStderr();
    return result;
}

TEST(MfmLoader, EveryListedTrackSideBecomesOneRevolution)
{
    // 25 ticks a cell at 250 kbit/s. Track 3 side 1's cells are listed
    // first; they are found by the list, not by their order. The first
    // interval of each runs on from its last transition.
    const std::vector<CellTrack> tracks = {
        {3, 1, cellsFromString("0010000100100000")},
        {0, 0, cellsFromString("1000100000000100")},
    };
    TrackTable table;
    std::string err;
    ASSERT_TRUE(parse(mfmImageBytes(tracks, 250), table, err));
    EXPECT_EQ(err, "");

    const SideFlux first = table.flux(3, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sampleRate, 12'500'000u);
    EXPECT_EQ(first->samples, (std::vector<uint8_t>{200, 125, 75}));
    EXPECT_EQ(first->revolutionSamples, std::vector<uint32_t>{3});
    const SideFlux second = table.flux(0, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->samples, (std::vector<uint8_t>{75, 100, 225}));

    int loaded = 0;
    for (int track = 0; track < kTrackCount; ++track)
        for (int side = 0; side < kSideCount; ++side) loaded += table.holds(track, side);
    EXPECT_EQ(loaded, 2);
}

TEST(MfmLoader, MalformedImagesAreRefusedWhole)
{
    // Two track sides of 4 bytes each, the second right after the first.
    const std::vector<uint8_t> good = mfmImageBytes(
        {{0, 0, cellsFromString("01001000100100010010001001000100")}, {0, 1, cellsFromString("10001001")}}, 250);
    const uint32_t firstData = getLe32(good, entry(0, kEntryOffset));
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, "signature not found in file "},
        {"signature without its zero byte", [](auto& b) { b[6] = 'X'; }, "signature not found in file "},
        {"shorter than the header", [](auto& b) { b.resize(kTrackList); }, "header truncated in file "},
        {"no tracks", [](auto& b) { putLe16(b, kTracks, 0); }, "no tracks in file "},
        {"no sides", [](auto& b) { b[kSides] = 0; }, "no tracks in file "},
        {"three sides", [](auto& b) { b[kSides] = 3; }, "sides value 3 is not valid in file "},
        {"bit rate 0", [](auto& b) { putLe16(b, kBitRate, 0); }, "bit rate 0 is not valid in file "},
        {"track list inside the header", [](auto& b) { putLe32(b, kTrackList, 4); },
         "track list overlaps the header in file "},
        {"track list past the end", [](auto& b) { putLe32(b, kTrackList, 0xFFFFFFF0u); },
         "track list runs past the end of file "},
        {"huge counts", [](auto& b) { putLe16(b, kTracks, 0xFFFF), b[kSides] = 2; },
         "track list runs past the end of file "},
        {"track list cut short", [](auto& b) { b.resize(entry(1, 5)); }, "track list runs past the end of file "},
        {"track 256", [](auto& b) { putLe16(b, entry(1, kEntryTrack), 256); },
         "track 256 side 1 is out of range in file "},
        {"side 2", [](auto& b) { b[entry(0, kEntrySide)] = 2; }, "track 0 side 2 is out of range in file "},
        {"the same side twice", [](auto& b) { b[entry(1, kEntrySide)] = 0; }, "track 0 side 0 appears twice in file "},
        {"empty track", [](auto& b) { putLe32(b, entry(0, kEntryLength), 0); },
         "track 0 side 0 holds no cells in file "},
        {"track longer than any", [](auto& b) { putLe32(b, entry(1, kEntryLength), (1 << 20) + 1); },
         "track 0 side 1 is longer than 1048576 bytes in file "},
        {"track past the end", [](auto& b) { putLe32(b, entry(1, kEntryLength), 5); },
         "track 0 side 1 runs past the end of file "},
        {"offset and length wrap 32 bits", [](auto& b) { putLe32(b, entry(1, kEntryOffset), 0xFFFFFFFFu); },
         "track 0 side 1 runs past the end of file "},
        {"file cut short", [](auto& b) { b.pop_back(); }, "track 0 side 1 runs past the end of file "},
        {"tracks sharing bytes", [&](auto& b) { putLe32(b, entry(1, kEntryOffset), firstData + 3); },
         "track 0 side 1 overlaps other data in file "},
        {"track over the track list", [](auto& b) { putLe32(b, entry(0, kEntryOffset), kFirstEntry + 12); },
         "track 0 side 0 overlaps other data in file "},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        TrackTable table;
        std::string err;
        EXPECT_FALSE(parse(bytes, table, err)) << c.name;
        EXPECT_EQ(err, "MFM: " + c.message + "disk.mfm\n") << c.name;
        EXPECT_TRUE(table.empty()) << c.name;
    }
    TrackTable table;
    std::string err;
    EXPECT_TRUE(parse(good, table, err)) << err;
}

}  // namespace
