// HFE (both versions) and SuperCard Pro images written by the program: the
// encoder's disks, in every container the program reads, are written to
// each of these formats by the real program and read back by it, and every
// sector must come back as encoded; an HFE image it wrote is written again
// byte for byte; a SuperCard Pro image keeps every revolution of the
// capture, and a version 3 HFE image keeps a weak sector weak.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Revolution k of track t side s loses sector t + s + k, which the other
// revolutions read well.
DiskRecipe weakPerRevolution(unsigned revolutions)
{
    DiskRecipe disk;
    disk.tracks = 2;
    disk.flux.revolutions = revolutions;
    disk.flux.jitter = 30e-9;
    disk.weakPerRevolution = true;
    return disk;
}

TEST(FluxImageWriters, ScpOfKryoFluxStreamsKeepsEveryRevolutionAndItsIndexTime)
{
    TempDir dir;
    const DiskRecipe disk = weakPerRevolution(3);
    ::mkdir(dir.file("streams").c_str(), 0755);
    writeKryoFluxDisk(dir.file("streams"), disk);
    const RunResult written = runSpinripBinary({"-O", dir.file("disk.scp"), dir.file("streams")});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "SCP: Image saved, 2 track(s), 2 side(s), 3 revolution(s).\n");
    // Each revolution of the image reads as that revolution of the capture.
    for (const char* revolution : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("revolution ") + revolution);
        const RunResult fromImage = runSpinripBinary({"-r", revolution, "-O", dir.file("a.udi"), dir.file("disk.scp")});
        const RunResult fromStreams = runSpinripBinary({"-r", revolution, "-O", dir.file("b.udi"), dir.file("streams")});
        EXPECT_EQ(fromImage.status, 0);
        EXPECT_EQ(lines(fromImage.err).size(), 4u);
        EXPECT_EQ(fromImage.err, fromStreams.err);
    }
    const RunResult merged = runSpinripBinary({"--merge", "-O", dir.file("disk.img"), dir.file("disk.scp")});
    EXPECT_EQ(merged.status, 0);
    EXPECT_EQ(merged.err.find("CRC error"), std::string::npos) << merged.err;
    // A revolution of 6250 bytes of 2 us cells lasts 200 ms: 8,000,000
    // ticks of 25 ns, give or take the cells between the index and the
    // transitions next to it.
    const std::vector<uint8_t> scp = readFileBytes(dir.file("disk.scp"));
    for (unsigned entry = 0; entry < 4; ++entry) {
        const uint32_t header = le32(scp, 16 + 4 * entry);
        ASSERT_EQ(std::string(scp.begin() + header, scp.begin() + header + 3), "TRK");
        EXPECT_EQ(scp[header + 3], entry);
        for (unsigned r = 0; r < 3; ++r) EXPECT_NEAR(double(le32(scp, header + 4 + 12 * r)), 8e6, 1000) << entry;
    }
}

// The sector's stored length in the first track of an extended DSK image.
std::size_t dskSectorLength(const std::vector<uint8_t>& dsk, uint8_t sector)
{
    constexpr std::size_t kTrackInfo = 256;
    for (unsigned s = 0; s < dsk.at(kTrackInfo + 0x15); ++s) {
        const std::size_t info = kTrackInfo + 0x18 + 8 * s;
        if (dsk.at(info + 2) == sector) return le16(dsk, info + 6);
    }
    return 0;
}

// A sector whose data reads differently on every revolution: a version 3
// image plays it as random cells, so every read of the image differs again
// and the DSK made of it keeps several reads; the first version holds one.
TEST(FluxImageWriters, AWeakSectorStaysWeakInVersion3)
{
    TempDir dir;
    DiskRecipe disk;
    disk.tracks = 1;
    disk.sides = 1;
    disk.flux.revolutions = 3;
    disk.defects = {{SectorDefect::Weak, 0, 0, 4}};
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    writeHfeThirdDisk(dir.file("encoded3.hfe"), disk);
    const struct {
        const char* name;
        std::vector<std::string> write;  // empty: the image is the encoder's
        std::string image;
        bool weak;
    } cases[] = {
        {"written as version 3", {"-o", "hfe3"}, "out3.hfe", true},
        {"written as version 1", {"-o", "hfe"}, "out.hfe", false},
        {"the encoder's version 3", {}, "encoded3.hfe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.write.empty()) {
            std::vector<std::string> args = c.write;
            args.insert(args.end(), {"-O", dir.file(c.image), dir.file("disk.kvt")});
            ASSERT_EQ(runSpinripBinary(args).status, 0);
        }
        const RunResult read = runSpinripBinary({"-O", dir.file("disk.dsk"), dir.file(c.image)});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err, "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 4\n");
        const std::size_t length = dskSectorLength(readFileBytes(dir.file("disk.dsk")), 4);
        if (c.weak) {
            EXPECT_TRUE(length == 2 * 256 || length == 3 * 256) << length;
        } else {
            EXPECT_EQ(length, 256u);
        }
    }
}

