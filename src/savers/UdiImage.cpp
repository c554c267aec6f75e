#include "savers/UdiImage.h"

#include <algorithm>

#include "core/UdiChecksum.h"
#include "savers/UdiTrack.h"

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kChecksumSize = 4;

void putLe32(ImageBytes& image, std::size_t offset, uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) image[offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace

UdiImageBuilder::UdiImageBuilder(std::size_t expectedRecords) : image_(kHeaderSize, 0)
{
    if (expectedRecords == 0) return;
    image_.reserve(kHeaderSize + expectedRecords * trackRecordSize(kMaxUdiTrackBytes) + kChecksumSize);
    records_.reserve(expectedRecords);
}

void UdiImageBuilder::appendTrack(std::span<const uint8_t> bytes, const std::vector<uint16_t>& syncPositions,
                                  UdiTrackType type, const std::vector<uint16_t>& weakPositions)
{
    const std::size_t offset = image_.size();
    appendTrackRecord(image_, bytes, syncPositions, type, weakPositions);
    records_.push_back({offset, bytes.size(), (image_[offset] & kUdiWeakMap) != 0});
}

ImageBytes UdiImageBuilder::assemble(uint8_t lastTrack, bool doubleSided)
{
    std::size_t longest = 0;
    for (const RecordPlace& record : records_) longest = std::max(longest, record.byteCount);
    std::vector<std::size_t> places;
    places.reserve(records_.size());
    std::size_t checkedSize = kHeaderSize;
    for (const RecordPlace& record : records_) {
        places.push_back(checkedSize);
        checkedSize += trackRecordSize(longest, record.weakMap);
    }

    // Every record lands at or above where it was appended, since all
    // before it are at most as long padded as appended; from the last to
    // the first, each overwrites only records already in place.
    image_.resize(checkedSize + kChecksumSize);
    for (std::size_t i = records_.size(); i-- > 0;) {
        padTrackRecord(image_, records_[i].offset, places[i], records_[i].byteCount, longest);
    }
    records_.clear();

    // Version, reserved byte and extended-header length stay 0.
    image_[0] = 'U';
    image_[1] = 'D';
    image_[2] = 'I';
    image_[3] = '!';
    putLe32(image_, 4, uint32_t(checkedSize));
    image_[9] = lastTrack;
    image_[10] = doubleSided ? 1 : 0;
    putLe32(image_, checkedSize, udiChecksum(image_.data(), checkedSize));
    return std::move(image_);
}
