#include "loaders/KryoFlux_Loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "loaders/FluxResampler.h"
#include "loaders/SampleSectors.h"
#include "support/KryoFluxWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ConvOptions selectAll()
{
    ConvOptions options;
    options.parseTrackSelection("0-255", 2);
    return options;
}

class KryoFluxLoaderTest : public testing::Test {
protected:
    bool load(const std::vector<uint8_t>& bytes, const ConvOptions& options = selectAll())
    {
        writeFileBytes(path, bytes);
        testing::internal::CaptureStderr();
        const bool result = KryoFlux_Loader().loadFile(path.c_str(), options, table);
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    TempDir dir;
    std::string path = dir.file("track05.1.raw");
    TrackTable table;
    std::string err;
};

TEST_F(KryoFluxLoaderTest, DecodesEveryBlockKindAndPlacesTheIndexes)
{
    // A 24 MHz clock is divided by 2. Transition times: 100 (before the
    // first index, at 130), 391, 647, 66215, 66415, then the second index
    // at 66425, and 66565 in the tail. The first index block comes before
    // the position it names, the second after, as the device sends them.
    StreamBuilder s;
    s.info("host_date=2024.01.01, host_time=10:00:00").info("name=x, sck=24000000.0, ick=3000000");
    s.streamInfo(0).code({0x64}).index(s.position, 30);
    s.code({0x01, 0x23}).code({0x08}).code({0x09, 0xAA}).code({0x0A, 0xBB, 0xCC});
    s.code({0x0C, 0x01, 0x00}).code({0x0B}).code({0x20}).outOfBand(0x05, {1, 2, 3}).code({200});
    const uint32_t secondIndex = s.position;
    s.code({150}).index(secondIndex, 10).streamInfo(s.position).end();
    s.bytes.push_back(0x42);  // after the end-of-file block: ignored

    ASSERT_TRUE(load(s.bytes));
    EXPECT_EQ(err, "");
    const FluxTrack* track = table.find(5, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->sampleRate, 12'000'000u);
    // Ticks 50 | 196, 324, 33108, 33208 | 33283: the interval of 65568
    // device ticks after the overflow is stored as 255.
    EXPECT_EQ(track->samples, (std::vector<uint8_t>{146, 128, 255, 100, 75}));
    EXPECT_EQ(track->revolutionSamples, std::vector<uint32_t>{4});
    EXPECT_EQ(track->tailSamples, 1u);
}

// Random streams of every block kind, with index pulses named before and
// after their position and lying past the transitions that follow them,
// against their transition and pulse times resampled the plain way.
TEST_F(KryoFluxLoaderTest, RandomStreamsMatchTheirTimesResampled)
{
    std::mt19937 random(5);
    for (const double clock : {24'027'428.5714285, 36'000'000.0, 12'000'000.0}) {
        for (int round = 0; round < 30; ++round) {
            StreamBuilder s;
            s.info("sck=" + std::to_string(clock));
            std::vector<uint64_t> transitions, indexes;
            uint64_t time = 0, overflow = 0;
            std::vector<std::pair<uint32_t, uint32_t>> lateIndexes;  // sent after their position
            const int blocks = 1 + int(random() % 3000);
            for (int b = 0; b < blocks; ++b) {
                const unsigned kind = random() % 100;
                uint32_t interval = 0;
                if (kind < 80) {
                    interval = 0x0E + random() % (0x100 - 0x0E);
                    s.code({uint8_t(interval)});
                } else if (kind < 85) {
                    interval = random() % 0x800;
                    s.code({uint8_t(interval >> 8), uint8_t(interval)});
                } else if (kind < 88) {
                    interval = random() % 0x10000;
                    s.code({0x0C, uint8_t(interval >> 8), uint8_t(interval)});
                } else if (kind < 90) {
                    s.code({0x0B});
                    overflow += 0x10000;
                    continue;
                } else if (kind < 93) {
                    std::vector<uint8_t> nop(1 + random() % 3, 0xAA);
                    nop[0] = uint8_t(0x08 + nop.size() - 1);
                    s.code(nop);
                    continue;
                } else if (kind < 95) {
                    s.outOfBand(0x05, {1, 2});
                    continue;
                } else {
                    // A pulse at this position, its counter taking it
                    // anywhere up to a few transitions ahead.
                    const uint64_t least = indexes.empty() ? 0 : indexes.back();
                    const uint64_t at = time + overflow;
                    const uint32_t counter = uint32_t(std::max<uint64_t>(least, at) - at + random() % 600);
                    indexes.push_back(at + counter);
                    lateIndexes.emplace_back(s.position, counter);
                    if (random() % 2) {
                        for (const auto& [position, late] : lateIndexes) s.index(position, late);
                        lateIndexes.clear();
                    }
                    continue;
                }
                time += overflow + interval;
                overflow = 0;
                transitions.push_back(time);
                for (const auto& [at, counter] : lateIndexes) s.index(at, counter);
                lateIndexes.clear();
            }
            for (const auto& [at, counter] : lateIndexes) s.index(at, counter);
            s.end();

            ASSERT_TRUE(load(s.bytes)) << err;
            const uint32_t divisor = resampleDivisor(clock);
            const FluxTrack expected = resampleFlux(transitions, indexes, divisor, resampledRate(clock, divisor));
            const FluxTrack* track = table.find(5, 1);
            ASSERT_NE(track, nullptr);
            EXPECT_EQ(track->samples, expected.samples) << clock << " round " << round;
            EXPECT_EQ(track->revolutionSamples, expected.revolutionSamples) << clock << " round " << round;
            EXPECT_EQ(track->tailSamples, expected.tailSamples) << clock << " round " << round;
        }
    }
}

TEST_F(KryoFluxLoaderTest, ClockDefaultsAndForcedRate)
{
    StreamBuilder s;
    s.index(0, 0).flux(120).flux(240).index(s.position, 0).end();
    ASSERT_TRUE(load(s.bytes));
    EXPECT_EQ(table.find(5, 1)->sampleRate, 12'013'714u);
    EXPECT_EQ(table.find(5, 1)->samples, (std::vector<uint8_t>{60, 120}));

    ConvOptions options = selectAll();
    options.forcedSampleRate = -1;
    ASSERT_TRUE(load(s.bytes, options));
    EXPECT_EQ(table.find(5, 1)->sampleRate, 4294967295u);
}

TEST_F(KryoFluxLoaderTest, MalformedStreamsAreRefused)
{
    auto good = [] {
        StreamBuilder s;
        s.info("sck=24000000").streamInfo(0).index(0, 5).flux(100).flux(0x300).flux(70000);
        return s;
    };
    auto with = [&](auto edit) {
        StreamBuilder s = good();
        edit(s);
        return s.bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"flux block cut short", with([](auto& s) { s.code({0x0C, 0x01}); }), "stream truncated in file "},
        {"out-of-band header cut short", with([](auto& s) { s.bytes.insert(s.bytes.end(), {0x0D, 0x02, 0x0C}); }),
         "stream truncated in file "},
        {"out-of-band body past the end",
         with([](auto& s) { s.bytes.insert(s.bytes.end(), {0x0D, 0x02, 0x0C, 0, 1}); }), "stream truncated in file "},
        {"no stream end", with([](auto&) {}), "stream end missing in file "},
        {"stream info behind the data", with([](auto& s) { s.streamInfo(s.position - 1).end(); }),
         "stream position disagrees with the data in file "},
        {"stream end ahead of the data", with([](auto& s) { s.endAt(s.position + 1); }),
         "stream position disagrees with the data in file "},
        {"flux after the stream end",
         with([](auto& s) { s.outOfBand(0x03, concat(le32Bytes(s.position), le32Bytes(0))).flux(50); }),
         "stream position disagrees with the data in file "},
        {"index past the end", with([](auto& s) { s.index(s.position + 1, 0).end(); }),
         "index position disagrees with the data in file "},
        {"index inside a block", with([](auto& s) { s.index(s.position - 2, 0).end(); }),
         "index position disagrees with the data in file "},
        {"indexes out of order", with([](auto& s) { s.index(2, 0).index(1, 0).end(); }),
         "index position disagrees with the data in file "},
        {"index times going back", with([](auto& s) { s.index(1, 9).index(1, 3).end(); }),
         "index position disagrees with the data in file "},
        {"invalid block kind", with([](auto& s) { s.outOfBand(0x00, {}).end(); }), "bad out-of-band block in file "},
        {"index block too small", with([](auto& s) { s.outOfBand(0x02, le32Bytes(0)).end(); }),
         "bad out-of-band block in file "},
        {"stream end too small", with([](auto& s) { s.outOfBand(0x03, le32Bytes(s.position)); }),
         "bad out-of-band block in file "},
        {"buffering problem", with([](auto& s) { s.end(1); }),
         "capture ended with error 1 (buffering problem) in file "},
        {"no index signal", with([](auto& s) { s.end(2); }), "capture ended with error 2 (no index signal) in file "},
        {"other device error", with([](auto& s) { s.end(7); }), "capture ended with error 7 in file "},
        {"clock not a number", with([](auto& s) { s.info("sck=fast").end(); }), "sample clock is not valid in file "},
        {"clock with trailing text", with([](auto& s) { s.info("sck=24e6Hz").end(); }),
         "sample clock is not valid in file "},
        {"zero clock", with([](auto& s) { s.info("hwid=1, sck=0").end(); }), "sample clock is not valid in file "},
    };
    for (const auto& c : cases) {
        table = TrackTable();
        table.slots[TrackTable::index(0, 0)] = std::make_unique<FluxTrack>();
        const FluxTrack* before = table.find(0, 0);
        EXPECT_FALSE(load(c.bytes)) << c.name;
        EXPECT_EQ(err, "KryoFlux: " + c.message + path + "\n") << c.name;
        EXPECT_EQ(table.find(0, 0), before) << c.name;
        EXPECT_EQ(table.find(5, 1), nullptr) << c.name;
    }
}

