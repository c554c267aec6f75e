// Amiga disks through the built binary: flux made by the shared encoder in
// the Amiga's track format must come back as an ADF sector for sector,
// damaged sectors named and listed in the report; ADF files read back as
// flux give the same bytes; disks the format cannot hold are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/AmigaDisk.h"
#include "support/DiskSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

using Json = nlohmann::json;

constexpr std::size_t kSectorBytes = 512;

AmigaDiskRecipe recipe(unsigned cylinders, unsigned revolutions = 2)
{
    AmigaDiskRecipe disk;
    disk.cylinders = cylinders;
    disk.flux.revolutions = revolutions;
    disk.flux.jitter = 60e-9;
    disk.flux.speedError = -0.01;
    return disk;
}

std::string writeDisk(const TempDir& dir, const AmigaDiskRecipe& disk)
{
    const std::string path = dir.file("disk.kvt");
    writeKvtFile(path, amigaDiskRecords(disk));
    return path;
}

std::vector<uint8_t> sectorOf(const std::vector<uint8_t>& image, unsigned count, unsigned cylinder, unsigned head,
                              unsigned sector)
{
    const auto first = image.begin() + long(((cylinder * 2 + head) * count + sector) * kSectorBytes);
    return std::vector<uint8_t>(first, first + kSectorBytes);
}

// The line for the cylinders from the first one the dump lacks to the last.
std::string lackedLine(unsigned cylinders, unsigned head)
{
    return "ADF: Tracks " + std::to_string(cylinders) + "-79 side " + std::to_string(head) + " absent, filled.";
}

// The writer's lines other than those for the cylinders the dump lacks.
std::vector<std::string> adfLines(const std::string& err, unsigned cylinders)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines(err)) {
        if (line.rfind("ADF: ", 0) == 0 && line != lackedLine(cylinders, 0) && line != lackedLine(cylinders, 1))
            kept.push_back(line);
    }
    return kept;
}

