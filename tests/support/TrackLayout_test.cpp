#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/DiskSynth.h"
#include "support/TrackLayout.h"

namespace {

// A field as found by walking the bytes: three A1 sync bytes, a mark, the
// content (4 bytes for an ID, 128 << N of the last ID for data) and a CRC.
struct Field {
    uint8_t mark;
    std::vector<uint8_t> content;
    bool crcOk;
};

std::vector<Field> fieldsOf(const std::vector<TrackByte>& bytes)
{
    std::vector<Field> fields;
    size_t dataSize = 256;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (!(bytes[i].sync && bytes[i + 1].sync && bytes[i + 2].sync && bytes[i].value == 0xA1)) continue;
        uint8_t mark = bytes[i + 3].value;
        size_t length = mark == 0xFE ? 4 : dataSize;
        std::vector<uint8_t> covered = {0xA1, 0xA1, 0xA1, mark};
        for (size_t k = 0; k < length; ++k) covered.push_back(bytes[i + 4 + k].value);
        uint16_t crc = uint16_t(bytes[i + 4 + length].value << 8 | bytes[i + 5 + length].value);
        fields.push_back({mark, std::vector<uint8_t>(covered.begin() + 4, covered.end()), referenceCrc16(covered) == crc});
        if (mark == 0xFE) dataSize = size_t(128) << (covered[7] & 3);
        i += 5 + length;
    }
    return fields;
}

// One letter per field: I/i good/bad ID, D/d good/bad data, X/x deleted data.
std::string shapeOf(const std::vector<Field>& fields)
{
    std::string shape;
    for (const Field& field : fields) {
        char letter = field.mark == 0xFE ? 'I' : field.mark == 0xF8 ? 'X' : 'D';
        shape += field.crcOk ? letter : char(letter + ('a' - 'A'));
    }
    return shape;
}

TrackLayout threeSectors()
{
    TrackLayout layout;
    for (uint8_t r = 1; r <= 3; ++r) {
        SectorRecipe recipe;
        recipe.cylinder = 4;
        recipe.sector = r;
        recipe.data = randomBytes(256, r);
        layout.sectors.push_back(recipe);
    }
    return layout;
}

TEST(TrackBytes, DefectsShapeTheFields)
{
    struct Case {
        const char* name;
        void (*damage)(SectorRecipe&);
        const char* shape;
    };
    const Case cases[] = {
        {"healthy", [](SectorRecipe&) {}, "IDIDID"},
        {"bad ID CRC", [](SectorRecipe& s) { s.badIdCrc = true; }, "IDiDID"},
        {"bad data CRC", [](SectorRecipe& s) { s.badDataCrc = true; }, "IDIdID"},
        {"deleted data", [](SectorRecipe& s) { s.dataMark = 0xF8; }, "IDIXID"},
        {"no ID field", [](SectorRecipe& s) { s.omitId = true; }, "IDDID"},
        {"no data field: a second ID in a row", [](SectorRecipe& s) { s.omitData = true; }, "IDIID"},
        {"size code 4 without data",
         [](SectorRecipe& s) {
             s.sizeCode = 4;
             s.omitData = true;
         },
         "IDIID"},
    };
    for (const Case& c : cases) {
        TrackLayout layout = threeSectors();
        c.damage(layout.sectors[1]);
        std::vector<TrackByte> bytes = trackBytes(layout);
        EXPECT_EQ(shapeOf(fieldsOf(bytes)), c.shape) << c.name;
        EXPECT_EQ(bytes.size(), 6250u) << c.name;
    }
}

TEST(TrackBytes, WritesTheIndexMarkGapsAndSectorContents)
{
    TrackLayout layout = threeSectors();
    std::vector<TrackByte> bytes = trackBytes(layout);
    // gap4a 80 x 4E, 12 x 00, C2 C2 C2 with missing clocks, FC, gap1 50 x 4E.
    EXPECT_EQ(bytes[79].value, 0x4E);
    EXPECT_EQ(bytes[91].value, 0x00);
    for (size_t i = 92; i < 95; ++i) EXPECT_TRUE(bytes[i].value == 0xC2 && bytes[i].sync);
    EXPECT_EQ(bytes[95].value, 0xFC);
    EXPECT_EQ(bytes[146 + 11].value, 0x00);
    EXPECT_TRUE(bytes[146 + 12].sync);

    std::vector<Field> fields = fieldsOf(bytes);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[2].content, (std::vector<uint8_t>{4, 0, 2, 1}));
    EXPECT_EQ(fields[3].content, layout.sectors[1].data);

    layout.indexMark = false;
    EXPECT_EQ(trackBytes(layout)[0].value, 0x00) << "without the index mark the first sync group starts the track";
}

