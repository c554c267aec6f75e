#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/FluxTrack.h"
#include "core/TrackEncoding.h"
#include "loaders/BitCellFlux.h"

// Sector images hold no track, only what a controller read from one: their
// readers lay every side out again as a controller formats and writes it,
// in the IBM MFM sector format, and turn the cells into flux.

// The MFM cells of a track, written a byte at a time: every data bit is a
// clock cell and a data cell, the clock cell 1 only between two 0 bits.
// Packed eight to a byte, the first cell in bit 7 (CellOrder::HighBitFirst).
class MfmCells {
public:
    explicit MfmCells(std::size_t expectedBytes = 0) { cells_.reserve(2 * expectedBytes); }

    void data(uint8_t value);
    void run(uint8_t value, std::size_t count);

    // A1 or C2 written as a sync byte, with the clock cell missing that no
    // data byte can miss, so that a reader frames its bytes there; any other
    // value is written as data, having no such form.
    void sync(uint8_t value);

    std::size_t byteCount() const { return cells_.size() / 2; }
    std::vector<uint8_t> take() { return std::move(cells_); }

private:
    void put(uint16_t pattern, bool lastDataBit);

    std::vector<uint8_t> cells_;
    bool lastDataBit_ = false;
};

// The flux of a side from the cells of its revolutions (as MfmCells packs
// them), one revolution after another, at the clock given. Each revolution
// starts at the index with a flux transition in its first cell, which is a
// clock cell: a reader then finds every cell where the track has it and
// frames every byte from the index as it was written.
FluxTrack cellRevolutionsFlux(std::vector<std::vector<uint8_t>> revolutions, CellClock clock);

// One sector as a controller writes it: an ID field (C, H, R, N) and the
// data field behind it, each with its CRC, good unless said otherwise.
struct TrackSector {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    bool idCrcOk = true;
    bool dataCrcOk = true;
    bool deleted = false;
    // The data field's bytes on each revolution in turn (a weak sector reads
    // otherwise every time); none when no data field follows the ID. Every
    // copy has the length of the first.
    std::vector<std::span<const uint8_t>> copies;
};

// How a side is formatted: the gap after every data field, the data rate
// and speed, which give a revolution's length, and the encoding (FM is laid
// out by formattedFmTrackCells, see FmTrack.h). The rate is that of MFM in
// the same cells: FM at 250 kbit/s carries 125,000 data bits a second.
struct TrackFormat {
    unsigned gap3 = 54;
    unsigned bitRate = 250;  // kbit/s
    unsigned rpm = 300;
    TrackEncoding encoding = TrackEncoding::IbmMfm;
};

// The MFM bytes a revolution holds at the format's rate and speed: 6250 at
// 250 kbit/s and 300 rpm; half as many FM bytes.
std::size_t revolutionBytes(const TrackFormat& format);

// The data rate of a track that an image gives none for, by the bytes it
// takes: 250 kbit/s up to one and a half double-density revolutions (9375
// bytes, room for long tracks that copy protection writes), 500 up to
// twice that, 1000 beyond.
unsigned bitRateForTrackBytes(std::size_t bytes);

// The bytes of a track holding these sectors with the shortest gap3.
std::size_t shortestTrackBytes(std::span<const TrackSector> sectors);

// The cells of revolution k (from 0) of a side holding these sectors in
// this order, in the format's encoding. In MFM: the index mark after its gap, then every sector, each ID and
// data field after twelve 00 bytes and three A1 sync bytes, then filler to
// the end of the revolution. Revolution k writes copy k of each sector,
// round again from the first when it has fewer. When the sectors do not fit
// the revolution, gap3 shrinks (to 4 bytes at the least) and then the
// revolution grows.
std::vector<uint8_t> formattedTrackCells(std::span<const TrackSector> sectors, const TrackFormat& format,
                                         unsigned revolution);

// The flux of the side: as many revolutions as its sector of most copies
// has (one when none has more), each as formattedTrackCells writes it, at
// the cell of the format's rate; but no more than fit in the cells of 8
// revolutions of the format (a track longer than that gets one).
FluxTrack formattedTrackFlux(std::span<const TrackSector> sectors, const TrackFormat& format);

// The sizes in bytes of a layout's parts, gap 3 aside: what comes before the
// first sector, and a sector's ID field with gap 2 and its data field short
// of the data, as MFM or FM writes them.
struct TrackParts {
    std::size_t index = 0;
    std::size_t idAndGap2 = 0;
    std::size_t dataField = 0;
    std::size_t shortestGap3 = 0;
};

// gap3, or shorter (down to the shortest a controller leaves) so that the
// sectors fit in the revolution's bytes.
std::size_t fittingGap3(std::span<const TrackSector> sectors, std::size_t gap3, const TrackParts& parts,
                        std::size_t revolutionBytes);
