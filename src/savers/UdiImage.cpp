#include "savers/UdiImage.h"

#include <algorithm>

#include "savers/UdiChecksum.h"

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kChecksumSize = 4;

void putLe32(std::vector<uint8_t>& image, std::size_t offset, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) image[offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> assembleUdiImage(const std::vector<UdiTrackRecord>& records, uint8_t lastTrack,
                                      bool doubleSided)
{
    std::size_t longest = 0;
    for (const UdiTrackRecord& record : records) longest = std::max(longest, record.bytes.size());
    const std::size_t recordSize = trackRecordSize(longest);
    const std::size_t checkedSize = kHeaderSize + records.size() * recordSize;

    // Version, reserved byte and extended-header length stay 0.
    std::vector<uint8_t> image(checkedSize + kChecksumSize, 0);
    image[0] = 'U';
    image[1] = 'D';
    image[2] = 'I';
    image[3] = '!';
    putLe32(image, 4, uint32_t(checkedSize));
    image[9] = lastTrack;
    image[10] = doubleSided ? 1 : 0;
    std::span<uint8_t> rest(image.data() + kHeaderSize, records.size() * recordSize);
    for (const UdiTrackRecord& record : records) {
        writeTrackRecord(rest.first(recordSize), record, longest);
        rest = rest.subspan(recordSize);
    }
    putLe32(image, checkedSize, udiChecksum(image.data(), checkedSize));
    return image;
}
