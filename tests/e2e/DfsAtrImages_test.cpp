// BBC Micro DFS (SSD, DSD) and Atari (ATR) images through the built binary:
// disks made with the shared encoder come back as the image of the whole
// disk, every sector in its place (on an ATR, as the computer sees its
// bytes), missing ones filled and named; disks the formats cannot hold are
// refused with nothing written.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/FmEncoder.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

using Layout = std::function<TrackLayout(uint8_t track, uint8_t side)>;

struct Disk {
    unsigned tracks = 1;
    unsigned sides = 1;
    Layout layout;
    bool fm = false;  // single density, at 4 us cells
};

// count sectors of 128 << sizeCode bytes numbered from first, a bad data
// CRC in sector 4 of track 1 and sector 7 of track 2 not written at all;
// laid out for FM when fm.
Layout numbered(unsigned count, uint8_t first, uint8_t sizeCode, uint32_t gap3, bool fm = false)
{
    return [=](uint8_t track, uint8_t side) {
        TrackLayout layout = fm ? fmLayout(track, side, 9, count, first, sizeCode, gap3)
                                : numberedLayout(track, side, 9, count, first, sizeCode, gap3, 6250);
        if (track == 1) findSector(layout, 4)->badDataCrc = true;
        if (track == 2) std::erase_if(layout.sectors, [](const SectorRecipe& s) { return s.sector == 7; });
        return layout;
    };
}

// Side 0 as given, side 1 unformatted.
Layout sideZeroOnly(Layout layout)
{
    return [=](uint8_t track, uint8_t side) {
        if (side == 0) return layout(track, side);
        TrackLayout blank;
        blank.indexMark = false;
        return blank;
    };
}

void writeDisk(const std::string& path, const Disk& disk)
{
    FluxOptions flux;
    flux.revolutions = 1;
    flux.tailCells = 0;
    flux.cellTime = disk.fm ? 4e-6 : 2e-6;
    std::vector<KvtRecord> records;
    for (unsigned t = 0; t < disk.tracks; ++t) {
        for (unsigned s = 0; s < disk.sides; ++s) {
            const TrackLayout layout = disk.layout(uint8_t(t), uint8_t(s));
            const FluxTrack track = disk.fm ? synthesizeFmFlux(layout, flux) : synthesizeFlux(layout, flux);
            records.push_back(kvtRecordFromFlux(track, uint8_t(t), uint8_t(s)));
        }
    }
    writeKvtFile(path, records);
}

// The image of the disk's sectors: tracks x sides x count, each sector's
// data as written (complemented when invert), 0xE5 where none was.
std::vector<uint8_t> expectedSectors(const Disk& disk, unsigned tracks, unsigned sides, unsigned count, uint8_t first,
                                     std::size_t bytes, bool invert)
{
    std::vector<uint8_t> image;
    for (unsigned t = 0; t < tracks; ++t) {
        for (unsigned s = 0; s < sides; ++s) {
            TrackLayout layout;
            if (t < disk.tracks && s < disk.sides) layout = disk.layout(uint8_t(t), uint8_t(s));
            for (unsigned r = first; r < first + count; ++r) {
                const SectorRecipe* sector = findSector(layout, uint8_t(r));
                if (sector == nullptr) {
                    image.insert(image.end(), bytes, 0xE5);
                    continue;
                }
                for (uint8_t byte : sector->data) image.push_back(invert ? uint8_t(~byte) : byte);
            }
        }
    }
    return image;
}

std::vector<uint8_t> atrHeader(std::size_t dataBytes)
{
    const std::size_t paragraphs = dataBytes / 16;
    std::vector<uint8_t> header(16, 0);
    header[0] = 0x96, header[1] = 0x02;
    header[2] = uint8_t(paragraphs), header[3] = uint8_t(paragraphs >> 8), header[6] = uint8_t(paragraphs >> 16);
    header[4] = 128;
    return header;
}

