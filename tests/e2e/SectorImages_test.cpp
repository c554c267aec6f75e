// Sector images (IMG, TRD, extended DSK) through the built binary: disks
// made with the shared encoder must come back sector for sector, damaged
// sectors as the formats say, and disks a format cannot hold are refused
// with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loaders/SampleSectors.h"
#include "support/DiskSynth.h"
#include "support/DskReadBack.h"
#include "support/FluxSynth.h"
#include "support/FuseCheck.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

DiskRecipe recipe(DiskFormat format, unsigned tracks, unsigned sides, unsigned revolutions = 2)
{
    DiskRecipe disk;
    disk.tracks = tracks;
    disk.sides = sides;
    disk.format = format;
    disk.flux.cellTime = formatCellTime(format);
    disk.flux.revolutions = revolutions;
    disk.flux.jitter = 40e-9;
    return disk;
}

// The sectors of a side as encoded, in ascending sector number.
std::vector<uint8_t> encodedSide(const DiskRecipe& disk, uint8_t track, uint8_t side)
{
    TrackLayout layout = diskTrackLayout(disk, track, side);
    std::sort(layout.sectors.begin(), layout.sectors.end(),
              [](const SectorRecipe& a, const SectorRecipe& b) { return a.sector < b.sector; });
    std::vector<uint8_t> bytes;
    for (const SectorRecipe& sector : layout.sectors) bytes.insert(bytes.end(), sector.data.begin(), sector.data.end());
    return bytes;
}

std::vector<std::string> windowFor(DiskFormat format)
{
    if (format == DiskFormat::HdSectors18x512) return {"-w", "0.000001"};
    return {};
}

bool contains(const std::vector<std::string>& all, const std::string& line)
{
    return std::find(all.begin(), all.end(), line) != all.end();
}

TEST(SectorImages, PlainImagesHoldEveryEncodedSectorInOrder)
{
    struct Case {
        const char* name;
        DiskFormat format;
        std::string outputName;  // its extension chooses the writer, unless format is given
        std::vector<std::string> format_option;
        std::string summary;
    };
    const Case cases[] = {
        {"PC 9x512", DiskFormat::Sectors9x512, "disk.img", {},
         "IMG: Image saved, 3 track(s), 2 side(s), 9 x 512-byte sectors."},
        {"PC 9x512 as .ima", DiskFormat::Sectors9x512, "disk.ima", {},
         "IMG: Image saved, 3 track(s), 2 side(s), 9 x 512-byte sectors."},
        {"HD 18x512", DiskFormat::HdSectors18x512, "disk.img", {},
         "IMG: Image saved, 3 track(s), 2 side(s), 18 x 512-byte sectors."},
        {"TR-DOS 16x256", DiskFormat::Sectors16x256, "disk.trd", {}, "TRD: Image saved, 3 track(s), 2 side(s)."},
        {"TR-DOS by -o trd", DiskFormat::Sectors16x256, "disk.out", {"-o", "trd"},
         "TRD: Image saved, 3 track(s), 2 side(s)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const DiskRecipe disk = recipe(c.format, 3, 2);
        ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
        std::vector<std::string> args = windowFor(c.format);
        args.insert(args.end(), c.format_option.begin(), c.format_option.end());
        args.insert(args.end(), {"-O", dir.file(c.outputName), dir.file("disk.kvt")});
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.summary + "\n");
        std::vector<uint8_t> expected;
        for (uint8_t track = 0; track < 3; ++track) {
            for (uint8_t side = 0; side < 2; ++side) {
                const std::vector<uint8_t> bytes = encodedSide(disk, track, side);
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
        }
        EXPECT_TRUE(readFileBytes(dir.file(c.outputName)) == expected);
    }
}

// A bad read is kept, a sector never found is filled, a side the dumps lack
// is filled whole; each gets its line and a place in the report. Trailing
// unformatted tracks are left out of an IMG.
TEST(SectorImages, SectorsNotReadGoodAreWrittenAsReadOrFilled)
{
    TempDir dir;
    DiskRecipe disk = recipe(DiskFormat::Sectors9x512, 3, 2);
    disk.defects = {{SectorDefect::BadData, 1, 0, 3}, {SectorDefect::Missing, 1, 1, 5}};
    std::vector<KvtRecord> records = diskRecords(disk);
    TrackLayout blank = diskTrackLayout(disk, 2, 0);
    blank.sectors.clear();
    records[4] = kvtRecordFromFlux(synthesizeFlux(blank, disk.flux), 2, 0);
    records[5] = kvtRecordFromFlux(synthesizeFlux(blank, disk.flux), 2, 1);
    records.erase(records.begin() + 1);  // track 0 side 1
    writeKvtFile(dir.file("disk.kvt"), records);

    const RunResult run =
        runSpinripBinary({"--report", dir.file("report.json"), "-O", dir.file("disk.img"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "IMG: Image saved, 2 track(s), 2 side(s), 9 x 512-byte sectors.\n");
    const std::vector<std::string> err = lines(run.err);
    EXPECT_TRUE(contains(err, "IMG: Track 0 side 1 absent, filled.")) << run.err;
    EXPECT_TRUE(contains(err, "IMG: Sector 3 at track 1 side 0 unreadable, written as read.")) << run.err;
    EXPECT_TRUE(contains(err, "IMG: Sector 5 at track 1 side 1 unreadable, filled.")) << run.err;

    const std::vector<uint8_t> image = readFileBytes(dir.file("disk.img"));
    ASSERT_EQ(image.size(), 2u * 2 * 9 * 512);
    const std::size_t sideBytes = 9 * 512;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + sideBytes, encodedSide(disk, 0, 0).begin()));
    EXPECT_TRUE(std::all_of(image.begin() + sideBytes, image.begin() + 2 * sideBytes,
                            [](uint8_t byte) { return byte == 0xE5; }));
    // The bad CRC covers the bytes as recorded, so the read is the encoded data.
    EXPECT_TRUE(std::equal(image.begin() + 2 * sideBytes, image.begin() + 3 * sideBytes, encodedSide(disk, 1, 0).begin()));
    std::vector<uint8_t> side11 = encodedSide(disk, 1, 1);
    side11.insert(side11.begin() + 4 * 512, 512, 0xE5);
    EXPECT_TRUE(std::equal(image.begin() + 3 * sideBytes, image.end(), side11.begin()));

    const std::vector<uint8_t> report = readFileBytes(dir.file("report.json"));
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("\"unreadableSectors\""), std::string::npos);
    EXPECT_NE(text.find("\"asRead\""), std::string::npos);
    EXPECT_NE(text.find("\"filled\""), std::string::npos);
}

