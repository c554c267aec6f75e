#pragma once

#include <array>
#include <cstdint>

// The IBM MFM sector format, shared by the loaders that lay tracks out in it
// and the decoder that reads them: the sync bytes written with a missing
// clock, the marks behind them, and the sizes an ID's size code names.

constexpr uint8_t kSyncByte = 0xA1;
constexpr uint8_t kIndexSyncByte = 0xC2;
constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kDataMark = 0xFB;
constexpr uint8_t kDeletedDataMark = 0xF8;

// A data field, plain or deleted: both carry a sector's data.
constexpr bool isDataMark(uint8_t mark) { return mark == kDataMark || mark == kDeletedDataMark; }

// The CRC register after A1 A1 A1 and each mark byte.
constexpr uint16_t kIdMarkPreset = 0xB230;
constexpr uint16_t kDataMarkPreset = 0xE295;
constexpr uint16_t kDeletedDataMarkPreset = 0xD2F6;

// Data bytes of a sector by its size code.
constexpr std::array<uint32_t, 4> SectorSizeTable{128, 256, 512, 1024};

// The largest size code a controller reads (128 << 7, 16384 bytes): an ID
// that names a larger one is damaged, whatever its CRC says.
constexpr uint8_t kLargestSizeCode = 7;
constexpr bool isSectorSizeCode(uint8_t code) { return code <= kLargestSizeCode; }
