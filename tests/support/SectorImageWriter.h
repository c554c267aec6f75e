#pragma once

#include <cstdint>
#include <vector>

#include "support/DskReadBack.h"

// Sector images built from the bytes up, written here on their own so that
// the readers are checked against files the program did not make.

// One track entry of a DSK: its sectors as listed (IDs, status bytes and
// stored data), none for an unformatted side.
struct DskEntry {
    std::vector<DskSector> sectors;
    uint8_t gap3 = 0x4E;
};

// An extended DSK ("EXTENDED CPC DSK File"): every entry's size in the
// header's table, each sector's stored length in its list.
std::vector<uint8_t> extendedDskBytes(unsigned tracks, unsigned sides, const std::vector<DskEntry>& entries);

// A standard DSK ("MV - CPC"): one track size for all, every sector stored
// at the size the track's block names (that of its first sector).
std::vector<uint8_t> standardDskBytes(unsigned tracks, unsigned sides, const std::vector<DskEntry>& entries);

// One UDI track record: its bytes and which of them are sync bytes.
struct UdiRecord {
    std::vector<uint8_t> bytes;
    std::vector<bool> sync;  // empty: none
};

// A UDI image of MFM records in image order, with its size field and
// checksum.
std::vector<uint8_t> udiImageBytes(uint8_t lastCylinder, bool doubleSided, const std::vector<UdiRecord>& records);

// Puts the checksum of everything before the last four bytes there, after
// a test changed the image.
void resealUdi(std::vector<uint8_t>& image);