TEST(KryoFluxTrackSide, ComesFromTheFileName)
{
    const struct {
        const char* path;
        std::optional<std::pair<int, int>> trackSide;
    } cases[] = {
        {"track00.0.raw", std::pair{0, 0}},
        {"dumps/disk 1/track79.1.raw", std::pair{79, 1}},
        {"TRACK05.1.RAW", std::pair{5, 1}},
        {"track7.0.raw", std::pair{7, 0}},
        {"track255.1.raw", std::pair{255, 1}},
        {"track256.0.raw", std::nullopt},
        {"track1000.0.raw", std::nullopt},
        {"track00.2.raw", std::nullopt},
        {"track.0.raw", std::nullopt},
        {"track0a.0.raw", std::nullopt},
        {"track00.0.raw.bak", std::nullopt},
        {"track00.0.raw/", std::nullopt},
        {"side0.raw", std::nullopt},
        {"trackNN.S.raw", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<StreamTrackSide> parsed = kryoFluxTrackSide(c.path);
        ASSERT_EQ(parsed.has_value(), c.trackSide.has_value()) << c.path;
        if (parsed) {
            EXPECT_EQ(std::pair(parsed->track, parsed->side), *c.trackSide) << c.path;
        }
    }
}

TEST(KryoFluxAutoLoading, StreamsAreRecognisedAndNeedTheirName)
{
    TempDir dir;
    StreamBuilder first, second;
    first.info("sck=24000000").index(0, 0).flux(100).index(first.position, 0).end();
    second.streamInfo(0).index(0, 0).flux(200).index(second.position, 0).end();
    ::mkdir(dir.file("a").c_str(), 0755);
    ::mkdir(dir.file("b").c_str(), 0755);
    writeFileBytes(dir.file("a/track05.1.raw"), first.bytes);
    writeFileBytes(dir.file("b/track05.1.raw"), second.bytes);
    writeFileBytes(dir.file("capture.raw"), first.bytes);

    RunResult result = runSpinripBinary({dir.file("a"), dir.file("b")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Image loader: Files " + dir.file("a/trackNN.S.raw") + " and " + dir.file("b/trackNN.S.raw") +
                              " both hold 1 track side; that of " + dir.file("b/trackNN.S.raw") +
                              ", read last, is used.\n");
    result = runSpinripBinary({dir.file("capture.raw")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "KryoFlux: track and side not found in the name (trackNN.S.raw) of file " +
                              dir.file("capture.raw") + "\nImage loader: No tracks loaded.\n");
}

TEST_F(KryoFluxLoaderTest, SelectionAndReplacementApplyAtTheMerge)
{
    StreamBuilder first, second;
    first.index(0, 0).flux(100).index(first.position, 0).end();
    second.index(0, 0).flux(200).index(second.position, 0).end();
    ASSERT_TRUE(load(first.bytes));
    EXPECT_EQ(table.find(5, 1)->samples, std::vector<uint8_t>{50});
    ASSERT_TRUE(load(second.bytes));
    EXPECT_EQ(table.find(5, 1)->samples, std::vector<uint8_t>{100});

    // Outside the selection the stream still counts as read, and changes
    // nothing.
    ConvOptions sideZero;
    sideZero.parseTrackSelection("0-255", 0);
    ASSERT_TRUE(load(first.bytes, sideZero));
    EXPECT_EQ(table.find(5, 1)->samples, std::vector<uint8_t>{100});
}

TEST(KryoFluxSamples, TracksDecodeLikeTheirKvtConversions)
{
    SKIP_UNLESS_SHARED(samplesPresent("kryoflux-cpc"), "sample captures absent");
    // Fields over five revolutions: nine sectors of two fields, five of
    // two, and noise.
    const struct {
        const char* name;
        std::size_t fields;
    } tracks[] = {{"track00.0", 90}, {"track03.0", 50}, {"track18.0", 0}};
    for (const auto& t : tracks) {
        const std::string base = samplePath(std::string("kryoflux-cpc/") + t.name);
        TrackTable capture;
        ASSERT_TRUE(KryoFlux_Loader().loadFile((base + ".raw").c_str(), allTrackSides(), capture)) << t.name;
        EXPECT_EQ(expectSameSectors(capture, base + ".kvt"), t.fields) << t.name;
    }
}

TEST(KryoFluxSamples, StreamConvertsToAnImage)
{
    SKIP_UNLESS_SHARED(samplesPresent("kryoflux-cpc"), "sample captures absent");
    TempDir dir;
    const std::string stream = samplePath("kryoflux-cpc/track00.0.raw");
    // Track 0 alone; without -T its two sibling files join it.
    RunResult result = runSpinripBinary({"-T", "0", "-O", dir.file("disk.udi"), stream});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 72\n");
    EXPECT_EQ(result.out, "UDI: Image saved, 1 track(s), 1 side(s).\n");
    result = runSpinripBinary({"-O", dir.file("disk.udi"), stream});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.err).front(), "KryoFlux: File " + stream + " is one of 3 stream files in its folder; all 3 are loaded.");
    EXPECT_EQ(result.out, "UDI: Image saved, 19 track(s), 1 side(s).\n");
}

}  // namespace
