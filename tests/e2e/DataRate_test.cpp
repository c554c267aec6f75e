// Disks as they are really captured: a double-density PC disk read in a
// 360 rpm drive (300 kbit/s), a high-density one (500 kbit/s), drives a
// little off speed. Every container but KVT is read at the disk's own rate
// with no option; a KVT dump keeps the fixed window and says what would
// read it; an image without a good sector never passes in silence.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/FuseCheck.h"
#include "support/KryoFluxWriter.h"
#include "support/Random.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

using Json = nlohmann::json;

// A PC disk of 9 x 512-byte sectors, two cylinders, both sides.
DiskRecipe pcDisk()
{
    DiskRecipe disk;
    disk.tracks = 2;
    disk.format = DiskFormat::Sectors9x512;
    disk.flux.revolutions = 2;
    disk.flux.jitter = 40e-9;
    return disk;
}

// Written at 250 kbit/s in a 300 rpm drive and read in a 360 rpm one (or
// written at 300 kbit/s in the 360 rpm drive, which gives the same flux):
// cells of 1.67 us, a revolution of 167 ms.
DiskRecipe readAt360Rpm()
{
    DiskRecipe disk = pcDisk();
    disk.flux.cellTime = 2e-6 / 1.2;
    return disk;
}

DiskRecipe highDensity()
{
    DiskRecipe disk = pcDisk();
    disk.format = DiskFormat::HdSectors18x512;
    disk.flux.cellTime = formatCellTime(disk.format);
    return disk;
}

unsigned sectorsPerTrack(const DiskRecipe& disk) { return disk.format == DiskFormat::HdSectors18x512 ? 18 : 9; }

enum class Container { Kvt, Scp, KryoFlux, Mfm, Hfe };

// Writes the disk as the container into the folder and returns the path
// to give the program. An HFE image states bitRate (0: the disk's own).
std::string writeDisk(const TempDir& dir, const DiskRecipe& disk, Container container, unsigned bitRate = 0)
{
    switch (container) {
    case Container::Kvt: writeDiskFile(dir.file("disk.kvt"), disk); return dir.file("disk.kvt");
    case Container::Scp: writeScpDisk(dir.file("disk.scp"), disk); return dir.file("disk.scp");
    case Container::KryoFlux: writeKryoFluxDisk(dir.path(), disk); return dir.path();
    case Container::Mfm: writeMfmDisk(dir.file("disk.mfm"), disk); return dir.file("disk.mfm");
    case Container::Hfe:
        writeFileBytes(dir.file("disk.hfe"),
                       hfeImageBytes(diskCellTracks(disk), disk.sides, bitRate != 0 ? bitRate : diskBitRate(disk)));
        return dir.file("disk.hfe");
    }
    return {};
}

// Track sides of no flux structure: intervals of any length, as an
// unformatted or erased area gives.
KvtRecord noiseRecord(uint8_t track, uint8_t side)
{
    SplitMix64 random(mixSeed(7, track, side));
    KvtRecord record;
    record.track = track;
    record.side = side;
    for (int revolution = 0; revolution < 2; ++revolution) {
        std::vector<uint8_t> samples(30000);
        for (uint8_t& sample : samples) sample = uint8_t(8 + random.next() % 180);
        record.revolutions.push_back(std::move(samples));
    }
    return record;
}

