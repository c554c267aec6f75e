#pragma once

#include <cstdint>
#include <optional>

#include "decoder/CellStream.h"
#include "decoder/DecodedTrack.h"

// Cells to bytes and syncs: frames revolution k (1 upward) of the stream,
// or the whole stream for 0, and parses the framed bytes into fields. Each
// call starts afresh: nothing carries over from the revolution before. A
// revolution that ends inside a sector is framed on into the cells after
// it until that sector ends (see IndexCrossing.h), which the track's first
// bytes then hold; when the stream holds too few of them (it was converted
// no further, or the capture ends), the track says so in cutShort and is
// what the revolution alone frames. No result when the revolution was not
// recorded.
std::optional<DecodedTrack> frameRevolution(const CellStream& stream, uint8_t revolution);
