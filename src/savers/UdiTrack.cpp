#include "savers/UdiTrack.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// The gap byte of each encoding: filler that reads as an ordinary gap.
constexpr uint8_t kGapFiller = 0x4E;
constexpr uint8_t kFmGapFiller = 0xFF;

void putHeader(uint8_t* record, uint8_t type, std::size_t length)
{
    record[0] = type;
    record[1] = uint8_t(length & 0xFF);
    record[2] = uint8_t(length >> 8);
}

}  // namespace

std::vector<uint8_t> syncBitmap(std::size_t byteCount, const std::vector<uint16_t>& syncPositions)
{
    std::vector<uint8_t> bitmap((byteCount + 7) / 8, 0);
    for (uint16_t position : syncPositions) {
        if (position < byteCount) bitmap[position / 8] |= uint8_t(1u << (position % 8));
    }
    return bitmap;
}

void appendTrackRecord(ImageBytes& out, std::span<const uint8_t> bytes, const std::vector<uint16_t>& syncPositions,
                       UdiTrackType type, const std::vector<uint16_t>& weakPositions)
{
    assert(bytes.size() <= kMaxUdiTrackBytes);
    const std::vector<uint8_t> bitmap = syncBitmap(bytes.size(), syncPositions);
    const std::vector<uint8_t> weak = syncBitmap(bytes.size(), weakPositions);
    const bool weakMap = std::any_of(weak.begin(), weak.end(), [](uint8_t bits) { return bits != 0; });
    const std::size_t start = out.size();
    out.resize(start + 3);
    putHeader(out.data() + start, uint8_t(uint8_t(type) | (weakMap ? kUdiWeakMap : 0)), bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    if (weakMap) out.insert(out.end(), weak.begin(), weak.end());
}

void padTrackRecord(std::span<uint8_t> image, std::size_t from, std::size_t to, std::size_t byteCount,
                    std::size_t paddedLength)
{
    assert(from <= to && byteCount <= paddedLength && paddedLength <= kMaxUdiTrackBytes);
    uint8_t* const source = image.data() + from;
    const uint8_t type = source[0];
    const bool weakMap = (type & kUdiWeakMap) != 0;
    assert(to + trackRecordSize(paddedLength, weakMap) <= image.size());
    const std::size_t bitmapSize = (byteCount + 7) / 8;
    const std::size_t paddedBitmapSize = (paddedLength + 7) / 8;
    uint8_t* const target = image.data() + to;
    const uint8_t filler = (type & ~kUdiWeakMap) == uint8_t(UdiTrackType::Fm) ? kFmGapFiller : kGapFiller;
    // The target of every part lies at or above its source, and each part
    // goes to where the one before it ends at the earliest, so moving the
    // parts from the last to the first overwrites nothing still to be moved.
    if (weakMap) {
        uint8_t* const weakTarget = target + 3 + paddedLength + paddedBitmapSize;
        std::memmove(weakTarget, source + 3 + byteCount + bitmapSize, bitmapSize);
        std::fill(weakTarget + bitmapSize, weakTarget + paddedBitmapSize, 0);
    }
    std::memmove(target + 3 + paddedLength, source + 3 + byteCount, bitmapSize);
    std::memmove(target + 3, source + 3, byteCount);
    std::fill(target + 3 + byteCount, target + 3 + paddedLength, filler);
    std::fill(target + 3 + paddedLength + bitmapSize, target + 3 + paddedLength + paddedBitmapSize, 0);
    putHeader(target, type, paddedLength);
}
