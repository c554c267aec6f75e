#include "loaders/HFE_Loader.h"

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

// The header's fields; the writer puts the track list in block 1.
constexpr std::size_t kRevision = 8, kTracks = 9, kSides = 10, kBitRate = 12, kTrackList = 18;
constexpr std::size_t kBlock = 512;
std::size_t trackOffset(std::size_t track) { return kBlock + 4 * track; }
std::size_t trackLength(std::size_t track) { return kBlock + 4 * track + 2; }

bool parse(const std::vector<uint8_t>& bytes, TrackTable& table, std::string& err)
{
    testing::internal::CaptureStderr();
    const bool result = parseHfeImage(bytes, "disk.hfe", table);
    err = testing::internal::GetCapturedStderr();
    return result;
}

std::vector<uint8_t> cellsAt(std::size_t length, std::initializer_list<std::size_t> ones)
{
    std::vector<uint8_t> cells(length);
    for (std::size_t one : ones) cells[one] = 1;
    return cells;
}

TEST(HfeLoader, SidesComeApartFromTheirInterleavedBlocks)
{
    // 300 bytes a side, so each side's cells continue in a second block
    // after 256 bytes of the other side's. At 65535 kbit/s a cell is one
    // tick, so the intervals show the cells' positions up to 255.
    constexpr std::size_t kCells = 8 * 300;
    std::vector<CellTrack> tracks = {
        {0, 0, cellsAt(kCells, {100, 2040, 2050, 2250})},
        {0, 1, cellsAt(kCells, {2100, 2300})},
        {1, 0, cellsAt(kCells, {7, 2047, 2048})},
        {1, 1, cellsAt(kCells, {})},
    };
    TrackTable table;
    std::string err;
    ASSERT_TRUE(parse(hfeImageBytes(tracks, 2, 65535), table, err));
    EXPECT_EQ(err, "");
    const struct {
        int track, side;
        std::vector<uint8_t> samples;
    } expected[] = {
        {0, 0, {250, 255, 10, 200}},
        {0, 1, {255, 200}},
        {1, 0, {255, 255, 1}},
        {1, 1, {}},
    };
    for (const auto& e : expected) {
        const FluxTrack* track = table.find(e.track, e.side);
        ASSERT_NE(track, nullptr) << e.track << "." << e.side;
        EXPECT_EQ(track->samples, e.samples) << e.track << "." << e.side;
        EXPECT_EQ(track->sampleRate, 131'070'000u);
    }

    // One side: the other half of every block is not read.
    table = TrackTable();
    tracks.resize(1);
    ASSERT_TRUE(parse(hfeImageBytes(tracks, 1, 250), table, err));
    ASSERT_NE(table.find(0, 0), nullptr);
    EXPECT_EQ(table.find(0, 0)->sampleRate, 12'500'000u);
    EXPECT_EQ(table.find(0, 1), nullptr);
}

TEST(HfeLoader, MalformedImagesAreRefusedWhole)
{
    // Two cylinders of both sides, 300 bytes a side: two blocks each.
    const std::vector<uint8_t> cells = cellsFromString("0100100010010001");
    std::vector<uint8_t> side(cells.begin(), cells.end());
    side.resize(8 * 300);
    const std::vector<uint8_t> good = hfeImageBytes({{0, 0, side}, {0, 1, side}, {1, 0, side}, {1, 1, side}}, 2, 250);
    // Side 1's last byte lies 44 bytes into the second half of the last
    // block: the file may end right after it.
    const std::size_t end = good.size() - kBlock + 256 + 44;
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"empty file", [](auto& b) { b.clear(); }, "signature not found in file "},
        {"another signature", [](auto& b) { std::copy_n("HXCMFM\0\0", 8, b.begin()); }, "signature not found in file "},
        {"shorter than the header", [](auto& b) { b.resize(kTrackList); }, "header truncated in file "},
        {"revision 1", [](auto& b) { b[kRevision] = 1; }, "format revision 1 is not supported in file "},
        {"no tracks", [](auto& b) { b[kTracks] = 0; }, "no tracks in file "},
        {"no sides", [](auto& b) { b[kSides] = 0; }, "no tracks in file "},
        {"three sides", [](auto& b) { b[kSides] = 3; }, "sides value 3 is not valid in file "},
        {"bit rate 0", [](auto& b) { putLe16(b, kBitRate, 0); }, "bit rate 0 is not valid in file "},
        {"track list in the header's block", [](auto& b) { putLe16(b, kTrackList, 0); },
         "track list overlaps the header in file "},
        {"track list past the end", [](auto& b) { putLe16(b, kTrackList, 0xFFFF); },
         "track list runs past the end of file "},
        {"huge count", [](auto& b) { b[kTracks] = 255, b.resize(kBlock + 100); },
         "track list runs past the end of file "},
        {"empty track", [](auto& b) { putLe16(b, trackLength(1), 0); }, "track 1 holds no cells in file "},
        {"one byte for two sides", [](auto& b) { putLe16(b, trackLength(0), 1); }, "track 0 holds no cells in file "},
        {"track past the end", [](auto& b) { putLe16(b, trackOffset(1), 0xFFFF); },
         "track 1 runs past the end of file "},
        {"longer than the file", [](auto& b) { putLe16(b, trackLength(1), 0xFFFF); },
         "track 1 runs past the end of file "},
        {"file cut short", [&](auto& b) { b.resize(end - 1); },
         "track 1 runs past the end of file "},
        {"track over the track list", [](auto& b) { putLe16(b, trackOffset(0), 1); },
         "track 0 overlaps other data in file "},
        {"tracks sharing blocks", [](auto& b) { putLe16(b, trackOffset(1), 3); },
         "track 1 overlaps other data in file "},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        TrackTable table;
        std::string err;
        EXPECT_FALSE(parse(bytes, table, err)) << c.name;
        EXPECT_EQ(err, "HFE: " + c.message + "disk.hfe\n") << c.name;
        EXPECT_TRUE(table.empty()) << c.name;
    }
    TrackTable table;
    std::string err;
    EXPECT_TRUE(parse(good, table, err)) << err;
    std::vector<uint8_t> shortest = good;
    shortest.resize(end);
    EXPECT_TRUE(parse(shortest, table, err)) << err;
}

}  // namespace
