#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The content of one UDI track record before it is laid out: the MFM bytes
// of the decoded revolution and one bit per byte telling which bytes were
// framed at a sync mark.
struct UdiTrackRecord {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> syncBitmap;
};

// The longest track a record's 16-bit length field can describe.
constexpr std::size_t kMaxUdiTrackBytes = 0xFFFF;

// (byteCount + 7) / 8 bytes; bit (p mod 8) of byte (p div 8) is set for
// every sync position p. Positions at or beyond byteCount name no byte of
// the track and are left out, so the bits after the last byte stay 0.
std::vector<uint8_t> syncBitmap(std::size_t byteCount, const std::vector<uint16_t>& syncPositions);

// The size of a laid-out record of this (padded) length.
constexpr std::size_t trackRecordSize(std::size_t paddedLength) { return 3 + paddedLength + (paddedLength + 7) / 8; }

// Lays the record out as an MFM track (type 0) of paddedLength bytes into
// the first trackRecordSize(paddedLength) bytes of out: the track bytes
// followed by 0x4E filler up to that length, then the bitmap of the padded
// length, in which the filler bytes are not flagged. paddedLength must be
// at least the record's own byte count and at most kMaxUdiTrackBytes.
void writeTrackRecord(std::span<uint8_t> out, const UdiTrackRecord& record, std::size_t paddedLength);
