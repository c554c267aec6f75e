#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/FluxTrack.h"
#include "core/TrackTable.h"

// Floppy-emulator images keep a track as the bit cells of one revolution,
// not as measured flux: a 1 cell is a flux transition, a 0 cell none. Such a
// track becomes flux by measuring the distance between its 1 cells.

// The clock the flux of an image is counted in: a whole number of ticks per
// cell, so that every interval is exact, and about as fine as the clock the
// capture readers bring their flux to.
struct CellClock {
    uint32_t ticksPerCell = 1;
    uint32_t sampleRate = 0;
};

// The clock for an image recorded at bitRate kbit/s (1 to 65535): data bits,
// so that the cells, a clock and a data cell per bit, come twice as fast.
CellClock cellClockForBitRate(unsigned bitRate);

// The clock for cells that come cellRate times a second (2,000 to
// 131,070,000): the same choice for any rate, whole or not.
CellClock cellClockForCellRate(double cellRate);

// Which bit of a byte holds the first of its eight cells.
enum class CellOrder { HighBitFirst, LowBitFirst };

// The flux of one revolution held in cells (8 a byte, in that order, fewer
// than 2^29 bytes so that the count of intervals fits 32 bits): one
// interval per 1 cell, its distance in cells from the 1 cell before times
// ticksPerCell, clamped to 255 ticks. The revolution is a loop, so the first
// transition is measured from the last one, and the intervals add up to the
// whole revolution (short of the clamping). One revolution, no tail. The
// track states its cell: ticksPerCell ticks.
FluxTrack bitCellFlux(std::span<const uint8_t> cells, CellOrder order, CellClock clock);

// The most bytes of cells (8 a byte) one revolution of a side may take: a
// revolution at 1 Mbit/s and 300 rpm is 50,000 bytes, and a track twenty
// times longer is no track of a floppy disk. Made into flux and decoded, a
// side of this many cells takes about 12 MiB at most, whatever an image's
// header claims.
constexpr uint32_t kMostSideCellBytes = 1 << 20;

// A side of an image, for the table to make into flux when a conversion
// reads it: make() runs once now, for the counts (a writer sizes its image
// by them before any side is read), and again at every read. It must make
// the same flux every time, from bytes its captures keep alive.
std::unique_ptr<CellSide> cellSide(std::function<FluxTrack()> make);

// A stretch [begin, end) of an image's bytes that one of its parts claims:
// the header, the track list, a track (owner is the caller's index of it).
struct ClaimedBytes {
    static constexpr std::size_t kNoTrack = std::size_t(-1);

    uint64_t begin = 0;
    uint64_t end = 0;
    std::size_t owner = kNoTrack;
};

// A track whose bytes share any with another claim (a track, when two of
// them do), or kNoTrack when no track meets another claim; empty claims
// meet nothing. Tracks that share their bytes would let a small image
// expand into far more flux than it holds.
std::size_t overlappingTrack(std::vector<ClaimedBytes> claims);
