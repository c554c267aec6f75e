#pragma once

#include <cstdint>
#include <vector>

// The cells of a track side, as a flux conversion gives them: one segment
// per revolution, then the tail's segment (what was captured after the last
// revolution), then a last byte with the 0 to 7 cells that complete no byte.
// Cells are packed 8 a byte, the first in bit 7; a 1 cell is a transition.
//
// A segment holds the whole bytes its samples completed, so its cells start
// where the segment before it stopped and may lag its revolution by up to
// 7 cells. revolutionCells[k - 1] counts the cells of revolution k's
// segment; a revolution that was recorded but not converted counts 0, so
// the entries still tell which revolutions exist.
struct CellStream {
    std::vector<uint8_t> cells;
    std::vector<uint32_t> revolutionCells;
    uint32_t tailCells = 0;

    friend bool operator==(const CellStream&, const CellStream&) = default;
};
