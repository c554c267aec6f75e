// A sector counted good is one a disk controller reads from the image: the
// report's per-sector flags and totals, the warning line for a sector whose
// CRCs are good but whose sync bytes are not in place, the merge putting
// them right, and an emulator's own floppy controller (fusecheck) reading
// exactly the sectors the report counts readable.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/FuseCheck.h"
#include "support/KvtWriter.h"
#include "support/MfmEncoder.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"
#include "support/SharedFolder.h"

namespace {

using Json = nlohmann::json;

// The index in the track's bytes of the mark of sector r's ID field, or of
// its data field.
std::size_t markOf(const std::vector<TrackByte>& bytes, uint8_t r, bool id)
{
    for (std::size_t i = 3; i + 3 < bytes.size(); ++i) {
        if (bytes[i - 1].sync && bytes[i].value == 0xFE && !bytes[i].sync && bytes[i + 3].value == r) {
            if (id) return i;
            while (!(bytes[i].value == 0xFB && bytes[i - 1].sync)) ++i;
            return i;
        }
    }
    return 0;
}

// One track side whose flux holds the bytes exactly as given, one revolution.
KvtRecord recordOfBytes(const std::vector<TrackByte>& bytes, uint8_t side = 0)
{
    std::vector<uint8_t> cells = mfmCells(bytes);
    const auto length = uint32_t(cells.size());
    cells.insert(cells.end(), cells.begin(), cells.begin() + 1000);
    FluxOptions options;
    options.revolutions = 1;
    return kvtRecordFromFlux(cellsToFlux(cells, {length}, options), 0, side);
}

Json sectorEntry(const Json& side, int r)
{
    for (const Json& sector : side["sectors"]) {
        if (sector["sector"] == r) return sector;
    }
    return nullptr;
}

// The sectors a controller reads on each track side of the image.
std::vector<unsigned> sectorsReadBack(const std::string& image)
{
    std::vector<unsigned> counts;
    if (const std::optional<UdiImageData> data = readUdiImage(readFileBytes(image))) {
        for (const UdiTrackData& track : data->tracks) counts.push_back(readableSectorCount(track));
    }
    return counts;
}

// Widens the gap behind sector r's ID by 20 bytes: its data field then
// starts 54 bytes after the ID, further than a controller looks.
void moveDataAway(std::vector<TrackByte>& bytes, uint8_t r)
{
    bytes.insert(bytes.begin() + std::ptrdiff_t(markOf(bytes, r, true) + 7), 20, TrackByte{0x4E, false});
}

// Side 0 is written with a fourth sync A1 before sector 5's ID, one A1
// short before sector 9's data, and the data of sectors 3 and 12 too far
// behind their IDs; sector 7's data CRC is bad. Side 1 has sector 2's data
// too far away. The UDI holds sectors 5 and 9 where a controller finds
// them, each put right by one byte outside its fields; no byte outside
// the fields brings a data field nearer its ID, so one line per side names
// the sectors that stay unfound. A sector image holds data alone, and says
// nothing of sync bytes.
TEST(ReadableImage, GoodSectorsAreWrittenWhereReadersFindThemAndTheRestAreNamed)
{
    TempDir dir;
    TrackLayout layout = layout16x256(0, 0, 4);
    findSector(layout, 7)->badDataCrc = true;
    std::vector<TrackByte> bytes = trackBytes(layout);
    bytes[markOf(bytes, 5, true) - 4] = {0xA1, true};
    bytes[markOf(bytes, 9, false) - 3] = {0x00, false};
    moveDataAway(bytes, 3);
    moveDataAway(bytes, 12);
    std::vector<TrackByte> side1 = trackBytes(layout16x256(0, 1, 4));
    moveDataAway(side1, 2);
    writeKvtFile(dir.file("disk.kvt"), {recordOfBytes(bytes), recordOfBytes(side1, 1)});

    const RunResult run = runSpinripBinary(
        {"--report", dir.file("report.json"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{
                  "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 7",
                  "UDI: Sectors 3, 12 at track 0 side 0 lack clean sync bytes before their marks, so readers will not "
                  "find them.",
                  "UDI: Sector 2 at track 0 side 1 lacks clean sync bytes before its marks, so readers will not find it.",
              }));
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["totals"]["idsRead"], 32);
    EXPECT_EQ(report["totals"]["goodSectors"], 31);
    EXPECT_EQ(report["totals"]["readableSectors"], 28);
    EXPECT_EQ(report["totals"]["badSectors"], 1);
    const Json& side = report["trackSides"][0];
    EXPECT_EQ(side["readableSectors"], 13);
    EXPECT_EQ(side["restoredSyncBytes"].size(), 2u);
    const struct {
        int sector;
        bool dataCrcOk, dataSyncOk;
    } expected[] = {{5, true, true}, {9, true, true}, {3, true, false}, {12, true, false}, {7, false, true}};
    for (const auto& e : expected) {
        SCOPED_TRACE("sector " + std::to_string(e.sector));
        const Json sector = sectorEntry(side, e.sector);
        EXPECT_EQ(sector["id"]["crcOk"], true);
        EXPECT_EQ(sector["id"]["syncOk"], true);
        EXPECT_EQ(sector["data"]["crcOk"], e.dataCrcOk);
        EXPECT_EQ(sector["data"]["syncOk"], e.dataSyncOk);
        EXPECT_EQ(sector["readable"], e.dataCrcOk && e.dataSyncOk);
    }
    // A controller reads what the report says it will.
    EXPECT_EQ(sectorsReadBack(dir.file("disk.udi")), (std::vector<unsigned>{13, 15}));
    if (const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"))) {
        EXPECT_EQ(fuse->readable, 28u) << fuse->output;
    }

    // The merge puts the same bytes right.
    const RunResult merged = runSpinripBinary({"--merge", "-O", dir.file("merged.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(readFileBytes(dir.file("merged.udi")), readFileBytes(dir.file("disk.udi")));

    const RunResult image = runSpinripBinary({"-O", dir.file("disk.img"), dir.file("disk.kvt")});
    ASSERT_EQ(image.status, 0) << image.err;
    EXPECT_EQ(lines(image.err), (std::vector<std::string>{
                                    "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 7",
                                    "IMG: Sector 7 at track 0 side 0 unreadable, written as read.",
                                }));
}

// Every data field of the disk was written again after formatting, each
// behind a write splice that leaves its gap misread: the CRCs are good, and
// the image holds every sector where a controller finds it, the bytes
// rewritten listed in the report.
TEST(ReadableImage, DataRewrittenBehindWriteSplicesIsReadable)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 4;
    disk.rewrittenData = true;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const RunResult run = runSpinripBinary(
        {"--report", dir.file("report.json"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["totals"]["goodSectors"], 128);
    EXPECT_EQ(report["totals"]["readableSectors"], 128);
    for (const Json& side : report["trackSides"]) {
        // The gap before each data field: its misread zeros.
        EXPECT_GE(side["restoredSyncBytes"].size(), 16u * 10) << side["track"] << " " << side["side"];
    }
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(dir.file("disk.udi")));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(sectorsAsWritten(*image, disk), std::vector<unsigned>(8, 16));
    if (const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"))) {
        EXPECT_EQ(fuse->readable, 128u) << fuse->output;
        EXPECT_EQ(fuse->total, 128u) << fuse->output;
    }
}

// A 720K-format disk captured by a drive about 9% slow (the dump's rate
// given as 91% of the true one) with some timing jitter: the fixed window
// reads many sectors badly, some good ones behind sync that readers miss,
// and the merge mends and restores. Whatever the conversion, the emulator
// reads exactly the sectors the report counts readable.
TEST(ReadableImage, AnEmulatorReadsExactlyTheSectorsCountedReadable)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 20;
    disk.format = DiskFormat::Sectors9x512;
    disk.flux.jitter = 45e-9;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    const std::string slowRate = std::to_string(disk.flux.sampleRate * 91 / 100);

    const std::vector<std::vector<std::string>> conversions = {{}, {"--merge"}, {"--pll", "--merge"}};
    for (const std::vector<std::string>& options : conversions) {
        std::string name;
        for (const std::string& option : options) name += option + " ";
        SCOPED_TRACE("conversion " + name);
        std::vector<std::string> args = options;
        for (const std::string& arg : {std::string("-f"), slowRate, std::string("--report"), dir.file("report.json"),
                                       std::string("-O"), dir.file("disk.udi"), dir.file("disk.kvt")})
            args.push_back(arg);
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Json totals = Json::parse(readFileBytes(dir.file("report.json")))["totals"];
        const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"));
        SKIP_UNLESS_FUSE(fuse);
        ASSERT_GT(fuse->total, 0u) << fuse->output;

        EXPECT_EQ(totals["readableSectors"], fuse->readable);
        // The disk is hard enough for the rule to matter: the plain
        // conversion reads good sectors behind sync bytes that no reader
        // takes as they were read.
        if (options.empty()) {
            EXPECT_GT(totals["restoredSyncBytes"], 0);
        }
    }
}

}  // namespace
