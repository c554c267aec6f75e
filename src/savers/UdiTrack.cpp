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
                       UdiTrackType type)
{
    assert(bytes.size() <= kMaxUdiTrackBytes);
    const std::vector<uint8_t> bitmap = syncBitmap(bytes.size(), syncPositions);
    const std::size_t start = out.size();
    out.resize(start + 3);
    putHeader(out.data() + start, uint8_t(type), bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), bitmap.begin(), bitmap.end());
}

void padTrackRecord(std::span<uint8_t> image, std::size_t from, std::size_t to, std::size_t byteCount,
                    std::size_t paddedLength)
{
    assert(from <= to && byteCount <= paddedLength && paddedLength <= kMaxUdiTrackBytes);
    assert(to + trackRecordSize(paddedLength) <= image.size());
    const std::size_t bitmapSize = (byteCount + 7) / 8;
    const std::size_t paddedBitmapSize = (paddedLength + 7) / 8;
    uint8_t* const source = image.data() + from;
    uint8_t* const target = image.data() + to;
    const uint8_t type = source[0];
    const uint8_t filler = type == uint8_t(UdiTrackType::Fm) ? kFmGapFiller : kGapFiller;
    // The target of every part lies at or above its source, and the bitmap
    // goes to where the track bytes end at the earliest, so moving the
    // bitmap first, then the bytes, overwrites nothing still to be moved.
    std::memmove(target + 3 + paddedLength, source + 3 + byteCount, bitmapSize);
    std::memmove(target + 3, source + 3, byteCount);
    std::fill(target + 3 + byteCount, target + 3 + paddedLength, filler);
    std::fill(target + 3 + paddedLength + bitmapSize, target + 3 + paddedLength + paddedBitmapSize, 0);
    putHeader(target, type, paddedLength);
}
