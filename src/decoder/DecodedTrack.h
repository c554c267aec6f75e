#pragma once

#include <cstdint>
#include <vector>

#include "decoder/SectorField.h"

// One decoded revolution: MFM data bytes, the indices (modulo 65,536) of the
// bytes framed at a sync pattern, and every field the parser completed.
struct DecodedTrack {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> syncPositions;
    std::vector<SectorField> fields;

    friend bool operator==(const DecodedTrack&, const DecodedTrack&) = default;
};
