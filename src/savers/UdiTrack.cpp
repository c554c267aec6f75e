#include "savers/UdiTrack.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr uint8_t kMfmTrackType = 0x00;
// The gap byte of the MFM format: filler that reads as an ordinary gap.
constexpr uint8_t kGapFiller = 0x4E;

}  // namespace

std::vector<uint8_t> syncBitmap(std::size_t byteCount, const std::vector<uint16_t>& syncPositions)
{
    std::vector<uint8_t> bitmap((byteCount + 7) / 8, 0);
    for (uint16_t position : syncPositions) {
        if (position < byteCount) bitmap[position / 8] |= uint8_t(1u << (position % 8));
    }
    return bitmap;
}

void writeTrackRecord(std::span<uint8_t> out, const UdiTrackRecord& record, std::size_t paddedLength)
{
    assert(record.bytes.size() <= paddedLength && paddedLength <= kMaxUdiTrackBytes);
    assert(out.size() >= trackRecordSize(paddedLength));
    out[0] = kMfmTrackType;
    out[1] = uint8_t(paddedLength & 0xFF);
    out[2] = uint8_t(paddedLength >> 8);
    const auto bytes = out.begin() + 3;
    std::fill(std::copy(record.bytes.begin(), record.bytes.end(), bytes), bytes + paddedLength, kGapFiller);
    const auto bitmap = bytes + paddedLength;
    const auto bitmapEnd = bitmap + (paddedLength + 7) / 8;
    std::fill(std::copy(record.syncBitmap.begin(), record.syncBitmap.end(), bitmap), bitmapEnd, 0);
}