// A dump of side 1 on track 0 only, with unformatted sides of side 0: the
// writers name each run of tracks once, a single track as before, and fill
// every side in its place.
TEST(SectorImages, SideLinesAreGroupedIntoRunsOfTracks)
{
    TempDir dir;
    const DiskRecipe disk = recipe(DiskFormat::Sectors16x256, 6, 2, 1);
    TrackLayout blank = diskTrackLayout(disk, 0, 0);
    blank.sectors.clear();
    const auto unformatted = [](uint8_t track) { return track == 2 || track == 3 || track == 5; };
    std::vector<KvtRecord> records;
    for (const KvtRecord& record : diskRecords(disk)) {
        if (record.side == 1 && record.track > 0) continue;
        records.push_back(record.side == 0 && unformatted(record.track)
                              ? kvtRecordFromFlux(synthesizeFlux(blank, disk.flux), record.track, 0)
                              : record);
    }
    writeKvtFile(dir.file("disk.kvt"), records);

    struct Case {
        std::string output;
        unsigned imageTracks;  // 0: not a plain sector image
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"disk.trd", 6,
         {"TRD: Tracks 1-5 side 1 absent, filled.", "TRD: Tracks 2-3 side 0 hold no sector, filled.",
          "TRD: Track 5 side 0 holds no sector, filled."}},
        // The IMG leaves out the unformatted cylinder at the end.
        {"disk.img", 5, {"IMG: Tracks 1-4 side 1 absent, filled.", "IMG: Tracks 2-3 side 0 hold no sector, filled."}},
        {"disk.dsk", 0, {"DSK: Tracks 1-5 side 1 absent, written empty."}},
        {"disk.udi", 0, {"UDI: Tracks 1-5 side 1 absent, written empty."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult run = runSpinripBinary({"-O", dir.file(c.output), dir.file("disk.kvt")});
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> writerLines;
        for (const std::string& line : lines(run.err))
            if (!line.starts_with("TracksAnalyser: ")) writerLines.push_back(line);
        EXPECT_EQ(writerLines, c.lines);
        if (c.imageTracks == 0) continue;
        std::vector<uint8_t> expected;
        for (uint8_t track = 0; track < c.imageTracks; ++track) {
            for (uint8_t side = 0; side < 2; ++side) {
                const bool filled = (side == 1 && track > 0) || (side == 0 && unformatted(track));
                const std::vector<uint8_t> bytes =
                    filled ? std::vector<uint8_t>(16 * 256, 0xE5) : encodedSide(disk, track, side);
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
        }
        EXPECT_TRUE(readFileBytes(dir.file(c.output)) == expected);
    }
}

// A track that holds sector 3 twice, once with a bad CRC over other data:
// the image takes the good copy, wherever it lies.
TEST(SectorImages, OfTwoCopiesOfASectorTheGoodOneIsWritten)
{
    for (bool badFirst : {true, false}) {
        SCOPED_TRACE(badFirst ? "the bad copy first" : "the good copy first");
        TempDir dir;
        const DiskRecipe disk = recipe(DiskFormat::Sectors9x512, 1, 1, 1);
        TrackLayout layout = diskTrackLayout(disk, 0, 0);
        SectorRecipe bad = *findSector(layout, 3);
        bad.data = randomBytes(512, 99);
        bad.badDataCrc = true;
        layout.sectors.insert(layout.sectors.begin() + (badFirst ? 2 : 3), bad);
        writeKvtFile(dir.file("disk.kvt"), {kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), 0, 0)});

        const RunResult run = runSpinripBinary({"-O", dir.file("disk.img"), dir.file("disk.kvt")});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(lines(run.err), std::vector<std::string>{"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 3"});
        EXPECT_EQ(run.out, "IMG: Image saved, 1 track(s), 1 side(s), 9 x 512-byte sectors.\n");
        EXPECT_TRUE(readFileBytes(dir.file("disk.img")) == encodedSide(disk, 0, 0));
    }
}