// A merge mends the side's bytes, so its HFE side is written from them:
// every sector reads good from the image, though no revolution held them all.
TEST(FluxImageWriters, AMergedSideHoldsTheSectorsTheMergeRecovered)
{
    TempDir dir;
    const DiskRecipe disk = weakPerRevolution(2);
    ASSERT_TRUE(writeDiskFile(dir.file("disk.kvt"), disk));
    for (const char* format : {"hfe", "hfe3"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(runSpinripBinary({"--merge", "-o", format, "-O", dir.file("disk.hfe"), dir.file("disk.kvt")}).status, 0);
        const RunResult read = runSpinripBinary({"-O", dir.file("disk.img"), dir.file("disk.hfe")});
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.err, "");
        std::vector<uint8_t> expected;
        for (uint8_t track = 0; track < 2; ++track)
            for (uint8_t side = 0; side < 2; ++side) {
                TrackLayout layout = diskTrackLayout(disk, track, side);
                std::sort(layout.sectors.begin(), layout.sectors.end(),
                          [](const SectorRecipe& a, const SectorRecipe& b) { return a.sector < b.sector; });
                for (const SectorRecipe& sector : layout.sectors)
                    expected.insert(expected.end(), sector.data.begin(), sector.data.end());
            }
        EXPECT_TRUE(readFileBytes(dir.file("disk.img")) == expected);
    }
}

// 78,125 Hz makes a sample of 128 ticks exactly 65536 ticks of 25 ns: a
// word of 0 would mean overflow, so it becomes 65537 (an overflow word, then
// 1) and the next interval a tick shorter; 200 ticks need an overflow word.
TEST(FluxImageWriters, ScpWordsOverflowPast65535Ticks)
{
    TempDir dir;
    KvtRecord record;
    record.sampleRate = 78'125;
    record.revolutions = {{128, 1, 200}};
    writeKvtFile(dir.file("slow.kvt"), {record});
    const RunResult written = runSpinripBinary({"-O", dir.file("slow.scp"), dir.file("slow.kvt")});
    ASSERT_EQ(written.status, 0) << written.err;
    const std::vector<uint8_t> scp = readFileBytes(dir.file("slow.scp"));
    EXPECT_EQ(scp[10], 1);  // side 0 alone
    const uint32_t header = le32(scp, 16);
    EXPECT_EQ(le32(scp, header + 4), 128u * 512 + 512 + 200 * 512);
    EXPECT_EQ(le32(scp, header + 8), 5u);
    const uint32_t data = header + le32(scp, header + 12);
    const std::vector<uint8_t> words(scp.begin() + data, scp.begin() + data + 10);
    EXPECT_EQ(words, (std::vector<uint8_t>{0, 0, 0, 1, 0x01, 0xFF, 0, 0, 0x90, 0x00}));
}

TEST(FluxImageWriters, WhatTheFormatsCannotHoldIsRefusedOrLeftOutAndSaid)
{
    TempDir dir;
    KvtRecord side;
    side.revolutions = {std::vector<uint8_t>(100, 24)};
    KvtRecord noRate = side, slow = side, far = side;
    noRate.sampleRate = 0;
    // 255 ticks at 1 Hz: a revolution of 4 minutes, though a window of a
    // second makes it few cells.
    slow.sampleRate = 1;
    slow.revolutions = {std::vector<uint8_t>(2, 255)};
    far.track = 90;
    writeKvtFile(dir.file("norate.kvt"), {noRate});
    writeKvtFile(dir.file("slow.kvt"), {slow});
    writeKvtFile(dir.file("far.kvt"), {side, far});
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {"all revolutions, HFE", {"-r", "0", "-o", "hfe", "norate.kvt"}, 1,
         "HFE: Cannot use all revolutions for this format."},
        {"all revolutions, SCP", {"-r", "0", "-o", "scp", "norate.kvt"}, 1,
         "SCP: Cannot use all revolutions for this format."},
        {"no sample rate", {"-o", "scp", "norate.kvt"}, 1,
         "SCP: Track 0 side 0 has a sample rate of 0, so its flux has no length."},
        {"a revolution too long", {"-w", "1", "-o", "scp", "slow.kvt"}, 1,
         "SCP: Track 0 side 0 revolution 1 lasts longer than the format's index time can hold."},
        {"cylinders past the table", {"-o", "scp", "far.kvt"}, 0, "SCP: Tracks 84 to 90 left out, the image holds 84."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-O", dir.file("out")};
        for (const std::string& arg : c.args) args.push_back(arg.find(".kvt") != std::string::npos ? dir.file(arg) : arg);
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, c.status);
        const std::vector<std::string> said = lines(run.err);
        EXPECT_NE(std::find(said.begin(), said.end(), c.line), said.end()) << run.err;
        EXPECT_EQ(fileExists(dir.file("out")), c.status == 0);
        ::unlink(dir.file("out").c_str());
    }
}

