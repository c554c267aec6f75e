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
KvtRecord recordOfBytes(const std::vector<TrackByte>& bytes)
{
    std::vector<uint8_t> cells = mfmCells(bytes);
    const auto length = uint32_t(cells.size());
    cells.insert(cells.end(), cells.begin(), cells.begin() + 1000);
    FluxOptions options;
    options.revolutions = 1;
    return kvtRecordFromFlux(cellsToFlux(cells, {length}, options), 0, 0);
}

Json sectorEntry(const Json& side, int r)
{
    for (const Json& sector : side["sectors"]) {
        if (sector["sector"] == r) return sector;
    }
    return nullptr;
}

unsigned sectorsReadBack(const std::string& image)
{
    const std::optional<UdiImageData> data = readUdiImage(readFileBytes(image));
    return data && data->tracks.size() == 1 ? readableSectorCount(data->tracks[0]) : 0;
}

// Written with a fourth sync A1 before sector 5's ID and one A1 short
// before sector 9's data; sector 7's data CRC is bad.
TEST(ReadableImage, ReportAndWarningNameAGoodSectorThatReadersMiss)
{
    TempDir dir;
    TrackLayout layout = layout16x256(0, 0, 4);
    findSector(layout, 7)->badDataCrc = true;
    std::vector<TrackByte> bytes = trackBytes(layout);
    bytes[markOf(bytes, 5, true) - 4] = {0xA1, true};
    bytes[markOf(bytes, 9, false) - 3] = {0x00, false};
    writeKvtFile(dir.file("disk.kvt"), {recordOfBytes(bytes)});

    const RunResult run = runSpinripBinary(
        {"--report", dir.file("report.json"), "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{
                  "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 7",
                  "UDI: Sector 5 at track 0 side 0 lacks clean sync bytes before its marks, so readers will not find it.",
                  "UDI: Sector 9 at track 0 side 0 lacks clean sync bytes before its marks, so readers will not find it.",
              }));
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["totals"]["idsRead"], 16);
    EXPECT_EQ(report["totals"]["sectorsWithData"], 16);
    EXPECT_EQ(report["totals"]["goodSectors"], 15);
    EXPECT_EQ(report["totals"]["readableSectors"], 13);
    EXPECT_EQ(report["totals"]["badSectors"], 1);
    const Json& side = report["trackSides"][0];
    EXPECT_EQ(side["readableSectors"], 13);
    const struct {
        int sector;
        bool idSyncOk, dataCrcOk, dataSyncOk;
    } expected[] = {{5, false, true, true}, {9, true, true, false}, {7, true, false, true}, {1, true, true, true}};
    for (const auto& e : expected) {
        SCOPED_TRACE("sector " + std::to_string(e.sector));
        const Json sector = sectorEntry(side, e.sector);
        EXPECT_EQ(sector["id"]["crcOk"], true);
        EXPECT_EQ(sector["id"]["syncOk"], e.idSyncOk);
        EXPECT_EQ(sector["data"]["crcOk"], e.dataCrcOk);
        EXPECT_EQ(sector["data"]["syncOk"], e.dataSyncOk);
        EXPECT_EQ(sector["readable"], e.idSyncOk && e.dataCrcOk && e.dataSyncOk);
    }
    // The image holds what was read, and a controller reads what the report
    // says it will.
    EXPECT_EQ(sectorsReadBack(dir.file("disk.udi")), 13u);

    // The merge puts both runs right: a byte each.
    const RunResult merged = runSpinripBinary(
        {"--merge", "--report", dir.file("merged.json"), "-O", dir.file("merged.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(lines(merged.err), std::vector<std::string>{"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 7"});
    const Json mergedReport = Json::parse(readFileBytes(dir.file("merged.json")));
    EXPECT_EQ(mergedReport["totals"]["readableSectors"], 15);
    EXPECT_EQ(mergedReport["totals"]["restoredSyncBytes"], 2);
    EXPECT_EQ(sectorsReadBack(dir.file("merged.udi")), 15u);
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
        // conversion reads a good sector that no reader finds.
        if (options.empty()) {
            EXPECT_LT(totals["readableSectors"], totals["goodSectors"]);
        }
    }
}

}  // namespace
