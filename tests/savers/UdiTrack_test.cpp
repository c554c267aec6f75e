#include "savers/UdiTrack.h"

#include <gtest/gtest.h>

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

std::vector<uint8_t> laidOut(const UdiTrackRecord& record, std::size_t paddedLength)
{
    std::vector<uint8_t> out(trackRecordSize(paddedLength) + 2, 0xEE);
    writeTrackRecord(out, record, paddedLength);
    EXPECT_EQ(out[out.size() - 2], 0xEE) << "wrote past the record";
    out.resize(out.size() - 2);
    return out;
}

TEST(TrackRecord, TypeLengthBytesAndBitmap)
{
    EXPECT_EQ(laidOut({}, 0), (std::vector<uint8_t>{0x00, 0x00, 0x00}));

    const UdiTrackRecord record{{0xA1, 0xA1, 0xFE}, syncBitmap(3, {0, 1})};
    EXPECT_EQ(laidOut(record, 3), (std::vector<uint8_t>{0x00, 0x03, 0x00, 0xA1, 0xA1, 0xFE, 0x03}));
}

TEST(TrackRecord, PaddingIsUnflaggedGapFiller)
{
    const UdiTrackRecord record{{0xA1, 0x4E, 0x55}, syncBitmap(3, {0})};
    const std::vector<uint8_t> out = laidOut(record, 0x0102);
    ASSERT_EQ(out.size(), 3u + 0x0102 + 33);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x02);
    EXPECT_EQ(out[2], 0x01);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 3, out.begin() + 6), record.bytes);
    for (std::size_t i = 6; i < 3 + 0x0102; ++i) ASSERT_EQ(out[i], 0x4E) << "track byte " << i - 3;
    EXPECT_EQ(out[3 + 0x0102], 0x01);
    for (std::size_t i = 3 + 0x0102 + 1; i < out.size(); ++i) ASSERT_EQ(out[i], 0x00) << "bitmap byte";
}

}  // namespace
