// The scan (--scan) and -o auto through the built binary: disks of every
// known format made with the shared encoders are named with the image that
// suits them, and -o auto writes that image as the writer asked for by name
// does; the map folds alike sides and marks every kind of damage; real
// captures are named as what they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/AmigaDisk.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/SharedFolder.h"
#include "support/TempDir.h"

namespace {

using Json = nlohmann::json;

std::string lastLine(const std::string& text)
{
    const std::vector<std::string> all = lines(text);
    return all.empty() ? "" : all.back();
}

// A disk of one layout on every side, one revolution of clean flux: the
// scan reads each whole, so its format is all there is to tell.
DiskRecipe cleanDisk(DiskFormat format, unsigned tracks, unsigned sides)
{
    DiskRecipe disk;
    disk.tracks = tracks;
    disk.sides = sides;
    disk.format = format;
    disk.flux.cellTime = formatCellTime(format);
    disk.flux.revolutions = 1;
    return disk;
}

// The disks of the table, each written once, on first use.
class Disks {
public:
    std::string path(const std::string& name)
    {
        auto found = paths_.find(name);
        if (found != paths_.end()) return found->second;
        const std::string path = dir_.file(name + ".kvt");
        if (name == "amiga-dd" || name == "amiga-hd") {
            AmigaDiskRecipe amiga;
            amiga.highDensity = name == "amiga-hd";
            amiga.flux.revolutions = 1;
            writeKvtFile(path, amigaDiskRecords(amiga));
        } else {
            std::map<std::string, DiskRecipe> recipes = {
                {"16x256", cleanDisk(DiskFormat::Sectors16x256, 80, 2)},
                {"8x512", cleanDisk(DiskFormat::Sectors8x512, 80, 2)},
                {"9x512", cleanDisk(DiskFormat::Sectors9x512, 80, 2)},
                {"10x512", cleanDisk(DiskFormat::Sectors10x512, 80, 2)},
                {"11x512", cleanDisk(DiskFormat::Sectors11x512, 80, 2)},
                {"cpc-system", cleanDisk(DiskFormat::CpcSystem9x512, 40, 1)},
                {"cpc-data", cleanDisk(DiskFormat::CpcData9x512, 40, 1)},
                {"15x512", cleanDisk(DiskFormat::HdSectors15x512, 80, 2)},
                {"18x512", cleanDisk(DiskFormat::HdSectors18x512, 80, 2)},
                {"36x512", cleanDisk(DiskFormat::EdSectors36x512, 80, 2)},
                {"dfs", cleanDisk(DiskFormat::FmSectors10x256, 80, 2)},
                {"atari-sd", cleanDisk(DiskFormat::FmSectors18x128, 40, 1)},
                {"atari-ed", cleanDisk(DiskFormat::Sectors26x128At288, 40, 1)},
                {"3740", cleanDisk(DiskFormat::Fm8InchSectors26x128, 77, 1)},
                {"fm0", cleanDisk(DiskFormat::Sectors16x256, 80, 2)},
            };
            recipes.at("fm0").fmTrack0 = true;
            EXPECT_TRUE(writeDiskFile(path, recipes.at(name)));
        }
        return paths_[name] = path;
    }

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::map<std::string, std::string> paths_;
};

TEST(Scan, NamesEveryKnownFormatAndAutoWritesItsImage)
{
    struct Case {
        const char* disk;
        std::vector<std::string> options;
        std::string format;  // the scan's last line, after "Scan: Format: "
        std::string image;   // what -o auto writes
        std::string named;   // and its summary line names
    };
    const std::vector<std::string> hd = {"-w", "0.000001"};
    const Case cases[] = {
        {"9x512", {}, "PC 720K or Atari ST 720K (80 x 2, 9 x 512 MFM, 250 kbit/s): write .img", "img",
         "PC 720K or Atari ST 720K"},
        {"9x512", {"-T", "0-39"}, "PC 360K (40 x 2, 9 x 512 MFM, 250 kbit/s): write .img", "img", "PC 360K"},
        {"9x512", {"-T", "0-39", "-S", "0"}, "Spectrum +3 or PC 180K (40 x 1, 9 x 512 MFM, 250 kbit/s): write .dsk",
         "dsk", "Spectrum +3 or PC 180K"},
        {"9x512", {"-S", "0"}, "Atari ST 360K (80 x 1, 9 x 512 MFM, 250 kbit/s): write .img", "img", "Atari ST 360K"},
        {"8x512", {"-T", "0-39"}, "PC 320K (40 x 2, 8 x 512 MFM, 250 kbit/s): write .img", "img", "PC 320K"},
        {"8x512", {"-T", "0-39", "-S", "0"}, "PC 160K (40 x 1, 8 x 512 MFM, 250 kbit/s): write .img", "img", "PC 160K"},
        {"8x512", {}, "unknown layout: write .dsk or .udi", "udi", "unknown layout"},
        {"10x512", {}, "MGT +D/SAM or Atari ST 800K (80 x 2, 10 x 512 MFM, 250 kbit/s): write .img", "img",
         "MGT +D/SAM or Atari ST 800K"},
        {"10x512", {"-S", "0"}, "Atari ST 400K (80 x 1, 10 x 512 MFM, 250 kbit/s): write .img", "img",
         "Atari ST 400K"},
        {"11x512", {}, "Atari ST 880K (80 x 2, 11 x 512 MFM, 250 kbit/s): write .img", "img", "Atari ST 880K"},
        {"11x512", {"-S", "0"}, "Atari ST 440K (80 x 1, 11 x 512 MFM, 250 kbit/s): write .img", "img",
         "Atari ST 440K"},
        {"16x256", {}, "TR-DOS (80 x 2, 16 x 256 MFM, 250 kbit/s): write .trd", "trd", "TR-DOS"},
        {"16x256", {"-T", "0-39"}, "TR-DOS (40 x 2, 16 x 256 MFM, 250 kbit/s): write .trd", "trd", "TR-DOS"},
        {"16x256", {"-S", "1"}, "TR-DOS, partly captured (80 x 2, 16 x 256 MFM, 250 kbit/s): write .trd", "trd",
         "TR-DOS, partly captured"},
        {"16x256", {"-T", "0-3"}, "TR-DOS, partly captured (4 x 2, 16 x 256 MFM, 250 kbit/s): write .trd", "trd",
         "TR-DOS, partly captured"},
        {"cpc-system", {}, "Amstrad CPC system (40 x 1, 9 x 512 MFM, 250 kbit/s): write .dsk", "dsk",
         "Amstrad CPC system"},
        {"cpc-data", {}, "Amstrad CPC data (40 x 1, 9 x 512 MFM, 250 kbit/s): write .dsk", "dsk", "Amstrad CPC data"},
        {"15x512", hd, "PC 1.2M (80 x 2, 15 x 512 MFM, 500 kbit/s): write .img", "img", "PC 1.2M"},
        {"18x512", {"--auto-window"}, "PC 1.44M (80 x 2, 18 x 512 MFM, 500 kbit/s): write .img", "img", "PC 1.44M"},
        {"36x512", {"-w", "0.0000005"}, "PC 2.88M (80 x 2, 36 x 512 MFM, 1000 kbit/s): write .img", "img",
         "PC 2.88M"},
        {"dfs", {}, "BBC Micro DFS (80 x 2, 10 x 256 FM, 125 kbit/s): write .dsd", "dsd", "BBC Micro DFS"},
        {"dfs", {"-T", "0-39"}, "BBC Micro DFS (40 x 2, 10 x 256 FM, 125 kbit/s): write .dsd", "dsd", "BBC Micro DFS"},
        {"dfs", {"-S", "0"}, "BBC Micro DFS (80 x 1, 10 x 256 FM, 125 kbit/s): write .ssd", "ssd", "BBC Micro DFS"},
        {"dfs", {"-T", "0-39", "-S", "0"}, "BBC Micro DFS (40 x 1, 10 x 256 FM, 125 kbit/s): write .ssd", "ssd",
         "BBC Micro DFS"},
        {"atari-sd", {}, "Atari 8-bit single density (40 x 1, 18 x 128 FM, 125 kbit/s): write .atr", "atr",
         "Atari 8-bit single density"},
        {"atari-ed", {}, "Atari 8-bit enhanced density (40 x 1, 26 x 128 MFM, 250 kbit/s): write .atr", "atr",
         "Atari 8-bit enhanced density"},
        {"3740", hd, "IBM 3740 (77 x 1, 26 x 128 FM, 250 kbit/s): write .imd", "imd", "IBM 3740"},
        // An FM track 0 leaves the disk MFM; the sector image holds one
        // encoding, so the DSK keeps both.
        {"fm0", {}, "TR-DOS (80 x 2, 16 x 256 MFM, 250 kbit/s), 2 side(s) in FM: write .dsk", "dsk",
         "TR-DOS"},
        {"amiga-dd", {}, "Amiga DD (80 x 2, 11 x 512 Amiga, 250 kbit/s): write .adf", "adf", "Amiga DD"},
        {"amiga-hd", hd, "Amiga HD (80 x 2, 22 x 512 Amiga, 500 kbit/s): write .adf", "adf", "Amiga HD"},
    };
    Disks disks;
    for (const Case& c : cases) {
        std::string label = c.disk;
        for (const std::string& option : c.options) label += " " + option;
        SCOPED_TRACE(label);
        const std::string input = disks.path(c.disk);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--scan", input});
        const RunResult scan = runSpinripBinary(args);
        EXPECT_EQ(scan.status, 0);
        EXPECT_EQ(scan.err, "");
        EXPECT_EQ(lastLine(scan.out), "Scan: Format: " + c.format);

        // -o auto writes, under the name with the image's extension, what
        // the writer named by -o writes.
        const std::string stem = disks.dir().file("auto");
        std::filesystem::remove(stem + "." + c.image);
        args = c.options;
        args.insert(args.end(), {"-o", "auto", "-O", stem, input});
        const RunResult automatic = runSpinripBinary(args);
        EXPECT_EQ(automatic.status, 0) << automatic.err;
        std::string upper = c.image;
        for (char& letter : upper) letter = char(std::toupper(letter));
        EXPECT_EQ(automatic.out.substr(0, upper.size() + 14), upper + ": Image saved,");
        EXPECT_TRUE(automatic.out.ends_with(": " + c.named + ".\n")) << automatic.out;
        args = c.options;
        args.insert(args.end(), {"-o", c.image, "-O", disks.dir().file("named." + c.image), input});
        const RunResult named = runSpinripBinary(args);
        ASSERT_EQ(named.status, 0);
        // An IMD's comment holds the time it was written: the images agree
        // from its end (0x1A) on.
        const auto body = [&](std::vector<uint8_t> bytes) {
            if (c.image == "imd") bytes.erase(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0x1A));
            return bytes;
        };
        EXPECT_TRUE(body(readFileBytes(stem + "." + c.image)) == body(readFileBytes(disks.dir().file("named." + c.image))));
    }
}

