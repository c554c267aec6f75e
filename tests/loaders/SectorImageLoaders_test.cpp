// The readers of sector images (IMG, TRD, DSK, UDI) on files built here:
// malformed files are refused whole with one line, and what a file records
// (geometry, IDs, status, weak copies, sync bytes) is what the decoder reads
// from the tracks made of it.
#include <gtest/gtest.h>

#include <functional>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "loaders/DSK_Loader.h"
#include "loaders/IMD_Loader.h"
#include "loaders/IMG_Loader.h"
#include "loaders/TRD_Loader.h"
#include "loaders/UDI_Loader.h"
#include "support/ImdImage.h"
#include "support/SectorImageWriter.h"
#include "support/TrackLayout.h"

namespace {

using Parse = bool (*)(SampleBytes, const char*, TrackTable&);

bool parse(Parse reader, const std::vector<uint8_t>& bytes, TrackTable& table, std::string& err)
{
    testing::internal::CaptureStderr();
    const bool result = reader(bytes, "disk", table);
    err = testing::internal::GetCapturedStderr();
    return result;
}

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

// Every revolution of the side, framed.
std::vector<DecodedTrack> decodedRevolutions(const FluxTrack& flux, float window = 2e-6f)
{
    std::vector<DecodedTrack> revolutions;
    const std::optional<CellStream> stream = convertFixed(flux, window);
    if (!stream) return revolutions;
    for (std::size_t k = 1; k <= flux.revolutionSamples.size(); ++k)
        if (std::optional<DecodedTrack> track = frameRevolution(*stream, uint8_t(k))) revolutions.push_back(*track);
    return revolutions;
}

DskSector sector(uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t st1, uint8_t st2, std::vector<uint8_t> data)
{
    return {c, h, r, n, st1, st2, std::move(data)};
}

TEST(SectorImageLoaders, MalformedImagesAreRefusedWhole)
{
    const std::vector<uint8_t> two = randomBytes(256, 2), three = randomBytes(256, 3);
    const std::vector<uint8_t> dsk =
        extendedDskBytes(2, 1, {{{sector(0, 0, 1, 1, 0, 0, two), sector(0, 0, 2, 1, 0, 0, three)}}, {{sector(1, 0, 1, 1, 0, 0, two)}}});
    const std::vector<uint8_t> standard = standardDskBytes(1, 1, {{{sector(0, 0, 1, 1, 0, 0, two)}}});
    std::vector<uint8_t> record(100, 0x4E);
    const std::vector<uint8_t> udi = udiImageBytes(1, false, {{record, {}}, {record, {}}});
    const std::size_t firstRecord = 16, udiEnd = udi.size() - 4;
    // Two tracks of two 256-byte sectors; the second track, whose fields
    // the cases break, starts at byte 277: its mode, cylinder, head, count
    // and size code, the numbering map at 282, records at 284 (none) and
    // 285 (filled with 00).
    ImdImage imdDisk{"IMD test\r\n",
                     {{5, 0, 0, 1, false, false, {{0, 0, 1, 1, two}, {0, 0, 2, 2, std::vector<uint8_t>(256, 0x55)}}},
                      {5, 1, 0, 1, false, false, {{1, 0, 1, 0, {}}, {1, 0, 2, 2, std::vector<uint8_t>(256, 0)}}}}};
    const std::vector<uint8_t> imd = imdImageBytes(imdDisk);
    const std::size_t second = 277;
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    const auto sealed = [](Edit edit) {
        return Edit([edit](std::vector<uint8_t>& b) {
            edit(b);
            resealUdi(b);
        });
    };
    const struct {
        const char* name;
        Parse reader;
        const std::vector<uint8_t>& good;
        Edit edit;
        std::string line;
    } cases[] = {
        {"IMG of no size", parseImgImage, {}, [](auto&) {}, "IMG: size 0 is that of no known disk in file "},
        {"IMG a byte short of 720K", parseImgImage, {}, [](auto& b) { b.resize(737'279); },
         "IMG: size 737279 is that of no known disk in file "},
        {"TRD of no size", parseTrdImage, {}, [](auto&) {}, "TRD: no sectors in file "},
        {"TRD of half a sector", parseTrdImage, {}, [](auto& b) { b.resize(128); },
         "TRD: size 128 is not a whole number of 256-byte sectors in file "},
        {"TRD past 256 tracks", parseTrdImage, {}, [](auto& b) { b.resize(256 * 2 * 4096 + 256); },
         "TRD: size 2097408 is more than a disk of 256 tracks holds in file "},
        {"DSK empty", parseDskImage, dsk, [](auto& b) { b.clear(); }, "DSK: signature not found in file "},
        {"DSK of another signature", parseDskImage, dsk, [](auto& b) { b[7] = 'X'; },
         "DSK: signature not found in file "},
        {"DSK header cut", parseDskImage, dsk, [](auto& b) { b.resize(200); }, "DSK: header truncated in file "},
        {"DSK of no tracks", parseDskImage, dsk, [](auto& b) { b[0x30] = 0; }, "DSK: no tracks in file "},
        {"DSK of no sides", parseDskImage, dsk, [](auto& b) { b[0x31] = 0; }, "DSK: no tracks in file "},
        {"DSK of three sides", parseDskImage, dsk, [](auto& b) { b[0x31] = 3; },
         "DSK: sides value 3 is not valid in file "},
        {"DSK of more sides than its table lists", parseDskImage, dsk, [](auto& b) { b[0x30] = 103, b[0x31] = 2; },
         "DSK: 103 tracks of 2 side(s) are more than the header's table lists in file "},
        {"DSK track list larger than the file", parseDskImage, dsk, [](auto& b) { b[0x35] = 0xFF; },
         "DSK: track 1 side 0 runs past the end of file "},
        {"DSK cut short", parseDskImage, dsk, [](auto& b) { b.pop_back(); },
         "DSK: track 1 side 0 runs past the end of file "},
        {"DSK entry without its block", parseDskImage, dsk, [](auto& b) { b[256] = 'X'; },
         "DSK: track 0 side 0 lacks its Track-Info block in file "},
        {"DSK list longer than its entry", parseDskImage, dsk, [](auto& b) { b[256 + 0x15] = 100; },
         "DSK: track 0 side 0 lists 100 sectors, more than its entry holds in file "},
        {"DSK sector data past its entry", parseDskImage, dsk, [](auto& b) { putLe16(b, 256 + 0x18 + 6, 0x1000); },
         "DSK: track 0 side 0 holds more sector data than its entry in file "},
        {"standard DSK track smaller than its block", parseDskImage, standard, [](auto& b) { putLe16(b, 0x32, 100); },
         "DSK: track 0 side 0 lacks its Track-Info block in file "},
        {"standard DSK track past the end", parseDskImage, standard, [](auto& b) { putLe16(b, 0x32, 0xFFFF); },
         "DSK: track 0 side 0 runs past the end of file "},
        {"IMD empty", parseImdImage, imd, [](auto& b) { b.clear(); }, "IMD: signature not found in file "},
        {"IMD of another signature", parseImdImage, imd, [](auto& b) { b[3] = '!'; }, "IMD: signature not found in file "},
        {"IMD comment not ended", parseImdImage, imd, [](auto& b) { b.resize(10); }, "IMD: comment not ended in file "},
        {"IMD of no tracks", parseImdImage, imd, [](auto& b) { b.resize(11); }, "IMD: no tracks in file "},
        {"IMD track header cut", parseImdImage, imd, [&](auto& b) { b.resize(second + 3); },
         "IMD: a track record runs past the end of file "},
        {"IMD mode 6", parseImdImage, imd, [&](auto& b) { b[second] = 6; },
         "IMD: track 1 side 0 has mode 6, not one of 0-5, in file "},
        {"IMD head with an undefined bit", parseImdImage, imd, [&](auto& b) { b[second + 2] = 0x21; },
         "IMD: track 1 side 1 has head value 33, which is not valid, in file "},
        {"IMD size code 7", parseImdImage, imd, [&](auto& b) { b[second + 4] = 7; },
         "IMD: track 1 side 0 has size code 7, more than 6, in file "},
        {"IMD size code 255", parseImdImage, imd, [&](auto& b) { b[second + 4] = 0xFF; },
         "IMD: track 1 side 0 has size code 255, more than 6, in file "},
        {"IMD more sectors than a track holds", parseImdImage, imd, [&](auto& b) { b[second + 3] = 255, b[second + 4] = 6; },
         "IMD: track 1 side 0 holds 255 sectors of 8192 bytes, more than a track holds at its data rate, in file "},
        {"IMD numbering map past the end", parseImdImage, imd, [&](auto& b) { b[second + 3] = 20; },
         "IMD: track 1 side 0 runs past the end of file "},
        {"IMD head map past the end", parseImdImage, imd, [&](auto& b) { b[second + 2] |= 0x40; },
         "IMD: track 1 side 0 runs past the end of file "},
        {"IMD record type 9", parseImdImage, imd, [&](auto& b) { b[second + 7] = 9; },
         "IMD: track 1 side 0 has a sector record of type 9, not one of 0-8, in file "},
        {"IMD record type 255", parseImdImage, imd, [&](auto& b) { b[second + 8] = 0xFF; },
         "IMD: track 1 side 0 has a sector record of type 255, not one of 0-8, in file "},
        {"IMD record cut", parseImdImage, imd, [](auto& b) { b.pop_back(); },
         "IMD: track 1 side 0 runs past the end of file "},
        {"IMD track recorded twice", parseImdImage, imd, [&](auto& b) { b[second + 1] = 0; },
         "IMD: track 0 side 0 is recorded twice in file "},
        {"UDI empty", parseUdiImage, udi, [](auto& b) { b.clear(); }, "UDI: signature not found in file "},
        {"UDI header cut", parseUdiImage, udi, [](auto& b) { b.resize(10); }, "UDI: header truncated in file "},
        {"UDI size field too large", parseUdiImage, udi, sealed([](auto& b) { b[4] += 1; }),
         "UDI: size " + std::to_string(udiEnd + 1) + " in the header is not that of file "},
        {"UDI longer than its size field", parseUdiImage, udi, [](auto& b) { b.push_back(0); },
         "UDI: size " + std::to_string(udiEnd) + " in the header is not that of file "},
        {"UDI checksum", parseUdiImage, udi, [](auto& b) { b.back() ^= 1; }, "UDI: checksum does not match in file "},
        {"UDI version 1", parseUdiImage, udi, sealed([](auto& b) { b[8] = 1; }),
         "UDI: version 1 is not supported in file "},
        {"UDI sides value 2", parseUdiImage, udi, sealed([](auto& b) { b[10] = 2; }),
         "UDI: sides value 2 is not valid in file "},
        {"UDI extended header past the end", parseUdiImage, udi, sealed([](auto& b) { b[15] = 0xFF; }),
         "UDI: extended header runs past the end of file "},
        {"UDI record past the end", parseUdiImage, udi, sealed([&](auto& b) { putLe16(b, firstRecord + 1, 0xFFFF); }),
         "UDI: track 0 side 0 runs past the end of file "},
        {"UDI record of FM", parseUdiImage, udi, sealed([&](auto& b) { b[firstRecord] = 1; }),
         "UDI: track 0 side 0 is of type 1, not an MFM track, in file "},
        {"UDI of more tracks than records", parseUdiImage, udi, sealed([](auto& b) { b[9] = 2; }),
         "UDI: track 2 side 0 runs past the end of file "},
        {"UDI of two sides, records for one", parseUdiImage, udi, sealed([](auto& b) { b[10] = 1; }),
         "UDI: track 1 side 0 runs past the end of file "},
        {"UDI of fewer tracks than records", parseUdiImage, udi, sealed([](auto& b) { b[9] = 0; }),
         "UDI: track records end before the checksum in file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.good;
        c.edit(bytes);
        TrackTable table;
        std::string err;
        EXPECT_FALSE(parse(c.reader, bytes, table, err));
        EXPECT_EQ(err, c.line + "disk\n");
        EXPECT_TRUE(table.empty());
    }
    const std::pair<Parse, const std::vector<uint8_t>*> goods[] = {
        {parseDskImage, &dsk}, {parseDskImage, &standard}, {parseUdiImage, &udi}, {parseImdImage, &imd}};
    for (const auto& [reader, good] : goods) {
        TrackTable table;
        std::string err;
        EXPECT_TRUE(parse(reader, *good, table, err)) << err;
    }
}

// An image may stop after its last sector in use; its system sector says
// how many cylinders and sides the disk has.
TEST(SectorImageLoaders, TrdGeometryComesFromTheSystemSectorAndTheSize)
{
    const struct {
        const char* name;
        std::size_t bytes;
        uint8_t diskType;
        int cylinders, sides;
    } cases[] = {
        {"80 tracks, two sides", 655'360, 0x16, 80, 2},
        {"80 tracks, two sides, cut after track 3", 8 * 4096, 0x16, 80, 2},
        {"40 tracks, two sides", 327'680, 0x17, 40, 2},
        {"80 tracks, one side", 327'680, 0x18, 80, 1},
        {"40 tracks, one side, cut short", 4096 + 256, 0x19, 40, 1},
        {"one side, yet longer than one side holds", 655'360, 0x18, 80, 2},
        {"no known type: both sides as far as the file goes", 5 * 4096 + 256, 0x00, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(c.bytes, 0);
        image[8 * 256 + 0xE3] = c.diskType;
        TrackTable table;
        std::string err;
        ASSERT_TRUE(parse(parseTrdImage, image, table, err)) << err;
        for (int track = 0; track < kTrackCount; ++track)
            for (int side = 0; side < kSideCount; ++side)
                EXPECT_EQ(table.holds(track, side), track < c.cylinders && side < c.sides)
                    << track << "." << side;
    }

    // Sectors past the end of a short image read as zeros, head 0 on both sides.
    std::vector<uint8_t> image = randomBytes(3 * 4096 + 256, 7);
    image[8 * 256 + 0xE3] = 0;
    TrackTable table;
    std::string err;
    ASSERT_TRUE(parse(parseTrdImage, image, table, err));
    const std::vector<DecodedTrack> side1 = decodedRevolutions(*table.flux(1, 1));
    ASSERT_EQ(side1.size(), 1u);
    ASSERT_EQ(side1[0].fields.size(), 32u);
    for (const SectorField& field : side1[0].fields) {
        EXPECT_TRUE(field.crcOk);
        EXPECT_EQ(field.cylinder, 1);
        EXPECT_EQ(field.head, 0);
        if (field.mark != 0xFE) {
            const std::size_t at = 3 * 4096 + std::size_t(field.sector - 1) * 256;
            std::vector<uint8_t> expected(256, 0);
            if (at < image.size()) std::copy_n(image.begin() + long(at), 256, expected.begin());
            EXPECT_EQ(field.data, expected) << int(field.sector);
        }
    }
}

// What a DSK records of each sector, in the order it lists them, is what the
// track made of it reads: its ID, which field's CRC fails, a deleted mark,
// no data field, and one copy of a weak sector on each revolution.
TEST(SectorImageLoaders, DskSectorsReadAsTheirStatusSays)
{
    const std::vector<uint8_t> good = randomBytes(512, 1), bad = randomBytes(512, 2), erased = randomBytes(512, 3),
                               other = randomBytes(512, 4);
    std::vector<uint8_t> copies = randomBytes(3 * 512, 5);
    const std::vector<DskSector> listed = {
        sector(0, 0, 0xC1, 2, 0, 0, good),
        sector(0, 0, 0xC6, 2, 0x20, 0x20, bad),     // data CRC error
        sector(0, 0, 0xC2, 2, 0, 0x40, erased),     // deleted mark
        sector(0, 0, 0xC7, 2, 0x20, 0, {}),         // ID CRC error
        sector(0, 0, 0xC3, 2, 0x01, 0x01, {}),      // no data field
        sector(0, 0, 0xC8, 2, 0x20, 0x20, copies),  // weak: three reads
        sector(5, 1, 0xC9, 2, 0, 0, other),         // an ID naming another place
    };
    struct Expected {
        uint8_t r;
        bool idOk;
        int dataMark;  // 0: no data field read
        bool dataOk;
        const std::vector<uint8_t>* data;
    };
    const Expected expected[] = {{0xC1, true, 0xFB, true, &good},  {0xC6, true, 0xFB, false, &bad},
                                 {0xC2, true, 0xF8, true, &erased}, {0xC7, false, 0, false, nullptr},
                                 {0xC3, true, 0, false, nullptr},   {0xC8, true, 0xFB, false, nullptr},
                                 {0xC9, true, 0xFB, true, &other}};
    for (const uint8_t gap3 : {uint8_t(0x2A), uint8_t(0x4E)}) {
        SCOPED_TRACE(int(gap3));
        TrackTable table;
        std::string err;
        ASSERT_TRUE(parse(parseDskImage, extendedDskBytes(1, 1, {{listed, gap3}}), table, err)) << err;
        ASSERT_TRUE(table.holds(0, 0));
        const std::vector<DecodedTrack> revolutions = decodedRevolutions(*table.flux(0, 0));
        ASSERT_EQ(revolutions.size(), 3u);
        for (std::size_t k = 0; k < revolutions.size(); ++k) {
            SCOPED_TRACE("revolution " + std::to_string(k + 1));
            const std::vector<SectorField>& fields = revolutions[k].fields;
            std::size_t f = 0;
            for (const Expected& e : expected) {
                SCOPED_TRACE(int(e.r));
                ASSERT_LT(f, fields.size());
                EXPECT_EQ(fields[f].mark, 0xFE);
                EXPECT_EQ(fields[f].sector, e.r);
                EXPECT_EQ(fields[f].crcOk, e.idOk);
                ++f;
                if (e.dataMark == 0) continue;
                ASSERT_LT(f, fields.size());
                EXPECT_EQ(fields[f].mark, e.dataMark);
                EXPECT_EQ(fields[f].crcOk, e.dataOk);
                const std::vector<uint8_t> copy(copies.begin() + long(512 * k), copies.begin() + long(512 * (k + 1)));
                EXPECT_EQ(fields[f].data, e.data != nullptr ? *e.data : copy);
                // The track info's gap3 lies between a data field and the next ID.
                if (f + 1 < fields.size()) {
                    EXPECT_EQ(fields[f + 1].byteOffset - fields[f].byteOffset, 1 + 512 + 2 + gap3 + 12 + 3);
                }
                ++f;
            }
            EXPECT_EQ(f, fields.size());
            EXPECT_EQ(fields.back().cylinder, 5);
            EXPECT_EQ(fields.back().head, 1);
        }
    }

    // A standard image stores every sector at the size its track names, and
    // its status as the extended one does.
    TrackTable table;
    std::string err;
    ASSERT_TRUE(parse(parseDskImage,
                      standardDskBytes(1, 1, {{{sector(0, 0, 1, 2, 0, 0x40, good), sector(0, 0, 2, 2, 0x20, 0x20, bad)}}}),
                      table, err))
        << err;
    const std::vector<DecodedTrack> standard = decodedRevolutions(*table.flux(0, 0));
    ASSERT_EQ(standard.size(), 1u);
    ASSERT_EQ(standard[0].fields.size(), 4u);
    EXPECT_EQ(standard[0].fields[1].mark, 0xF8);
    EXPECT_EQ(standard[0].fields[1].data, good);
    EXPECT_FALSE(standard[0].fields[3].crcOk);
    EXPECT_EQ(standard[0].fields[3].data, bad);
}

// A UDI track is read back byte for byte, its sync bytes where the bitmap
// flags them; its length gives the rate.
TEST(SectorImageLoaders, UdiTracksReadBackByteForByte)
{
    for (const std::size_t length : {std::size_t(6250), std::size_t(12500)}) {
        SCOPED_TRACE(length);
        UdiRecord record{randomBytes(length, length), std::vector<bool>(length, false)};
        for (const std::size_t at : {std::size_t(100), std::size_t(101), std::size_t(102), std::size_t(3000)}) {
            record.bytes[at] = 0xA1;
            record.sync[at] = true;
        }
        record.bytes[50] = 0xC2;
        record.sync[50] = true;
        TrackTable table;
        std::string err;
        ASSERT_TRUE(parse(parseUdiImage, udiImageBytes(0, false, {record}), table, err)) << err;
        const SideFlux flux = table.flux(0, 0);
        ASSERT_TRUE(flux);
        EXPECT_EQ(flux->sampleRate, length == 6250 ? 12'500'000u : 13'000'000u);
        const std::vector<DecodedTrack> read = decodedRevolutions(*flux, length == 6250 ? 2e-6f : 1e-6f);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_TRUE(read[0].bytes == record.bytes);
        for (const std::size_t at : {std::size_t(50), std::size_t(100), std::size_t(101), std::size_t(102), std::size_t(3000)})
            EXPECT_NE(std::find(read[0].syncPositions.begin(), read[0].syncPositions.end(), at),
                      read[0].syncPositions.end())
                << at;
    }
}

}  // namespace