TEST(DataRate, EveryContainerButKvtReadsTheDiskAtItsOwnRate)
{
    const struct {
        const char* name;
        DiskRecipe disk;
        Container container;
        unsigned statedRate;
        long rate;
    } cases[] = {
        {"300 kbit/s at 360 rpm as SCP", readAt360Rpm(), Container::Scp, 0, 300},
        {"300 kbit/s at 360 rpm as KryoFlux streams", readAt360Rpm(), Container::KryoFlux, 0, 300},
        {"300 kbit/s at 360 rpm as HxC MFM", readAt360Rpm(), Container::Mfm, 0, 300},
        // The rate the tools that make such images write in the header.
        {"300 kbit/s at 360 rpm as HFE stating 299 kbit/s", readAt360Rpm(), Container::Hfe, 299, 299},
        {"HD 500 kbit/s as SCP", highDensity(), Container::Scp, 0, 500},
        {"HD 500 kbit/s as HFE", highDensity(), Container::Hfe, 0, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, out;
        const std::string input = writeDisk(dir, c.disk, c.container, c.statedRate);
        const RunResult run =
            runSpinripBinary({"-O", out.file("disk.udi"), "--report", out.file("report.json"), input});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "UDI: Image saved, 2 track(s), 2 side(s), " + std::to_string(c.rate) + " kbit/s.\n");

        const std::optional<UdiImageData> image = readUdiImage(readFileBytes(out.file("disk.udi")));
        ASSERT_TRUE(image);
        EXPECT_EQ(sectorsAsWritten(*image, c.disk), std::vector<unsigned>(4, sectorsPerTrack(c.disk)));
        const Json report = Json::parse(readFileBytes(out.file("report.json")));
        EXPECT_EQ(report["totals"]["dataRate"], c.rate);
        for (const Json& side : report["trackSides"]) EXPECT_EQ(side["dataRate"], c.rate);
        if (const std::optional<FuseResult> fuse = runFuseCheck(out.file("disk.udi"))) {
            EXPECT_EQ(fuse->total, 4 * sectorsPerTrack(c.disk)) << fuse->output;
            EXPECT_EQ(fuse->readable, fuse->total) << fuse->output;
        }
    }
}

// A 250 kbit/s disk in a drive a few per cent off speed is read at exactly
// the window it always was, so every image that was right stays the same.
TEST(DataRate, DriveSpeedErrorsKeepTheDoubleDensityWindow)
{
    const struct {
        const char* name;
        Container container;
        double speedError;
        double wow;
    } cases[] = {
        {"SCP, drive 2% fast", Container::Scp, 0.02, 0},
        {"SCP, drive 4% slow", Container::Scp, -0.04, 0},
        {"KryoFlux, drive 3% slow with wow", Container::KryoFlux, -0.03, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskRecipe disk = pcDisk();
        disk.flux.speedError = c.speedError;
        disk.flux.wow = c.wow;
        TempDir dir, out;
        const std::string input = writeDisk(dir, disk, c.container);
        const RunResult given = runSpinripBinary({"-w", "0.000002", "-O", out.file("given.udi"), input});
        const RunResult own =
            runSpinripBinary({"-O", out.file("own.udi"), "--report", out.file("report.json"), input});
        ASSERT_EQ(own.status, 0) << own.err;
        EXPECT_EQ(own.out, "UDI: Image saved, 2 track(s), 2 side(s).\n");
        EXPECT_EQ(own.err, given.err);
        EXPECT_TRUE(readFileBytes(out.file("own.udi")) == readFileBytes(out.file("given.udi")));
        EXPECT_EQ(Json::parse(readFileBytes(out.file("report.json")))["totals"]["dataRate"], 250);
    }
}

// A capture whose first track is unformatted: it is read at the default
// window without a word, and the summary names the rate most sides have,
// then counts the others.
TEST(DataRate, SidesAtAnotherRateAreCountedInTheSummary)
{
    DiskRecipe disk = readAt360Rpm();
    disk.tracks = 3;
    std::vector<KvtRecord> records = diskRecords(disk);
    records[0] = noiseRecord(0, 0);
    records[1] = noiseRecord(0, 1);
    TempDir dir;
    writeFileBytes(dir.file("disk.scp"), scpImageBytes(records));
    const RunResult run =
        runSpinripBinary({"-O", dir.file("disk.udi"), "--report", dir.file("report.json"), dir.file("disk.scp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "UDI: Image saved, 3 track(s), 2 side(s), 300 kbit/s (2 track side(s) at 250 kbit/s).\n");
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"TracksAnalyser: No data found at track 0 side 0",
                                                        "TracksAnalyser: No data found at track 0 side 1"}));
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["totals"]["dataRate"], 300);
    EXPECT_EQ(report["trackSides"][0]["dataRate"], 250);
}

const std::string kAdvice = "the flux shows a cell of about 1.7e-06 s: try --auto-window or -w 0.0000017.";
const std::string kHint = "Hint: no sectors were found with a bit window of 2e-06 s; " + kAdvice;