// A disk of every kind of damage, three revolutions a side, tracks 0 to 7.
std::vector<KvtRecord> damagedDisk()
{
    DiskRecipe disk = cleanDisk(DiskFormat::Sectors16x256, 8, 2);
    disk.flux.revolutions = 3;
    disk.defects = {{SectorDefect::BadData, 0, 0, 5},       {SectorDefect::BadId, 0, 1, 2},
                    {SectorDefect::Missing, 1, 0, 7},       {SectorDefect::Deleted, 1, 1, 9},
                    {SectorDefect::WrongCylinder, 2, 0, 3, 9}, {SectorDefect::Weak, 2, 1, 4}};
    std::vector<KvtRecord> records = diskRecords(disk);
    const auto replace = [&](uint8_t track, uint8_t side, TrackLayout layout) {
        records[track * 2 + side] = kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), track, side);
    };
    TrackLayout noData = diskTrackLayout(disk, 3, 0);
    findSector(noData, 6)->omitData = true;
    replace(3, 0, noData);
    // Every revolution has a bad sector, so a merge keeps the first and
    // mends its sector 8.
    TrackLayout everyRevolutionBad = diskTrackLayout(disk, 3, 1);
    for (uint8_t k = 0; k < 3; ++k) findSector(everyRevolutionBad, uint8_t(8 + k))->badDataCrcRevolutions = 1u << k;
    replace(3, 1, everyRevolutionBad);
    // A controller looks for the data field no further than 40 bytes past its ID.
    TrackLayout farData = diskTrackLayout(disk, 4, 0);
    farData.gap2 = 60;
    farData.gap3 = 20;
    replace(4, 0, farData);
    TrackLayout blank = diskTrackLayout(disk, 6, 0);
    blank.sectors.clear();
    replace(6, 0, blank);
    replace(6, 1, blank);
    records.erase(records.begin() + 14);  // track 7 side 0
    return records;
}

