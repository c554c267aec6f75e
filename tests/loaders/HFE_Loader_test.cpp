#include "loaders/HFE_Loader.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        const SideFlux track = table.flux(e.track, e.side);
        ASSERT_TRUE(track) << e.track << "." << e.side;
        EXPECT_EQ(track->samples, e.samples) << e.track << "." << e.side;
        EXPECT_EQ(track->sampleRate, 131'070'000u);
    }

    // One side: the other half of every block is not read.
    table = TrackTable();
    tracks.resize(1);
    ASSERT_TRUE(parse(hfeImageBytes(tracks, 1, 250), table, err));
    ASSERT_TRUE(table.holds(0, 0));
    EXPECT_EQ(table.flux(0, 0)->sampleRate, 12'500'000u);
    EXPECT_FALSE(table.holds(0, 1));
}

TEST(HfeLoader, MalformedImagesAreRefusedWhole)
{
    // Two cylinders of both sides, 300 bytes a side: two blocks each, in
    // either version.
    const std::vector<uint8_t> cells = cellsFromString("0100100010010001");
    std::vector<uint8_t> side(cells.begin(), cells.end());
    side.resize(8 * 300);
    std::vector<uint8_t> thirdSide(cells.begin(), cells.end());
    thirdSide.resize(8 * 297);
    const std::vector<uint8_t> third = hfeThirdSideBytes(thirdSide, 250);
    const std::vector<uint8_t> images[] = {
        hfeImageBytes({{0, 0, side}, {0, 1, side}, {1, 0, side}, {1, 1, side}}, 2, 250),
        hfeThirdImageBytes({{0, 0, third}, {0, 1, third}, {1, 0, third}, {1, 1, third}}, 2, 250)};
    for (const std::vector<uint8_t>& good : images) {
        SCOPED_TRACE(std::string(good.begin(), good.begin() + 8));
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
            {"another signature", [](auto& b) { std::copy_n("HXCMFM\0\0", 8, b.begin()); },
             "signature not found in file "},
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
            {"one byte for two sides", [](auto& b) { putLe16(b, trackLength(0), 1); },
             "track 0 holds no cells in file "},
            {"track past the end", [](auto& b) { putLe16(b, trackOffset(1), 0xFFFF); },
             "track 1 runs past the end of file "},
            {"longer than the file", [](auto& b) { putLe16(b, trackLength(1), 0xFFFF); },
             "track 1 runs past the end of file "},
            {"file cut short", [&](auto& b) { b.resize(end - 1); }, "track 1 runs past the end of file "},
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
}

// Version 3 side bytes, each byte's first cell in bit 0. At 250 kbit/s a
// cell is 25 ticks of 12.5 MHz.
TEST(HfeLoader, ThirdVersionOpcodesAreCarriedOut)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> samples;
        uint32_t sampleRate = 12'500'000;
    } cases[] = {
        // Cells 0, 4 and 8 of 16: the first interval runs on from cell 8.
        {"cells alone", {0x11, 0x01}, {200, 100, 100}},
        {"a no-op holds no cells", {0x11, kHfeTestNop, 0x01}, {200, 100, 100}},
        // The revolution starts at the index, at cell 8.
        {"index", {0x11, kHfeTestIndex, 0x01}, {100, 200, 100}},
        // 36 periods of 36 MHz: 1 MHz cells, 13 ticks each at 13 MHz.
        {"rate at the start sets the clock", {kHfeTestBitRate, 36, 0x11, 0x01}, {104, 52, 52}, 13'000'000},
        // The first byte's cells at the header's rate, the next at 1 MHz:
        // 12.5 ticks of the side's clock, rounded.
        {"rate within the track", {0x11, kHfeTestBitRate, 36, 0x01}, {104, 100, 100}},
        // Of 0x09 (cells 0 and 3) the first three are left out: cell 3
        // comes at cell 8, and the turn lasts 13 cells.
        {"skipped cells", {0x11, kHfeTestSkipBits, 3, 0x09}, {125, 100, 100}},
    };
    for (const auto& c : cases) {
        TrackTable table;
        std::string err;
        ASSERT_TRUE(parse(hfeThirdImageBytes({{0, 0, c.bytes}}, 1, 250), table, err)) << c.name << err;
        const SideFlux track = table.flux(0, 0);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->samples, c.samples) << c.name;
        EXPECT_EQ(track->revolutionSamples, std::vector<uint32_t>{uint32_t(c.samples.size())}) << c.name;
        EXPECT_EQ(track->sampleRate, c.sampleRate) << c.name;
    }
}