TEST(TrackBytes, RevolutionsDifferOnlyWhereAsked)
{
    TrackLayout layout = threeSectors();
    layout.sectors[0].weakOffset = 10;
    layout.sectors[0].weakLength = 20;
    layout.sectors[2].badDataCrcRevolutions = 0b010;
    layout.sectors[1].badIdCrcRevolutions = 0b100;
    layout.sectors[1].misreadBits = {{2, 9}};
    layout.sectors[0].lostIdSyncRevolutions = 0b1000;
    std::vector<TrackByte> first = trackBytes(layout, 1, 5);
    std::vector<TrackByte> second = trackBytes(layout, 2, 5);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(shapeOf(fieldsOf(first)), "IdIDID");
    EXPECT_EQ(shapeOf(fieldsOf(second)), "IdIdId");
    EXPECT_EQ(shapeOf(fieldsOf(trackBytes(layout, 3, 5))), "IdiDID");
    // The lost ID's bytes are all there; only its sync bytes are plain.
    EXPECT_EQ(shapeOf(fieldsOf(trackBytes(layout, 4, 5))), "dIDID");
    EXPECT_EQ(trackBytes(layout, 4, 5).size(), first.size());
    std::vector<uint8_t> misread = layout.sectors[1].data;
    misread[1] ^= 0x40;
    EXPECT_EQ(fieldsOf(second)[3].content, misread) << "bit 9 read wrong behind the CRC of the data as written";

    std::vector<uint8_t> a = fieldsOf(first)[1].content, b = fieldsOf(second)[1].content;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            EXPECT_TRUE(i >= 10 && i < 30) << "byte " << i;
            ++differing;
        }
    }
    EXPECT_GT(differing, 15u);
    EXPECT_EQ(trackBytes(layout, 2, 5).size(), second.size());
    EXPECT_EQ(fieldsOf(trackBytes(layout, 2, 5))[1].content, b) << "deterministic for a seed";
}

TEST(FormatLayouts, FitTheirTracks)
{
    struct Case {
        const char* name;
        TrackLayout layout;
        size_t sectors, size, length;
    };
    const Case cases[] = {
        {"16x256", layout16x256(5, 1), 16, 256, 6250},
        {"9x512", layout9x512(5, 1), 9, 512, 6250},
        {"hd 18x512", layoutHd18x512(5, 1), 18, 512, 12500},
    };
    for (const Case& c : cases) {
        std::vector<Field> fields = fieldsOf(trackBytes(c.layout));
        ASSERT_EQ(fields.size(), 2 * c.sectors) << c.name;
        EXPECT_EQ(shapeOf(fields).find_first_not_of("ID"), std::string::npos) << c.name;
        EXPECT_EQ(fields.back().content.size(), c.size) << c.name;
        EXPECT_EQ(fields[0].content, (std::vector<uint8_t>{5, 1, 1, uint8_t(c.size == 256 ? 1 : 2)})) << c.name;
        EXPECT_EQ(fields[2 * c.sectors - 2].content[2], c.sectors) << c.name;
        EXPECT_EQ(trackBytes(c.layout).size(), c.length) << c.name;
        EXPECT_NE(fields[1].content, fields[3].content) << c.name;
    }
}

std::string healthy(int sectors)
{
    std::string shape;
    for (int i = 0; i < sectors; ++i) shape += "ID";
    return shape;
}

TEST(DiskTrackLayout, AppliesDefectsToTheirTrackSideOnly)
{
    DiskRecipe disk;
    disk.defects = {{SectorDefect::BadData, 3, 0, 5},          {SectorDefect::Missing, 3, 0, 7},
                    {SectorDefect::WrongCylinder, 3, 0, 2, 40}, {SectorDefect::Deleted, 3, 0, 9},
                    {SectorDefect::BadId, 3, 0, 11},           {SectorDefect::Weak, 3, 0, 13}};
    std::vector<Field> fields = fieldsOf(trackBytes(diskTrackLayout(disk, 3, 0)));
    //                       1 2 3 4 5 6 8 9 10 11 12 13 14 15 16
    EXPECT_EQ(shapeOf(fields), "IDIDIDIDIdIDIDIXIDiDIDIdIDIDID");
    EXPECT_EQ(fields[2].content[0], 40);
    EXPECT_EQ(shapeOf(fieldsOf(trackBytes(diskTrackLayout(disk, 3, 1)))), healthy(16));
    EXPECT_EQ(shapeOf(fieldsOf(trackBytes(diskTrackLayout(disk, 4, 0)))), healthy(16));
}

TEST(DiskTrackLayout, WeakPerRevolutionLosesAnotherSectorEachRevolution)
{
    DiskRecipe disk;
    disk.weakPerRevolution = true;
    TrackLayout layout = diskTrackLayout(disk, 2, 1);
    std::set<size_t> lost;
    for (unsigned revolution = 1; revolution <= disk.flux.revolutions; ++revolution) {
        std::string shape = shapeOf(fieldsOf(trackBytes(layout, revolution)));
        size_t bad = shape.find('d');
        ASSERT_NE(bad, std::string::npos) << revolution;
        EXPECT_EQ(shape.find('d', bad + 1), std::string::npos) << revolution;
        lost.insert(bad);
    }
    EXPECT_EQ(lost.size(), disk.flux.revolutions);
}

}  // namespace
