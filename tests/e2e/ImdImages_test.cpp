// IMD images through the built binary: a disk made with the shared encoder
// is written as IMD and read back by a reader of its own, sector for sector
// with every kind of record; an IMD converted to the other formats and back
// comes out byte for byte; and IMD files made here, not by the program,
// read as they record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/FmEncoder.h"
#include "support/ImdImage.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"

namespace {

// The time every image here is dated, so that two runs make the same file.
const std::vector<std::string> kFixedDate = {"SOURCE_DATE_EPOCH=946684800"};
const std::string kHeader = "IMD spinrip " SPINRIP_VERSION ": 01/01/2000 00:00:00\r\n";

// Ten 512-byte sectors, one of each kind of record and one whose ID names
// another cylinder and head than the track's.
TrackLayout recordsLayout()
{
    TrackLayout layout = numberedLayout(0, 0, 5, 10, 1, 2, 30, 6250);
    const auto sector = [&](uint8_t r) -> SectorRecipe& { return *findSector(layout, r); };
    for (uint8_t r : {2, 4, 6, 8}) sector(r).data.assign(512, uint8_t(0x10 * r));
    for (uint8_t r : {3, 4, 7, 8}) sector(r).dataMark = 0xF8;
    for (uint8_t r : {5, 6, 7, 8}) sector(r).badDataCrc = true;
    sector(9).omitData = true;
    sector(10).cylinder = 7;
    sector(10).head = 1;
    return layout;
}

// The disk: track 0 side 0 as above, side 1 plain 9 x 512, track 1 side 0
// of 16 x 256 and side 1 unformatted.
std::vector<std::pair<TrackLayout, bool>> diskSides()
{
    TrackLayout blank;
    blank.indexMark = false;
    return {{recordsLayout(), true}, {layout9x512(0, 1, 5), true}, {layout16x256(1, 0, 5), true}, {blank, false}};
}

void writeDisk(const std::string& path)
{
    FluxOptions flux;
    flux.revolutions = 1;
    flux.tailCells = 0;
    std::vector<KvtRecord> records;
    const auto sides = diskSides();
    for (std::size_t i = 0; i < sides.size(); ++i)
        records.push_back(kvtRecordFromFlux(synthesizeFlux(sides[i].first, flux), uint8_t(i / 2), uint8_t(i % 2)));
    writeKvtFile(path, records);
}

uint8_t recordType(const SectorRecipe& sector)
{
    if (sector.omitData) return 0;
    const bool compressed = std::all_of(sector.data.begin(), sector.data.end(),
                                        [&](uint8_t b) { return b == sector.data.front(); });
    return uint8_t(1 + 2 * ((sector.dataMark == 0xF8) + 2 * sector.badDataCrc) + compressed);
}

class ImdImages : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        writeDisk(dir_->file("disk.kvt"));
        const RunResult run = runSpinripBinary({"-O", dir_->file("disk.imd"), dir_->file("disk.kvt")}, kFixedDate);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.out, "IMD: Image saved, 2 track(s), 2 side(s).\n");
    }

    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static inline TempDir* dir_ = nullptr;
};

TEST_F(ImdImages, EveryRecordComesBackAsEncoded)
{
    const std::vector<uint8_t> file = readFileBytes(dir_->file("disk.imd"));
    const std::optional<ImdImage> image = readImdImage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->header, kHeader);
    // The unformatted side has no record.
    const auto sides = diskSides();
    ASSERT_EQ(image->tracks.size(), 3u);
    for (std::size_t i = 0; i < image->tracks.size(); ++i) {
        SCOPED_TRACE(i);
        const ImdTrack& track = image->tracks[i];
        const TrackLayout& layout = sides[i].first;
        EXPECT_EQ(track.mode, 5);  // 250 kbit/s MFM
        EXPECT_EQ(track.cylinder, i / 2);
        EXPECT_EQ(track.head, i % 2);
        EXPECT_EQ(track.sizeCode, layout.sectors.front().sizeCode);
        // The maps only where an ID differs from the track.
        EXPECT_EQ(track.cylinderMap, i == 0);
        EXPECT_EQ(track.headMap, i == 0);
        ASSERT_EQ(track.sectors.size(), layout.sectors.size());
        for (std::size_t s = 0; s < layout.sectors.size(); ++s) {
            const SectorRecipe& sector = layout.sectors[s];
            const ImdSector& got = track.sectors[s];
            SCOPED_TRACE(int(sector.sector));
            EXPECT_EQ(got.number, sector.sector);
            EXPECT_EQ(got.cylinder, sector.cylinder);
            EXPECT_EQ(got.head, sector.head);
            EXPECT_EQ(got.type, recordType(sector));
            if (!sector.omitData) {
                EXPECT_EQ(got.data, sector.data);
            }
        }
    }
    // All eight kinds of data record and the unavailable one are there.
    std::vector<bool> types(9, false);
    for (const ImdSector& s : image->tracks[0].sectors) types.at(s.type) = true;
    EXPECT_EQ(types, std::vector<bool>(9, true));
}

