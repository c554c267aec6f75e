// Every reader into every writer that holds the disk, through the built
// binary: the encoder's disks (a PC 720K and 1.44M, TR-DOS, a CPC disk with
// deleted marks, bad CRCs and a weak sector, an Amiga disk) in every
// container the program reads, each converted to every image that fits it.
// What the image holds of every sector (ID, status, data, as far as the
// format keeps them) must be what was encoded, and an image the program
// wrote, taken through another image and back, must come back byte for byte
// wherever the trip keeps all it holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/AmigaDisk.h"
#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/KryoFluxWriter.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

// An encoder disk: its flux, the cells of its first revolution, and what
// every side must read as.
struct Disk {
    std::string name;
    std::vector<KvtRecord> flux;
    std::vector<CellTrack> cells;  // none where one revolution cannot hold the disk
    unsigned sides = 2;
    unsigned bitRate = 250;
    std::vector<std::string> options;  // what reading its flux takes
    std::vector<TrackLayout> layouts;  // every side, track by track; none for the Amiga
    std::vector<uint8_t> amigaImage;   // the Amiga's sectors, cylinder by cylinder
    std::vector<std::string> writers;  // the images that hold it
    // The containers it is given in, by the names writeSources() gives
    // them; all of them when none are named.
    std::set<std::string> readers;
    bool damaged = false;  // some sector has a bad CRC or a deleted mark
    bool weak = false;     // some sector reads differently every revolution
};

DiskRecipe recipe(DiskFormat format, unsigned tracks, unsigned revolutions)
{
    DiskRecipe disk;
    disk.tracks = tracks;
    disk.format = format;
    disk.flux.cellTime = formatCellTime(format);
    disk.flux.revolutions = revolutions;
    disk.flux.jitter = 40e-9;
    return disk;
}

Disk ibmDisk(const std::string& name, const DiskRecipe& recipe, std::vector<std::string> options,
             std::vector<std::string> writers)
{
    Disk disk{name, diskRecords(recipe), diskCellTracks(recipe), recipe.sides, diskBitRate(recipe), std::move(options),
              {},   {},                  std::move(writers), {}, !recipe.defects.empty(), false};
    for (unsigned track = 0; track < recipe.tracks; ++track)
        for (unsigned side = 0; side < recipe.sides; ++side)
            disk.layouts.push_back(diskTrackLayout(recipe, uint8_t(track), uint8_t(side)));
    return disk;
}

// One side, three revolutions: track 0 holds every kind of damage a CPC
// image records (a bad data CRC, a deleted mark, a bad ID CRC, a weak
// sector, an ID without data); track 1 is unformatted.
Disk cpcDisk()
{
    DiskRecipe d = recipe(DiskFormat::Sectors16x256, 2, 3);
    d.sides = 1;
    d.flux.jitter = 0;
    d.defects = {{SectorDefect::BadData, 0, 0, 2},
                 {SectorDefect::Deleted, 0, 0, 4},
                 {SectorDefect::BadId, 0, 0, 6},
                 {SectorDefect::Weak, 0, 0, 8}};
    Disk disk{"CPC, damaged", {}, {}, 1, 250, {}, {}, {}, {"dsk", "udi", "hfe", "hfe3", "scp"}, {}, true, true};
    for (uint8_t track = 0; track < 2; ++track) {
        TrackLayout layout = diskTrackLayout(d, track, 0);
        if (track == 0) findSector(layout, 10)->omitData = true;
        if (track == 1) layout.sectors.clear();
        disk.flux.push_back(kvtRecordFromFlux(synthesizeFlux(layout, d.flux), track, 0));
        disk.layouts.push_back(std::move(layout));
    }
    return disk;
}

Disk amigaDisk()
{
    AmigaDiskRecipe recipe;
    recipe.cylinders = 2;
    recipe.flux.revolutions = 2;
    recipe.flux.jitter = 40e-9;
    recipe.defects = {{AmigaDefect::BadData, 1, 0, 3}};
    Disk disk{"Amiga", amigaDiskRecords(recipe), {}, 2, 250, {}, {}, amigaDiskImage(recipe), {"adf", "hfe", "hfe3", "scp"},
              {},      false,                    false};
    for (unsigned cylinder = 0; cylinder < recipe.cylinders; ++cylinder)
        for (uint8_t head = 0; head < 2; ++head)
            disk.cells.push_back(
                {uint8_t(cylinder), head, mfmCells(amigaTrackBytes(recipe, disk.amigaImage, uint8_t(cylinder), head))});
    return disk;
}

