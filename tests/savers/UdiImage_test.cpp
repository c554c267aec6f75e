#include "savers/UdiImage.h"

#include <gtest/gtest.h>

#include "savers/UdiChecksum.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

UdiTrackRecord recordOf(std::size_t length, uint8_t fill, std::vector<uint16_t> syncs)
{
    return {std::vector<uint8_t>(length, fill), syncBitmap(length, syncs)};
}

TEST(UdiImage, HeaderFieldsAndChecksum)
{
    const std::vector<UdiTrackRecord> records = {recordOf(300, 0x11, {0}), recordOf(300, 0x22, {299})};
    const std::vector<uint8_t> image = assembleUdiImage(records, 0, true);

    const std::size_t recordSize = 3 + 300 + 38;
    ASSERT_EQ(image.size(), 16 + 2 * recordSize + 4);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 16),
              (std::vector<uint8_t>{'U', 'D', 'I', '!', 0xBA, 0x02, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(le32(image, 4), image.size() - 4);
    EXPECT_EQ(le32(image, image.size() - 4), udiChecksum(image.data(), image.size() - 4));
    EXPECT_EQ(image[16 + 3 + 300], 0x01);
    EXPECT_EQ(image[16 + recordSize + 3 + 300 + 37], 0x08);

    const std::vector<uint8_t> single = assembleUdiImage(records, 1, false);
    EXPECT_EQ(single[9], 1);
    EXPECT_EQ(single[10], 0);
}

// Readers lay tracks out at the stride of the longest record, so every
// record must have that length; what was decoded stays a prefix.
TEST(UdiImage, EveryRecordIsPaddedToTheLongest)
{
    const std::vector<UdiTrackRecord> records = {recordOf(6249, 0x11, {3}), recordOf(6250, 0x22, {6249}),
                                                 recordOf(0, 0, {}), recordOf(6240, 0x33, {0, 6239})};
    const std::vector<uint8_t> image = assembleUdiImage(records, 1, true);
    const std::size_t stride = 3 + 6250 + 782;
    ASSERT_EQ(image.size(), 16 + 4 * stride + 4);
    EXPECT_EQ(le32(image, image.size() - 4), udiChecksum(image.data(), image.size() - 4));

    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const auto start = image.begin() + 16 + i * stride;
        EXPECT_EQ(start[0], 0x00);
        EXPECT_EQ(start[1] | start[2] << 8, 6250);
        const std::vector<uint8_t>& bytes = records[i].bytes;
        const std::vector<uint8_t> track(start + 3, start + 3 + 6250);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), track.begin()));
        EXPECT_TRUE(std::all_of(track.begin() + bytes.size(), track.end(), [](uint8_t b) { return b == 0x4E; }));
        const std::vector<uint8_t> bitmap(start + 3 + 6250, start + stride);
        const std::vector<uint8_t>& own = records[i].syncBitmap;
        EXPECT_TRUE(std::equal(own.begin(), own.end(), bitmap.begin()));
        EXPECT_TRUE(std::all_of(bitmap.begin() + own.size(), bitmap.end(), [](uint8_t b) { return b == 0; }));
    }
}

}  // namespace
