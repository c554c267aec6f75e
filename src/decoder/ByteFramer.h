#pragma once

#include <cstdint>
#include <optional>

#include "decoder/CellStream.h"
#include "decoder/DecodedTrack.h"

// Cells to bytes and syncs: frames revolution k (1 upward) of the stream,
// or the whole stream for 0, and parses the framed bytes into fields. Each
// call starts afresh: nothing carries over from one revolution to another.
// No result when the revolution was not recorded.
std::optional<DecodedTrack> frameRevolution(const CellStream& stream, uint8_t revolution);
