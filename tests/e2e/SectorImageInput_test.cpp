// Sector images as input, through the built binary: images the writers made
// of the shared encoder's disks are read back, converted to every writer
// that holds them, and converted back again; the sectors (IDs, status,
// data, weak copies as far as the target holds them) must come back as they
// went in, and the files byte for byte wherever the formats hold the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/DskReadBack.h"
#include "support/FluxSynth.h"
#include "support/FuseCheck.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/SectorImageWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

DiskRecipe recipe(DiskFormat format, unsigned tracks, unsigned sides, unsigned revolutions)
{
    DiskRecipe disk;
    disk.tracks = tracks;
    disk.sides = sides;
    disk.format = format;
    disk.flux.cellTime = formatCellTime(format);
    disk.flux.revolutions = revolutions;
    disk.flux.tailCells = 0;
    return disk;
}

std::vector<std::string> windowFor(DiskFormat format)
{
    if (format == DiskFormat::HdSectors18x512) return {"-w", "0.000001"};
    return {};
}

// A 16 x 256 disk of one side and three revolutions with every kind of
// damage a DSK records on track 0 (bad data CRC, deleted mark, bad ID CRC,
// a weak sector, an ID without data), then an unformatted track.
const DiskRecipe& damagedDisk()
{
    static const DiskRecipe disk = [] {
        DiskRecipe d = recipe(DiskFormat::Sectors16x256, 2, 1, 3);
        d.defects = {{SectorDefect::BadData, 0, 0, 2},
                     {SectorDefect::Deleted, 0, 0, 4},
                     {SectorDefect::BadId, 0, 0, 6},
                     {SectorDefect::Weak, 0, 0, 8}};
        return d;
    }();
    return disk;
}

TrackLayout damagedLayout(uint8_t track)
{
    TrackLayout layout = diskTrackLayout(damagedDisk(), track, 0);
    if (track == 0) findSector(layout, 10)->omitData = true;
    if (track == 1) layout.sectors.clear();
    return layout;
}

void writeDamagedDisk(const std::string& path)
{
    writeKvtFile(path, {kvtRecordFromFlux(synthesizeFlux(damagedLayout(0), damagedDisk().flux), 0, 0),
                        kvtRecordFromFlux(synthesizeFlux(damagedLayout(1), damagedDisk().flux), 1, 0)});
}

// The images every test starts from: each made by the program's own writer
// from a dump of an encoder disk.
struct Source {
    std::string file;
    std::vector<std::string> options;  // the window a high-density disk needs
};

class SectorImageInput : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        const struct {
            const char* name;
            DiskRecipe disk;
            const char* image;
        } plain[] = {
            {"trd", recipe(DiskFormat::Sectors16x256, 3, 2, 1), "disk.trd"},
            {"img", recipe(DiskFormat::Sectors9x512, 80, 2, 1), "disk.img"},
        };
        for (const auto& p : plain) {
            const std::string dump = dir_->file(std::string(p.image) + ".kvt");
            ASSERT_TRUE(writeDiskFile(dump, p.disk));
            make(p.name, dump, p.image, windowFor(p.disk.format));
        }
        // The encoder's random system sector must name no TR-DOS disk type,
        // which would make the image a whole 40- or 80-track disk.
        const uint8_t diskType = readFileBytes(sources_.at("trd").file).at(8 * 256 + 0xE3);
        ASSERT_TRUE(diskType < 0x16 || diskType > 0x19);
        writeDamagedDisk(dir_->file("damaged.kvt"));
        make("dsk", dir_->file("damaged.kvt"), "disk.dsk", {});
        DiskRecipe udi = recipe(DiskFormat::Sectors16x256, 3, 2, 1);
        udi.defects = {{SectorDefect::BadData, 1, 0, 3}, {SectorDefect::BadId, 1, 1, 7}, {SectorDefect::Deleted, 2, 0, 9}};
        ASSERT_TRUE(writeDiskFile(dir_->file("udi.kvt"), udi));
        make("udi", dir_->file("udi.kvt"), "disk.udi", {});
    }

    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static void make(const std::string& name, const std::string& dump, const std::string& image,
                     const std::vector<std::string>& options)
    {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-O", dir_->file(image), dump});
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        sources_[name] = {dir_->file(image), options};
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::map<std::string, Source> sources_;
};