TEST(Scan, MapMarksEveryDamageAndFoldsAlikeSides)
{
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), damagedDisk());
    const RunResult scan = runSpinripBinary({"--scan", dir.file("disk.kvt")});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.err, "");
    const std::vector<std::string> expected = {
        "Scan: 0.0      250k MFM  16x256  1-4 5c 6-16",
        "Scan: 0.1      250k MFM  15x256  1 2i 3-16",
        "Scan: 1.0      250k MFM  15x256  1-6 7? 8-16",
        "Scan: 1.1      250k MFM  16x256  1-8 9d 10-16",
        "Scan: 2.0      250k MFM  16x256  1-2 3x 4-16",
        "Scan: 2.1      250k MFM  16x256  1-3 4w 5-16",
        "Scan: 3.0      250k MFM  16x256  1-5 6n 7-16",
        "Scan: 3.1      250k MFM  16x256  1-7 8c 9-16",
        "Scan: 4.0      250k MFM  16x256  1s 2s 3s 4s 5s 6s 7s 8s 9s 10s 11s 12s 13s 14s 15s 16s",
        "Scan: 4.1-5.1  250k MFM  16x256  1-16  (3 sides, all good)",
        "Scan: 6.0-6.1  blank  (2 sides)",
        "Scan: 7.0      absent",
        "Scan: 7.1      250k MFM  16x256  1-16",
        "Scan: Marks: c data CRC error, i only IDs with a CRC error, n no data field, d deleted data, "
        "w weak (reads differently every revolution), x ID names another cylinder, "
        "s sync bytes where no controller finds them, ? missing.",
        "Scan: 8 track(s), 2 side(s), MFM at 250 kbit/s, 300 rpm.",
        // The blank sides lie inside the format, so their 32 sectors are missing too.
        "Scan: Sectors: 202 good, 5 bad, 33 missing.",
        "Scan: Format: TR-DOS, partly captured (8 x 2, 16 x 256 MFM, 250 kbit/s), with weak sectors: write .dsk",
    };
    EXPECT_EQ(lines(scan.out), expected);

    // A merge takes the sector from a revolution that read it good.
    const RunResult merged = runSpinripBinary({"--scan", "--merge", dir.file("disk.kvt")});
    EXPECT_EQ(lines(merged.out).at(7), "Scan: 3.1      250k MFM  16x256  1-7 8m 9-16");
    EXPECT_EQ(lines(merged.out).at(13), "Scan: Marks: c data CRC error, i only IDs with a CRC error, n no data field, "
                                        "d deleted data, w weak (reads differently every revolution), m mended from "
                                        "another revolution, x ID names another cylinder, s sync bytes where no "
                                        "controller finds them, ? missing.");
}

