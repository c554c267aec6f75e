// --quiet keeps a run's errors and drops what only informs; a conversion
// that reads nothing at its window says which window the flux shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

TEST(Quiet, KeepsErrorsAndTheSummaryOnly)
{
    TempDir dir;
    DiskRecipe damaged;
    damaged.tracks = 2;
    damaged.flux.revolutions = 1;
    damaged.singleSideTrack0 = true;
    damaged.defects = {{SectorDefect::BadData, 0, 0, 5}, {SectorDefect::Missing, 1, 0, 7}};
    writeDiskFile(dir.file("damaged.kvt"), damaged);
    const std::string image = dir.file("disk.udi");

    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::vector<std::string> err;
    } cases[] = {
        {"findings and the absent side dropped",
         {"--quiet", "-O", image, dir.file("damaged.kvt")},
         0,
         "UDI: Image saved, 2 track(s), 2 side(s).\n",
         {}},
        {"a report without an image is no error",
         {"--quiet", "--report", dir.file("r.json"), dir.file("damaged.kvt")},
         0,
         "",
         {}},
        {"a refused input stays",
         {"--quiet", "-O", image, dir.file("none.kvt")},
         1,
         "",
         {"Image loader: File/dir " + dir.file("none.kvt") + " not found.", "Image loader: No input files found."}},
        {"a command-line error stays", {"--quiet", "-S", "3", dir.file("damaged.kvt")}, 1, "", {"Wrong side specified."}},
    };
    for (const auto& c : cases) {
        const RunResult run = runSpinripBinary(c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(lines(run.err), c.err) << c.name;
    }
    // Without --quiet the same conversion has its findings.
    EXPECT_FALSE(runSpinripBinary({"-O", image, dir.file("damaged.kvt")}).err.empty());
}

TEST(Quiet, ListedInTheLongHelpOnly)
{
    EXPECT_NE(runSpinripBinary({"--help"}).out.find("  --quiet "), std::string::npos);
    EXPECT_EQ(runSpinripBinary({"-h"}).out.find("quiet"), std::string::npos);
}

DiskRecipe highDensity(unsigned tracks)
{
    DiskRecipe disk;
    disk.tracks = tracks;
    disk.format = DiskFormat::HdSectors18x512;
    disk.flux.cellTime = formatCellTime(disk.format);
    disk.flux.revolutions = 1;
    return disk;
}

const char* const kHint = "Hint: no sectors were found with a bit window of 2e-06 s; the flux shows a cell of "
                          "about 1e-06 s: try --auto-window or -w 0.000001.";
// A conversion without a single good sector ends with this, even when quiet.
const char* const kEmpty = "UDI: No sector was read on any track side; the flux shows a cell of about 1e-06 s: try "
                           "--auto-window or -w 0.000001.";

TEST(WindowHint, HighDensityAtTheDefaultWindowNamesTheWindowThatReadsIt)
{
    TempDir dir;
    writeDiskFile(dir.file("hd.kvt"), highDensity(3));
    const std::string input = dir.file("hd.kvt"), image = dir.file("hd.udi");

    const RunResult plain = runSpinripBinary({"-O", image, input});
    EXPECT_EQ(plain.status, 0);
    const std::vector<std::string> err = lines(plain.err);
    ASSERT_EQ(err.size(), 8u) << plain.err;
    EXPECT_EQ(err.front(), "TracksAnalyser: No data found at track 0 side 0");
    EXPECT_EQ(err[6], kHint);
    EXPECT_EQ(err[7], kEmpty);

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"the window it suggests", {"-w", "0.000001", "-O", image, input}, ""},
        {"the measured window", {"--auto-window", "-O", image, input}, ""},
        {"a quiet run keeps the empty result", {"--quiet", "-O", image, input}, std::string(kEmpty) + "\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = runSpinripBinary(c.args);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

TEST(WindowHint, MostSidesEmptyCountsThem)
{
    // Two of the three track sides read nothing at the default window; the
    // one single-density side that reads well does not hide the advice.
    TempDir dir;
    DiskRecipe disk = highDensity(1);
    disk.sides = 2;
    std::vector<KvtRecord> records = diskRecords(disk);
    DiskRecipe dd;
    dd.tracks = 2;
    dd.sides = 1;
    dd.flux.revolutions = 1;
    records.push_back(diskTrackRecord(dd, 1, 0));
    writeKvtFile(dir.file("mixed.kvt"), records);
    const RunResult run = runSpinripBinary({"-O", dir.file("mixed.udi"), dir.file("mixed.kvt")});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(lines(run.err).back(), "Hint: 2 of 3 track sides had no sectors with a bit window of 2e-06 s; the "
                                     "flux shows a cell of about 1e-06 s: try --auto-window or -w 0.000001.");
}

// The flux of an image's side is made for its decoding and dropped after:
// the cell it shows is measured before it goes, for the advice at the end.
TEST(WindowHint, AnImageOfCellsGetsItToo)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 3;
    disk.flux.revolutions = 1;
    writeFileBytes(dir.file("disk.hfe"), hfeImageBytes(diskCellTracks(disk), 2, diskBitRate(disk)));
    const RunResult run = runSpinripBinary({"-w", "0.000004", "-O", dir.file("disk.udi"), dir.file("disk.hfe")});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(lines(run.err).back(), "UDI: No sector was read on any track side; the flux shows a cell of about 2e-06 "
                                     "s: try --auto-window or -w 0.000002.");
}

TEST(WindowHint, NoneForADiskThatReads)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.revolutions = 1;
    writeDiskFile(dir.file("dd.kvt"), disk);
    EXPECT_EQ(runSpinripBinary({"-O", dir.file("dd.udi"), dir.file("dd.kvt")}).err, "");
}

}  // namespace
