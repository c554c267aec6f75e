// The adaptive clock and the measured bit window through the built binary:
// off-speed, high-density and worn disks made with the shared encoder,
// images read back the way a disk controller reads them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/Random.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

using Json = nlohmann::json;

// Sectors of the whole image that read with good CRCs and hold the bytes
// the disk was written with.
unsigned sectorsOfImageAsWritten(const std::string& path, const DiskRecipe& disk)
{
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(path));
    EXPECT_TRUE(image && image->checksumOk);
    if (!image) return 0;
    unsigned good = 0;
    for (unsigned side : sectorsAsWritten(*image, disk)) good += side;
    return good;
}

struct Conversion {
    RunResult run;
    unsigned sectors = 0;
};

Conversion convert(const TempDir& dir, const DiskRecipe& disk, std::vector<std::string> options)
{
    options.insert(options.end(), {"-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    Conversion result;
    result.run = runSpinripBinary(options);
    EXPECT_EQ(result.run.status, 0) << result.run.err;
    result.sectors = sectorsOfImageAsWritten(dir.file("disk.udi"), disk);
    return result;
}

TEST(AdaptiveDecoding, OffSpeedWobblingDisksDecodeCompletelyWithTheAdaptiveClockAlone)
{
    for (double speedError : {0.05, -0.05}) {
        SCOPED_TRACE(speedError);
        TempDir dir;
        DiskRecipe disk;
        disk.tracks = 2;
        disk.flux.revolutions = 2;
        disk.flux.speedError = speedError;
        disk.flux.wow = 0.015;
        disk.flux.jitter = 120e-9;
        disk.flux.peakShift = 60e-9;
        disk.flux.seed = 3;
        ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

        EXPECT_LT(convert(dir, disk, {}).sectors, 64u);
        const Conversion pll = convert(dir, disk, {"--pll"});
        EXPECT_EQ(pll.sectors, 64u);
        EXPECT_EQ(pll.run.err, "");
    }
}

// A high-density disk with the default window of double density decodes
// to nothing; measured from the flux, the window reads every sector.
TEST(AdaptiveDecoding, HighDensityDisksNeedNoWindowWithAutoWindow)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.revolutions = 2;
    disk.flux.jitter = 30e-9;
    disk.format = DiskFormat::HdSectors18x512;
    disk.flux.cellTime = formatCellTime(disk.format);
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const Conversion fixed = convert(dir, disk, {});
    EXPECT_EQ(fixed.sectors, 0u);
    const std::vector<std::string> err = lines(fixed.run.err);
    ASSERT_EQ(err.size(), 6u) << "a no-data line for every side, the hint, then the empty result";
    EXPECT_EQ(err[4].rfind("Hint: no sectors were found", 0), 0u);
    EXPECT_EQ(err[5].rfind("UDI: No sector was read on any track side; ", 0), 0u);

    for (const char* clock : {"--auto-window", "--pll"}) {
        SCOPED_TRACE(clock);
        std::vector<std::string> options = {"--auto-window", "--report", dir.file("report.json")};
        if (std::string(clock) == "--pll") options.push_back("--pll");
        const Conversion measured = convert(dir, disk, options);
        EXPECT_EQ(measured.sectors, 4u * 18);
        EXPECT_EQ(measured.run.err, "");
        const Json report = Json::parse(readFileBytes(dir.file("report.json")));
        for (const Json& side : report["trackSides"]) {
            EXPECT_EQ(side["windowMeasured"], true);
            EXPECT_NEAR(side["bitWindow"].get<double>(), 1e-6, 0.02e-6);
        }
    }
}

// A side of noise has no cell to measure: it keeps -w and says so, while
// the formatted sides around it are measured.
TEST(AdaptiveDecoding, ASideWithoutMfmStructureKeepsTheGivenWindow)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.sides = 1;
    disk.flux.revolutions = 2;
    std::vector<KvtRecord> records = diskRecords(disk);
    SplitMix64 random(99);
    KvtRecord& noise = records[1];
    for (std::vector<uint8_t>& revolution : noise.revolutions) {
        for (uint8_t& sample : revolution) sample = uint8_t(random.next() % 256);
    }
    writeKvtFile(dir.file("disk.kvt"), records);

    const RunResult run = runSpinripBinary({"--auto-window", "-w", "0.0000021", "--report", "-", "-O",
                                            dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                  "UDI: Track 1 side 0 shows no MFM structure, bit window kept.",
                                  "TracksAnalyser: No data found at track 1 side 0",
                                  "UDI: Image saved, 2 track(s), 1 side(s).",
                              }));
    const Json report = Json::parse(run.out);
    EXPECT_EQ(report["trackSides"][0]["windowMeasured"], true);
    EXPECT_NEAR(report["trackSides"][0]["bitWindow"].get<double>(), 2e-6, 0.04e-6);
    EXPECT_EQ(report["trackSides"][1]["windowMeasured"], false);
    EXPECT_EQ(report["trackSides"][1]["bitWindow"], 2.1e-06);
}

// Sector R of track T side S that a line names as taken from revolution K
// at clock setting C.
struct TakenLine {
    unsigned sector, track, side, revolution, setting;
};

std::vector<TakenLine> takenLines(const std::string& err)
{
    std::vector<TakenLine> taken;
    for (const std::string& line : lines(err)) {
        TakenLine t{};
        if (std::sscanf(line.c_str(), "TracksAnalyser: Sector %u at track %u side %u taken from revolution %u", &t.sector,
                        &t.track, &t.side, &t.revolution) != 4)
            continue;
        const std::size_t at = line.find(" at clock setting ");
        if (at != std::string::npos) t.setting = unsigned(std::stoul(line.substr(at + 18)));
        taken.push_back(t);
    }
    return taken;
}

// Worn media past what one decode can read: the merge takes sectors from
// every revolution and from further clock settings, and the report says
// where each one came from.
TEST(AdaptiveDecoding, MergeWithTheAdaptiveClockTakesSectorsFromEveryRevolutionAndClockSetting)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 8;
    disk.sides = 1;
    disk.flux.jitter = 280e-9;
    disk.flux.speedError = -0.03;
    disk.flux.wow = 0.012;
    disk.flux.peakShift = 100e-9;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const unsigned fixedMerge = convert(dir, disk, {"--merge"}).sectors;
    const unsigned pll = convert(dir, disk, {"--pll"}).sectors;
    const Conversion merged = convert(dir, disk, {"--pll", "--merge", "--report", dir.file("report.json")});
    EXPECT_GT(merged.sectors, pll);
    EXPECT_GT(merged.sectors, fixedMerge);
    EXPECT_GE(merged.sectors, 8u * 16 - 2);

    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["settings"]["pll"].size(), 5u);
    EXPECT_EQ(report["settings"]["pll"][0], Json::parse(R"({"phaseGain": 0.05, "periodGain": 0.001, "band": 0.1})"));
    const std::vector<TakenLine> taken = takenLines(merged.run.err);
    ASSERT_FALSE(taken.empty());
    bool otherSetting = false;
    for (const TakenLine& t : taken) {
        SCOPED_TRACE("sector " + std::to_string(t.sector) + " track " + std::to_string(t.track));
        otherSetting |= t.setting != 0;
        const Json source = {{"revolution", t.revolution}, {"clockSetting", t.setting}};
        bool found = false;
        for (const Json& sector : report["trackSides"][t.track]["sectors"]) {
            found |= sector["sector"] == t.sector && (sector["id"]["from"] == source ||
                                                      (!sector["data"].is_null() && sector["data"]["from"] == source));
        }
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(otherSetting) << "some sector read well only at another clock setting";
}

}  // namespace