RunResult convert(const Source& source, const std::string& from, const std::string& to)
{
    std::vector<std::string> args = source.options;
    args.insert(args.end(), {"-O", to, from});
    return runSpinripBinary(args);
}

// The sectors of a UDI image as a controller reads them, side by side.
std::vector<std::vector<ReadSector>> udiSectors(const std::string& path)
{
    std::vector<std::vector<ReadSector>> sides;
    const std::optional<UdiImageData> image = readUdiImage(readFileBytes(path));
    if (!image) return sides;
    for (const UdiTrackData& track : image->tracks) sides.push_back(readTrackSectors(track));
    return sides;
}

bool sameSectors(const std::vector<std::vector<ReadSector>>& a, const std::vector<std::vector<ReadSector>>& b)
{
    const auto same = [](const ReadSector& x, const ReadSector& y) {
        return x.cylinder == y.cylinder && x.head == y.head && x.sector == y.sector && x.sizeCode == y.sizeCode &&
               x.idOk == y.idOk && x.hasData == y.hasData && x.mark == y.mark && x.dataOk == y.dataOk &&
               x.data == y.data;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](const auto& x, const auto& y) {
               return std::equal(x.begin(), x.end(), y.begin(), y.end(), same);
           });
}

// The trips through another format that lose something give back the same
// sectors but for what they lose. (The trips that give back the same file
// are in the round-trip table.)
TEST_F(SectorImageInput, ImagesComeBackThroughEveryWriterThatHoldsThem)
{
    enum class Back { SameUdiSectors, SameDskButWeakCopies };
    const struct {
        const char* source;
        const char* via;
        Back back;
    } trips[] = {
        // A UDI holds one revolution: a weak sector keeps one of its reads.
        {"dsk", "udi", Back::SameDskButWeakCopies},
        // A DSK holds no gaps: the track is laid out afresh, in the
        // controller's gaps rather than the capture's.
        {"udi", "dsk", Back::SameUdiSectors},
    };
    for (const auto& trip : trips) {
        SCOPED_TRACE(std::string(trip.source) + " via " + trip.via);
        const Source& source = sources_.at(trip.source);
        const std::string extension = source.file.substr(source.file.rfind('.'));
        TempDir dir;
        const std::string there = dir.file(std::string("there.") + trip.via), back = dir.file("back" + extension);
        const RunResult out = convert(source, source.file, there);
        ASSERT_EQ(out.status, 0) << out.err;
        const RunResult in = convert(source, there, back);
        ASSERT_EQ(in.status, 0) << in.err;
        switch (trip.back) {
        case Back::SameUdiSectors: {
            const auto sectors = udiSectors(source.file);
            EXPECT_FALSE(sectors.empty());
            EXPECT_TRUE(sameSectors(udiSectors(back), sectors));
            EXPECT_FALSE(readFileBytes(back) == readFileBytes(source.file));
            break;
        }
        case Back::SameDskButWeakCopies: {
            unsigned tracks = 0, sides = 0;
            std::vector<DskTrack> expected = readDsk(readFileBytes(source.file), tracks, sides);
            const std::vector<DskTrack> got = readDsk(readFileBytes(back), tracks, sides);
            ASSERT_EQ(got.size(), expected.size());
            for (DskSector& sector : expected[0].sectors) {
                if (sector.r != 8) continue;
                EXPECT_GT(sector.data.size(), 256u);
                sector.data.resize(256);
            }
            for (std::size_t t = 0; t < got.size(); ++t) {
                ASSERT_EQ(got[t].sectors.size(), expected[t].sectors.size());
                for (std::size_t s = 0; s < got[t].sectors.size(); ++s) {
                    const DskSector &a = got[t].sectors[s], &b = expected[t].sectors[s];
                    EXPECT_TRUE(a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.st1 == b.st1 &&
                                a.st2 == b.st2 && a.data == b.data)
                        << "sector " << int(b.r);
                }
            }
            break;
        }
        }
    }
}

