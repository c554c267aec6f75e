// A sector that the index passes through, as on a disk written in a drive
// slower than the one that read it: its data field runs on past the end of
// every revolution into the next. Every mode reads it, every image holds
// it, and a UDI holds it where a controller reading round the track finds
// it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/FuseCheck.h"
#include "support/KryoFluxWriter.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

constexpr unsigned kTracks = 3;

// The index of the last data mark of the track's bytes.
std::size_t lastDataMark(const std::vector<TrackByte>& bytes)
{
    std::size_t mark = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i].value == 0xFB && !bytes[i].sync && bytes[i - 1].sync) mark = i;
    return mark;
}

// A PC disk written in a drive 4% slower than the one that read it: its
// cells pass 4% faster, and the index falls 200 bytes into the last
// sector's data on every track.
DiskRecipe slowlyWrittenDisk()
{
    DiskRecipe disk;
    disk.tracks = kTracks;
    disk.format = DiskFormat::Sectors9x512;
    disk.flux.revolutions = 3;
    disk.flux.speedError = 0.04;
    disk.flux.jitter = 30e-9;
    disk.indexOffset = uint32_t(lastDataMark(trackBytes(diskTrackLayout(disk, 0, 0))) + 200);
    return disk;
}

// The sectors of the disk as encoded, side by side in number order: what
// an IMG of it holds.
std::vector<uint8_t> encodedImage(const DiskRecipe& disk)
{
    std::vector<uint8_t> image;
    for (uint8_t track = 0; track < disk.tracks; ++track) {
        for (uint8_t side = 0; side < disk.sides; ++side) {
            TrackLayout layout = diskTrackLayout(disk, track, side);
            std::sort(layout.sectors.begin(), layout.sectors.end(),
                      [](const SectorRecipe& a, const SectorRecipe& b) { return a.sector < b.sector; });
            for (const SectorRecipe& sector : layout.sectors)
                image.insert(image.end(), sector.data.begin(), sector.data.end());
        }
    }
    return image;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(IndexCrossing, TheSectorTheIndexPassesThroughIsReadInEveryModeAndImage)
{
    TempDir dir;
    const DiskRecipe disk = slowlyWrittenDisk();
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    writeScpDisk(dir.file("disk.scp"), disk);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("streams")));
    writeKryoFluxDisk(dir.file("streams"), disk);
    const std::vector<uint8_t> expected = encodedImage(disk);
    const unsigned sectors = 9 * kTracks * 2;

    const struct {
        std::string input;
        std::vector<std::string> mode;
    } cases[] = {
        {"disk.kvt", {}},
        {"disk.kvt", {"--best-revolution"}},
        {"disk.kvt", {"--pll"}},
        {"disk.kvt", {"--merge"}},
        {"disk.kvt", {"--pll", "--merge"}},
        {"disk.scp", {}},
        {"disk.scp", {"--merge"}},
        {"disk.scp", {"--pll", "--merge"}},
        {"streams", {}},
        {"streams", {"--pll", "--merge"}},
    };
    for (const auto& c : cases) {
        std::string name = c.input;
        for (const std::string& option : c.mode) name += " " + option;
        SCOPED_TRACE(name);

        const RunResult udi = runSpinripBinary(with(c.mode, {"-O", dir.file("disk.udi"), dir.file(c.input)}));
        ASSERT_EQ(udi.status, 0) << udi.err;
        EXPECT_EQ(udi.err, "");
        const std::optional<UdiImageData> image = readUdiImage(readFileBytes(dir.file("disk.udi")));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(sectorsAsWritten(*image, disk), std::vector<unsigned>(kTracks * 2, 9));

        const RunResult img = runSpinripBinary(with(c.mode, {"-O", dir.file("disk.img"), dir.file(c.input)}));
        ASSERT_EQ(img.status, 0) << img.err;
        EXPECT_EQ(img.err, "");
        EXPECT_TRUE(readFileBytes(dir.file("disk.img")) == expected);

        // An emulator's own controller reads every sector round the track,
        // from the UDI, and (for the plain conversion) from the DSK.
        const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"));
        if (fuse) {
            EXPECT_EQ(fuse->readable, sectors) << fuse->output;
            EXPECT_EQ(fuse->total, sectors) << fuse->output;
        }
        if (!c.mode.empty()) continue;
        const RunResult dsk = runSpinripBinary({"-O", dir.file("disk.dsk"), dir.file(c.input)});
        ASSERT_EQ(dsk.status, 0) << dsk.err;
        EXPECT_EQ(dsk.err, "");
        if (const std::optional<FuseResult> fromDsk = runFuseCheck(dir.file("disk.udi"), dir.file("disk.dsk"))) {
            EXPECT_EQ(fromDsk->readable, sectors) << fromDsk->output;
        }
    }
}

// Every revolution reads a sector badly, the one the index passes through
// in the first (its CRC, past the index, is bad in the second turn of the
// encoder's), and the last loses it in the capture's end: the merge writes
// the first revolution and mends that sector from the second, round the
// track as it lies.
TEST(IndexCrossing, TheMergeMendsTheSectorTheIndexPassesThrough)
{
    TempDir dir;
    TrackLayout layout = layout9x512(0, 0, 5);
    layout.indexOffset = uint32_t(lastDataMark(trackBytes(layout)) + 200);
    findSector(layout, 9)->badDataCrcRevolutions = 2;
    findSector(layout, 3)->badDataCrcRevolutions = 2;
    findSector(layout, 5)->badDataCrcRevolutions = 4;
    FluxOptions options;
    options.revolutions = 3;
    options.jitter = 30e-9;
    writeKvtFile(dir.file("disk.kvt"), {kvtRecordFromFlux(synthesizeFlux(layout, options), 0, 0)});

    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--merge"}, {"--pll", "--merge"}}) {
        SCOPED_TRACE(mode.size() == 1 ? "--merge" : "--pll --merge");
        const RunResult run = runSpinripBinary(with(mode, {"-O", dir.file("disk.udi"), dir.file("disk.kvt")}));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "TracksAnalyser: Sector 9 at track 0 side 0 taken from revolution 2\n");
        const std::optional<UdiImageData> image = readUdiImage(readFileBytes(dir.file("disk.udi")));
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->tracks.size(), 1u);
        unsigned asWritten = 0;
        for (const ReadSector& read : readTrackSectors(image->tracks[0]))
            asWritten += read.idOk && read.dataOk && read.data == findSector(layout, read.sector)->data;
        EXPECT_EQ(asWritten, 9u);
        if (const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"))) {
            EXPECT_EQ(fuse->readable, 9u) << fuse->output;
        }
    }
}

// The last revolution reads on into the capture's tail; where the tail
// ends inside the sector (the encoder keeps 1,000 cells, some 60 bytes),
// the sector stays lost, as it was before.
TEST(IndexCrossing, ACaptureEndingInsideTheSectorKeepsItLost)
{
    TempDir dir;
    const DiskRecipe disk = slowlyWrittenDisk();
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));

    const RunResult last = runSpinripBinary({"-r", "3", "-O", dir.file("disk.img"), dir.file("disk.kvt")});
    ASSERT_EQ(last.status, 0) << last.err;
    const std::vector<std::string> err = lines(last.err);
    EXPECT_EQ(err.size(), kTracks * 2) << last.err;
    EXPECT_EQ(err.front(), "IMG: Sector 9 at track 0 side 0 unreadable, filled.");

    const RunResult before = runSpinripBinary({"-r", "2", "-O", dir.file("disk.img"), dir.file("disk.kvt")});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.err, "");
}

}  // namespace