// A KVT dump keeps the fixed window, so the disk read at 360 rpm decodes to
// nothing; every writer says which window would read it, and each that
// writes an image says it holds no sector, also when quiet.
TEST(DataRate, KvtKeepsItsWindowAndEveryWriterSaysWhichWouldRead)
{
    TempDir dir;
    const std::string input = writeDisk(dir, readAt360Rpm(), Container::Kvt);
    const struct {
        const char* output;
        int status;
        std::vector<std::string> lastLines;
    } cases[] = {
        {"disk.udi", 0, {kHint, "UDI: No sector was read on any track side; " + kAdvice}},
        {"disk.dsk", 0, {kHint, "DSK: No sector was read on any track side; " + kAdvice}},
        {"disk.trd", 0, {kHint, "TRD: No sector was read on any track side; " + kAdvice}},
        {"disk.adf", 0, {kHint, "ADF: No sector was read on any track side; " + kAdvice}},
        {"disk.img", 1, {"IMG: No track holds a sector in one run of numbers; save as .dsk or .udi instead.", kHint}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult run = runSpinripBinary({"-O", dir.file(c.output), input});
        EXPECT_EQ(run.status, c.status);
        const std::vector<std::string> err = lines(run.err);
        ASSERT_GE(err.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(err.end() - 2, err.end()), c.lastLines);

        // Quiet, the hint goes and the empty result or the refusal stays.
        const RunResult quiet = runSpinripBinary({"--quiet", "-O", dir.file(c.output), input});
        EXPECT_EQ(quiet.status, c.status);
        EXPECT_EQ(quiet.err.find("Hint:"), std::string::npos);
        ASSERT_FALSE(quiet.err.empty());
        EXPECT_EQ(lines(quiet.err).back(), c.lastLines[c.status == 0 ? 1 : 0]);
    }
    // The summary of a KVT dump names no rate, and the advice reads the disk.
    const RunResult advised = runSpinripBinary({"-w", "0.0000017", "-O", dir.file("disk.udi"), input});
    EXPECT_EQ(advised.status, 0);
    EXPECT_EQ(advised.out, "UDI: Image saved, 2 track(s), 2 side(s).\n");
    EXPECT_EQ(advised.err, "");
}

// A window named with -w is kept for a capture too; 300 kbit/s is 17% from
// it, which is enough for the advice.
TEST(DataRate, AGivenWindowIsKeptAndAdvisedOn)
{
    TempDir dir;
    const std::string input = writeDisk(dir, readAt360Rpm(), Container::Scp);
    const RunResult run = runSpinripBinary({"--quiet", "-w", "0.000002", "-O", dir.file("disk.udi"), input});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "UDI: Image saved, 2 track(s), 2 side(s).\n");
    EXPECT_EQ(run.err, "UDI: No sector was read on any track side; " + kAdvice + "\n");
}

// Flux without MFM structure on every side is a blank disk; structure
// that decodes to no good sector is a disk the run could not read, and is
// not called blank.
TEST(EmptyResult, BlankAndUnreadDisksAreToldApart)
{
    DiskRecipe bad = pcDisk();
    for (uint8_t track = 0; track < 2; ++track)
        for (uint8_t side = 0; side < 2; ++side)
            for (uint8_t sector = 1; sector <= 9; ++sector) bad.defects.push_back({SectorDefect::BadData, track, side, sector});
    std::vector<KvtRecord> blank;
    for (uint8_t track = 0; track < 2; ++track)
        for (uint8_t side = 0; side < 2; ++side) blank.push_back(noiseRecord(track, side));
    DiskRecipe oneGood = bad;
    oneGood.defects.pop_back();

    const std::string said = "UDI: No sector was read on any track side; ";
    const struct {
        const char* name;
        std::vector<KvtRecord> records;
        std::string err;
    } cases[] = {
        {"blank", blank, said + "the flux of no track side shows MFM structure, so the disk may be blank.\n"},
        {"every data CRC bad", diskRecords(bad),
         said + "the flux shows MFM structure: try --pll --merge, or the disk may be in a format spinrip does not "
                "decode.\n"},
        {"one good sector", diskRecords(oneGood), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.file("disk.scp"), scpImageBytes(c.records));
        const RunResult run = runSpinripBinary({"--quiet", "-O", dir.file("disk.udi"), dir.file("disk.scp")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(fileExists(dir.file("disk.udi")));
    }
}

}  // namespace