// Read and written again, directly or through a format that keeps what an
// IMD holds, the image comes back byte for byte.
TEST_F(ImdImages, ComeBackByteForByteThroughOtherFormats)
{
    const std::vector<uint8_t> original = readFileBytes(dir_->file("disk.imd"));
    for (const char* via : {"imd", "udi", "dsk", "hfe", "scp"}) {
        SCOPED_TRACE(via);
        TempDir dir;
        const std::string there = dir.file(std::string("there.") + via), back = dir.file("back.imd");
        const RunResult out = runSpinripBinary({"-O", there, dir_->file("disk.imd")}, kFixedDate);
        ASSERT_EQ(out.status, 0) << out.err;
        const RunResult in = runSpinripBinary({"-O", back, there}, kFixedDate);
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_TRUE(readFileBytes(back) == original);
    }
}

// An FM disk (a BBC Micro's, a bad data CRC, a deleted mark, an ID without
// data) is written in mode 2, 250 kbit/s FM, each record as encoded, and
// comes back byte for byte through the other formats that hold it.
TEST(ImdFm, SingleDensityKeepsItsModeThroughOtherFormats)
{
    std::vector<TrackLayout> layouts = {fmLayout(0, 0, 3, 10, 0, 1, 21), fmLayout(1, 0, 3, 10, 0, 1, 21)};
    findSector(layouts[0], 2)->badDataCrc = true;
    findSector(layouts[0], 5)->dataMark = 0xF8;
    findSector(layouts[1], 7)->omitData = true;
    FluxOptions flux;
    flux.revolutions = 1;
    flux.tailCells = 0;
    flux.cellTime = 4e-6;
    TempDir dir;
    writeKvtFile(dir.file("fm.kvt"), {kvtRecordFromFlux(synthesizeFmFlux(layouts[0], flux), 0, 0),
                                      kvtRecordFromFlux(synthesizeFmFlux(layouts[1], flux), 1, 0)});
    const RunResult run = runSpinripBinary({"-O", dir.file("fm.imd"), dir.file("fm.kvt")}, kFixedDate);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> original = readFileBytes(dir.file("fm.imd"));
    const std::optional<ImdImage> image = readImdImage(original);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->tracks.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        const ImdTrack& track = image->tracks[t];
        EXPECT_EQ(track.mode, 2);
        EXPECT_EQ(track.cylinder, t);
        EXPECT_EQ(track.sizeCode, 1);
        EXPECT_FALSE(track.cylinderMap || track.headMap);
        ASSERT_EQ(track.sectors.size(), 10u);
        for (std::size_t s = 0; s < 10; ++s) {
            const SectorRecipe& sector = layouts[t].sectors[s];
            EXPECT_EQ(track.sectors[s].number, sector.sector);
            EXPECT_EQ(track.sectors[s].type, recordType(sector)) << s;
            if (!sector.omitData) {
                EXPECT_EQ(track.sectors[s].data, sector.data) << s;
            }
        }
    }
    // Not through UDI yet: its reader takes MFM records alone.
    for (const char* via : {"imd", "dsk", "scp", "hfe"}) {
        SCOPED_TRACE(via);
        const std::string there = dir.file(std::string("there.") + via), back = dir.file("back.imd");
        ASSERT_EQ(runSpinripBinary({"-O", there, dir.file("fm.imd")}, kFixedDate).status, 0);
        ASSERT_EQ(runSpinripBinary({"-O", back, there}, kFixedDate).status, 0);
        EXPECT_TRUE(readFileBytes(back) == original);
    }
}