// What the target holds of each sector read from a sector image is what the
// encoder wrote: the TR-DOS and PC disks' data, and every ID and status of
// the damaged DSK.
TEST_F(SectorImageInput, SectorsComeBackAsEncoded)
{
    TempDir dir;
    // TR-DOS: head 0 in the IDs of both sides, as TR-DOS writes them.
    ASSERT_EQ(convert(sources_.at("trd"), sources_.at("trd").file, dir.file("trd.udi")).status, 0);
    const auto trd = udiSectors(dir.file("trd.udi"));
    ASSERT_EQ(trd.size(), 6u);
    // The PC disk: its own layout and heads.
    ASSERT_EQ(convert(sources_.at("img"), sources_.at("img").file, dir.file("img.udi")).status, 0);
    const auto img = udiSectors(dir.file("img.udi"));
    ASSERT_EQ(img.size(), 160u);
    const struct {
        const std::vector<std::vector<ReadSector>>& read;
        DiskRecipe disk;
        bool headZero;
    } plain[] = {{trd, recipe(DiskFormat::Sectors16x256, 3, 2, 1), true},
                 {img, recipe(DiskFormat::Sectors9x512, 80, 2, 1), false}};
    for (const auto& p : plain) {
        for (std::size_t i = 0; i < p.read.size(); ++i) {
            const TrackLayout layout = diskTrackLayout(p.disk, uint8_t(i / 2), uint8_t(i % 2));
            ASSERT_EQ(p.read[i].size(), layout.sectors.size()) << i;
            for (std::size_t s = 0; s < layout.sectors.size(); ++s) {
                const ReadSector& got = p.read[i][s];
                const SectorRecipe& sector = layout.sectors[s];
                EXPECT_TRUE(got.idOk && got.dataOk && got.mark == 0xFB);
                EXPECT_TRUE(got.cylinder == sector.cylinder && got.sector == sector.sector &&
                            got.sizeCode == sector.sizeCode && got.data == sector.data)
                    << i << " " << s;
                EXPECT_EQ(got.head, p.headZero ? 0 : sector.head);
            }
        }
    }

    // The damaged DSK as a UDI: one revolution, as a controller reads it.
    ASSERT_EQ(convert(sources_.at("dsk"), sources_.at("dsk").file, dir.file("dsk.udi")).status, 0);
    const auto dsk = udiSectors(dir.file("dsk.udi"));
    ASSERT_EQ(dsk.size(), 2u);
    EXPECT_TRUE(dsk[1].empty());
    const TrackLayout layout = damagedLayout(0);
    ASSERT_EQ(dsk[0].size(), layout.sectors.size());
    for (std::size_t s = 0; s < layout.sectors.size(); ++s) {
        const SectorRecipe& sector = layout.sectors[s];
        const ReadSector& got = dsk[0][s];
        SCOPED_TRACE(int(sector.sector));
        EXPECT_EQ(got.sector, sector.sector);
        EXPECT_EQ(got.idOk, !sector.badIdCrc);
        if (sector.badIdCrc) continue;
        EXPECT_EQ(got.hasData, !sector.omitData);
        if (sector.omitData) continue;
        EXPECT_EQ(got.mark, sector.dataMark);
        EXPECT_EQ(got.dataOk, !sector.badDataCrc && sector.weakLength == 0);
        // A weak read differs from the recorded data only in its weak bytes.
        std::vector<uint8_t> data = got.data;
        std::copy_n(sector.data.begin() + sector.weakOffset, sector.weakLength, data.begin() + sector.weakOffset);
        EXPECT_EQ(data, sector.data);
    }

    // A UDI made of a capture, as a DSK: the IDs and status its sectors had.
    ASSERT_EQ(convert(sources_.at("udi"), sources_.at("udi").file, dir.file("udi.dsk")).status, 0);
    unsigned tracks = 0, sides = 0;
    const std::vector<DskTrack> fromUdi = readDsk(readFileBytes(dir.file("udi.dsk")), tracks, sides);
    ASSERT_EQ(fromUdi.size(), 6u);
    const struct {
        std::size_t side;
        uint8_t r, st1, st2;
        std::size_t stored;
    } damaged[] = {{2, 3, 0x20, 0x20, 256}, {3, 7, 0x20, 0x00, 0}, {4, 9, 0x00, 0x40, 256}};
    for (const auto& d : damaged) {
        SCOPED_TRACE(int(d.r));
        const auto& listed = fromUdi[d.side].sectors;
        const auto found = std::find_if(listed.begin(), listed.end(), [&](const DskSector& s) { return s.r == d.r; });
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->st1, d.st1);
        EXPECT_EQ(found->st2, d.st2);
        EXPECT_EQ(found->data.size(), d.stored);
    }
}

