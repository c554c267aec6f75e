#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/IbmFormat.h"
#include "core/TrackEncoding.h"

// A field is written behind three A1 sync bytes, and a controller looks
// for a data field's sync no more than 40 bytes after its ID's CRC.
constexpr std::size_t kSyncRunBytes = 3;
constexpr std::size_t kMostGapBytes = 40;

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
    TrackEncoding encoding = TrackEncoding::IbmMfm;  // how the field was recorded

    friend bool operator==(const SectorField&, const SectorField&) = default;
};
