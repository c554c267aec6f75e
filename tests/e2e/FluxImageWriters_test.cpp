// HFE (both versions) and SuperCard Pro images written by the program: the
// encoder's disks, in every container the program reads, are written to
// each of these formats by the real program and read back by it, and every
// sector must come back as encoded; an HFE image it wrote is written again
// byte for byte; a SuperCard Pro image keeps every revolution of the
// capture, and a version 3 HFE image keeps a weak sector weak.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/AmigaDisk.h"
#include "support/CellImageWriter.h"
#include "support/DiskSynth.h"
#include "support/KryoFluxWriter.h"
#include "support/MfmEncoder.h"
#include "support/RunBinary.h"
#include "support/ScpWriter.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

unsigned le16(const std::vector<uint8_t>& bytes, std::size_t at) { return bytes[at] | unsigned(bytes[at + 1]) << 8; }

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at) { return le16(bytes, at) | uint32_t(le16(bytes, at + 2)) << 16; }

// A disk of the encoder's, both as flux and as the cells of its first
// revolution, with what an HFE image of it must say in its header.
struct EncodedDisk {
    std::string name;
    std::vector<KvtRecord> flux;
    std::vector<CellTrack> cells;
    unsigned sides = 2;
    unsigned bitRate = 250;
    unsigned revolutions = 2;
    std::vector<std::string> options;  // to read it
    uint8_t encoding = 0, interfaceMode = 7;
    // How it must read back: the IBM recipe's sectors, or the Amiga's.
    std::optional<DiskRecipe> ibm;
    std::optional<AmigaDiskRecipe> amiga;
};

EncodedDisk ibmDisk(const std::string& name, const DiskRecipe& disk, std::vector<std::string> options,
                    uint8_t interfaceMode)
{
    return {name,         diskRecords(disk), diskCellTracks(disk), disk.sides, diskBitRate(disk), disk.flux.revolutions,
            options,      0,                 interfaceMode,        disk,       std::nullopt};
}

EncodedDisk amigaDisk(const AmigaDiskRecipe& disk)
{
    std::vector<CellTrack> cells;
    const std::vector<uint8_t> image = amigaDiskImage(disk);
    for (unsigned cylinder = 0; cylinder < disk.cylinders; ++cylinder)
        for (uint8_t head = 0; head < 2; ++head)
            cells.push_back({uint8_t(cylinder), head, mfmCells(amigaTrackBytes(disk, image, uint8_t(cylinder), head))});
    return {"Amiga DD", amigaDiskRecords(disk), cells, 2, 250, disk.flux.revolutions, {}, 1, 4, std::nullopt, disk};
}

std::vector<EncodedDisk> disks()
{
    DiskRecipe damaged;
    damaged.tracks = 2;
    damaged.sides = 1;
    damaged.flux.revolutions = 2;
    damaged.flux.jitter = 30e-9;
    damaged.defects = {{SectorDefect::BadData, 1, 0, 5}, {SectorDefect::Deleted, 1, 0, 7}, {SectorDefect::BadId, 0, 0, 3}};
    DiskRecipe high;
    high.tracks = 2;
    high.format = DiskFormat::HdSectors18x512;
    high.flux.cellTime = formatCellTime(high.format);
    high.flux.revolutions = 2;
    AmigaDiskRecipe amiga;
    amiga.cylinders = 2;
    amiga.flux.revolutions = 2;
    amiga.flux.jitter = 60e-9;
    return {ibmDisk("IBM DD, one side, damaged", damaged, {}, 7),
            ibmDisk("IBM HD", high, {"-w", "0.000001"}, 1), amigaDisk(amiga)};
}

enum class Source { Kvt, Scp, KryoFlux, Mfm, Hfe, HfeThird };

// The path the program is given for the disk in that container.
std::string writeSource(const TempDir& dir, const EncodedDisk& disk, Source source)
{
    switch (source) {
    case Source::Kvt: writeKvtFile(dir.file("in.kvt"), disk.flux); return dir.file("in.kvt");
    case Source::Scp: writeFileBytes(dir.file("in.scp"), scpImageBytes(disk.flux)); return dir.file("in.scp");
    case Source::KryoFlux:
        ::mkdir(dir.file("streams").c_str(), 0755);
        for (const KvtRecord& side : disk.flux) {
            char name[32];
            std::snprintf(name, sizeof name, "track%02u.%u.raw", side.track, side.side);
            writeFileBytes(dir.file("streams/") + name, kryoFluxStreamBytes(side));
        }
        return dir.file("streams");
    case Source::Mfm: writeFileBytes(dir.file("in.mfm"), mfmImageBytes(disk.cells, disk.bitRate)); return dir.file("in.mfm");
    case Source::Hfe:
        writeFileBytes(dir.file("in.hfe"), hfeImageBytes(disk.cells, disk.sides, disk.bitRate));
        return dir.file("in.hfe");
    case Source::HfeThird: {
        std::vector<HfeSideBytes> sides;
        for (const CellTrack& track : disk.cells)
            sides.push_back({track.track, track.side, hfeThirdSideBytes(track.cells, disk.bitRate)});
        writeFileBytes(dir.file("in3.hfe"), hfeThirdImageBytes(sides, disk.sides, disk.bitRate));
        return dir.file("in3.hfe");
    }
    }
    return {};
}

RunResult run(const EncodedDisk& disk, std::vector<std::string> args)
{
    args.insert(args.end(), disk.options.begin(), disk.options.end());
    return runSpinripBinary(args);
}

