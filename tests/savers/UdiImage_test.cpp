#include "savers/UdiImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/UdiChecksum.h"
#include "savers/UdiTrack.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

struct Track {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> syncs;
};

std::vector<uint8_t> built(const std::vector<Track>& tracks, std::size_t expectedRecords, uint8_t lastTrack,
                           bool doubleSided)
{
    UdiImageBuilder builder(expectedRecords);
    for (const Track& track : tracks) builder.appendTrack(track.bytes, track.syncs);
    const ImageBytes image = builder.assemble(lastTrack, doubleSided);
    return {image.begin(), image.end()};
}

// The image laid out the plain way: every record written whole at the
// stride of the longest.
std::vector<uint8_t> referenceImage(const std::vector<Track>& tracks, uint8_t lastTrack, bool doubleSided)
{
    std::size_t longest = 0;
    for (const Track& track : tracks) longest = std::max(longest, track.bytes.size());
    std::vector<uint8_t> image = {'U', 'D', 'I', '!', 0, 0, 0, 0, 0, lastTrack, uint8_t(doubleSided ? 1 : 0),
                                  0,   0,   0,   0,   0};
    for (const Track& track : tracks) {
        image.insert(image.end(), {0x00, uint8_t(longest), uint8_t(longest >> 8)});
        image.insert(image.end(), track.bytes.begin(), track.bytes.end());
        image.resize(image.size() + longest - track.bytes.size(), 0x4E);
        std::vector<uint8_t> bitmap((longest + 7) / 8, 0);
        for (uint16_t p : track.syncs) {
            if (p < track.bytes.size()) bitmap[p / 8] |= uint8_t(1 << (p % 8));
        }
        image.insert(image.end(), bitmap.begin(), bitmap.end());
    }
    const uint32_t size = uint32_t(image.size());
    for (int i = 0; i < 4; ++i) image[4 + i] = uint8_t(size >> (8 * i));
    const uint32_t checksum = udiChecksum(image.data(), image.size());
    for (int i = 0; i < 4; ++i) image.push_back(uint8_t(checksum >> (8 * i)));
    return image;
}

Track trackOf(std::size_t length, std::mt19937& random)
{
    Track track;
    // Gap bytes in the data must not be taken for filler.
    for (std::size_t i = 0; i < length; ++i) track.bytes.push_back(random() % 4 == 0 ? 0x4E : uint8_t(random()));
    for (int i = 0; i < 40; ++i) track.syncs.push_back(uint16_t(random() % (length + 20)));
    return track;
}

TEST(UdiImage, HeaderFieldsAndChecksum)
{
    const std::vector<Track> tracks = {{std::vector<uint8_t>(300, 0x11), {0}},
                                       {std::vector<uint8_t>(300, 0x22), {299}}};
    const std::vector<uint8_t> image = built(tracks, 2, 0, true);

    const std::size_t recordSize = 3 + 300 + 38;
    ASSERT_EQ(image.size(), 16 + 2 * recordSize + 4);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 16),
              (std::vector<uint8_t>{'U', 'D', 'I', '!', 0xBA, 0x02, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(le32(image, 4), image.size() - 4);
    EXPECT_EQ(le32(image, image.size() - 4), udiChecksum(image.data(), image.size() - 4));
    EXPECT_EQ(image[16 + 3 + 300], 0x01);
    EXPECT_EQ(image[16 + recordSize + 3 + 300 + 37], 0x08);

    const std::vector<uint8_t> single = built(tracks, 2, 1, false);
    EXPECT_EQ(single[9], 1);
    EXPECT_EQ(single[10], 0);
}

// Readers lay tracks out at the stride of the longest record, so every
// record is padded to that length, in place, wherever the longest comes.
TEST(UdiImage, RecordsPaddedInPlaceMatchThePlainLayout)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
        std::size_t expectedRecords;
    };
    const Case cases[] = {
        {"no record", {}, 0},
        {"one record", {6250}, 1},
        {"equal lengths", {6250, 6250, 6250}, 3},
        {"mixed, longest second", {6249, 6250, 0, 6240, 6243}, 5},
        {"longest first", {12500, 6250, 11, 6251}, 4},
        {"longest last", {1, 6250, 6251, 6000, 65535}, 5},
        {"growing", {7, 8, 9, 15, 16, 17, 100, 1000}, 8},
        {"more records than reserved", {6250, 6100, 6300, 5000}, 2},
        {"nothing reserved", {6250, 6100, 6300, 5000}, 0},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Track> tracks;
        for (std::size_t length : c.lengths) tracks.push_back(trackOf(length, random));
        const std::vector<uint8_t> image = built(tracks, c.expectedRecords, uint8_t(c.lengths.size() / 2), true);
        const std::vector<uint8_t> reference = referenceImage(tracks, uint8_t(c.lengths.size() / 2), true);
        ASSERT_EQ(image.size(), reference.size());
        const auto [got, want] = std::mismatch(image.begin(), image.end(), reference.begin());
        EXPECT_TRUE(got == image.end()) << "first difference at byte " << got - image.begin();
    }
}

}  // namespace
