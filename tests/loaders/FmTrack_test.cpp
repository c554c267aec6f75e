// The single-density track writer, read back by a reader of FM cells of its
// own: every mark with its missing clock bits, every field with the CRC
// written as asked, and the flux at the cell of FM at the track's rate.
#include "loaders/FmTrack.h"

#include <gtest/gtest.h>

#include "support/TrackLayout.h"

namespace {

struct FmByte {
    uint8_t clock = 0;
    uint8_t data = 0;
};

// Every FM byte from the first cell: an FM cell is two cells of the track,
// its transition in the first; strays counts 1s in the second.
std::vector<FmByte> fmBytes(const std::vector<uint8_t>& packed, unsigned& strays)
{
    const auto cell = [&](std::size_t i) { return (packed[i / 8] >> (7 - i % 8)) & 1; };
    std::vector<FmByte> bytes;
    strays = 0;
    for (std::size_t at = 0; at + 32 <= packed.size() * 8; at += 32) {
        FmByte byte;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            byte.clock = uint8_t(byte.clock << 1 | cell(at + 4 * bit));
            byte.data = uint8_t(byte.data << 1 | cell(at + 4 * bit + 2));
            strays += cell(at + 4 * bit + 1) + cell(at + 4 * bit + 3);
        }
        bytes.push_back(byte);
    }
    return bytes;
}

struct Field {
    uint8_t mark = 0;
    std::vector<uint8_t> content;
    bool crcOk = false;
    unsigned zerosBefore = 0;
};

// The fields behind every C7-clocked mark, content of the given lengths
// (4 for an ID, then the size its ID names).
std::vector<Field> fmFields(const std::vector<FmByte>& bytes)
{
    std::vector<Field> fields;
    std::size_t dataBytes = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i].clock != 0xC7) continue;
        Field field;
        field.mark = bytes[i].data;
        while (field.zerosBefore < i && bytes[i - 1 - field.zerosBefore].data == 0x00) ++field.zerosBefore;
        const std::size_t length = field.mark == 0xFE ? 4 : dataBytes;
        if (i + length + 3 > bytes.size()) break;
        std::vector<uint8_t> covered{field.mark};
        for (std::size_t k = 1; k <= length + 2; ++k) {
            EXPECT_EQ(bytes[i + k].clock, 0xFF);
            covered.push_back(bytes[i + k].data);
        }
        field.content.assign(covered.begin() + 1, covered.end() - 2);
        field.crcOk = referenceCrc16(covered) == 0;
        if (field.mark == 0xFE) dataBytes = std::size_t(128) << field.content[3];
        fields.push_back(field);
        i += length + 2;
    }
    return fields;
}

TEST(FmTrack, MarksAndFieldsReadAsWritten)
{
    const std::vector<uint8_t> data[] = {randomBytes(256, 1), randomBytes(256, 2), randomBytes(128, 3)};
    // A BBC Micro track, whose gap3 must shrink to fit 3125 bytes, and an
    // 8-inch one at 500 kbit/s, each with a bad ID, a bad data field, a
    // deleted mark and an ID without data.
    const auto sectors = [&](unsigned count, uint8_t sizeCode, const std::vector<uint8_t>& bytes) {
        std::vector<TrackSector> list;
        for (unsigned r = 0; r < count; ++r) {
            TrackSector sector{3, 0, uint8_t(r), sizeCode, r != 1, r != 2, r == 3, {bytes}};
            if (r == 4) sector.copies.clear();
            list.push_back(sector);
        }
        return list;
    };
    const struct {
        const char* name;
        std::vector<TrackSector> sectors;
        TrackFormat format;
        std::size_t fmBytes;
    } cases[] = {
        {"DFS 10 x 256", sectors(10, 1, data[0]), {54, 250, 300, TrackEncoding::IbmFm}, 3125},
        {"8-inch 26 x 128", sectors(26, 0, data[2]), {27, 500, 300, TrackEncoding::IbmFm}, 6250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> cells = formattedTrackCells(c.sectors, c.format, 0);
        unsigned strays = 0;
        const std::vector<FmByte> bytes = fmBytes(cells, strays);
        EXPECT_EQ(strays, 0u);
        ASSERT_EQ(bytes.size(), c.fmBytes);
        // The index mark after 40 gap bytes and six 00 bytes.
        EXPECT_EQ(bytes[46].clock, 0xD7);
        EXPECT_EQ(bytes[46].data, 0xFC);
        const std::vector<Field> fields = fmFields(bytes);
        std::size_t f = 0;
        for (const TrackSector& sector : c.sectors) {
            SCOPED_TRACE(int(sector.sector));
            ASSERT_LT(f, fields.size());
            const Field& id = fields[f++];
            EXPECT_EQ(id.mark, 0xFE);
            EXPECT_EQ(id.content, (std::vector<uint8_t>{sector.cylinder, sector.head, sector.sector, sector.sizeCode}));
            EXPECT_EQ(id.crcOk, sector.idCrcOk);
            EXPECT_GE(id.zerosBefore, 6u);
            if (sector.copies.empty()) continue;
            ASSERT_LT(f, fields.size());
            const Field& field = fields[f++];
            EXPECT_EQ(field.mark, sector.deleted ? 0xF8 : 0xFB);
            EXPECT_TRUE(std::equal(field.content.begin(), field.content.end(), sector.copies[0].begin(),
                                   sector.copies[0].end()));
            EXPECT_EQ(field.crcOk, sector.dataCrcOk);
            EXPECT_GE(field.zerosBefore, 6u);
        }
        EXPECT_EQ(f, fields.size());
    }
}

// At 250 kbit/s an FM cell lasts 4 us: the flux holds only intervals of one
// and two FM cells, 4 and 8 us, and states the track's cell as MFM's.
TEST(FmTrack, FluxRunsAtTheCellOfFm)
{
    const std::vector<uint8_t> data = randomBytes(256, 4);
    std::vector<TrackSector> sectors;
    for (uint8_t r = 0; r < 10; ++r) sectors.push_back({0, 0, r, 1, true, true, false, {data}});
    const FluxTrack flux = formattedTrackFlux(sectors, {16, 250, 300, TrackEncoding::IbmFm});
    ASSERT_EQ(flux.revolutionSamples.size(), 1u);
    EXPECT_FLOAT_EQ(flux.statedCell, 2e-6f);
    const double tick = 1.0 / flux.sampleRate;
    double total = 0;
    unsigned others = 0;
    for (std::size_t i = 0; i < flux.samples.size(); ++i) {
        const double us = flux.samples[i] * tick * 1e6;
        total += flux.samples[i] * tick;
        others += std::abs(us - 4) > 0.01 && std::abs(us - 8) > 0.01;
    }
    EXPECT_EQ(others, 0u);
    EXPECT_NEAR(total, 0.2, 1e-4);
}

}  // namespace