TEST(AmigaImages, CleanDisksComeBackSectorForSector)
{
    struct Case {
        const char* name;
        bool highDensity;
        uint32_t rotation;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"fixed window", false, 0, {}},
        {"adaptive clock", false, 0, {"--pll"}},
        {"measured window", false, 0, {"--auto-window"}},
        {"index inside a sector", false, 60 + 5 * 544 + 100, {}},
        {"high density", true, 0, {"-w", "0.000001"}},
        {"high density, adaptive clock, best revolution", true, 0, {"-w", "0.000001", "--pll", "--best-revolution"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        AmigaDiskRecipe disk = recipe(3);
        disk.highDensity = c.highDensity;
        disk.rotation = c.rotation;
        std::vector<std::string> args{writeDisk(dir, disk), "-O", dir.file("disk.adf")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runSpinripBinary(args);
        const unsigned count = amigaSectorCount(disk);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "ADF: Image saved, 80 track(s), 2 side(s), " + std::to_string(count) +
                                  " x 512-byte sectors.\n");
        EXPECT_EQ(adfLines(result.err, 3), std::vector<std::string>{});
        EXPECT_NE(result.err.find(lackedLine(3, 1) + "\n"), std::string::npos);
        const std::vector<uint8_t> adf = readFileBytes(dir.file("disk.adf"));
        ASSERT_EQ(adf.size(), 160 * count * kSectorBytes);
        const std::vector<uint8_t> image = amigaDiskImage(disk);
        const std::size_t written = 3 * 2 * count * kSectorBytes;
        EXPECT_TRUE(std::equal(adf.begin(), adf.begin() + long(written), image.begin()));
        EXPECT_TRUE(std::all_of(adf.begin() + long(written), adf.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(AmigaImages, DamagedSectorsAreNamedAndListedAndTheRestComeBack)
{
    TempDir dir;
    AmigaDiskRecipe disk = recipe(3);
    disk.defects = {{AmigaDefect::BadData, 0, 0, 2},   {AmigaDefect::BadHeader, 1, 1, 5},
                    {AmigaDefect::Missing, 2, 0, 7},   {AmigaDefect::WrongTrack, 2, 1, 9, 12},
                    {AmigaDefect::BadData, 0, 1, 10}};
    for (uint8_t s = 0; s < 11; ++s) disk.defects.push_back({AmigaDefect::Missing, 1, 0, s});
    const RunResult result =
        runSpinripBinary({writeDisk(dir, disk), "-O", dir.file("disk.adf"), "--report", dir.file("report.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(adfLines(result.err, 3), (std::vector<std::string>{
                                           "ADF: Sector 2 at track 0 side 0 unreadable, written as read.",
                                           "ADF: Sector 10 at track 0 side 1 unreadable, written as read.",
                                           "ADF: Track 1 side 0 holds no Amiga sector, filled.",
                                           "ADF: Sector 5 at track 1 side 1 unreadable, filled.",
                                           "ADF: Sector 7 at track 2 side 0 unreadable, filled.",
                                           "ADF: Sector 9 at track 2 side 1 names track 12 in its header, written as read.",
                                       }));
    EXPECT_NE(result.err.find("TracksAnalyser: CRC error at track 0(0) side 0(0) sector 2\n"), std::string::npos);
    EXPECT_NE(result.err.find("TracksAnalyser: Track number mismatch: physical trk2, read 6\n"), std::string::npos);

    const std::vector<uint8_t> adf = readFileBytes(dir.file("disk.adf"));
    const std::vector<uint8_t> image = amigaDiskImage(disk);
    const std::vector<uint8_t> zeros(kSectorBytes, 0);
    for (unsigned c = 0; c < 3; ++c) {
        for (unsigned h = 0; h < 2; ++h) {
            for (unsigned s = 0; s < 11; ++s) {
                SCOPED_TRACE(std::to_string(c) + ":" + std::to_string(h) + ":" + std::to_string(s));
                const bool filled = (c == 1 && h == 0) || (c == 1 && h == 1 && s == 5) || (c == 2 && h == 0 && s == 7);
                // A bad checksum or a wrong track leaves the data as written.
                EXPECT_EQ(sectorOf(adf, 11, c, h, s), filled ? zeros : sectorOf(image, 11, c, h, s));
            }
        }
    }
    const Json report = Json::parse(readFileBytes(dir.file("report.json")));
    std::vector<std::string> listed;
    for (const Json& sector : report["unreadableSectors"]) {
        if (sector["track"].get<int>() >= 3) continue;
        listed.push_back(std::to_string(sector["track"].get<int>()) + ":" + std::to_string(sector["side"].get<int>()) +
                         ":" + std::to_string(sector["sector"].get<int>()) + " " + sector["written"].get<std::string>());
    }
    std::vector<std::string> expected{"0:0:2 asRead", "0:1:10 asRead", "1:1:5 filled", "2:0:7 filled",
                                      "2:1:9 asRead"};
    for (int s = 0; s < 11; ++s) expected.push_back("1:0:" + std::to_string(s) + " filled");
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(report["totals"]["goodSectors"].get<int>(), 6 * 11 - 11 - 2 - 2);
}

// Revolution 1 misreads sector 4's data and revolution 2 lacks sector 6: only
// a merge of the two, fixed window or adaptive clock, reads both. Both hold
// ten good sectors and revolution 3, which does both, nine, so the best
// revolution is the first of equals.
TEST(AmigaImages, MergeTakesEachSectorFromTheRevolutionThatReadIt)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {{}, {"ADF: Sector 4 at track 0 side 1 unreadable, written as read."}, {}},
        {{"-r", "2"}, {"ADF: Sector 6 at track 0 side 1 unreadable, filled."}, {}},
        {{"--best-revolution"}, {"ADF: Sector 4 at track 0 side 1 unreadable, written as read."}, {}},
        {{"--merge"}, {}, {"TracksAnalyser: Sector 4 at track 0 side 1 taken from revolution 2"}},
        {{"--merge", "--pll"}, {}, {"TracksAnalyser: Sector 4 at track 0 side 1 taken from revolution 2"}},
    };
    TempDir dir;
    AmigaDiskRecipe disk = recipe(1, 3);
    disk.defects = {{AmigaDefect::BadData, 0, 1, 4, 0, 0b101}, {AmigaDefect::Missing, 0, 1, 6, 0, 0b110}};
    const std::string input = writeDisk(dir, disk);
    const std::vector<uint8_t> image = amigaDiskImage(disk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "revolution 1" : c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        std::vector<std::string> args{input, "-O", dir.file("disk.adf")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runSpinripBinary(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(adfLines(result.err, 1), c.lines);
        for (const std::string& line : c.taken) EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << line;
        const std::vector<uint8_t> adf = readFileBytes(dir.file("disk.adf"));
        if (c.lines.empty()) {
            EXPECT_TRUE(std::equal(adf.begin(), adf.begin() + 2 * 11 * 512, image.begin()));
        }
    }
}

TEST(AmigaImages, TracksPastTheImageAreNamedAndLeftOut)
{
    TempDir dir;
    const AmigaDiskRecipe disk = recipe(1, 1);
    std::vector<KvtRecord> records = amigaDiskRecords(disk);
    records.push_back(records.front());
    records.back().track = 82;
    writeKvtFile(dir.file("disk.kvt"), records);
    const RunResult result = runSpinripBinary({dir.file("disk.kvt"), "-O", dir.file("disk.adf")});
    EXPECT_EQ(result.status, 0);
    // A dump of one track: one line for each side's run of absent tracks.
    EXPECT_EQ(lines(result.err), (std::vector<std::string>{"ADF: Tracks 1-79 side 0 absent, filled.",
                                                           "ADF: Tracks 1-79 side 1 absent, filled.",
                                                           "ADF: Tracks 80 to 82 left out, the image holds 80."}));
    const std::vector<uint8_t> adf = readFileBytes(dir.file("disk.adf"));
    ASSERT_EQ(adf.size(), 901120u);
    EXPECT_TRUE(std::equal(adf.begin(), adf.begin() + 2 * 11 * 512, amigaDiskImage(disk).begin()));
}

TEST(AmigaImages, AdfFilesReadBackAsFluxGiveTheSameBytes)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"double density, -i adf", 901120, {"-i", "adf"}},
        {"high density, -i adf", 1802240, {"-i", "adf", "-w", "0.000001"}},
        {"double density, boot block recognised", 901120, {}},
        // Its size says high density, so it is read at that rate unasked.
        {"high density, boot block recognised", 1802240, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<uint8_t> image = randomBytes(c.size, c.size);
        if (c.options.empty()) std::copy_n("DOS\1", 4, image.begin());
        writeFileBytes(dir.file("in.adf"), image);
        std::vector<std::string> args{dir.file("in.adf"), "-O", dir.file("out.adf")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult result = runSpinripBinary(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(readFileBytes(dir.file("out.adf")) == image);
    }
}

TEST(AmigaImages, WhatTheFormatCannotHoldIsRefused)
{
    TempDir dir;
    writeFileBytes(dir.file("short.adf"), std::vector<uint8_t>(901119, 0));
    writeFileBytes(dir.file("dos.bin"), {'D', 'O', 'S', 0, 1, 2});
    DiskRecipe ibm;
    ibm.tracks = 2;
    ibm.flux.revolutions = 1;
    ASSERT_TRUE(writeDiskFile(dir.file("ibm.kvt"), ibm));
    struct Case {
        std::vector<std::string> args;
        std::string lastLines;
    };
    const Case cases[] = {
        {{"-i", "adf", dir.file("short.adf")},
         "ADF: size 901119 is that of no disk (901120 or 1802240 bytes) in file " + dir.file("short.adf") +
             "\nImage loader: No tracks loaded.\n"},
        {{dir.file("dos.bin")}, "ADF: size 6 is that of no disk (901120 or 1802240 bytes) in file " +
                                    dir.file("dos.bin") + "\nImage loader: No tracks loaded.\n"},
        {{dir.file("ibm.kvt")},
         "ADF: The disk holds IBM-format sectors, not Amiga ones; save as .udi, .img, .trd or .dsk instead.\n"},
        {{dir.file("ibm.kvt"), "-r", "0"}, "ADF: Cannot use all revolutions for this format.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-O", dir.file("out.adf")});
        const RunResult result = runSpinripBinary(args);
        EXPECT_EQ(result.status, 1);
        ASSERT_GE(result.err.size(), c.lastLines.size());
        EXPECT_EQ(result.err.substr(result.err.size() - c.lastLines.size()), c.lastLines);
        EXPECT_FALSE(fileExists(dir.file("out.adf")));
    }
}

}  // namespace
