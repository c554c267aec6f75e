// The analyser's report as a conversion prints it: a dump with damaged,
// misnumbered, missing and unformatted sectors, and the lines it must give,
// in image order, before the summary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

TEST(AnalyserReport, DamagedDiskGivesEveryLineInImageOrder)
{
    DiskRecipe disk;
    disk.tracks = 3;
    disk.flux.revolutions = 1;
    disk.flux.jitter = 40e-9;
    disk.defects = {
        {SectorDefect::BadData, 0, 0, 5},
        {SectorDefect::WrongCylinder, 0, 1, 3, 7},
        {SectorDefect::Missing, 1, 0, 9},
        {SectorDefect::BadId, 1, 1, 4},
        {SectorDefect::Deleted, 2, 1, 6},
    };
    std::vector<KvtRecord> records = diskRecords(disk);
    // Track 2 side 0 was never formatted: its flux holds no sector at all.
    TrackLayout blank = diskTrackLayout(disk, 2, 0);
    blank.sectors.clear();
    records[4] = kvtRecordFromFlux(synthesizeFlux(blank, disk.flux), 2, 0);
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), records);

    const RunResult run = runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "UDI: Image saved, 3 track(s), 2 side(s).\n");
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                  "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 5",
                                  "TracksAnalyser: Track number mismatch: physical trk0, read 7",
                                  "TracksAnalyser: Missing sectors at track 1 side 0: 9 ",
                                  "TracksAnalyser: Missing sectors at track 1 side 1: 4 ",
                                  "TracksAnalyser: New sectors at track 1 side 1: 9 ",
                                  "TracksAnalyser: No data found at track 2 side 0",
                                  // compared with track 1 side 1, the last side with sectors
                                  "TracksAnalyser: New sectors at track 2 side 1: 4 ",
                              }));
}

}  // namespace
