#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "decoder/AddressMarkParser.h"
#include "support/TrackLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One framed byte as the parser sees it.
struct Framed {
    uint8_t byte;
    bool sync;
};
using Stream = std::vector<Framed>;

uint16_t fieldCrc(const Bytes& content)
{
    const uint8_t syncs[3] = {0xA1, 0xA1, 0xA1};
    return referenceCrc16(content, referenceCrc16(syncs, 3));
}

void append(Stream& stream, const Bytes& bytes, bool sync = false)
{
    for (uint8_t byte : bytes) stream.push_back({byte, sync});
}

// A gap, flagged A1 bytes, then the mark and content and the CRC bytes
// (whose CRC always counts three A1 bytes).
void appendField(Stream& stream, const Bytes& content, uint16_t crcFlip = 0, int syncCount = 3)
{
    append(stream, {0x4E, 0x4E, 0x00, 0x00});
    append(stream, Bytes(size_t(syncCount), 0xA1), true);
    append(stream, content);
    const uint16_t crc = uint16_t(fieldCrc(content) ^ crcFlip);
    append(stream, {uint8_t(crc >> 8), uint8_t(crc)});
}

void appendId(Stream& stream, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint16_t crcFlip = 0)
{
    appendField(stream, {0xFE, c, h, r, n}, crcFlip);
}

Bytes sectorData(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (uint8_t& byte : data) byte = uint8_t(random());
    return data;
}

// A data field's content: its mark, then the data.
Bytes markedData(uint8_t mark, const Bytes& data)
{
    Bytes content(data.size() + 1, mark);
    std::copy(data.begin(), data.end(), content.begin() + 1);
    return content;
}

void appendData(Stream& stream, uint8_t mark, const Bytes& data, uint16_t crcFlip = 0)
{
    appendField(stream, markedData(mark, data), crcFlip);
}

// Feeds the stream as the framer would (counting the field's bytes down
// before each byte) and collects the fields.
struct Parsed {
    std::vector<SectorField> fields;
    std::vector<int32_t> fieldBytesAtMark; // what each mark that opened a field said was to come
};

Parsed parse(const Stream& stream)
{
    AddressMarkParser parser;
    Parsed parsed;
    int32_t fieldBytes = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (fieldBytes != 0) --fieldBytes;
        const int32_t before = fieldBytes;
        const SectorField* field =
            parser.feed(stream[i].byte, stream[i].sync, int32_t(i * 16), int32_t(i + 1), fieldBytes);
        if (fieldBytes != before) parsed.fieldBytesAtMark.push_back(fieldBytes);
        if (field != nullptr) parsed.fields.push_back(*field);
    }
    return parsed;
}

TEST(AddressMarkParser, ReadsIdFieldAndChecksItsCrc)
{
    Stream good;
    append(good, {0xA1, 0xA1, 0xA1}, true);
    append(good, {0xFE, 0x00, 0x00, 0x01, 0x01, 0xFA, 0x0C});
    const Parsed parsed = parse(good);
    ASSERT_EQ(parsed.fields.size(), 1u);
    const SectorField& id = parsed.fields[0];
    EXPECT_EQ(id.mark, 0xFE);
    EXPECT_EQ(id.cylinder, 0);
    EXPECT_EQ(id.head, 0);
    EXPECT_EQ(id.sector, 1);
    EXPECT_EQ(id.sizeCode, 1);
    EXPECT_EQ(id.crcRead, 0xFA0C);
    EXPECT_EQ(id.crcComputed, 0xFA0C);
    EXPECT_TRUE(id.crcOk);
    EXPECT_TRUE(id.data.empty());
    EXPECT_EQ(id.bitPosition, 3 * 16);
    EXPECT_EQ(id.byteOffset, 4);
    EXPECT_EQ(parsed.fieldBytesAtMark, std::vector<int32_t>{6});

    // The same with a bad CRC: the record says so, and the data field
    // behind it is not read.
    Stream bad = good;
    bad.back().byte = 0x0D;
    appendData(bad, 0xFB, sectorData(256, 1));
    const Parsed badParsed = parse(bad);
    ASSERT_EQ(badParsed.fields.size(), 1u);
    EXPECT_EQ(badParsed.fields[0].crcRead, 0xFA0D);
    EXPECT_EQ(badParsed.fields[0].crcComputed, 0xFA0C);
    EXPECT_FALSE(badParsed.fields[0].crcOk);
}

TEST(AddressMarkParser, ReadsDataFieldsOfEitherMark)
{
    for (uint8_t mark : {uint8_t(0xFB), uint8_t(0xF8)}) {
        const Bytes data = sectorData(512, mark);
        Stream stream;
        appendId(stream, 5, 1, 9, 2);
        const size_t dataMarkIndex = stream.size() + 4 + 3;
        appendData(stream, mark, data);
        const Parsed parsed = parse(stream);
        ASSERT_EQ(parsed.fields.size(), 2u) << int(mark);
        const SectorField& record = parsed.fields[1];
        EXPECT_EQ(record.mark, mark);
        EXPECT_EQ(record.cylinder, 5);
        EXPECT_EQ(record.head, 1);
        EXPECT_EQ(record.sector, 9);
        EXPECT_EQ(record.sizeCode, 2);
        EXPECT_EQ(record.data, data);
        EXPECT_TRUE(record.crcOk);
        EXPECT_EQ(record.crcComputed, fieldCrc(markedData(mark, data)));
        EXPECT_EQ(record.bitPosition, int32_t(dataMarkIndex * 16));
        EXPECT_EQ(record.byteOffset, int32_t(dataMarkIndex + 1));
        EXPECT_EQ(parsed.fieldBytesAtMark, (std::vector<int32_t>{6, 514}));
    }
}