// Random cells read differently on each of three revolutions, the same
// way on every run, and never leave more than three cells without a
// transition.
TEST(HfeLoader, ThirdVersionRandomCellsBecomeRevolutionsThatDiffer)
{
    const std::vector<uint8_t> image =
        hfeThirdImageBytes({{0, 0, {0x11, kHfeTestRandom, kHfeTestRandom, 0x11}}, {0, 1, {0x11, 0x01, 0x11, 0x01}}}, 2, 250);
    TrackTable first, second;
    std::string err;
    ASSERT_TRUE(parse(image, first, err));
    ASSERT_TRUE(parse(image, second, err));
    const SideFlux made = first.flux(0, 0);
    const FluxTrack& weak = *made;
    // The same cells every run, and every time the side is made into flux
    // again (a writer of flux makes it after the decoder).
    EXPECT_EQ(weak.samples, second.flux(0, 0)->samples);
    EXPECT_EQ(weak.samples, first.flux(0, 0)->samples);
    ASSERT_EQ(weak.revolutionSamples.size(), 3u);
    std::vector<std::vector<uint8_t>> revolutions;
    std::size_t at = 0;
    for (uint32_t count : weak.revolutionSamples) {
        revolutions.emplace_back(weak.samples.begin() + long(at), weak.samples.begin() + long(at + count));
        at += count;
        uint32_t ticks = 0;
        for (uint8_t sample : revolutions.back()) ticks += sample;
        EXPECT_EQ(ticks, 32u * 25);
    }
    EXPECT_NE(revolutions[0], revolutions[1]);
    EXPECT_NE(revolutions[1], revolutions[2]);
    EXPECT_LE(*std::max_element(weak.samples.begin(), weak.samples.end()), 100);
    EXPECT_EQ(first.flux(0, 1)->revolutionSamples.size(), 1u);
}

TEST(HfeLoader, ThirdVersionFaultsRefuseTheWholeFile)
{
    const std::vector<uint8_t> good = {0x11, 0x01, 0x11, 0x01};
    const struct {
        const char* name;
        unsigned side;
        std::vector<uint8_t> bytes;
        std::string message;  // empty: read
    } cases[] = {
        {"rate opcode at the end", 0, {0x11, kHfeTestBitRate}, "side 0 ends inside an opcode"},
        {"skip opcode without its byte", 1, {0x11, kHfeTestSkipBits, 2}, "side 1 ends inside an opcode"},
        {"rate 0", 0, {kHfeTestBitRate, 0, 0x11}, "side 0 sets a bit rate of 0"},
        {"nine cells of a byte skipped", 0, {kHfeTestSkipBits, 9, 0x11}, "side 0 skips 9 cells of a byte"},
        {"unknown opcode", 1, {0x11, 0xF7, 0x01}, "side 1 holds the unknown opcode 0xF7"},
        // The rate byte is the side's next byte, in the next block: not
        // the other side's byte that the file holds next.
        {"opcode across blocks", 0, [] {
             std::vector<uint8_t> bytes(258, 0x11);
             bytes[255] = kHfeTestBitRate;
             bytes[256] = 36;
             return bytes;
         }(), ""},
    };
    for (const auto& c : cases) {
        // The other side of the cylinder is as long, so the fault is at
        // the end, and holds no cells.
        std::vector<HfeSideBytes> sides = {{0, 0, good}, {0, 1, good}, {1, 0, {}}, {1, 1, {}}};
        sides[2 + c.side].bytes = c.bytes;
        sides[3 - c.side].bytes.resize(c.bytes.size());
        TrackTable table;
        std::string err;
        EXPECT_EQ(parse(hfeThirdImageBytes(sides, 2, 250), table, err), c.message.empty()) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(err, "") << c.name;
            continue;
        }
        EXPECT_EQ(err, "HFE: track 1 " + c.message + " in file disk.hfe\n") << c.name;
        EXPECT_TRUE(table.empty()) << c.name;
    }
}

}  // namespace
