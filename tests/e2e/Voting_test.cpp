// Sectors that no single read gets right, voted from all their reads by the
// built binary: the image holds them as written, the analyser and the report
// say how they were obtained, and a sector that reads differently every
// time stays bad.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "loaders/SampleSectors.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

using Json = nlohmann::json;

// Readable sectors of the image, and of those the ones holding what the
// disk was written with.
std::pair<unsigned, unsigned> readBack(const std::string& path, const DiskRecipe& disk)
{
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(path));
    EXPECT_TRUE(image && image->checksumOk);
    if (!image) return {};
    unsigned readable = 0, asWritten = 0;
    for (const UdiTrackData& track : image->tracks) readable += readableSectorCount(track);
    for (unsigned n : sectorsAsWritten(*image, disk)) asWritten += n;
    return {readable, asWritten};
}

// A worn disk on an unsteady drive: most sectors read badly in most
// revolutions, and a good many in all of them.
TEST(Voting, WornDiskReadsWhollyAndRightFromVotedReads)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.jitter = 300e-9;
    disk.flux.speedError = -0.03;
    disk.flux.speedVariation = 0.015;
    disk.flux.wow = 0.012;
    disk.flux.peakShift = 100e-9;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const RunResult before = runSpinripBinary({"--pll", "--best-revolution", "-O", dir.file("best.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_LT(readBack(dir.file("best.udi"), disk).second, 48u) << "the disk must be worn for the test to mean anything";

    const RunResult run = runSpinripBinary(
        {"--pll", "--merge", "--report", dir.file("report.json"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto [readable, asWritten] = readBack(dir.file("disk.udi"), disk);
    EXPECT_EQ(readable, asWritten) << "a sector read good with wrong data";
    EXPECT_GE(asWritten, 62u);

    const std::vector<std::string> errors = lines(run.err);
    const auto voted = std::count_if(errors.begin(), errors.end(), [](const std::string& line) {
        return line.rfind("TracksAnalyser: Sector ", 0) == 0 && line.find(" voted from revolution ") != std::string::npos;
    });
    EXPECT_GT(voted, 0) << run.err;

    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    const Json& totals = report["totals"];
    EXPECT_EQ(totals["votedSectors"], voted);
    unsigned listed = 0;
    for (const Json& side : report["trackSides"]) {
        for (const Json& sector : side["sectors"]) {
            if (!sector["data"].is_object() || !sector["data"].contains("votedFrom")) continue;
            ++listed;
            EXPECT_GE(sector["data"]["votedFrom"].size(), 2u);
            EXPECT_TRUE(sector["data"]["crcOk"].get<bool>());
        }
    }
    EXPECT_EQ(listed, unsigned(voted));
    // Every voted sector took a CRC test at least; the expected false
    // acceptances are one in 65,536 of the tests, plus the flips' share.
    const Json& risk = totals["falseAcceptance"];
    const uint64_t tested = risk["candidatesTested"].get<uint64_t>(), reads = risk["singleReadsTested"].get<uint64_t>();
    EXPECT_GE(tested, listed);
    EXPECT_DOUBLE_EQ(risk["expected"].get<double>(), double(tested + reads) / 65536 + risk["syndromeShare"].get<double>());
    EXPECT_DOUBLE_EQ(risk["singleReadsExpected"].get<double>(), double(reads) / 65536);
    EXPECT_LT(risk["expected"].get<double>(), 0.01);

    // The page's sector cells say so too.
    const RunResult page = runSpinripBinary(
        {"--pll", "--merge", "--report", dir.file("report.html"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(page.status, 0) << page.err;
    const std::vector<uint8_t> html = readFileBytes(dir.file("report.html"));
    EXPECT_NE(std::string(html.begin(), html.end()).find(", voted from revolution "), std::string::npos);

    // Without a merge nothing is voted and the report has no such totals.
    const RunResult plain = runSpinripBinary({"--pll", "--report", "-", "-O", dir.file("plain.udi"), dir.file("disk.kvt")});
    EXPECT_EQ(plain.err.find(" voted from "), std::string::npos);
    EXPECT_FALSE(Json::parse(plain.out)["totals"].contains("falseAcceptance"));
}

// A drive so far off speed that the fixed window misreads many sectors in
// every revolution: the merge goes on to the adaptive clock's settings for
// them, and names the setting each came from.
TEST(Voting, MergeWithTheFixedWindowGoesOnToTheAdaptiveClock)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.sides = 1;
    disk.flux.revolutions = 3;
    disk.flux.seed = 4;
    disk.flux.jitter = 120e-9;
    disk.flux.speedError = -0.06;
    disk.flux.wow = 0.02;
    disk.flux.peakShift = 60e-9;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const RunResult best = runSpinripBinary({"--best-revolution", "-O", dir.file("best.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(best.status, 0) << best.err;
    EXPECT_LT(readBack(dir.file("best.udi"), disk).second, 28u) << "the window must misread the disk";

    const RunResult run = runSpinripBinary(
        {"--merge", "--report", dir.file("report.json"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBack(dir.file("disk.udi"), disk), std::make_pair(32u, 32u));
    EXPECT_NE(run.err.find(" at clock setting "), std::string::npos) << run.err;
    // The report names those settings though the window has none of its own.
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    unsigned fromClock = 0;
    for (const Json& side : report["trackSides"]) {
        for (const Json& sector : side["sectors"]) {
            if (sector["data"].is_object() && sector["data"]["from"].contains("clockSetting")) {
                EXPECT_GE(sector["data"]["from"]["clockSetting"].get<unsigned>(), 1u);
                ++fromClock;
            }
        }
    }
    EXPECT_GT(fromClock, 0u);
}

// Each revolution misreads sector 5 in a bit of its own. No single read is
// left to its CRC, since each holds a bit against the other two reads of its
// clock setting, and the vote is right at once: one CRC test in all, with
// the fixed window (and the adaptive clock's settings it goes on to) and
// with the adaptive clock.
TEST(Voting, ASectorEachRevolutionMisreadsElsewhereCostsOneCrcTest)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.flux.revolutions = 3;
    TrackLayout layout = diskTrackLayout(disk, 0, 0);
    findSector(layout, 5)->misreadBits = {{1, 100}, {2, 900}, {3, 1700}};
    writeKvtFile(dir.file("disk.kvt"), {kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), 0, 0)});

    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--merge"}, std::vector<std::string>{"--merge", "--pll"}}) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--report", "-", "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // Voted from every read of every clock setting gone through.
        const std::vector<std::string> err = lines(run.err);
        ASSERT_EQ(err.size(), 2u) << run.err;
        EXPECT_EQ(err[0].rfind("TracksAnalyser: Sector 5 at track 0 side 0 voted from revolution 1 and revolution 2 "
                               "and revolution 3 and revolution 1 at clock setting 1 ",
                               0),
                  0u);
        EXPECT_EQ(readBack(dir.file("disk.udi"), disk), std::make_pair(16u, 16u));
        const Json totals = Json::parse(run.out)["totals"];
        EXPECT_EQ(totals["votedSectors"], 1);
        EXPECT_EQ(totals["correctedSectors"], 0);
        EXPECT_EQ(totals["falseAcceptance"], Json::parse(R"({"candidatesTested": 1, "syndromeShare": 0,
            "expected": 1.52587890625e-05, "singleReadsTested": 0, "singleReadsExpected": 0})"));
    }
}

// Copy protection: sector 72 of the game disk's track 0 differs on every
// revolution, so no vote or flip may make it good.
TEST(Voting, WeakSectorOfTheGameDiskStaysBad)
{
    SKIP_UNLESS_SHARED(samplesPresent("kryoflux-cpc/track00.0.kvt"), "no samples");
    TempDir dir;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--merge"}, std::vector<std::string>{"--pll", "--merge"}}) {
        std::vector<std::string> args = options;
        for (const char* arg : {"--report", "-", "-O"}) args.push_back(arg);
        args.push_back(dir.file("cpc.udi"));
        args.push_back(samplePath("kryoflux-cpc/track00.0.kvt"));
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.err), (std::vector<std::string>{"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 72",
                                                            "UDI: Image saved, 1 track(s), 1 side(s)."}));
        const Json totals = Json::parse(run.out)["totals"];
        EXPECT_EQ(totals["goodSectors"], 8);
        EXPECT_EQ(totals["votedSectors"], 0);
        EXPECT_EQ(totals["falseAcceptance"]["syndromeShare"], 0.0);
    }
}

}  // namespace
