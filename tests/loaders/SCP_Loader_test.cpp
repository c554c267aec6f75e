#include "loaders/SCP_Loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "loaders/SampleSectors.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"

namespace {

constexpr std::size_t kFirstTrackOffset = 16 + 168 * 4;

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

uint32_t getLe32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

class ScpLoaderTest : public testing::Test {
protected:
    static ConvOptions selectAll()
    {
        ConvOptions options;
        options.parseTrackSelection("0-255", 2);
        return options;
    }

    bool load(const std::vector<uint8_t>& bytes, const ConvOptions& options = selectAll())
    {
        writeFileBytes(path, bytes);
        testing::internal::CaptureStderr();
        const bool result = SCP_Loader().loadFile(path.c_str(), options, table);
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    TempDir dir;
    std::string path = dir.file("disk.scp");
    TrackTable table;
    std::string err;
};

TEST_F(ScpLoaderTest, DecodesWordsOverflowsAndRevolutions)
{
    // At 25 ns a tick, 160, 240 and 320 are 4, 6 and 8 us: 53.3, 80 and
    // 106.7 ticks of the 13.33 MHz clock, rounded on the absolute times.
    // The overflow word makes the next interval 65541 device ticks long.
    const ScpImageWords image{.tracks = {
                             {0, {{160, 240, 320}, {0, 5, 160}}},
                             {3, {{160, 0}, {5, 160}}},
                         }};
    ASSERT_TRUE(load(scpBytes(image)));
    EXPECT_EQ(err, "");

    const FluxTrack* first = table.find(0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sampleRate, 13'333'333u);
    EXPECT_EQ(first->samples, (std::vector<uint8_t>{53, 80, 107, 255, 53}));
    EXPECT_EQ(first->revolutionSamples, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(first->tailSamples, 0u);

    // Entry 3 is cylinder 1, side 1; an overflow closing revolution 1
    // belongs to the first interval of revolution 2. The last interval is
    // 160 device ticks like the first, but ends at 21953.67 new ticks: 54.
    const FluxTrack* second = table.find(1, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->revolutionSamples, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(second->samples, (std::vector<uint8_t>{53, 255, 54}));
    EXPECT_EQ(table.find(0, 1), nullptr);
    EXPECT_EQ(table.find(1, 0), nullptr);
}

TEST_F(ScpLoaderTest, ResolutionSetsTheDeviceClock)
{
    // 50 ns ticks: 160 words are 8 us, 80 ticks of the 10 MHz clock.
    ASSERT_TRUE(load(scpBytes({.resolution = 1, .tracks = {{0, {{160, 160}}}}})));
    EXPECT_EQ(table.find(0, 0)->sampleRate, 10'000'000u);
    EXPECT_EQ(table.find(0, 0)->samples, (std::vector<uint8_t>{80, 80}));
}

TEST_F(ScpLoaderTest, HeadsValueMapsEntriesToTrackSides)
{
    const struct {
        const char* name;
        uint8_t heads;
        std::vector<uint8_t> entries;
        std::vector<std::pair<int, int>> trackSides;
    } cases[] = {
        {"both sides", 0, {0, 1, 2, 5}, {{0, 0}, {0, 1}, {1, 0}, {2, 1}}},
        {"side 0 with every other entry empty", 1, {0, 2, 4}, {{0, 0}, {1, 0}, {2, 0}}},
        {"side 0, one entry per cylinder", 1, {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}}},
        {"side 1 with every other entry empty", 2, {1, 3}, {{0, 1}, {1, 1}}},
        {"side 1, one entry per cylinder", 2, {0, 1}, {{0, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        ScpImageWords image{.heads = c.heads, .tracks = {}};
        for (uint8_t entry : c.entries) image.tracks.push_back({entry, {{160}}});
        table = TrackTable();
        ASSERT_TRUE(load(scpBytes(image))) << c.name << ": " << err;
        int loaded = 0;
        for (int t = 0; t < kTrackCount; ++t)
            for (int s = 0; s < kSideCount; ++s) loaded += table.find(t, s) != nullptr;
        EXPECT_EQ(loaded, int(c.trackSides.size())) << c.name;
        for (auto [track, side] : c.trackSides) EXPECT_NE(table.find(track, side), nullptr) << c.name;
    }
}

// Both parities filled under a one-side header mean one entry per cylinder,
// which cannot reach past the 84 cylinders the table holds per side.
TEST_F(ScpLoaderTest, OneSideHeaderMustMatchTheTable)
{
    auto entries = [](unsigned first, unsigned last, unsigned step) {
        std::vector<uint8_t> list;
        for (unsigned entry = first; entry <= last; entry += step) list.push_back(uint8_t(entry));
        return list;
    };
    const std::string mismatch = "does not match the track table in file " + path + "\n";
    const std::string noTracks = "Image loader: No tracks loaded.\n";
    const struct {
        const char* name;
        uint8_t heads;
        std::vector<uint8_t> entries;
        int status;
        std::string err;
    } cases[] = {
        {"80 cylinders of two sides under heads 1", 1, entries(0, 159, 1), 1,
         "SCP: heads value 1 " + mismatch + noTracks},
        {"two sides reaching cylinder 42 under heads 2", 2, entries(0, 85, 1), 1,
         "SCP: heads value 2 " + mismatch + noTracks},
        {"84 cylinders listed one per entry", 1, entries(0, 83, 1), 0,
         "SCP: Entries 0 to 83 read as cylinders of side 0 (heads value 1) in file " + path + "\n"},
        {"80 cylinders of side 0, every other entry empty", 1, entries(0, 158, 2), 0, ""},
        {"80 cylinders of side 1, every other entry empty", 2, entries(1, 159, 2), 0, ""},
    };
    for (const auto& c : cases) {
        ScpImageWords image{.heads = c.heads, .tracks = {}};
        for (uint8_t entry : c.entries) image.tracks.push_back({entry, {{160}}});
        writeFileBytes(path, scpBytes(image));
        const RunResult result = runSpinripBinary({path});
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

TEST_F(ScpLoaderTest, SelectionForcedRateAndReplacementApply)
{
    const ScpImageWords image{.tracks = {{0, {{160}}}, {1, {{240}}}, {2, {{320}}}}};
    ConvOptions options;
    options.parseTrackSelection("0", 2);
    options.forcedSampleRate = 2'000'000;
    ASSERT_TRUE(load(scpBytes(image), options));
    ASSERT_NE(table.find(0, 0), nullptr);
    EXPECT_EQ(table.find(0, 0)->sampleRate, 2'000'000u);
    EXPECT_NE(table.find(0, 1), nullptr);
    EXPECT_EQ(table.find(1, 0), nullptr);

    // A later file replaces the side it holds and leaves the others.
    ASSERT_TRUE(load(scpBytes({.tracks = {{0, {{320}}}}}), options));
    EXPECT_EQ(table.find(0, 0)->samples, std::vector<uint8_t>{107});
    EXPECT_EQ(table.find(0, 1)->samples, std::vector<uint8_t>{80});
}

TEST_F(ScpLoaderTest, MalformedImagesAreRefusedWhole)
{
    const std::vector<uint8_t> good = scpBytes({.tracks = {{0, {{160, 240}, {320}}}, {1, {{160}, {240, 320}}}}});
    const std::size_t track0 = getLe32(good, 16), track1 = getLe32(good, 20);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"shorter than the header", [](auto& b) { b.resize(15); }, "header truncated in file "},
        {"bad signature", [](auto& b) { b[2] = 'Q'; }, "signature not found in file "},
        {"extended mode", [](auto& b) { b[8] |= 0x40; }, "extended mode is not supported in file "},
        {"8-bit flux", [](auto& b) { b[9] = 8; }, "flux width of 8 bits is not supported in file "},
        {"heads value 3", [](auto& b) { b[10] = 3; }, "heads value 3 is not valid in file "},
        {"no revolutions", [](auto& b) { b[5] = 0; }, "no revolutions in file "},
        {"start after end", [](auto& b) { b[6] = 2; }, "track range 2 to 1 is not valid in file "},
        {"end past the table", [](auto& b) { b[7] = 168; }, "track range 0 to 168 is not valid in file "},
        {"table cut short", [](auto& b) { b.resize(20); }, "track table truncated in file "},
        {"track offset past the end", [](auto& b) { putLe32(b, 20, uint32_t(b.size() - 10)); },
         "track 1 header lies past the end of file "},
        {"huge track offset", [](auto& b) { putLe32(b, 16, 0xFFFFFFF0u); },
         "track 0 header lies past the end of file "},
        {"bad track signature", [&](auto& b) { b[track1 + 2] = 'X'; }, "track 1 header signature not found in file "},
        {"track header names another track", [&](auto& b) { b[track0 + 3] = 5; },
         "track 0 header names track 5 in file "},
        {"flux count past the end", [&](auto& b) { putLe32(b, track1 + 20, 0xFFFFFFFFu); },
         "track 1 flux data runs past the end of file "},
        {"flux offset past the end", [&](auto& b) { putLe32(b, track1 + 24, 0xFFFFFFF0u); },
         "track 1 flux data runs past the end of file "},
        {"file cut inside the flux", [](auto& b) { b.pop_back(); }, "track 1 flux data runs past the end of file "},
        {"flux offset inside the header", [&](auto& b) { putLe32(b, track0 + 12, 8); },
         "track 0 flux data overlaps its header in file "},
        {"no track present", [](auto& b) { putLe32(b, 16, 0), putLe32(b, 20, 0); }, "no tracks in file "},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        table = TrackTable();
        table.slots[TrackTable::index(0, 0)] = std::make_unique<FluxTrack>();
        const FluxTrack* before = table.find(0, 0);
        EXPECT_FALSE(load(bytes)) << c.name;
        EXPECT_EQ(err, "SCP: " + c.message + path + "\n") << c.name;
        EXPECT_EQ(table.find(0, 0), before) << c.name;
        EXPECT_EQ(table.find(0, 1), nullptr) << c.name;
    }
}

TEST_F(ScpLoaderTest, RevolutionsSharingDataCannotOutgrowTheFile)
{
    // Each revolution's data lies inside the file, but all ten point at the
    // same 1000 words: ten times more flux than the file holds.
    ScpImageWords image{.tracks = {{0, std::vector<std::vector<uint16_t>>(10, std::vector<uint16_t>(100, 160))}}};
    std::vector<uint8_t> bytes = scpBytes(image);
    for (std::size_t r = 0; r < 10; ++r) {
        putLe32(bytes, kFirstTrackOffset + 8 + 12 * r, 1000);
        putLe32(bytes, kFirstTrackOffset + 12 + 12 * r, 4 + 12 * 10);
    }
    EXPECT_FALSE(load(bytes));
    EXPECT_EQ(err, "SCP: flux counts exceed the size of file " + path + "\n");
}

TEST_F(ScpLoaderTest, AutoLoaderRecognisesImages)
{
    writeFileBytes(path, scpBytes({.tracks = {{0, {{160, 240}}}}}));
    const std::string broken = dir.file("broken.scp");
    writeFileBytes(broken, {'S', 'C', 'P', 0, 0, 0});
    RunResult result = runSpinripBinary({path});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    result = runSpinripBinary({broken});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "SCP: header truncated in file " + broken + "\nImage loader: No tracks loaded.\n");
}

TEST(ScpSamples, ImageDecodesLikeItsKvtConversion)
{
    SKIP_UNLESS_SHARED(samplesPresent("scp-trdos"), "sample captures absent");
    TrackTable capture;
    ASSERT_TRUE(SCP_Loader().loadFile(samplePath("scp-trdos/trdos-c0-3.scp").c_str(), allTrackSides(), capture));
    // Four cylinders, two sides, two revolutions of sixteen sectors of two
    // fields each.
    EXPECT_EQ(expectSameSectors(capture, samplePath("scp-trdos/trdos-c0-3.kvt")), 4u * 2 * 2 * 32);

    TempDir dir;
    const RunResult result = runSpinripBinary({"-O", dir.file("disk.udi"), samplePath("scp-trdos/trdos-c0-3.scp")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "UDI: Image saved, 4 track(s), 2 side(s).\n");
}

}  // namespace
