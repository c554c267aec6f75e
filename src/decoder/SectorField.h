#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// A field is written behind three A1 sync bytes, and a controller looks
// for a data field's sync no more than 40 bytes after its ID's CRC.
constexpr std::size_t kSyncRunBytes = 3;
constexpr std::size_t kMostGapBytes = 40;

// Data bytes of a sector by its size code.
constexpr std::array<uint32_t, 4> SectorSizeTable{128, 256, 512, 1024};

// The largest size code a controller reads (128 << 7, 16384 bytes): an ID
// that names a larger one is damaged, whatever its CRC says.
constexpr uint8_t kLargestSizeCode = 7;
constexpr bool isSectorSizeCode(uint8_t code) { return code <= kLargestSizeCode; }

// One completed ID or data field. A data field repeats the C, H, R, N of
// the ID field that preceded it.
struct SectorField {
    int32_t bitPosition = 0;
    int32_t byteOffset = 0;
    uint8_t mark = 0;
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    std::vector<uint8_t> data;
    uint16_t crcRead = 0;
    uint16_t crcComputed = 0;
    bool crcOk = false;

    friend bool operator==(const SectorField&, const SectorField&) = default;
};