std::vector<Disk> disks()
{
    // A PC 180K, one side of 40 tracks: the smallest disk an IMG holds.
    DiskRecipe pc = recipe(DiskFormat::Sectors9x512, 40, 1);
    pc.sides = 1;
    pc.defects = {{SectorDefect::BadData, 3, 0, 4}, {SectorDefect::Deleted, 5, 0, 2}};
    DiskRecipe hd = recipe(DiskFormat::HdSectors18x512, 80, 1);
    hd.flux.jitter = 0;
    DiskRecipe trdos = recipe(DiskFormat::Sectors16x256, 4, 2);
    trdos.defects = {{SectorDefect::BadData, 1, 0, 3}, {SectorDefect::Deleted, 2, 1, 5}};
    // A 1.44M disk is large; it comes from its flux and its IMG alone, as
    // the other containers carry it as they carry the double-density disks.
    Disk highDensity = ibmDisk("PC 1.44M", hd, {"-w", "0.000001"}, {"img", "udi", "dsk", "hfe", "hfe3", "scp"});
    highDensity.readers = {"KVT", "img"};
    return {ibmDisk("PC 180K", pc, {}, {"img", "udi", "dsk", "hfe", "hfe3", "scp"}), highDensity,
            ibmDisk("TR-DOS", trdos, {}, {"trd", "udi", "dsk", "hfe", "hfe3", "scp"}), cpcDisk(), amigaDisk()};
}

// The input comes last. An ADF is known by its signature, which the
// encoder's random sectors lack: it is named with -i.
RunResult run(const Disk& disk, std::vector<std::string> args)
{
    if (args.back().ends_with(".adf")) args.insert(args.begin(), {"-i", "adf"});
    args.insert(args.begin(), disk.options.begin(), disk.options.end());
    args.insert(args.begin(), "--quiet");
    return runSpinripBinary(args);
}

// The disk in every container the program reads: the flux and cell images
// written here (named by their reader), and the images the program writes
// made of its flux (named as -o names them). Each path is what the program
// is given for it.
std::map<std::string, std::string> writeSources(const TempDir& dir, const Disk& disk)
{
    std::map<std::string, std::string> sources;
    writeKvtFile(dir.file("in.kvt"), disk.flux);
    sources["KVT"] = dir.file("in.kvt");
    writeFileBytes(dir.file("in.scp"), scpImageBytes(disk.flux));
    sources["SCP"] = dir.file("in.scp");
    ::mkdir(dir.file("streams").c_str(), 0755);
    for (const KvtRecord& side : disk.flux)
        writeFileBytes(dir.file("streams/" + kryoFluxStreamName(side.track, side.side)), kryoFluxStreamBytes(side));
    sources["KryoFlux"] = dir.file("streams");
    if (!disk.cells.empty()) {
        writeFileBytes(dir.file("in.mfm"), mfmImageBytes(disk.cells, disk.bitRate));
        sources["HxC MFM"] = dir.file("in.mfm");
        writeFileBytes(dir.file("in.hfe"), hfeImageBytes(disk.cells, disk.sides, disk.bitRate));
        sources["HFE"] = dir.file("in.hfe");
    }
    for (const std::string& writer : disk.writers) {
        if (!disk.readers.empty() && disk.readers.count(writer) == 0) continue;
        const std::string image = dir.file("made." + writer);
        const RunResult made = run(disk, {"--merge", "-o", writer, "-O", image, sources["KVT"]});
        EXPECT_EQ(made.status, 0) << disk.name << " as " << writer << ": " << made.err;
        sources[writer] = image;
    }
    return sources;
}

// What a controller reads of every side of an image, read back through a
// UDI the program makes of it.
std::vector<std::vector<ReadSector>> readBack(const Disk& disk, const std::string& image, const TempDir& dir)
{
    std::string udi = image;
    if (!image.ends_with(".udi")) {
        udi = dir.file("read-back.udi");
        const RunResult read = run(disk, {"-o", "udi", "-O", udi, image});
        EXPECT_EQ(read.status, 0) << read.err;
    }
    std::vector<std::vector<ReadSector>> sides;
    const std::optional<UdiImageData> data = readUdiImage(readFileBytes(udi));
    if (!data) return sides;
    for (const UdiTrackData& track : data->tracks) sides.push_back(readTrackSectors(track));
    return sides;
}

// Every sector as encoded, in the view of a writer: an image of IDs and
// status keeps them (a weak sector reads bad, its weak bytes aside, or all
// of it where an HFE of the third version holds it as random cells), a plain
// sector image keeps the data alone and lays it out afresh with good CRCs.
void expectEncodedSectors(const Disk& disk, const std::vector<std::vector<ReadSector>>& read, bool keepsStatus,
                          bool randomCells)
{
    ASSERT_EQ(read.size(), disk.layouts.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("side " + std::to_string(i));
        std::vector<ReadSector> got = read[i];
        std::vector<SectorRecipe> expected = disk.layouts[i].sectors;
        const auto byNumber = [](const auto& a, const auto& b) { return a.sector < b.sector; };
        std::sort(got.begin(), got.end(), byNumber);
        std::sort(expected.begin(), expected.end(), byNumber);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t s = 0; s < got.size(); ++s) {
            const SectorRecipe& sector = expected[s];
            const ReadSector& sectorRead = got[s];
            SCOPED_TRACE("sector " + std::to_string(sector.sector));
            EXPECT_EQ(sectorRead.cylinder, sector.cylinder);
            EXPECT_EQ(sectorRead.sizeCode, sector.sizeCode);
            EXPECT_EQ(sectorRead.idOk, !sector.badIdCrc);
            if (sector.badIdCrc) continue;
            EXPECT_EQ(sectorRead.hasData, !sector.omitData);
            if (sector.omitData) continue;
            EXPECT_EQ(sectorRead.mark, keepsStatus ? sector.dataMark : 0xFB);
            EXPECT_EQ(sectorRead.dataOk, !keepsStatus || (!sector.badDataCrc && sector.weakLength == 0));
            // Random cells play a weak sector anew, every byte of it.
            if (sector.weakLength != 0 && randomCells) continue;
            std::vector<uint8_t> data = sectorRead.data;
            if (data.size() == sector.data.size())
                std::copy_n(sector.data.begin() + sector.weakOffset, sector.weakLength, data.begin() + sector.weakOffset);
            EXPECT_EQ(data, sector.data);
        }
    }
}

