#pragma once

#include <cstdint>
#include <vector>

#include "core/FluxTrack.h"
#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

// Single density (FM), written afresh here from the format's description so
// that it checks the decoder rather than sharing its mistakes: every data
// bit follows a clock cell that is always 1, but in the marks, which leave
// clocks out (clock C7 under FE, FB and F8, D7 under the index mark FC).
// A mark is its own sync: no A1 bytes lead a field, and its CRC starts at
// the mark. Gaps are FF filler, and six 00 bytes before every mark.

// The bytes of one revolution (from 1) of the layout in FM, the marks
// flagged as sync; the same sectors and damage as trackBytes writes in MFM.
std::vector<TrackByte> fmTrackBytes(const TrackLayout& layout, unsigned revolution = 1, uint64_t seed = 1);

// 16 cells a byte, one byte each (0 or 1), clock first.
std::vector<uint8_t> fmCells(const std::vector<TrackByte>& bytes);

// The flux of options.revolutions revolutions of the layout and a tail,
// each revolution encoded afresh; options.cellTime is the FM cell (4 us on
// a double-density drive, twice the MFM cell).
FluxTrack synthesizeFmFlux(const TrackLayout& layout, const FluxOptions& options);

// An FM track of count sectors numbered from firstSector, 128 << sizeCode
// random bytes each, gap3 apart, no index mark, 3125 bytes (a fifth of a
// second at 125 kbit/s): fmLayout(t, s, seed, 10, 0, 1, 21) is the BBC
// Micro's DFS track, fmLayout(t, s, seed, 16, 1, 0, 27) a CP/M track 0.
TrackLayout fmLayout(uint8_t track, uint8_t side, uint64_t seed, unsigned count, uint8_t firstSector, uint8_t sizeCode,
                     uint32_t gap3);
