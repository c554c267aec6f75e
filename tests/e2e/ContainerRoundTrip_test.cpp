// Every container the program reads, carrying a disk with each kind of
// damage: the encoded disk goes through the real program, the image is read
// back as a controller reads it, and every sector must hold what was
// encoded, while the analyser names exactly the damage that was made.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/KryoFluxWriter.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

enum class Container { Kvt, Scp, KryoFlux, Mfm, Hfe };

struct Expect {
    std::vector<std::string> analyserLines;
    bool sectorsAsEncoded = true;  // else the lines alone tell what was read
};

struct Case {
    std::string name;
    DiskRecipe disk;
    Container container;
    std::vector<std::string> options;
    Expect expect;
    std::string summary;
};

// Two cylinders, both sides, two revolutions with a little jitter; the
// damage sits on track 1 side 0, so a lost sector shows against both of its
// neighbours.
DiskRecipe twoTracks()
{
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.revolutions = 2;
    disk.flux.jitter = 30e-9;
    return disk;
}

DiskRecipe damaged(SectorDefect::Kind kind)
{
    DiskRecipe disk = twoTracks();
    disk.defects = {{kind, 1, 0, 5, 7}};
    return disk;
}

// The same in FM (the BBC Micro's 10 x 256 from sector 0), or with track 0
// alone in FM (16 x 128) and MFM elsewhere.
DiskRecipe fmTwoTracks(bool track0Only = false)
{
    DiskRecipe disk = twoTracks();
    if (track0Only)
        disk.fmTrack0 = true;
    else
        disk.format = DiskFormat::FmSectors10x256;
    return disk;
}

DiskRecipe fmDamaged(SectorDefect::Kind kind)
{
    DiskRecipe disk = fmTwoTracks();
    disk.defects = {{kind, 1, 0, 5, 7}};
    return disk;
}

DiskRecipe weakPerRevolution()
{
    DiskRecipe disk = twoTracks();
    disk.weakPerRevolution = true;
    return disk;
}

struct Damage {
    const char* name;
    DiskRecipe disk;
    std::vector<std::string> options;
    Expect expect;
    bool needsRevolutions = false;  // floppy-emulator images hold one
    bool fm = false;                // the cell images here are written in MFM alone
    // What the summary says of the rate where the container lets it be
    // measured (not KVT, read at the default window) and it is not MFM's.
    const char* measuredRates = "";
};

std::vector<Damage> damages()
{
    const char* const fmRate = ", 125 kbit/s";
    const std::vector<std::string> lost = {"TracksAnalyser: Missing sectors at track 1 side 0: 5 ",
                                           "TracksAnalyser: New sectors at track 1 side 1: 5 "};
    return {
        {"clean", twoTracks(), {}, {}},
        {"bad data CRC", damaged(SectorDefect::BadData), {},
         {{"TracksAnalyser: CRC error at track 1(1) side 0(0) sector 5"}}},
        {"bad ID CRC", damaged(SectorDefect::BadId), {}, {lost}},
        {"missing sector", damaged(SectorDefect::Missing), {}, {lost}},
        {"deleted mark", damaged(SectorDefect::Deleted), {}, {}},
        {"wrong cylinder", damaged(SectorDefect::WrongCylinder), {},
         {{"TracksAnalyser: Track number mismatch: physical trk1, read 7"}}},
        // Revolution 1 of track t side s loses sector t + s + 1, which
        // revolution 2 reads well.
        {"weak sector per revolution, merged", weakPerRevolution(), {"--merge"},
         {{"TracksAnalyser: Sector 1 at track 0 side 0 taken from revolution 2",
           "TracksAnalyser: Sector 2 at track 0 side 1 taken from revolution 2",
           "TracksAnalyser: Sector 2 at track 1 side 0 taken from revolution 2",
           "TracksAnalyser: Sector 3 at track 1 side 1 taken from revolution 2"}},
         true},
        // Only the revolutions up to the one converted are loaded: the
        // second must be the capture's second, which loses sector t + s + 2.
        {"weak sector per revolution, revolution 2 alone", weakPerRevolution(), {"-r", "2"},
         {{"TracksAnalyser: CRC error at track 0(0) side 0(0) sector 2",
           "TracksAnalyser: CRC error at track 0(0) side 1(1) sector 3",
           "TracksAnalyser: CRC error at track 1(1) side 0(0) sector 3",
           "TracksAnalyser: CRC error at track 1(1) side 1(1) sector 4"},
          false},
         true},
        {"FM, clean", fmTwoTracks(), {}, {}, false, true, fmRate},
        {"FM, bad data CRC", fmDamaged(SectorDefect::BadData), {},
         {{"TracksAnalyser: CRC error at track 1(1) side 0(0) sector 5"}}, false, true, fmRate},
        {"FM, bad ID CRC", fmDamaged(SectorDefect::BadId), {}, {lost}, false, true, fmRate},
        {"FM, deleted mark", fmDamaged(SectorDefect::Deleted), {}, {}, false, true, fmRate},
        {"FM, weak sector per revolution, merged", [] {
             DiskRecipe disk = fmTwoTracks();
             disk.weakPerRevolution = true;
             return disk;
         }(), {"--merge"},
         {{"TracksAnalyser: Sector 0 at track 0 side 0 taken from revolution 2",
           "TracksAnalyser: Sector 1 at track 0 side 1 taken from revolution 2",
           "TracksAnalyser: Sector 1 at track 1 side 0 taken from revolution 2",
           "TracksAnalyser: Sector 2 at track 1 side 1 taken from revolution 2"}},
         true, true, fmRate},
        {"FM track 0, MFM elsewhere", fmTwoTracks(true), {}, {}, false, true,
         ", 125 kbit/s (2 track side(s) at 250 kbit/s)"},
    };
}