// Fuse's floppy code reads the UDI and the DSK made from a TR-DOS image and
// from the damaged DSK: every sector with good data, none other.
TEST_F(SectorImageInput, FuseReadsTheUdiAndDskMadeFromSectorImages)
{
    for (const char* name : {"trd", "dsk"}) {
        SCOPED_TRACE(name);
        const Source& source = sources_.at(name);
        TempDir dir;
        ASSERT_EQ(convert(source, source.file, dir.file("disk.udi")).status, 0);
        ASSERT_EQ(convert(source, source.file, dir.file("disk.dsk")).status, 0);
        unsigned good = 0;
        for (const auto& side : udiSectors(dir.file("disk.udi")))
            for (const ReadSector& sector : side) good += sector.idOk && sector.dataOk;
        EXPECT_EQ(good, std::string(name) == "trd" ? 96u : 12u);
        for (const std::string& other : {std::string(), dir.file("disk.dsk")}) {
            const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"), other);
            if (!fuse) GTEST_SKIP() << "fusecheck cannot run here";
            EXPECT_EQ(fuse->readable, good) << fuse->output;
        }
    }
}

// Files with a signature are known by it whatever their name; TRD and IMG,
// which have none, by their extension in any case, or by -i.
TEST_F(SectorImageInput, ImagesAreKnownBySignatureThenByExtension)
{
    TempDir dir;
    const auto copy = [&](const char* source, const std::string& name) {
        writeFileBytes(dir.file(name), readFileBytes(sources_.at(source).file));
        return dir.file(name);
    };
    const std::string trdSaved = "UDI: Image saved, 3 track(s), 2 side(s).\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {"a DSK named .img", {copy("dsk", "disk.img")}, 0, "UDI: Image saved, 2 track(s), 1 side(s).\n", ""},
        {"a UDI named .trd", {copy("udi", "disk.trd")}, 0, trdSaved, ""},
        {"a TRD named in capitals", {copy("trd", "GAME.TRD")}, 0, trdSaved, ""},
        {"an IMG named .IMA", {copy("img", "DISK.IMA")}, 0, "UDI: Image saved, 80 track(s), 2 side(s).\n", ""},
        {"a TRD of another name", {copy("trd", "disk.bin")}, 1, "",
         "Auto loader: Unknown file format " + dir.file("disk.bin") + "\nImage loader: No tracks loaded.\n"},
        {"a TRD of another name, with -i trd", {"-i", "trd", dir.file("disk.bin")}, 0, trdSaved, ""},
        {"a TRD named .img", {copy("trd", "trd.img")}, 1, "",
         "IMG: size 24576 is that of no known disk in file " + dir.file("trd.img") +
             "\nImage loader: No tracks loaded.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--quiet", "-O", dir.file("out.udi")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
