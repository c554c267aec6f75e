// Floppy-emulator images (HxC MFM, HFE) through the built binary: the same
// disk as KVT flux and as either image must give the same sector image,
// holding every sector as encoded, at double and high density.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

// The sectors of the disk as encoded, side by side in ascending sector
// number: what an IMG of it holds.
std::vector<uint8_t> encodedImage(const DiskRecipe& disk)
{
    std::vector<uint8_t> bytes;
    for (uint8_t track = 0; track < disk.tracks; ++track)
        for (uint8_t side = 0; side < disk.sides; ++side) {
            TrackLayout layout = diskTrackLayout(disk, track, side);
            std::sort(layout.sectors.begin(), layout.sectors.end(),
                      [](const SectorRecipe& a, const SectorRecipe& b) { return a.sector < b.sector; });
            for (const SectorRecipe& sector : layout.sectors)
                bytes.insert(bytes.end(), sector.data.begin(), sector.data.end());
        }
    return bytes;
}

TEST(CellImages, SameSectorsAsTheKvtFluxOfTheDisk)
{
    const struct {
        const char* name;
        DiskFormat format;
        std::vector<std::string> options;
    } formats[] = {
        {"DD 9x512", DiskFormat::Sectors9x512, {}},
        {"HD 18x512", DiskFormat::HdSectors18x512, {"-w", "0.000001"}},
        {"HD 18x512, window measured", DiskFormat::HdSectors18x512, {"--auto-window"}},
    };
    const char* containers[] = {"disk.kvt", "disk.mfm", "disk.hfe"};
    for (const auto& format : formats) {
        DiskRecipe disk;
        disk.tracks = 3;
        disk.format = format.format;
        disk.flux.cellTime = formatCellTime(format.format);
        disk.flux.revolutions = 1;
        const std::vector<uint8_t> expected = encodedImage(disk);
        TempDir dir;
        ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
        writeMfmDisk(dir.file("disk.mfm"), disk);
        writeHfeDisk(dir.file("disk.hfe"), disk);
        for (const char* container : containers) {
            SCOPED_TRACE(std::string(format.name) + " as " + container);
            std::vector<std::string> args = format.options;
            args.insert(args.end(), {"-O", dir.file("disk.img"), dir.file(container)});
            const RunResult run = runSpinripBinary(args);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(readFileBytes(dir.file("disk.img")) == expected);
        }
    }
}

}  // namespace
