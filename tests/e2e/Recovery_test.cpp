// Recovering every sector that some revolution read well, through the built
// binary: the best revolution, the merge of revolutions, and the JSON
// report, on dumps made with the shared encoder and images read back the
// way a disk controller reads them.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

using Json = nlohmann::json;

FluxOptions drive(unsigned revolutions)
{
    FluxOptions options;
    options.revolutions = revolutions;
    options.jitter = 40e-9;
    options.speedError = -0.005;
    options.wow = 0.003;
    return options;
}

// Bit k set: the sector's data CRC fails on revolution k + 1 only.
constexpr uint64_t onRevolutions(std::initializer_list<unsigned> revolutions)
{
    uint64_t mask = 0;
    for (unsigned k : revolutions) mask |= uint64_t(1) << (k - 1);
    return mask;
}

struct BadReads {
    uint8_t sector;
    uint64_t revolutions;
};

KvtRecord sideRecord(uint8_t track, uint8_t side, const FluxOptions& options, const std::vector<BadReads>& bad = {})
{
    TrackLayout layout = layout16x256(track, side, 9);
    for (const BadReads& b : bad) findSector(layout, b.sector)->badDataCrcRevolutions = b.revolutions;
    return kvtRecordFromFlux(synthesizeFlux(layout, options), track, side);
}

// Sectors per track side of the image that read with good CRCs and carry
// the bytes the disk was written with.
std::vector<unsigned> goodSectorsRead(const std::string& path, const DiskRecipe& disk)
{
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(path));
    EXPECT_TRUE(image && image->checksumOk);
    if (!image) return {};
    return sectorsAsWritten(*image, disk);
}

