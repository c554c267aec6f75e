#include "savers/UdiTrack.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(SyncBitmap, OneBitPerTrackByteLeastSignificantFirst)
{
    struct Case {
        std::size_t byteCount;
        std::vector<uint16_t> syncs;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0, {}, {}},
        {8, {}, {0x00}},
        {9, {}, {0x00, 0x00}},
        {16, {0}, {0x01, 0x00}},
        {16, {0, 1, 2}, {0x07, 0x00}},
        {16, {15}, {0x00, 0x80}},
        {16, {9, 9}, {0x00, 0x02}},
        {10, {7, 8, 9}, {0x80, 0x03}},
        // A position past the last byte names no byte; bits after it stay 0.
        {10, {10, 15, 400}, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncBitmap(c.byteCount, c.syncs), c.expected) << "byteCount " << c.byteCount;
    }
    EXPECT_EQ(syncBitmap(6250, {}).size(), 782u);
}

TEST(TrackRecord, AppendedAtItsOwnLength)
{
    ImageBytes out = {0xEE};
    appendTrackRecord(out, {}, {});
    EXPECT_EQ(out, (ImageBytes{0xEE, 0x00, 0x00, 0x00}));

    const std::vector<uint8_t> bytes = {0xA1, 0xA1, 0xFE};
    appendTrackRecord(out, bytes, {0, 1, 3});
    EXPECT_EQ(out, (ImageBytes{0xEE, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0xA1, 0xA1, 0xFE, 0x03}));

    ImageBytes longer;
    appendTrackRecord(longer, std::vector<uint8_t>(0x0102, 0x55), {0x0101});
    ASSERT_EQ(longer.size(), trackRecordSize(0x0102));
    EXPECT_EQ(longer[1], 0x02);
    EXPECT_EQ(longer[2], 0x01);
    EXPECT_EQ(longer.back(), 0x02);
}

// The record as padTrackRecord must leave it, built byte by byte.
std::vector<uint8_t> paddedRecord(const std::vector<uint8_t>& bytes, const std::vector<uint16_t>& syncs,
                                  std::size_t paddedLength)
{
    std::vector<uint8_t> record(trackRecordSize(paddedLength), 0);
    record[1] = uint8_t(paddedLength);
    record[2] = uint8_t(paddedLength >> 8);
    std::fill(std::copy(bytes.begin(), bytes.end(), record.begin() + 3), record.begin() + 3 + long(paddedLength), 0x4E);
    uint8_t* const bitmap = record.data() + 3 + paddedLength;
    for (uint16_t p : syncs) {
        if (p < bytes.size()) bitmap[p / 8] |= uint8_t(1 << (p % 8));
    }
    return record;
}

// The record moves up by less than its own size in most cases, so the
// source and the target overlap; what lies below the source and past the
// target must survive, since those are the neighbouring records.
TEST(TrackRecord, PaddedInPlace)
{
    struct Case {
        std::size_t from, to, byteCount, paddedLength;
    };
    const Case cases[] = {
        {5, 5, 17, 17},       // already the longest, already in place
        {5, 5, 17, 40},       // in place, only growing
        {5, 6, 17, 17},       // moved by one byte, no padding
        {5, 7, 3, 0x0102},    // short record, length above one byte
        {5, 12, 16, 24},      // bitmap grows by exactly one byte
        {0, 9000, 300, 301},  // far away, no overlap
        {4, 4, 0, 0},         // empty track
        {4, 10, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to << " bytes " << c.byteCount
                                          << " padded " << c.paddedLength);
        std::vector<uint8_t> bytes(c.byteCount);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + (i % 3 == 0 ? 0x4E : 1));
        const std::vector<uint16_t> syncs = {0, 1, 7, 8, uint16_t(c.byteCount - 1), uint16_t(c.byteCount),
                                             uint16_t(c.paddedLength - 1)};

        ImageBytes image(c.from);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0x80 + i);
        const ImageBytes below = image;
        appendTrackRecord(image, bytes, syncs);
        const std::size_t end = c.to + trackRecordSize(c.paddedLength);
        image.resize(std::max(image.size(), end), 0xEE);
        image.resize(end + 2, 0xEE);

        padTrackRecord(image, c.from, c.to, c.byteCount, c.paddedLength);
        EXPECT_TRUE(std::equal(below.begin(), below.end(), image.begin())) << "overwrote below the record";
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(c.to), image.begin() + long(end)),
                  paddedRecord(bytes, syncs, c.paddedLength));
        EXPECT_EQ(image[end], 0xEE) << "wrote past the record";
        EXPECT_EQ(image[end + 1], 0xEE) << "wrote past the record";
    }
}

}  // namespace