// An IMD as another program makes it: its own header, sectors out of order,
// an HD track, every record kind, a side no record lists. Found by its
// signature whatever its name, and read as a controller would.
TEST(ImdInput, FilesMadeElsewhereReadAsTheyRecord)
{
    const auto data = [](uint64_t seed, std::size_t bytes) { return randomBytes(bytes, seed); };
    ImdImage made;
    made.header = "IMD 1.18: 24/12/1999 10:11:12\r\nA comment\r\nof two lines\r\n";
    ImdTrack dd{5, 0, 0, 1, true, false, {}};
    const uint8_t order[] = {1, 4, 7, 2, 5, 8, 3, 6};
    for (uint8_t i = 0; i < 8; ++i) {
        const uint8_t type = uint8_t(i + 1);
        std::vector<uint8_t> bytes = type % 2 == 0 ? std::vector<uint8_t>(256, uint8_t(i)) : data(i, 256);
        dd.sectors.push_back({uint8_t(i == 7 ? 9 : 0), 0, order[i], type, bytes});
    }
    dd.sectors.push_back({0, 0, 9, 0, {}});
    ImdTrack hd{3, 1, 1, 2, false, true, {}};
    for (uint8_t r = 1; r <= 18; ++r) hd.sectors.push_back({1, uint8_t(r == 18 ? 0 : 1), r, 1, data(r + 100, 512)});
    made.tracks = {dd, hd};
    TempDir dir;
    writeFileBytes(dir.file("made.bin"), imdImageBytes(made));

    const RunResult run = runSpinripBinary({"--quiet", "-O", dir.file("made.udi"), dir.file("made.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<UdiImageData> udi = readUdiImage(readFileBytes(dir.file("made.udi")));
    ASSERT_TRUE(udi);
    // Track 0 side 1 and track 1 side 0 are listed by no record: unformatted.
    ASSERT_EQ(udi->tracks.size(), 4u);
    EXPECT_TRUE(readTrackSectors(udi->tracks[1]).empty());
    EXPECT_TRUE(readTrackSectors(udi->tracks[2]).empty());
    const std::pair<std::size_t, const ImdTrack*> recorded[] = {{0, &made.tracks[0]}, {3, &made.tracks[1]}};
    for (const auto& [index, track] : recorded) {
        SCOPED_TRACE(index);
        const std::vector<ReadSector> read = readTrackSectors(udi->tracks[index]);
        ASSERT_EQ(read.size(), track->sectors.size());
        for (std::size_t s = 0; s < read.size(); ++s) {
            const ImdSector& want = track->sectors[s];
            const ReadSector& got = read[s];
            SCOPED_TRACE(int(want.number));
            EXPECT_TRUE(got.idOk);
            EXPECT_EQ(got.sector, want.number);
            EXPECT_EQ(got.cylinder, want.cylinder);
            EXPECT_EQ(got.head, want.head);
            EXPECT_EQ(got.sizeCode, track->sizeCode);
            EXPECT_EQ(got.hasData, want.type != 0);
            if (want.type == 0) continue;
            const unsigned kind = (want.type - 1u) / 2;
            EXPECT_EQ(got.mark, (kind & 1) ? 0xF8 : 0xFB);
            EXPECT_EQ(got.dataOk, (kind & 2) == 0);
            EXPECT_EQ(got.data, want.data);
        }
    }

    // Written again as IMD, the same tracks in the program's own header.
    const RunResult again = runSpinripBinary({"-O", dir.file("again.imd"), "-i", "imd", dir.file("made.bin")});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::optional<ImdImage> image = readImdImage(readFileBytes(dir.file("again.imd")));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->header.starts_with("IMD spinrip " SPINRIP_VERSION ": "));
    ASSERT_EQ(image->tracks.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        const ImdTrack &a = image->tracks[t], &b = made.tracks[t];
        EXPECT_TRUE(a.mode == b.mode && a.cylinder == b.cylinder && a.head == b.head && a.sizeCode == b.sizeCode &&
                    a.cylinderMap == b.cylinderMap && a.headMap == b.headMap)
            << t;
        ASSERT_EQ(a.sectors.size(), b.sectors.size());
        for (std::size_t s = 0; s < a.sectors.size(); ++s) {
            const ImdSector &x = a.sectors[s], &y = b.sectors[s];
            EXPECT_TRUE(x.number == y.number && x.cylinder == y.cylinder && x.head == y.head && x.type == y.type &&
                        x.data == y.data)
                << t << " " << s;
        }
    }
}

}  // namespace