// Quiet, one line per disk for an archive's index; the report needs no image
// and says what the disk is.
TEST(Scan, QuietGivesOneLineAndTheReportNamesTheDisk)
{
    TempDir dir;
    DiskRecipe disk = cleanDisk(DiskFormat::Sectors9x512, 40, 2);
    disk.defects = {{SectorDefect::BadData, 3, 1, 4}, {SectorDefect::Missing, 20, 0, 9}};
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    const RunResult quiet =
        runSpinripBinary({"--scan", "--quiet", "--report", dir.file("report.json"), dir.file("disk.kvt")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "Scan: PC 360K (40 x 2, 9 x 512 MFM, 250 kbit/s): write .img; 40 track(s), 2 side(s), "
                         "718 good, 1 bad, 1 missing sectors, 250 kbit/s.\n");
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    EXPECT_EQ(report["format"], Json({{"name", "PC 360K"},
                                      {"whole", true},
                                      {"description", "PC 360K (40 x 2, 9 x 512 MFM, 250 kbit/s)"},
                                      {"image", "img"}}));
    EXPECT_EQ(report["rpm"], 300.0);
    EXPECT_EQ(report["trackSides"][0]["encoding"], "MFM");
    EXPECT_EQ(report["totals"]["badSectors"], 1);

    // The JSON on standard output, the scan's line on standard error.
    const RunResult piped = runSpinripBinary({"--scan", "--quiet", "--report", "-", dir.file("disk.kvt")});
    EXPECT_EQ(piped.err, quiet.out);
    EXPECT_EQ(Json::parse(piped.out)["format"]["name"], "PC 360K");

    const RunResult withImage = runSpinripBinary({"--scan", "-O", dir.file("disk.img"), dir.file("disk.kvt")});
    EXPECT_EQ(withImage.status, 1);
    EXPECT_EQ(withImage.err, "Option --scan writes no image, so it takes no -O or -o.\n");
}

// A sector that lies where no read reaches on any side (across the index,
// say) is still in the image of a known format, filled.
TEST(Scan, ImageOfAKnownFormatKeepsASectorNoReadFound)
{
    TempDir dir;
    DiskRecipe disk = cleanDisk(DiskFormat::HdSectors18x512, 80, 2);
    for (uint8_t track = 0; track < 80; ++track)
        for (uint8_t side = 0; side < 2; ++side) disk.defects.push_back({SectorDefect::Missing, track, side, 18});
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    const RunResult scan = runSpinripBinary({"-w", "0.000001", "--scan", dir.file("disk.kvt")});
    EXPECT_EQ(lines(scan.out).at(0), "Scan: 0.0-79.1  500k MFM  17x512  1-17 18?  (160 sides)");
    EXPECT_EQ(lastLine(scan.out), "Scan: Format: PC 1.44M (80 x 2, 18 x 512 MFM, 500 kbit/s): write .img");

    const RunResult run = runSpinripBinary({"-w", "0.000001", "--quiet", "-O", dir.file("disk.img"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "IMG: Image saved, 80 track(s), 2 side(s), 18 x 512-byte sectors.\n");
    const std::vector<uint8_t> image = readFileBytes(dir.file("disk.img"));
    ASSERT_EQ(image.size(), 160u * 18 * 512);
    const TrackLayout side0 = diskTrackLayout(disk, 0, 0);
    EXPECT_TRUE(std::equal(side0.sectors[0].data.begin(), side0.sectors[0].data.end(), image.begin()));
    EXPECT_TRUE(std::all_of(image.begin() + 17 * 512, image.begin() + 18 * 512, [](uint8_t b) { return b == 0xE5; }));
}

// -o auto keeps a name's own extension: one naming an image format chooses
// it, any other is the identified image's file; a name it completes must
// not land on an input either.
TEST(Scan, AutoOutputNames)
{
    TempDir dir;
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), cleanDisk(DiskFormat::Sectors9x512, 40, 2)));
    const RunResult udi = runSpinripBinary({"-o", "auto", "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    EXPECT_EQ(udi.out, "UDI: Image saved, 40 track(s), 2 side(s): PC 360K.\n");
    const RunResult other = runSpinripBinary({"-o", "auto", "-O", dir.file("disk.bin"), dir.file("disk.kvt")});
    EXPECT_EQ(other.out, "IMG: Image saved, 40 track(s), 2 side(s), 9 x 512-byte sectors: PC 360K.\n");
    EXPECT_EQ(readFileBytes(dir.file("disk.bin")).size(), 80u * 9 * 512);

    AmigaDiskRecipe amiga;
    amiga.flux.revolutions = 1;
    writeFileBytes(dir.file("amiga.adf"), amigaDiskImage(amiga));
    const RunResult clash = runSpinripBinary({"-i", "adf", "-o", "auto", "-O", dir.file("amiga"), dir.file("amiga.adf")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(clash.err, "Output file " + dir.file("amiga.adf") + " is the input file " + dir.file("amiga.adf") +
                             ", so nothing is written.\n");
    EXPECT_TRUE(readFileBytes(dir.file("amiga.adf")) == amigaDiskImage(amiga));
}

TEST(Scan, SampleCapturesAreNamed)
{
    const std::filesystem::path samples = SPINRIP_SAMPLES_DIR;
    SKIP_UNLESS_SHARED(std::filesystem::is_directory(samples), "sample captures absent");
    struct Case {
        const char* input;
        std::vector<std::string> options;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"kryoflux-cpc",
         {},
         {"Scan: 0.0       250k MFM  9x512  65-71 72w 73", "Scan: 1.0-2.0   absent  (2 sides)",
          "Scan: 3.0       250k MFM  5x1024  1d 2d 3d 4d 5d", "Scan: 4.0-17.0  absent  (14 sides)",
          "Scan: 18.0      blank", "Scan: Marks: d deleted data, w weak (reads differently every revolution).",
          "Scan: 19 track(s), 1 side(s), MFM at 250 kbit/s, 303 rpm.", "Scan: Sectors: 13 good, 1 bad, 0 missing.",
          "Scan: Format: unknown layout: write .dsk or .udi"}},
        {"scp-trdos/trdos-c0-3.scp",
         {},
         {"Scan: 0.0-3.1  250k MFM  16x256  1-16  (8 sides, all good)",
          "Scan: 4 track(s), 2 side(s), MFM at 250 kbit/s, 300 rpm.", "Scan: Sectors: 128 good, 0 bad, 0 missing.",
          "Scan: Format: TR-DOS, partly captured (4 x 2, 16 x 256 MFM, 250 kbit/s): write .trd"}},
        {"pc1440-hd/cyl0.kvt",
         {"--auto-window"},
         {"Scan: 0.0-0.1  500k MFM  18x512  1-18  (2 sides, all good)",
          "Scan: 1 track(s), 2 side(s), MFM at 500 kbit/s, 299 rpm.", "Scan: Sectors: 36 good, 0 bad, 0 missing.",
          "Scan: Format: PC 1.44M, partly captured (1 x 2, 18 x 512 MFM, 500 kbit/s): write .img"}},
        {"amiga/cyl20.kvt",
         {},
         {"Scan: 0.0-19.0  absent  (20 sides)", "Scan: 20.0      250k Amiga  11x512  0-10",
          "Scan: 21 track(s), 1 side(s), Amiga at 250 kbit/s, 299 rpm.", "Scan: Sectors: 11 good, 0 bad, 0 missing.",
          "Scan: Format: Amiga DD, partly captured (21 x 1, 11 x 512 Amiga, 250 kbit/s): write .adf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--scan", (samples / c.input).string()});
        const RunResult scan = runSpinripBinary(args);
        EXPECT_EQ(scan.status, 0);
        // The KryoFlux folder holds each track both as a stream and as its
        // KVT conversion, which the loader says, file pair by file pair.
        for (const std::string& line : lines(scan.err)) EXPECT_TRUE(line.starts_with("Image loader: Files ")) << line;
        EXPECT_EQ(lines(scan.err).size(), c.input == std::string("kryoflux-cpc") ? 3u : 0u);
        EXPECT_EQ(lines(scan.out), c.out);
    }
}

}  // namespace