// The Amiga's sectors read back through an ADF the program makes: the
// cylinders of the disk as encoded (a bad checksum keeps the data as
// recorded), the rest filled.
void expectAmigaSectors(const Disk& disk, const std::string& image, const TempDir& dir)
{
    const std::string adf = dir.file("read-back.adf");
    const RunResult read = run(disk, {"-o", "adf", "-O", adf, image});
    EXPECT_EQ(read.status, 0) << read.err;
    const std::vector<uint8_t> bytes = readFileBytes(adf);
    const std::size_t encoded = disk.cells.size() * 11 * 512;
    ASSERT_GE(bytes.size(), encoded);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(encoded), disk.amigaImage.begin()));
}

std::string extensionOf(const std::string& writer) { return writer == "hfe3" ? "hfe" : writer; }

// A plain sector image keeps a sector's data and nothing of its status.
bool keepsStatus(const std::string& format) { return format != "img" && format != "trd"; }

bool plainSectors(const std::string& format) { return format == "img" || format == "trd" || format == "adf"; }

// Whether an image the program wrote comes back byte for byte from another
// image it was converted to. Where it cannot, the reason:
// - an SCP made of a capture holds its revolutions, which no other image
//   keeps (an image of cells or sectors becomes one made-up revolution),
//   and an SCP read again has its flux brought to the reader's clock and
//   rounded back, which moves intervals by a tick the first time;
// - a plain sector image (IMG, TRD, ADF) keeps the data alone, so a bad CRC
//   or a deleted mark is gone, and the track is laid out afresh;
// - a DSK keeps sectors and their status but no gaps: the track is laid out
//   afresh in the controller's gaps rather than the capture's;
// - a UDI keeps a track's bytes, not its cells: cells made of bytes are
//   whole bytes, which a revolution's own cells seldom are;
// - a weak sector's reads are not kept as they were: a DSK's several reads
//   become one in an image of one revolution, the random cells of an
//   HFE of the third version read anew each time, and a UDI's map of weak
//   bytes is read as the one read its bytes hold.
bool comesBack(const Disk& disk, const std::string& from, const std::string& via)
{
    if (from == "scp" || (disk.weak && from == "udi")) return false;
    if (from == via || plainSectors(from)) return true;
    if (plainSectors(via)) return from == "dsk" && !disk.damaged;
    if (via == "dsk") return from == "dsk";
    if (via == "udi" && (from == "hfe" || from == "hfe3")) return false;
    if (disk.weak && (from == "dsk" || from == "hfe3")) return false;
    return true;
}

class RoundTripTable : public testing::TestWithParam<std::size_t> {};

TEST_P(RoundTripTable, EveryReaderIntoEveryWriterKeepsTheSectorsAndComesBack)
{
    const Disk disk = disks()[GetParam()];
    TempDir dir;
    const std::map<std::string, std::string> sources = writeSources(dir, disk);
    for (const auto& [reader, source] : sources) {
        if (!disk.readers.empty() && disk.readers.count(reader) == 0) continue;
        for (const std::string& writer : disk.writers) {
            SCOPED_TRACE(reader + " to " + writer);
            const std::string image = dir.file("out." + extensionOf(writer));
            const RunResult out = run(disk, {"-o", writer, "-O", image, source});
            ASSERT_EQ(out.status, 0) << out.err;
            if (!disk.amigaImage.empty()) {
                expectAmigaSectors(disk, image, dir);
            } else {
                expectEncodedSectors(disk, readBack(disk, image, dir), keepsStatus(reader) && keepsStatus(writer),
                                     reader == "hfe3" || writer == "hfe3");
            }
            // An image the program wrote, converted to this one and back.
            if (std::count(disk.writers.begin(), disk.writers.end(), reader) != 0) {
                const std::string back = dir.file("back." + extensionOf(reader));
                const RunResult in = run(disk, {"-o", reader, "-O", back, image});
                ASSERT_EQ(in.status, 0) << in.err;
                EXPECT_EQ(readFileBytes(back) == readFileBytes(source), comesBack(disk, reader, writer))
                    << "back from " << writer;
            }
        }
    }
}

std::string diskName(const testing::TestParamInfo<std::size_t>& info)
{
    static const char* const kNames[] = {"Pc180K", "Pc144M", "TrDos", "CpcDamaged", "Amiga"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Disks, RoundTripTable, testing::Range<std::size_t>(0, 5), diskName);

}  // namespace