TEST(SectorImages, DisksOutsideTheFormatAreRefusedAndNothingIsWritten)
{
    TempDir dir;
    // A 9 x 512 disk with a 16 x 256 track in the middle.
    const DiskRecipe pc = recipe(DiskFormat::Sectors9x512, 3, 1);
    std::vector<KvtRecord> mixed = diskRecords(pc);
    mixed[1] = kvtRecordFromFlux(synthesizeFlux(layout16x256(1, 0), pc.flux), 1, 0);
    writeKvtFile(dir.file("mixed.kvt"), mixed);
    ASSERT_TRUE(writeDiskFile(dir.file("pc.kvt"), pc));
    // IDs of the largest size a controller reads, with no data: filled,
    // they would make an image of far more than a track holds.
    TrackLayout huge = layout16x256(0, 0);
    for (SectorRecipe& sector : huge.sectors) {
        sector.sizeCode = 7;
        sector.omitData = true;
    }
    writeKvtFile(dir.file("huge.kvt"), {kvtRecordFromFlux(synthesizeFlux(huge, pc.flux), 0, 0)});

    struct Case {
        const char* name;
        std::string input;
        std::string output;
        std::string line;
    };
    const Case cases[] = {
        {"IMG, one track of other sectors", "mixed.kvt", "disk.img",
         "IMG: Track 1 side 0 does not fit the 9 x 512-byte sectors of the other tracks; save as .dsk or .udi "
         "instead."},
        {"IMG, sectors of 16 KiB", "huge.kvt", "disk.img",
         "IMG: The tracks' 16 x 16384-byte sectors are more than a track holds; save as .dsk or .udi instead."},
        {"TRD, a PC disk", "pc.kvt", "disk.trd",
         "TRD: Track 0 side 0 is not 16 x 256-byte sectors numbered 1 to 16; save as .dsk or .udi instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runSpinripBinary({"-O", dir.file(c.output), dir.file(c.input)});
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(lines(run.err), c.line)) << run.err;
        EXPECT_FALSE(fileExists(dir.file(c.output)));
    }
}