std::vector<uint8_t> withHeader(std::vector<uint8_t> header, const std::vector<uint8_t>& data)
{
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

TEST(DfsAtrImages, WholeDisksComeBackSectorForSector)
{
    const Layout dfs = numbered(10, 0, 1, 40);
    const Layout enhanced = numbered(26, 1, 0, 20);
    // The BBC Micro's and the Atari's single density are FM.
    const Layout single = numbered(18, 1, 0, 8, true);
    const Disk oneSide{3, 1, dfs}, twoSides{3, 2, dfs}, blankSecondSide{3, 2, sideZeroOnly(dfs)};
    const Disk bbc{3, 1, numbered(10, 0, 1, 21, true), true};
    const Disk atrEnhanced{3, 1, enhanced}, atrSingle{3, 2, sideZeroOnly(single), true};
    const std::string bad = ": Sector 4 at track 1 side 0 unreadable, written as read.";
    const std::string missing = ": Sector 7 at track 2 side 0 unreadable, filled.";
    const struct {
        const char* name;
        const Disk& disk;
        const char* image;
        std::vector<uint8_t> expected;
        std::vector<std::string> lines;
        std::string summary;
    } cases[] = {
        {"SSD of one side", oneSide, "disk.ssd", expectedSectors(oneSide, 40, 1, 10, 0, 256, false),
         {"SSD" + bad, "SSD" + missing, "SSD: Tracks 3-39 side 0 absent, filled."},
         "SSD: Image saved, 40 track(s), 1 side(s).\n"},
        {"SSD of a BBC Micro disk, in FM", bbc, "disk.ssd", expectedSectors(bbc, 40, 1, 10, 0, 256, false),
         {"SSD" + bad, "SSD" + missing, "SSD: Tracks 3-39 side 0 absent, filled."},
         "SSD: Image saved, 40 track(s), 1 side(s).\n"},
        {"SSD of a disk with a blank second side", blankSecondSide, "disk.ssd",
         expectedSectors(oneSide, 40, 1, 10, 0, 256, false),
         {"SSD" + bad, "SSD" + missing, "SSD: Tracks 3-39 side 0 absent, filled."},
         "SSD: Image saved, 40 track(s), 1 side(s).\n"},
        {"DSD, sides interleaved track by track", twoSides, "disk.dsd",
         expectedSectors(twoSides, 40, 2, 10, 0, 256, false),
         {"DSD" + bad, "DSD: Sector 4 at track 1 side 1 unreadable, written as read.", "DSD" + missing,
          "DSD: Sector 7 at track 2 side 1 unreadable, filled.", "DSD: Tracks 3-39 side 0 absent, filled.",
          "DSD: Tracks 3-39 side 1 absent, filled."},
         "DSD: Image saved, 40 track(s), 2 side(s).\n"},
        {"ATR of enhanced density", atrEnhanced, "disk.atr",
         withHeader(atrHeader(40 * 26 * 128), expectedSectors(atrEnhanced, 40, 1, 26, 1, 128, true)),
         {"ATR" + bad, "ATR" + missing, "ATR: Tracks 3-39 side 0 absent, filled."},
         "ATR: Image saved, 40 track(s), 26 x 128-byte sectors (enhanced density).\n"},
        {"ATR of single density", atrSingle, "disk.atr",
         withHeader(atrHeader(40 * 18 * 128), expectedSectors(atrSingle, 40, 1, 18, 1, 128, true)),
         {"ATR" + bad, "ATR" + missing, "ATR: Tracks 3-39 side 0 absent, filled."},
         "ATR: Image saved, 40 track(s), 18 x 128-byte sectors (single density).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeDisk(dir.file("disk.kvt"), c.disk);
        const RunResult run = runSpinripBinary({"-O", dir.file(c.image), dir.file("disk.kvt")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.summary);
        std::vector<std::string> said;
        for (const std::string& line : lines(run.err))
            if (line.starts_with(c.summary.substr(0, 5)))
                said.push_back(line);
        EXPECT_EQ(said, c.lines);
        EXPECT_TRUE(readFileBytes(dir.file(c.image)) == c.expected);
    }
}

TEST(DfsAtrImages, DisksTheFormatsCannotHoldAreRefused)
{
    const Layout dfs = numbered(10, 0, 1, 40);
    const Disk twoSides{1, 2, dfs}, oneSide{1, 1, dfs}, trDos{1, 1, numbered(16, 1, 1, 54)},
        fromOne{1, 2, numbered(10, 1, 1, 40)}, atrTwoSides{1, 2, numbered(18, 1, 0, 40)};
    const struct {
        const char* name;
        const Disk& disk;
        const char* image;
        std::string line;
    } cases[] = {
        {"SSD of two sides", twoSides, "disk.ssd",
         "SSD: Track 0 side 1 holds sectors, which an SSD has no room for; save as .dsd instead."},
        {"SSD of 16 x 256", trDos, "disk.ssd",
         "SSD: Track 0 side 0 is not 10 x 256-byte sectors numbered 0 to 9; save as .dsk or .udi instead."},
        {"DSD of sectors numbered from 1", fromOne, "disk.dsd",
         "DSD: Track 0 side 0 is not 10 x 256-byte sectors numbered 0 to 9; save as .dsk or .udi instead."},
        {"ATR of 10 x 256", oneSide, "disk.atr",
         "ATR: The tracks do not hold the 18 or 26 128-byte sectors numbered from 1 of an Atari disk; save as "
         ".dsk or .udi instead."},
        {"ATR of two sides", atrTwoSides, "disk.atr",
         "ATR: Track 0 side 1 holds sectors, and an Atari disk has one side; save as .dsk or .udi instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeDisk(dir.file("disk.kvt"), c.disk);
        const RunResult run = runSpinripBinary({"--quiet", "-O", dir.file(c.image), dir.file("disk.kvt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line + "\n");
        EXPECT_FALSE(fileExists(dir.file(c.image)));
    }
}

}  // namespace