std::vector<Case> cases()
{
    const struct {
        const char* name;
        Container container;
        bool oneRevolution;
    } containers[] = {{"KVT", Container::Kvt, false},
                      {"SCP", Container::Scp, false},
                      {"KryoFlux", Container::KryoFlux, false},
                      {"HxC MFM", Container::Mfm, true},
                      {"HFE", Container::Hfe, true}};
    std::vector<Case> all;
    for (const Damage& damage : damages())
        for (const auto& container : containers)
            if (!((damage.needsRevolutions || damage.fm) && container.oneRevolution))
                all.push_back({std::string(damage.name) + " as " + container.name, damage.disk, container.container,
                               damage.options, damage.expect,
                               std::string("UDI: Image saved, 2 track(s), 2 side(s)") +
                                   (container.container == Container::Kvt ? "" : damage.measuredRates) + ".\n"});
    return all;
}

// The input path the program is given: a file, or the folder of streams.
std::string writeContainer(const TempDir& dir, const DiskRecipe& disk, Container container)
{
    switch (container) {
    case Container::Kvt:
        if (!writeDiskFile(dir.file("disk.kvt"), disk)) return {};
        return dir.file("disk.kvt");
    case Container::Scp:
        writeScpDisk(dir.file("disk.scp"), disk);
        return dir.file("disk.scp");
    case Container::KryoFlux:
        ::mkdir(dir.file("streams").c_str(), 0755);
        writeKryoFluxDisk(dir.file("streams"), disk);
        return dir.file("streams");
    case Container::Mfm:
        writeMfmDisk(dir.file("disk.mfm"), disk);
        return dir.file("disk.mfm");
    case Container::Hfe:
        writeHfeDisk(dir.file("disk.hfe"), disk);
        return dir.file("disk.hfe");
    }
    return {};
}

// Every sector of the recipe, as a controller must read it from the image:
// a bad ID hides its data; a bad data CRC keeps the recorded bytes; a
// per-revolution fault was mended by the merge.
void expectSectorsAsEncoded(const UdiTrackData& track, const TrackLayout& layout)
{
    const std::vector<ReadSector> read = readTrackSectors(track);
    ASSERT_EQ(read.size(), layout.sectors.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const SectorRecipe& sector = layout.sectors[i];
        const ReadSector& got = read[i];
        SCOPED_TRACE("sector " + std::to_string(sector.sector));
        EXPECT_EQ(got.cylinder, sector.cylinder);
        EXPECT_EQ(got.head, sector.head);
        EXPECT_EQ(got.sector, sector.sector);
        EXPECT_EQ(got.sizeCode, sector.sizeCode);
        EXPECT_EQ(got.idOk, !sector.badIdCrc);
        if (sector.badIdCrc) continue;
        ASSERT_TRUE(got.hasData);
        EXPECT_EQ(got.mark, sector.dataMark);
        EXPECT_EQ(got.dataOk, !sector.badDataCrc);
        EXPECT_EQ(got.data, sector.data);
    }
}

TEST(ContainerRoundTrip, EverySectorReadsBackAsEncodedAndTheAnalyserNamesTheDamage)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string input = writeContainer(dir, c.disk, c.container), image = dir.file("disk.udi");
        ASSERT_FALSE(input.empty());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-O", image, input});
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.summary);
        EXPECT_EQ(lines(run.err), c.expect.analyserLines);

        const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(image));
        ASSERT_TRUE(udi);
        EXPECT_TRUE(udi->checksumOk);
        ASSERT_EQ(udi->tracks.size(), 4u);
        if (!c.expect.sectorsAsEncoded) continue;
        for (uint8_t track = 0; track < 2; ++track)
            for (uint8_t side = 0; side < 2; ++side) {
                SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(side));
                expectSectorsAsEncoded(udi->tracks[2 * track + side], diskTrackLayout(c.disk, track, side));
            }
    }
}

}  // namespace