// The DSK header lists one size per track side, 204 of them: a disk that
// spans more is refused before anything is written past the list, and one
// that fills it exactly is written whole.
TEST(SectorImages, DskHeaderHoldsAtMost204TrackSides)
{
    TempDir dir;
    FluxOptions flux;
    flux.revolutions = 1;
    const KvtRecord first = kvtRecordFromFlux(synthesizeFlux(layout16x256(0, 0), flux), 0, 0);
    const struct {
        const char* name;
        uint8_t lastTrack;
        uint8_t lastSide;
        int status;
        std::string line;
    } cases[] = {
        {"102 tracks of two sides fill the list", 101, 1, 0, "DSK: Image saved, 102 track(s), 2 side(s)."},
        {"103 tracks of two sides", 102, 1, 1,
         "DSK: The disk spans 103 tracks of 2 side(s), more than the 204 track entries a DSK lists; save as .udi "
         "instead."},
        {"track 255 alone, whose count no byte holds", 255, 0, 1,
         "DSK: The disk spans 256 tracks of 1 side(s), more than the 204 track entries a DSK lists; save as .udi "
         "instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = dir.file("disk.dsk");
        ::unlink(image.c_str());
        writeKvtFile(dir.file("disk.kvt"),
                     {first, kvtRecordFromFlux(synthesizeFlux(layout16x256(0, 0), flux), c.lastTrack, c.lastSide)});
        const RunResult run = runSpinripBinary({"--quiet", "-O", image, dir.file("disk.kvt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(c.status == 0 ? run.out : run.err, c.line + "\n");
        EXPECT_EQ(fileExists(image), c.status == 0);
        if (c.status != 0) continue;
        unsigned tracks = 0, sides = 0;
        const std::vector<DskTrack> read = readDsk(readFileBytes(image), tracks, sides);
        ASSERT_EQ(read.size(), 204u);
        EXPECT_TRUE(read.front().formatted && read.back().formatted);
        EXPECT_EQ(read.front().sectors.size(), 16u);
    }
}

// An ID whose CRC holds but whose size code no controller reads (N 8 and
// up) is a damaged ID: no writer sizes a sector by it, and the report says
// which it was.
TEST(SectorImages, SizeCodesNoControllerReadsAreDamagedIds)
{
    TempDir dir;
    FluxOptions flux;
    flux.revolutions = 1;
    for (const uint8_t sizeCode : {uint8_t(20), uint8_t(23), uint8_t(31), uint8_t(32), uint8_t(255)}) {
        SCOPED_TRACE(int(sizeCode));
        // Two sides, every ID of the second naming the huge size with no
        // data behind it.
        TrackLayout odd = layout16x256(0, 1);
        for (SectorRecipe& sector : odd.sectors) {
            sector.sizeCode = sizeCode;
            sector.omitData = true;
        }
        writeKvtFile(dir.file("disk.kvt"), {kvtRecordFromFlux(synthesizeFlux(layout16x256(0, 0), flux), 0, 0),
                                            kvtRecordFromFlux(synthesizeFlux(odd, flux), 0, 1)});
        for (const char* image : {"disk.img", "disk.dsk", "disk.trd"}) {
            SCOPED_TRACE(image);
            const RunResult run =
                runSpinripBinary({"--quiet", "-O", dir.file(image), "--report", dir.file("r.json"), dir.file("disk.kvt")});
            EXPECT_EQ(run.status, 0) << run.err;
            // Side 1 counts as holding no sector: filled, or an empty entry.
            const std::vector<uint8_t> bytes = readFileBytes(dir.file(image));
            EXPECT_LE(bytes.size(), 256u + 2 * (256 + 16 * 256)) << run.out;
            const std::vector<uint8_t> json = readFileBytes(dir.file("r.json"));
            const std::string report(json.begin(), json.end());
            EXPECT_NE(report.find("\"sizeCodeOk\": false"), std::string::npos);
        }
    }
}

// Every kind of damage the format records, on a 16 x 256 disk of three
// revolutions: bad data CRC, deleted mark, both, bad ID CRC, no data field,
// a weak sector, and an unformatted track.
TEST(SectorImages, DskKeepsIdsStatusAndEveryReadOfAWeakSector)
{
    TempDir dir;
    DiskRecipe disk = recipe(DiskFormat::Sectors16x256, 2, 1, 3);
    disk.defects = {{SectorDefect::BadData, 0, 0, 2},
                    {SectorDefect::Deleted, 0, 0, 4},
                    {SectorDefect::BadId, 0, 0, 6},
                    {SectorDefect::Weak, 0, 0, 8},
                    {SectorDefect::Deleted, 0, 0, 12},
                    {SectorDefect::BadData, 0, 0, 12}};
    TrackLayout layout = diskTrackLayout(disk, 0, 0);
    findSector(layout, 10)->omitData = true;
    TrackLayout blank = layout;
    blank.sectors.clear();
    FluxOptions flux = disk.flux;
    const std::vector<KvtRecord> records{kvtRecordFromFlux(synthesizeFlux(layout, flux), 0, 0),
                                         kvtRecordFromFlux(synthesizeFlux(blank, flux), 1, 0)};
    writeKvtFile(dir.file("disk.kvt"), records);

    const RunResult run = runSpinripBinary({"-O", dir.file("disk.dsk"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "DSK: Image saved, 2 track(s), 1 side(s).\n");
    unsigned tracks = 0, sides = 0;
    const std::vector<DskTrack> dsk = readDsk(readFileBytes(dir.file("disk.dsk")), tracks, sides);
    ASSERT_EQ(dsk.size(), 2u);
    EXPECT_EQ(tracks, 2u);
    EXPECT_EQ(sides, 1u);
    EXPECT_FALSE(dsk[1].formatted);
    ASSERT_EQ(dsk[0].sectors.size(), layout.sectors.size());
    for (std::size_t i = 0; i < layout.sectors.size(); ++i) {
        const SectorRecipe& encoded = layout.sectors[i];
        const DskSector& stored = dsk[0].sectors[i];
        SCOPED_TRACE("sector " + std::to_string(encoded.sector));
        EXPECT_EQ(stored.r, encoded.sector);
        EXPECT_EQ(stored.c, encoded.cylinder);
        EXPECT_EQ(stored.n, encoded.sizeCode);
        struct Status {
            uint8_t st1, st2;
            std::size_t length;
        };
        Status expected{0, 0, 256};
        switch (encoded.sector) {
        case 2: expected = {0x20, 0x20, 256}; break;
        case 4: expected = {0, 0x40, 256}; break;
        case 12: expected = {0x20, 0x60, 256}; break;
        case 6: expected = {0x20, 0, 0}; break;
        case 10: expected = {0x01, 0x01, 0}; break;
        case 8: expected = {0x20, 0x20, stored.data.size()}; break;
        default: break;
        }
        EXPECT_EQ(stored.st1, expected.st1);
        EXPECT_EQ(stored.st2, expected.st2);
        EXPECT_EQ(stored.data.size(), expected.length);
        if (encoded.sector == 8) {
            // One copy per distinct read, each the encoded sector outside the weak bytes.
            ASSERT_EQ(stored.data.size() % 256, 0u);
            const std::size_t copies = stored.data.size() / 256;
            EXPECT_GE(copies, 2u);
            EXPECT_LE(copies, 3u);
            for (std::size_t k = 0; k < copies; ++k) {
                const auto copy = stored.data.begin() + std::ptrdiff_t(k * 256);
                EXPECT_TRUE(std::equal(copy, copy + encoded.weakOffset, encoded.data.begin()));
                if (k > 0) {
                    EXPECT_FALSE(std::equal(copy, copy + 256, stored.data.begin()));
                }
            }
        } else if (expected.length == 256) {
            EXPECT_TRUE(stored.data == encoded.data);
        }
    }
}

// Every formatted track's block says the data rate (1 for double density,
// 2 for high) and the recording mode (2, MFM) it was read in; an
// unformatted track has no block.
TEST(SectorImages, DskTracksSayTheirDataRateAndRecordingMode)
{
    const struct {
        const char* name;
        DiskFormat format;
        uint8_t rate;
    } cases[] = {{"double density", DiskFormat::Sectors9x512, 1}, {"high density", DiskFormat::HdSectors18x512, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DiskRecipe disk = recipe(c.format, 3, 2, 1);
        disk.singleSideTrack0 = true;
        ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
        std::vector<std::string> args = windowFor(c.format);
        args.insert(args.end(), {"-O", dir.file("disk.dsk"), dir.file("disk.kvt")});
        ASSERT_EQ(runSpinripBinary(args).status, 0);
        const std::vector<uint8_t> dsk = readFileBytes(dir.file("disk.dsk"));
        ASSERT_EQ(dsk.at(0x30) * dsk.at(0x31), 6);
        std::size_t entry = 256;
        for (std::size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const std::size_t size = dsk.at(0x34 + i) * 256u;
            EXPECT_EQ(size == 0, i == 1);
            if (size == 0) continue;
            EXPECT_EQ(dsk.at(entry + 0x12), c.rate);
            EXPECT_EQ(dsk.at(entry + 0x13), 2);
            entry += size;
        }
    }
}

// Fuse opens a TRD only when its system sector (track 0 sector 9) describes
// a TR-DOS disk, which the encoder's random sectors do not: the TR-DOS
// sample checks TRD below.
TEST(SectorImages, FuseReadsTheDskLikeTheUdi)
{
    TempDir dir;
    const DiskRecipe disk = recipe(DiskFormat::Sectors16x256, 3, 2);
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    ASSERT_EQ(runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")}).status, 0);
    ASSERT_EQ(runSpinripBinary({"-O", dir.file("disk.dsk"), dir.file("disk.kvt")}).status, 0);
    const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"), dir.file("disk.dsk"));
    SKIP_UNLESS_FUSE(fuse);
    EXPECT_EQ(fuse->total, 3u * 2 * 16) << fuse->output;
    EXPECT_EQ(fuse->readable, fuse->total) << fuse->output;
}

TEST(SectorImages, SamplesGiveTheExpectedImages)
{
    SKIP_UNLESS_SHARED(samplesPresent("kryoflux-cpc/track00.0.kvt"), "no samples");
    TempDir dir;

    // The CPC game disk: sector 72 of track 0 never reads good and differs
    // on every revolution; track 3's sectors carry deleted marks.
    RunResult run = runSpinripBinary({"-O", dir.file("cpc.dsk"), samplePath("kryoflux-cpc/track00.0.kvt"),
                                      samplePath("kryoflux-cpc/track03.0.kvt")});
    EXPECT_EQ(run.status, 0) << run.err;
    unsigned tracks = 0, sides = 0;
    const std::vector<DskTrack> cpc = readDsk(readFileBytes(dir.file("cpc.dsk")), tracks, sides);
    ASSERT_EQ(cpc.size(), 4u);
    ASSERT_EQ(cpc[0].sectors.size(), 9u);
    EXPECT_FALSE(cpc[1].formatted);
    for (const DskSector& sector : cpc[0].sectors) {
        SCOPED_TRACE(int(sector.r));
        if (sector.r != 72) {
            EXPECT_EQ(sector.st1 | sector.st2, 0);
            EXPECT_EQ(sector.data.size(), 512u);
            continue;
        }
        EXPECT_EQ(sector.st1, 0x20);
        EXPECT_EQ(sector.st2, 0x20);
        ASSERT_EQ(sector.data.size() % 512, 0u);
        ASSERT_GE(sector.data.size() / 512, 2u);
        EXPECT_FALSE(std::equal(sector.data.begin(), sector.data.begin() + 512, sector.data.begin() + 512));
    }
    ASSERT_EQ(cpc[3].sectors.size(), 5u);
    for (const DskSector& sector : cpc[3].sectors) {
        EXPECT_EQ(sector.n, 3);
        EXPECT_EQ(sector.st2 & 0x40, 0x40);
        EXPECT_EQ(sector.data.size(), 1024u);
    }

    // The TR-DOS disk, whose both sides carry head 0 in their IDs.
    run = runSpinripBinary({"-O", dir.file("trdos.trd"), samplePath("scp-trdos/trdos-c0-3.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFileBytes(dir.file("trdos.trd")).size(), 4u * 2 * 16 * 256);
    ASSERT_EQ(runSpinripBinary({"-O", dir.file("trdos.udi"), samplePath("scp-trdos/trdos-c0-3.kvt")}).status, 0);
    if (const std::optional<FuseResult> fuse = runFuseCheck(dir.file("trdos.udi"), dir.file("trdos.trd"))) {
        EXPECT_EQ(fuse->total, 4u * 2 * 16) << fuse->output;
        EXPECT_EQ(fuse->readable, fuse->total) << fuse->output;
    } else {
        EXPECT_FALSE(sharedFolderRequired()) << "fusecheck cannot run here";
    }

    // The 1.44 MB PC disk: its boot sector ends with the 55 AA signature.
    run = runSpinripBinary({"-w", "0.000001", "-O", dir.file("pc.img"), samplePath("pc1440-hd/cyl0.kvt")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> pc = readFileBytes(dir.file("pc.img"));
    ASSERT_EQ(pc.size(), 2u * 18 * 512);
    EXPECT_EQ(pc[510], 0x55);
    EXPECT_EQ(pc[511], 0xAA);
}

}  // namespace