TEST(Recovery, MergeCompletesSidesWhoseRevolutionsEachLackADifferentSector)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux = drive(5);
    disk.weakPerRevolution = true;  // revolution k of track t side s: sector (t + s + k) % 16 + 1 is bad
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    struct Case {
        const char* option;
        std::vector<std::string> errors;
        unsigned goodPerSide;
    };
    const Case cases[] = {
        // Every revolution has one bad sector, so all tie and revolution 1
        // is written.
        {"--best-revolution",
         {"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 1",
          "TracksAnalyser: CRC error at track 0(0) side 1(1) sector 2",
          "TracksAnalyser: CRC error at track 1(1) side 0(0) sector 2",
          "TracksAnalyser: CRC error at track 1(1) side 1(1) sector 3"},
         15},
        {"--merge",
         {"TracksAnalyser: Sector 1 at track 0 side 0 taken from revolution 2",
          "TracksAnalyser: Sector 2 at track 0 side 1 taken from revolution 2",
          "TracksAnalyser: Sector 2 at track 1 side 0 taken from revolution 2",
          "TracksAnalyser: Sector 3 at track 1 side 1 taken from revolution 2"},
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string image = dir.file("disk.udi");
        const RunResult run = runSpinripBinary({c.option, "-O", image, dir.file("disk.kvt")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "UDI: Image saved, 2 track(s), 2 side(s).\n");
        EXPECT_EQ(lines(run.err), c.errors);
        EXPECT_EQ(goodSectorsRead(image, disk), std::vector<unsigned>(4, c.goodPerSide));
    }
}

// The merge also takes what a marginal drive loses at random: on this disk
// every track side has a few bad sectors on every revolution, and some
// revolutions lose an ID or a data mark altogether.
TEST(Recovery, MergeRecoversADiskReadAtTheEdgeOfTheWindow)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 6;
    disk.flux.jitter = 170e-9;
    disk.flux.speedError = -0.015;
    disk.flux.wow = 0.008;
    disk.flux.peakShift = 60e-9;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    unsigned counts[2] = {};
    int index = 0;
    for (const char* option : {"--best-revolution", "--merge"}) {
        const RunResult run = runSpinripBinary({option, "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        ASSERT_EQ(run.status, 0) << run.err;
        for (unsigned n : goodSectorsRead(dir.file("disk.udi"), disk)) counts[index] += n;
        ++index;
    }
    EXPECT_LT(counts[0], 12u * 16) << "the disk must be marginal for the test to mean anything";
    EXPECT_EQ(counts[1], 12u * 16);
}

// Revolution 1 loses sector 5 (its ID's sync bytes read plain), revolutions
// 2 and 3 misread its data alike, and revolution 4 reads it right but
// misreads sector 9, so all tie at fifteen and revolution 1 is written. The
// right read is not held against the two failed ones, which may err alike,
// and is taken.
TEST(Recovery, ASectorTheWrittenRevolutionLostIsTakenFromTheReadThatGotItRight)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.flux = drive(4);
    TrackLayout layout = diskTrackLayout(disk, 0, 0);
    findSector(layout, 5)->lostIdSyncRevolutions = onRevolutions({1});
    findSector(layout, 5)->misreadBits = {{2, 300}, {3, 300}};
    findSector(layout, 9)->badDataCrcRevolutions = onRevolutions({4});
    writeKvtFile(dir.file("disk.kvt"), {kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), 0, 0)});

    const RunResult run = runSpinripBinary({"--merge", "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "TracksAnalyser: Sector 5 at track 0 side 0 taken from revolution 4\n");
    EXPECT_EQ(goodSectorsRead(dir.file("disk.udi"), disk), std::vector<unsigned>{16});
}

TEST(Recovery, BestRevolutionHasTheMostGoodSectorsAndTiesGoToTheLowest)
{
    struct Case {
        const char* name;
        std::vector<BadReads> bad;
        int revolution;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"fewest bad sectors",
         {{3, onRevolutions({1, 3})}, {4, onRevolutions({1})}, {5, onRevolutions({2, 3})}},
         2,
         {"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 5"}},
        {"a tie goes to the lowest",
         {{3, onRevolutions({1})}, {4, onRevolutions({1})}, {5, onRevolutions({2})}, {6, onRevolutions({3})}},
         2,
         {"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 5"}},
        {"all clean", {}, 1, {}},
        {"all bad alike", {{7, onRevolutions({1, 2, 3})}}, 1,
         {"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeKvtFile(dir.file("disk.kvt"), {sideRecord(0, 0, drive(3), c.bad)});
        const RunResult run = runSpinripBinary(
            {"--best-revolution", "--report", "-", "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> errors = c.errors;
        errors.push_back("UDI: Image saved, 1 track(s), 1 side(s).");
        EXPECT_EQ(lines(run.err), errors);
        EXPECT_EQ(Json::parse(run.out)["trackSides"][0]["revolution"], c.revolution);
    }
}

// With one revolution there is nothing to choose or merge: the image and
// the lines are those of the plain conversion. -r is not used.
TEST(Recovery, SingleRevolutionDumpsConvertAsWithoutTheOptions)
{
    TempDir dir;
    writeKvtFile(dir.file("one.kvt"),
                 {sideRecord(0, 0, drive(1), {{4, onRevolutions({1})}}), sideRecord(0, 1, drive(1)),
                  sideRecord(1, 0, drive(1)), sideRecord(1, 1, drive(1), {{9, onRevolutions({1})}})});
    const RunResult plain = runSpinripBinary({"-O", dir.file("plain.udi"), dir.file("one.kvt")});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(lines(plain.err).size(), 2u);
    const std::vector<std::vector<std::string>> variants = {
        {"--best-revolution"}, {"--merge"}, {"--merge", "-r", "0"}, {"--best-revolution", "-r", "7"}};
    for (const std::vector<std::string>& options : variants) {
        SCOPED_TRACE(options.back());
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-O", dir.file("chosen.udi"), dir.file("one.kvt")});
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, plain.err);
        EXPECT_EQ(run.out, plain.out);
        EXPECT_EQ(readFileBytes(dir.file("chosen.udi")), readFileBytes(dir.file("plain.udi")));
    }

    KvtRecord empty;
    empty.side = 1;
    writeKvtFile(dir.file("none.kvt"), {sideRecord(0, 0, drive(2)), empty});
    const RunResult none = runSpinripBinary({"--merge", "-O", dir.file("none.udi"), dir.file("none.kvt")});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(lines(none.err), std::vector<std::string>{"UDI: Track 0 side 1 holds no revolution."});
    EXPECT_FALSE(fileExists(dir.file("none.udi")));
}

// Two tracks, both sides: sector 7 missing on track 0 side 1, sector 9
// deleted on track 0 side 0, sector 3 of track 1 side 0 bad on revolution 1
// (so mended from revolution 2, since every revolution there has one bad
// sector), and the ID of sector 2 on track 1 side 1 bad on every
// revolution.
TEST(Recovery, ReportDescribesEverySideAndSector)
{
    TempDir dir;
    const FluxOptions options = drive(3);
    std::vector<KvtRecord> records;
    std::vector<FluxTrack> fluxes;
    for (uint8_t track = 0; track < 2; ++track) {
        for (uint8_t side = 0; side < 2; ++side) {
            TrackLayout layout = layout16x256(track, side, 9);
            if (track == 0 && side == 0) findSector(layout, 9)->dataMark = kDeletedDataMark;
            if (track == 0 && side == 1) layout.sectors.erase(layout.sectors.begin() + 6);
            if (track == 1 && side == 0) {
                findSector(layout, 3)->badDataCrcRevolutions = onRevolutions({1});
                findSector(layout, 4)->badDataCrcRevolutions = onRevolutions({2});
                findSector(layout, 5)->badDataCrcRevolutions = onRevolutions({3});
            }
            if (track == 1 && side == 1) findSector(layout, 2)->badIdCrc = true;
            fluxes.push_back(synthesizeFlux(layout, options));
            records.push_back(kvtRecordFromFlux(fluxes.back(), track, side));
        }
    }
    writeKvtFile(dir.file("disk.kvt"), records);
    const RunResult run = runSpinripBinary({"--merge", "--report", dir.file("report.json"), "-w", "0.000002", "-O",
                                            dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                  "TracksAnalyser: Missing sectors at track 0 side 1: 7 ",
                                  "TracksAnalyser: Sector 3 at track 1 side 0 taken from revolution 2",
                                  "TracksAnalyser: New sectors at track 1 side 0: 7 ",
                                  "TracksAnalyser: Missing sectors at track 1 side 1: 2 ",
                              }));
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));

    EXPECT_EQ(report["inputs"], Json::array({dir.file("disk.kvt")}));
    EXPECT_EQ(report["output"], dir.file("disk.udi"));
    EXPECT_EQ(report["settings"], Json::parse(R"({"revolution": null, "bestRevolution": true, "merge": true,
        "bitWindow": 2e-06, "autoWindow": false, "pll": null})"));
    EXPECT_EQ(report["totals"], Json::parse(R"({"tracks": 2, "sides": 2, "dataRate": 250, "trackSides": 4, "idsRead": 63,
        "sectorsWithData": 62, "goodSectors": 62, "readableSectors": 62, "badSectors": 0, "mendedSectors": 1,
        "badIds": 1, "restoredSyncBytes": 0, "sidesWithoutData": 0, "missingSectors": 2, "newSectors": 1,
        "votedSectors": 0, "correctedSectors": 0, "falseAcceptance": {"candidatesTested": 0, "syndromeShare": 0,
        "expected": 1.52587890625e-05, "singleReadsTested": 1, "singleReadsExpected": 1.52587890625e-05}})"));

    const Json& sides = report["trackSides"];
    ASSERT_EQ(sides.size(), 4u);
    const struct {
        int revolution;
        std::size_t sectors;
        const char* missing;
        const char* added;
    } expected[] = {{1, 16, "[]", "[]"}, {1, 15, "[7]", "[]"}, {1, 16, "[]", "[7]"}, {1, 16, "[2]", "[]"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("track side " + std::to_string(i));
        const Json& side = sides[i];
        EXPECT_EQ(side["track"], i / 2);
        EXPECT_EQ(side["side"], i % 2);
        EXPECT_EQ(side["revolution"], expected[i].revolution);
        EXPECT_EQ(side["bitWindow"], 2e-06);
        EXPECT_EQ(side["dataRate"], 250);
        EXPECT_EQ(side["sectors"].size(), expected[i].sectors);
        EXPECT_EQ(side["idsRead"], expected[i].sectors);
        EXPECT_EQ(side["missing"], Json::parse(expected[i].missing));
        EXPECT_EQ(side["new"], Json::parse(expected[i].added));
        EXPECT_EQ(side["restoredSyncBytes"], Json::array());

        // Each entry is an ID field of revolution 1 with its data field,
        // at the offsets the decoder gives them.
        const std::optional<CellStream> stream = convertFixed(fluxes[i], 2e-6f);
        ASSERT_TRUE(stream.has_value());
        const DecodedTrack track = frameRevolution(*stream, 1).value();
        EXPECT_EQ(side["bytes"], track.bytes.size());
        std::size_t entry = 0;
        for (std::size_t f = 0; f < track.fields.size(); ++f) {
            const SectorField& id = track.fields[f];
            if (id.mark != kIdMark) continue;
            ASSERT_LT(entry, side["sectors"].size());
            const Json& sector = side["sectors"][entry++];
            EXPECT_EQ(sector["cylinder"], id.cylinder);
            EXPECT_EQ(sector["head"], id.head);
            EXPECT_EQ(sector["sector"], id.sector);
            EXPECT_EQ(sector["sizeCode"], id.sizeCode);
            EXPECT_EQ(sector["id"], Json({{"offset", id.byteOffset},
                                          {"crcOk", id.crcOk},
                                          {"syncOk", true},
                                          {"from", {{"revolution", 1}}}}));
            EXPECT_EQ(sector["readable"], id.crcOk);
            const bool hasData = f + 1 < track.fields.size() && track.fields[f + 1].mark != kIdMark;
            if (!hasData) {
                EXPECT_TRUE(sector["data"].is_null());
                continue;
            }
            const SectorField& data = track.fields[f + 1];
            const bool mended = i == 2 && id.sector == 3;
            EXPECT_EQ(sector["data"], Json({{"offset", data.byteOffset},
                                            {"mark", data.mark},
                                            {"deleted", data.mark == kDeletedDataMark},
                                            {"crcOk", true},
                                            {"syncOk", true},
                                            {"from", {{"revolution", mended ? 2 : 1}}}}))
                << "sector " << int(id.sector);
        }
        EXPECT_EQ(entry, side["sectors"].size());
    }
    EXPECT_EQ(sides[0]["sectors"][8]["data"]["mark"], kDeletedDataMark);
    EXPECT_EQ(sides[3]["sectors"][1]["id"]["crcOk"], false);
}

bool isCharacterDevice(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

// The report only observes: the image and the lines stay those of the run
// without it. It is written after the image; where it cannot be, the run
// fails with a line that names it, and no partial report is left.
TEST(Recovery, ReportGoesWhereAskedOrTheRunFails)
{
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), {sideRecord(0, 0, drive(2), {{5, onRevolutions({1, 2})}})});
    const std::string crcLine = "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 5";
    const std::string summary = "UDI: Image saved, 1 track(s), 1 side(s).";
    const RunResult plain = runSpinripBinary({"-O", dir.file("plain.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(plain.status, 0);

    struct Case {
        const char* name;
        std::string report;
        int status;
        std::vector<std::string> errors;
        std::string out;
    };
    std::vector<Case> cases = {
        {"a file", dir.file("report.json"), 0, {crcLine}, summary + "\n"},
        {"standard output, alone there", "-", 0, {crcLine, summary}, ""},
        {"a missing directory", dir.file("nowhere/report.json"), 1,
         {crcLine, "Report: Cannot create report file " + dir.file("nowhere/report.json")}, summary + "\n"},
    };
    if (isCharacterDevice("/dev/full"))
        cases.push_back({"a full device", "/dev/full", 1, {crcLine, "Report: Cannot write report file /dev/full"},
                         summary + "\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run =
            runSpinripBinary({"--report", c.report, "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(lines(run.err), c.errors);
        EXPECT_EQ(readFileBytes(dir.file("disk.udi")), readFileBytes(dir.file("plain.udi")));
        if (c.report == "-") {
            const Json report = Json::parse(run.out);
            EXPECT_EQ(report["totals"]["badSectors"], 1);
            EXPECT_EQ(report["settings"]["revolution"], 1);
        } else {
            EXPECT_EQ(run.out, c.out);
        }
    }
    EXPECT_EQ(Json::parse(readFileBytes(dir.file("report.json")))["totals"]["goodSectors"], 15);
    EXPECT_FALSE(fileExists(dir.file("nowhere")));

    const RunResult noImage = runSpinripBinary({"--report", dir.file("unused.json"), dir.file("disk.kvt")});
    EXPECT_EQ(noImage.status, 0);
    EXPECT_EQ(lines(noImage.err), std::vector<std::string>{"No output file specified, so no report is written."});
    EXPECT_FALSE(fileExists(dir.file("unused.json")));
}

}  // namespace