// What a controller reads of every track side of a UDI image: IDs and
// their status, and the data of the sectors that read good (a weak one's
// differs from read to read).
std::vector<std::string> controllerView(const std::string& udiPath)
{
    std::vector<std::string> view;
    const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(udiPath));
    if (!udi) return {"no image"};
    for (const UdiTrackData& track : udi->tracks) {
        view.push_back("track");
        for (const ReadSector& sector : readTrackSectors(track)) {
            std::string text = std::to_string(sector.cylinder) + " " + std::to_string(sector.head) + " " +
                               std::to_string(sector.sector) + " " + std::to_string(sector.sizeCode) +
                               (sector.idOk ? " id" : " bad id") + " mark " + std::to_string(sector.mark) +
                               (sector.dataOk ? " data " : " bad data");
            if (sector.dataOk) text += std::string(sector.data.begin(), sector.data.end());
            view.push_back(std::move(text));
        }
    }
    return view;
}

std::string samplePath(const std::string& relative) { return std::string(SPINRIP_SAMPLES_DIR) + "/" + relative; }

// The real captures, written to each format and read back, give what they
// give read directly.
TEST(FluxImageWriters, SamplesReadBackAsTheyReadDirectly)
{
    if (!fileExists(samplePath("README.md"))) {
        if (std::getenv("CI") != nullptr) FAIL() << "the samples are missing";
        GTEST_SKIP() << "no samples";
    }
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> options;
        const char* image;  // what the disk is read into
    } samples[] = {
        {"CPC game, KryoFlux streams",
         {"kryoflux-cpc/track00.0.raw", "kryoflux-cpc/track03.0.raw", "kryoflux-cpc/track18.0.raw"}, {}, "udi"},
        {"TR-DOS, SuperCard Pro", {"scp-trdos/trdos-c0-3.scp"}, {}, "udi"},
        {"PC high density", {"pc1440-hd/cyl0.kvt"}, {"-w", "0.000001"}, "udi"},
        {"Amiga", {"amiga/cyl20.kvt"}, {}, "adf"},
    };
    for (const auto& sample : samples) {
        TempDir dir;
        std::vector<std::string> inputs;
        for (const std::string& input : sample.inputs) inputs.push_back(samplePath(input));
        const auto convert = [&](const std::vector<std::string>& from, const std::string& to,
                                 const std::vector<std::string>& format) {
            std::vector<std::string> args = sample.options;
            args.insert(args.end(), format.begin(), format.end());
            args.insert(args.end(), {"-O", to});
            args.insert(args.end(), from.begin(), from.end());
            return runSpinripBinary(args).status;
        };
        const std::string direct = dir.file(std::string("direct.") + sample.image);
        ASSERT_EQ(convert(inputs, direct, {}), 0) << sample.name;
        for (const char* format : {"hfe", "hfe3", "scp"}) {
            SCOPED_TRACE(std::string(sample.name) + " as " + format);
            const std::string image = dir.file(std::string("disk.") + format), back = dir.file(std::string("back.") + sample.image);
            ASSERT_EQ(convert(inputs, image, {"-o", format}), 0);
            ASSERT_EQ(convert({image}, back, {}), 0);
            if (std::string(sample.image) == "adf")
                EXPECT_TRUE(readFileBytes(back) == readFileBytes(direct));
            else
                EXPECT_EQ(controllerView(back), controllerView(direct));
        }
    }
}

}  // namespace