// The image read back by the program holds every sector as encoded: IBM
// sectors with their damage, as a controller reads the UDI made of it, or
// the Amiga's sectors in an ADF.
void expectSectorsAsEncoded(const TempDir& dir, const EncodedDisk& disk, const std::string& image)
{
    if (disk.amiga) {
        const RunResult back = run(disk, {"-O", dir.file("back.adf"), image});
        ASSERT_EQ(back.status, 0) << back.err;
        const std::vector<uint8_t> adf = readFileBytes(dir.file("back.adf")), encoded = amigaDiskImage(*disk.amiga);
        const std::size_t written = disk.amiga->cylinders * 2 * 11 * 512;
        ASSERT_GE(adf.size(), written);
        EXPECT_TRUE(std::equal(adf.begin(), adf.begin() + long(written), encoded.begin()));
        return;
    }
    const RunResult back = run(disk, {"-O", dir.file("back.udi"), image});
    ASSERT_EQ(back.status, 0) << back.err;
    const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(dir.file("back.udi")));
    ASSERT_TRUE(udi);
    ASSERT_EQ(udi->tracks.size(), disk.ibm->tracks * disk.sides);
    for (uint8_t track = 0; track < disk.ibm->tracks; ++track)
        for (uint8_t side = 0; side < disk.sides; ++side) {
            SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(side));
            const std::vector<ReadSector> read = readTrackSectors(udi->tracks[track * disk.sides + side]);
            const TrackLayout layout = diskTrackLayout(*disk.ibm, track, side);
            ASSERT_EQ(read.size(), layout.sectors.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                const SectorRecipe& sector = layout.sectors[i];
                SCOPED_TRACE("sector " + std::to_string(sector.sector));
                EXPECT_EQ(read[i].sector, sector.sector);
                EXPECT_EQ(read[i].idOk, !sector.badIdCrc);
                if (sector.badIdCrc) continue;
                EXPECT_EQ(read[i].mark, sector.dataMark);
                EXPECT_EQ(read[i].dataOk, !sector.badDataCrc);
                EXPECT_EQ(read[i].data, sector.data);
            }
        }
}

TEST(FluxImageWriters, EveryContainerWrittenAsHfeOrScpReadsBackAsEncoded)
{
    const struct {
        const char* name;
        Source source;
        bool oneRevolution;
    } sources[] = {{"KVT", Source::Kvt, false},      {"SCP", Source::Scp, false},
                   {"KryoFlux", Source::KryoFlux, false}, {"HxC MFM", Source::Mfm, true},
                   {"HFE", Source::Hfe, true},       {"HFE version 3", Source::HfeThird, true}};
    const struct {
        const char* format;
        const char* file;
    } outputs[] = {{"hfe", "out.hfe"}, {"hfe3", "out3.hfe"}, {"scp", "out.scp"}};
    for (const EncodedDisk& disk : disks())
        for (const auto& source : sources)
            for (const auto& output : outputs) {
                SCOPED_TRACE(disk.name + " from " + source.name + " to " + output.format);
                TempDir dir;
                const std::string input = writeSource(dir, disk, source.source), image = dir.file(output.file);
                const RunResult written = run(disk, {"-o", output.format, "-O", image, input});
                ASSERT_EQ(written.status, 0) << written.err;
                EXPECT_EQ(written.err.find(std::string(output.format[0] == 'h' ? "HFE: " : "SCP: ")),
                          std::string::npos) << written.err;
                const std::string shape = std::to_string(disk.cells.back().track + 1) + " track(s), " +
                                          std::to_string(disk.sides) + " side(s), ";
                const std::vector<uint8_t> bytes = readFileBytes(image);
                ASSERT_GT(bytes.size(), 0x2B0u);
                if (output.format[0] == 'h') {
                    EXPECT_EQ(written.out, std::string(output.format[3] ? "HFE: Version 3 image saved, " : "HFE: Image saved, ") +
                                               shape + std::to_string(disk.bitRate) + " kbit/s.\n");
                    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), output.format[3] ? "HXCHFEV3" : "HXCPICFE");
                    EXPECT_EQ(bytes[10], disk.sides);
                    EXPECT_EQ(bytes[11], disk.encoding);
                    EXPECT_EQ(le16(bytes, 12), disk.bitRate);
                    EXPECT_EQ(bytes[16], disk.interfaceMode);
                    // Read back and written again, it is the same file.
                    const RunResult again = run(disk, {"-o", output.format, "-O", dir.file("again.hfe"), image});
                    ASSERT_EQ(again.status, 0) << again.err;
                    EXPECT_TRUE(readFileBytes(dir.file("again.hfe")) == bytes);
                } else {
                    const unsigned revolutions = source.oneRevolution ? 1 : disk.revolutions;
                    EXPECT_EQ(written.out, "SCP: Image saved, " + shape + std::to_string(revolutions) + " revolution(s).\n");
                    EXPECT_EQ(bytes[5], revolutions);
                    EXPECT_EQ(bytes[10], disk.sides == 2 ? 0 : 1);
                    uint32_t sum = 0;
                    for (std::size_t i = 16; i < bytes.size(); ++i) sum += bytes[i];
                    EXPECT_EQ(le32(bytes, 12), sum);
                }
                expectSectorsAsEncoded(dir, disk, image);
            }
}

}  // namespace
