#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "loaders/MfmTrack.h"

// The single-density (FM) layout of a track, beside the MFM one: every data
// bit is a clock cell, always 1, and a data cell. A mark is told from data
// by clock cells left out: 0xC7 for the ID and data marks, 0xD7 for the
// index mark. Fields follow six 00 bytes, with no sync bytes: the mark
// frames them.

// The FM cells of a track, written a byte at a time, packed as MfmCells
// packs its cells. A track is laid out at the cell of MFM at the same data
// rate, which is what the rate of an FM track names (250 kbit/s: FM cells
// of 4 us, data at 125 kbit/s): an FM cell is two of those cells, the
// transition in the first.
class FmCells {
public:
    explicit FmCells(std::size_t expectedBytes = 0) { cells_.reserve(4 * expectedBytes); }

    void data(uint8_t value) { put(value, 0xFF); }
    void run(uint8_t value, std::size_t count);
    // A mark byte with the clock cells of its pattern.
    void mark(uint8_t value, uint8_t clock) { put(value, clock); }

    std::size_t byteCount() const { return cells_.size() / 4; }
    std::vector<uint8_t> take() { return std::move(cells_); }

private:
    void put(uint8_t value, uint8_t clock);

    std::vector<uint8_t> cells_;
};

// The clock patterns of the marks.
constexpr uint8_t kFmMarkClock = 0xC7;
constexpr uint8_t kFmIndexMarkClock = 0xD7;

// The cells of revolution k of a side holding these sectors, in FM: the
// index mark after its gap, then every sector, each ID and data field
// after six 00 bytes, then FF filler to the end of the revolution; copies
// and a gap3 too long for the revolution as formattedTrackCells treats
// them.
std::vector<uint8_t> formattedFmTrackCells(std::span<const TrackSector> sectors, const TrackFormat& format,
                                           unsigned revolution);
