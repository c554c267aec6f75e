#pragma once

#include <cstdint>
#include <optional>

#include "core/TrackEncoding.h"
#include "decoder/CellStream.h"
#include "decoder/DecodedTrack.h"

// A track encoding as one stage of decoding: it finds and decodes the
// sectors of a revolution's cells. What is done with sectors (choosing the
// best revolution, merging, voting, weak copies, the report) is written
// once over this, whatever the encoding.
class SectorDecoder {
public:
    virtual ~SectorDecoder() = default;

    virtual TrackEncoding encoding() const = 0;

    // Revolution k (1 upward) of the stream, or the whole stream for 0: its
    // bytes, the indices of those framed at a sync, and its fields, each
    // with its identity, checks and positions (fields say their encoding).
    // Nothing when the revolution was not recorded.
    virtual std::optional<DecodedTrack> decode(const CellStream& stream, uint8_t revolution) const = 0;

    // The encoding's cell against the MFM cell a side's rate is found as:
    // the side is converted to cells of this many times that length.
    virtual float cellScale() const = 0;

    // The CRC register after a field's mark, before its content.
    virtual uint16_t markPreset(uint8_t mark) const = 0;

    // Whether a merge may lay the track's bytes out anew: copy ID fields
    // and whole sectors from other decodes, parse the fields again, put the
    // sync runs before good fields back. Where not, a merge mends the data
    // of fields in place and votes, and leaves the rest as read.
    virtual bool laysOutBytes() const = 0;
};

// The decoder of an encoding; it holds no state, so one serves every side.
const SectorDecoder& sectorDecoder(TrackEncoding encoding);