TEST(AddressMarkParser, DataCrcCoversMarkAndDataOnly)
{
    Stream stream;
    appendId(stream, 1, 0, 1, 0);
    appendData(stream, 0xFB, sectorData(128, 3), 0x8000);
    const Parsed parsed = parse(stream);
    ASSERT_EQ(parsed.fields.size(), 2u);
    EXPECT_FALSE(parsed.fields[1].crcOk);
    EXPECT_EQ(parsed.fields[1].crcRead ^ parsed.fields[1].crcComputed, 0x8000);
}

// Sequences of fields and what the machine makes of them: the marks of the
// records, in order, and the sector numbers they carry.
TEST(AddressMarkParser, FollowsTheFieldSequence)
{
    const Bytes data128 = sectorData(128, 7);
    const struct {
        const char* name;
        Stream stream;
        std::vector<std::pair<uint8_t, uint8_t>> records; // mark, sector
    } cases[] = {
        {"size code 4 has no data field",
         [&] {
             Stream s;
             appendId(s, 0, 0, 1, 4);
             appendData(s, 0xFB, data128);
             return s;
         }(),
         {{0xFE, 1}}},
        {"second ID in a row takes the data field",
         [&] {
             Stream s;
             appendId(s, 0, 0, 1, 0);
             appendId(s, 0, 0, 2, 0);
             appendData(s, 0xFB, data128);
             return s;
         }(),
         {{0xFE, 1}, {0xFE, 2}, {0xFB, 2}}},
        {"second data field without ID is ignored",
         [&] {
             Stream s;
             appendId(s, 0, 0, 1, 0);
             appendData(s, 0xFB, data128);
             appendData(s, 0xFB, data128);
             return s;
         }(),
         {{0xFE, 1}, {0xFB, 1}}},
        {"index mark group changes nothing",
         [&] {
             Stream s;
             append(s, {0xC2, 0xC2, 0xC2}, true);
             append(s, {0xFC, 0x4E});
             appendId(s, 0, 0, 1, 0);
             append(s, {0xC2}, true); // a flagged non-A1 byte does not end the wait
             appendData(s, 0xF8, data128);
             return s;
         }(),
         {{0xFE, 1}, {0xF8, 1}}},
        {"unflagged A1 before the mark",
         [&] {
             Stream s;
             append(s, {0xA1, 0xA1}, true);
             append(s, {0xA1, 0xFE, 0, 0, 1, 0, 0, 0});
             return s;
         }(),
         {}},
        {"flagged C2 before the mark",
         [&] {
             Stream s;
             append(s, {0xC2}, true);
             append(s, {0xFE, 0, 0, 1, 0});
             const uint16_t crc = fieldCrc({0xFE, 0, 0, 1, 0});
             append(s, {uint8_t(crc >> 8), uint8_t(crc)});
             return s;
         }(),
         {}},
        {"flagged ID mark",
         [&] {
             Stream s;
             append(s, {0xA1, 0xFE}, true);
             append(s, {0, 0, 1, 0, 0, 0});
             return s;
         }(),
         {}},
        {"one flagged A1 is enough",
         [&] {
             Stream s;
             appendField(s, {0xFE, 0, 0, 1, 0}, 0, 1);
             appendField(s, markedData(0xFB, data128), 0, 1);
             return s;
         }(),
         {{0xFE, 1}, {0xFB, 1}}},
        {"data mark needs a good ID before it",
         [&] {
             Stream s;
             appendData(s, 0xFB, data128);
             return s;
         }(),
         {}},
        {"data mark with the sync flag",
         [&] {
             Stream s;
             appendId(s, 0, 0, 1, 0);
             append(s, {0xA1, 0xFB}, true);
             append(s, data128);
             append(s, {0, 0});
             appendData(s, 0xFB, data128); // the machine went back to hunting
             return s;
         }(),
         {{0xFE, 1}}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.stream);
        std::vector<std::pair<uint8_t, uint8_t>> records;
        for (const SectorField& field : parsed.fields) records.push_back({field.mark, field.sector});
        EXPECT_EQ(records, c.records) << c.name;
    }
}

// What was fed before a reset has no effect on what follows it: neither an
// ID field cut short nor a good ID waiting for its data field.
TEST(AddressMarkParser, ResetForgetsWhatWasFedBefore)
{
    Stream id;
    append(id, {0xA1}, true);
    append(id, {0xFE, 0x00, 0x00, 0x01, 0x01, 0xFA, 0x0C});
    Stream data;
    appendData(data, 0xFB, Bytes(256, 0xE5));
    const auto fieldsFrom = [](AddressMarkParser& parser, const Stream& stream) {
        size_t fields = 0;
        int32_t fieldBytes = 0;
        for (const Framed& framed : stream) fields += parser.feed(framed.byte, framed.sync, 0, 0, fieldBytes) != nullptr;
        return fields;
    };
    const struct {
        const char* name;
        Stream before;
        Stream after;
    } cases[] = {
        {"ID field cut short", Stream(id.begin(), id.begin() + 3), Stream(id.begin() + 3, id.end())},
        {"good ID before the data field", id, data},
    };
    for (const auto& c : cases) {
        AddressMarkParser parser;
        fieldsFrom(parser, c.before);
        AddressMarkParser kept = parser;
        EXPECT_EQ(fieldsFrom(kept, c.after), 1u) << c.name;
        parser.reset();
        EXPECT_EQ(fieldsFrom(parser, c.after), 0u) << c.name;
        EXPECT_EQ(fieldsFrom(parser, id), 1u) << c.name;
    }
}

} // namespace
