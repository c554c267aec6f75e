#pragma once

#include <cstdint>
#include <span>

// The Amiga's own track layout, shared by the loader that writes it and the
// decoder that reads it. A whole track is written at once: after a gap,
// every sector is two 00 bytes, two 4489 sync words, then its longs, each
// stored as its odd bits and then its even bits, a block of longs (label,
// data) as all the odd halves and then all the even halves. Only the data
// cells (0x55555555 of a 32-cell word) carry bits, the clock cells are MFM's.

constexpr uint16_t kAmigaSyncWord = 0x4489;
constexpr uint32_t kAmigaDataCells = 0x55555555;

constexpr uint8_t kAmigaFormatByte = 0xFF;
constexpr unsigned kAmigaSectorBytes = 512;
constexpr unsigned kAmigaLabelBytes = 16;
constexpr unsigned kAmigaDataLongs = kAmigaSectorBytes / 4;
constexpr unsigned kAmigaLabelLongs = kAmigaLabelBytes / 4;

// Sectors of a double- and a high-density track; an image holds 80
// cylinders of two sides.
constexpr unsigned kAmigaDdSectors = 11;
constexpr unsigned kAmigaHdSectors = 22;
constexpr unsigned kAmigaCylinders = 80;
constexpr unsigned kAmigaHeads = 2;

// Cells of one sector from the first cell of its 00 bytes to its last data
// cell: 2 bytes and 2 sync words, then the header, label and checksum longs
// and the data, each long 64 cells.
constexpr unsigned kAmigaLongCells = 64;
constexpr unsigned kAmigaSectorCells = 4 * 16 + (1 + kAmigaLabelLongs + 1 + 1 + kAmigaDataLongs) * kAmigaLongCells;

// The header long: format byte, track (cylinder * 2 + head), sector, and the
// sectors left before the gap, this one included.
constexpr uint32_t amigaHeader(uint8_t track, uint8_t sector, uint8_t sectorsToGap)
{
    return uint32_t(kAmigaFormatByte) << 24 | uint32_t(track) << 16 | uint32_t(sector) << 8 | sectorsToGap;
}

// A long's two stored halves, each in the data cells of its word.
constexpr uint32_t amigaOddHalf(uint32_t value) { return (value >> 1) & kAmigaDataCells; }
constexpr uint32_t amigaEvenHalf(uint32_t value) { return value & kAmigaDataCells; }
constexpr uint32_t amigaJoin(uint32_t odd, uint32_t even)
{
    return (odd & kAmigaDataCells) << 1 | (even & kAmigaDataCells);
}

// The checksum the Amiga stores: the XOR of the stored halves of the longs,
// which keeps only data cells.
constexpr uint32_t amigaChecksum(std::span<const uint32_t> longs)
{
    uint32_t sum = 0;
    for (uint32_t value : longs) sum ^= amigaOddHalf(value) ^ amigaEvenHalf(value);
    return sum;
}
