#include "support/DiskSynth.h"

#include <gtest/gtest.h>

#include "loaders/KVT_Loader.h"
#include "support/TempDir.h"

namespace {

TEST(WriteDiskFile, WritesEveryTrackSideAsTheReaderExpects)
{
    DiskRecipe disk;
    disk.tracks = 3;
    disk.flux.revolutions = 2;
    disk.flux.jitter = 50e-9;
    disk.singleSideTrack0 = true;
    TempDir dir;
    std::string path = dir.file("disk.kvt");
    ASSERT_TRUE(writeDiskFile(path, disk));

    std::vector<uint8_t> expected;
    for (const KvtRecord& record : diskRecords(disk)) appendBytes(expected, kvtRecordBytes(record));
    EXPECT_EQ(readFileBytes(path), expected);

    ConvOptions options;
    options.parseTrackSelection("0-255", 2);
    TrackTable table;
    ASSERT_TRUE(KVT_Loader().loadFile(path.c_str(), options, table));
    for (int track = 0; track < 4; ++track) {
        for (int side = 0; side < 2; ++side) {
            const FluxTrack* flux = table.find(track, side);
            bool present = track < 3 && !(track == 0 && side == 1);
            ASSERT_EQ(flux != nullptr, present) << track << ":" << side;
            if (!present) continue;
            EXPECT_EQ(flux->sampleRate, 12'000'000u);
            EXPECT_EQ(flux->revolutionSamples.size(), 2u);
            EXPECT_GT(flux->tailSamples, 0u);
        }
    }
    EXPECT_NE(table.find(1, 0)->samples, table.find(2, 0)->samples) << "every track side has its own data and jitter";
    EXPECT_FALSE(writeDiskFile(dir.file("no/such/dir/disk.kvt"), disk));
}

TEST(DiskRecords, HighDensityDiskUsesShortCells)
{
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.format = DiskFormat::HdSectors18x512;
    disk.flux.cellTime = formatCellTime(disk.format);
    disk.flux.revolutions = 1;
    std::vector<KvtRecord> records = diskRecords(disk);
    ASSERT_EQ(records.size(), 1u);
    uint64_t ticks = 0;
    for (uint8_t sample : records[0].revolutions[0]) ticks += sample;
    // 12500 bytes of 16 one-microsecond cells at 12 MHz: 200 ms, like a DD track.
    EXPECT_NEAR(double(ticks), 2'400'000.0, 100.0);
}

}  // namespace
