#pragma once

#include <cstdint>
#include <optional>

#include "decoder/CellStream.h"
#include "decoder/DecodedTrack.h"

// Single density: the sector format's fields with a clock cell before every
// data cell, the clock always 1 but in the marks, which leave some out
// (FE, FB and F8 behind clock C7, the index mark FC behind clock D7). No A1
// bytes lead a field: its mark is its own sync, and the CRC starts at the
// mark.
//
// The cells are FM's own, each as long as an MFM data bit (two MFM cells),
// so that a transition may stray as far as half an FM cell and still read
// in its place: a side's rate is measured as for MFM, and its FM cells are
// read at twice the MFM cell it gives.

// The CRC register after an FM mark byte.
uint16_t fmMarkPreset(uint8_t mark);

// Frames revolution k (1 upward) of the stream, or the whole stream for 0,
// into FM bytes, the indices of the marks (framed at their own pattern) and
// the fields they open; a data field counts only behind a good ID, whose C,
// H, R, N it repeats. Each call starts afresh. A field the revolution's end
// cuts off is left incomplete. No result when the revolution was not
// recorded.
std::optional<DecodedTrack> frameFmRevolution(const CellStream& stream, uint8_t revolution);
