#pragma once

#include <cstdint>
#include <vector>

#include "support/TrackLayout.h"

// MFM: every data bit becomes a clock cell and a data cell; the clock cell
// is 1 only between two 0 data bits. The sync bytes break that rule on
// purpose so that they can never occur in ordinary data: 0xA1 is written as
// 0x4489 and 0xC2 as 0x5224.
//
// Cells are one byte each, 0 or 1, first cell first. previousDataBit is the
// last data bit written before the first byte (it decides the first clock).
std::vector<uint8_t> mfmCells(const std::vector<TrackByte>& bytes, bool previousDataBit = false);

// Plain bytes, none of them sync bytes.
std::vector<uint8_t> mfmCells(const std::vector<uint8_t>& bytes, bool previousDataBit = false);

// Appends to `cells`; returns the last data bit written, for the next call.
bool appendMfmCells(std::vector<uint8_t>& cells, const std::vector<TrackByte>& bytes, bool previousDataBit);

// Packs cells eight to a byte, the first cell in bit 7, the last byte padded
// with 0 cells: the layout of a decoder's cell stream.
std::vector<uint8_t> packCells(const std::vector<uint8_t>& cells);

// "0100010010001001" <-> cells, for readable expectations.
std::vector<uint8_t> cellsFromString(const char* text);
