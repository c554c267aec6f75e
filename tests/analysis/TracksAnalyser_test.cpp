#include "analysis/TracksAnalyser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunBinary.h"

namespace {

SectorField field(uint8_t mark, uint8_t cylinder, uint8_t head, uint8_t sector, bool crcOk)
{
    SectorField result;
    result.mark = mark;
    result.cylinder = cylinder;
    result.head = head;
    result.sector = sector;
    result.crcOk = crcOk;
    return result;
}

// One sector as the parser hands it over: a good ID, then its data field.
struct Sector {
    uint8_t sector;
    uint8_t cylinder;
    uint8_t head = 0;
    bool dataCrcOk = true;
};

std::vector<SectorField> fieldsOf(const std::vector<Sector>& sectors)
{
    std::vector<SectorField> fields;
    for (const Sector& s : sectors) {
        fields.push_back(field(kIdMark, s.cylinder, s.head, s.sector, true));
        fields.push_back(field(kDataMark, s.cylinder, s.head, s.sector, s.dataCrcOk));
    }
    return fields;
}

std::vector<Sector> numbered(uint8_t track, std::initializer_list<uint8_t> numbers)
{
    std::vector<Sector> sectors;
    for (uint8_t number : numbers) sectors.push_back({number, track});
    return sectors;
}

std::vector<uint8_t> sectorNumbers(const std::vector<SectorField>& list)
{
    std::vector<uint8_t> numbers;
    for (const SectorField& f : list) numbers.push_back(f.sector);
    return numbers;
}

TEST(ExtractSectors, TakesOnlyDataFieldsThatFollowAGoodId)
{
    struct Case {
        const char* name;
        std::vector<SectorField> fields;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"good ID, data", {field(0xFE, 0, 0, 1, true), field(0xFB, 0, 0, 1, true)}, {1}},
        {"deleted data is data too", {field(0xFE, 0, 0, 2, true), field(0xF8, 0, 0, 2, false)}, {2}},
        {"bad ID CRC", {field(0xFE, 0, 0, 1, false), field(0xFB, 0, 0, 1, true)}, {}},
        {"data without ID", {field(0xFB, 0, 0, 1, true)}, {}},
        {"IDs only", {field(0xFE, 0, 0, 1, true), field(0xFE, 0, 0, 2, true)}, {}},
        {"other mark between ID and data",
         {field(0xFE, 0, 0, 1, true), field(0xFC, 0, 0, 0, true), field(0xFB, 0, 0, 1, true)},
         {}},
        {"bad ID after good one cancels it",
         {field(0xFE, 0, 0, 1, true), field(0xFE, 0, 0, 2, false), field(0xFB, 0, 0, 2, true)},
         {}},
        {"two data fields after one good ID",
         {field(0xFE, 0, 0, 4, true), field(0xFB, 0, 0, 4, true), field(0xFB, 0, 0, 4, true)},
         {4, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sectorNumbers(extractSectors(c.fields, true)), c.expected) << c.name;
    }
}

TEST(ExtractSectors, SortsByUnsignedSectorNumberKeepingTheOrderOfEqualOnes)
{
    // Cylinder tells the copies of sector 7 apart.
    const std::vector<SectorField> fields = fieldsOf({{245, 0}, {7, 1}, {3, 0}, {7, 2}, {128, 0}, {7, 3}});
    const std::vector<SectorField> sorted = extractSectors(fields, true);
    EXPECT_EQ(sectorNumbers(sorted), (std::vector<uint8_t>{3, 7, 7, 7, 128, 245}));
    EXPECT_EQ(sorted[1].cylinder, 1);
    EXPECT_EQ(sorted[2].cylinder, 2);
    EXPECT_EQ(sorted[3].cylinder, 3);

    EXPECT_EQ(sectorNumbers(extractSectors(fields, false)), (std::vector<uint8_t>{245, 7, 3, 7, 128, 7}));
}

// A run of sides through one analyser and the report lines it must print.
struct Side {
    uint8_t track;
    uint8_t side;
    std::vector<SectorField> fields;
};

std::vector<std::string> analyseAll(const std::vector<Side>& sides)
{
    TracksAnalyser analyser;
    testing::internal::CaptureStderr();
    for (const Side& s : sides) analyser.analyse(s.track, s.side, s.fields);
    return lines(testing::internal::GetCapturedStderr());
}

TEST(TracksAnalyser, ReportsEachSideInOrder)
{
    struct Case {
        const char* name;
        std::vector<Side> sides;
        std::vector<std::string> expected;
    };
    const std::vector<SectorField> idsOnly = {field(0xFE, 3, 0, 1, true), field(0xFE, 3, 0, 2, true)};
    const Case cases[] = {
        {"clean side", {{0, 0, fieldsOf(numbered(0, {1, 2, 3}))}}, {}},
        {"no data", {{3, 1, idsOnly}}, {"TracksAnalyser: No data found at track 3 side 1"}},
        {"data CRC error names the cylinder and head read",
         {{3, 0, fieldsOf({{5, 3, 0, false}})}},
         {"TracksAnalyser: CRC error at track 3(3) side 0(0) sector 5"}},
        {"CRC error before mismatch",
         {{3, 0, fieldsOf({{5, 2, 1, false}})}},
         {"TracksAnalyser: CRC error at track 3(2) side 0(1) sector 5",
          "TracksAnalyser: Track number mismatch: physical trk3, read 2"}},
        {"lines in sector order, numbers as numbers",
         {{200, 1, fieldsOf({{245, 200, 0, false}, {3, 65, 0, false}, {1, 200, 0, false}})}},
         {"TracksAnalyser: CRC error at track 200(200) side 1(0) sector 1",
          "TracksAnalyser: CRC error at track 200(65) side 1(0) sector 3",
          "TracksAnalyser: Track number mismatch: physical trk200, read 65",
          "TracksAnalyser: CRC error at track 200(200) side 1(0) sector 245"}},
        {"head is not compared with side", {{0, 1, fieldsOf({{1, 0, 7}})}}, {}},
        {"one missing, no new",
         {{0, 0, fieldsOf(numbered(0, {1, 2, 3, 4, 5, 6, 7, 8, 9}))},
          {0, 1, fieldsOf(numbered(0, {1, 2, 3, 4, 6, 7, 8, 9}))}},
         {"TracksAnalyser: Missing sectors at track 0 side 1: 5 "}},
        {"extra copy is new",
         {{0, 0, fieldsOf(numbered(0, {1, 2}))}, {0, 1, fieldsOf(numbered(0, {1, 1, 2}))}},
         {"TracksAnalyser: New sectors at track 0 side 1: 1 "}},
        {"lost copy is missing",
         {{0, 0, fieldsOf(numbered(0, {1, 1, 2}))}, {0, 1, fieldsOf(numbered(0, {1, 2}))}},
         {"TracksAnalyser: Missing sectors at track 0 side 1: 1 "}},
        {"missing line before new line",
         {{4, 0, fieldsOf(numbered(4, {1, 2, 3}))}, {4, 1, fieldsOf(numbered(4, {2, 3, 4, 5}))}},
         {"TracksAnalyser: Missing sectors at track 4 side 1: 1 ", "TracksAnalyser: New sectors at track 4 side 1: 4 5 "}},
        {"last sectors lost at the end are missing",
         {{1, 0, fieldsOf(numbered(1, {1, 2, 3, 4, 5}))}, {2, 0, fieldsOf(numbered(2, {1, 2, 3}))}},
         {"TracksAnalyser: Missing sectors at track 2 side 0: 4 5 "}},
        {"sectors beyond the previous ones are new",
         {{1, 0, fieldsOf(numbered(1, {1, 2}))}, {2, 0, fieldsOf(numbered(2, {1, 2, 3, 200}))}},
         {"TracksAnalyser: New sectors at track 2 side 0: 3 200 "}},
        {"bad CRCs and wrong cylinders still take part in the comparison",
         {{1, 0, fieldsOf({{1, 1, 0, false}, {2, 9}})}, {1, 1, fieldsOf({{1, 1, 1, false}, {2, 1}})}},
         {"TracksAnalyser: CRC error at track 1(1) side 0(0) sector 1",
          "TracksAnalyser: Track number mismatch: physical trk1, read 9",
          "TracksAnalyser: CRC error at track 1(1) side 1(1) sector 1"}},
        {"a side without sectors is skipped in the comparison",
         {{5, 0, fieldsOf(numbered(5, {1, 2, 3}))}, {5, 1, {}}, {6, 0, fieldsOf(numbered(6, {1, 2}))}},
         {"TracksAnalyser: No data found at track 5 side 1", "TracksAnalyser: Missing sectors at track 6 side 0: 3 "}},
    };
    for (const Case& c : cases) EXPECT_EQ(analyseAll(c.sides), c.expected) << c.name;
}

}  // namespace
