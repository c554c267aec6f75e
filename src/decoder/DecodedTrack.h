#pragma once

#include <cstdint>
#include <vector>

#include "decoder/SectorField.h"

// One decoded revolution: MFM data bytes, the indices (modulo 65,536) of the
// bytes framed at a sync pattern, and every field the parser completed.
//
// The bytes are a ring, as the disk is: a sector that the index passes
// through runs on past the last byte into the first ones (see
// IndexCrossing.h), which then hold its rest, in its own framing, rather
// than what the revolution began with. Its fields keep their place: a mark
// before the end stays there and its content runs on into the first bytes,
// a mark past the end lies at the start; a field's bitPosition counts on
// past the revolution's last cell.
struct DecodedTrack {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> syncPositions;
    std::vector<SectorField> fields;
    uint32_t readOn = 0;     // the first bytes that hold the rest of a sector the index passes through
    bool cutShort = false;   // the revolution ends inside a sector, and so do the cells the stream holds

    friend bool operator==(const DecodedTrack&, const DecodedTrack&) = default;
};
