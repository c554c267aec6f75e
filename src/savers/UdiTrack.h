#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/HugePages.h"

// The longest track a record's 16-bit length field can describe.
constexpr std::size_t kMaxUdiTrackBytes = 0xFFFF;

// (byteCount + 7) / 8 bytes; bit (p mod 8) of byte (p div 8) is set for
// every sync position p. Positions at or beyond byteCount name no byte of
// the track and are left out, so the bits after the last byte stay 0.
std::vector<uint8_t> syncBitmap(std::size_t byteCount, const std::vector<uint16_t>& syncPositions);

// A record's type: the track's bytes in MFM, or in FM (single density),
// where the bitmap flags the marks, each its own sync.
enum class UdiTrackType : uint8_t { Mfm = 0x00, Fm = 0x01 };

// The type bit of a record that carries a second bitmap after the sync
// bitmap, flagging the weak bytes: those the disk gave differently on
// every read, which an emulator then returns scrambled.
constexpr uint8_t kUdiWeakMap = 0x80;

// The size of a laid-out record of this (padded) length, with or without
// its weak-bytes map.
constexpr std::size_t trackRecordSize(std::size_t paddedLength, bool weakMap = false)
{
    return 3 + paddedLength + (weakMap ? 2 : 1) * ((paddedLength + 7) / 8);
}

// Appends a track record of the track's own length to out: type, 16-bit
// length, the bytes of the decoded revolution, then the bitmap of the
// bytes framed at a sync mark, and when weakPositions names any byte, the
// bitmap of the weak bytes (the type then has kUdiWeakMap set). The record
// grows to its padded length later, in place (padTrackRecord). bytes holds
// at most kMaxUdiTrackBytes.
void appendTrackRecord(ImageBytes& out, std::span<const uint8_t> bytes, const std::vector<uint16_t>& syncPositions,
                       UdiTrackType type = UdiTrackType::Mfm, const std::vector<uint16_t>& weakPositions = {});

// Moves the record that appendTrackRecord laid out at offset from, with
// byteCount track bytes, to offset to and pads it there to paddedLength:
// gap filler after the track bytes (0x4E, or 0xFF in an FM record), each
// bitmap (sync, and weak bytes where the record has one) at the padded
// length with the filler bytes not flagged, the padded length in the length
// field. to must be at least from, and byteCount <= paddedLength <=
// kMaxUdiTrackBytes. Only the record's own bytes and the
// trackRecordSize(paddedLength, weak map) bytes at to are touched: image bytes below
// from keep their values, so the records of an image can be padded from
// the last to the first.
void padTrackRecord(std::span<uint8_t> image, std::size_t from, std::size_t to, std::size_t byteCount,
                    std::size_t paddedLength);
