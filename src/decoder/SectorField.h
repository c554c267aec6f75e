#pragma once

#include <cstdint>
#include <vector>

#include "core/IbmFormat.h"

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
