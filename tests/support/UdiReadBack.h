#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/DiskSynth.h"

// A written UDI image read back the way an emulator's disk controller reads
// it: the records by their length fields, and the sectors of a track by
// the sync bytes the bitmap flags, with the CRCs computed afresh. Knows
// nothing of the decoder, so it checks the image rather than repeating it.

struct UdiTrackData {
    uint8_t type = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> syncBitmap;
    std::vector<uint8_t> weakBitmap;  // only in a record whose type has bit 7 set

    bool isSync(std::size_t index) const { return (syncBitmap[index / 8] >> (index % 8)) & 1; }
    bool isWeak(std::size_t index) const { return !weakBitmap.empty() && (weakBitmap[index / 8] >> (index % 8)) & 1; }
};

struct UdiImageData {
    std::vector<uint8_t> header;  // the 16 bytes before the records
    uint8_t lastTrack = 0;
    bool doubleSided = false;
    bool checksumOk = false;
    std::vector<UdiTrackData> tracks;  // image order: track 0 side 0, track 0 side 1, ...
};

// Nothing when the file is not a well-formed image (signature, size field,
// records that do not fill it exactly).
std::optional<UdiImageData> readUdiImage(const std::vector<uint8_t>& file);

struct ReadSector {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    bool idOk = false;
    bool hasData = false;
    uint8_t mark = 0;
    bool dataOk = false;
    std::vector<uint8_t> data;
};

// Every ID field a controller finds on the track (exactly three flagged A1
// sync bytes, then 0xFE), with the data field it finds behind it: across a
// gap of 4E and then 00 bytes, no more than 40, and again exactly three
// flagged A1 before the mark. In an FM record (type 1) the marks are
// flagged themselves, with no A1 before them, the gap is FF and then 00
// bytes, no more than 30, and the CRCs start at the mark. Data that holds a flagged byte does not read.
// The track is read round, as a drive reads it: a sector may run on past
// its last byte into its first.
std::vector<ReadSector> readTrackSectors(const UdiTrackData& track);

// The distinct sector numbers of the track whose ID and data both read with
// a good CRC.
unsigned readableSectorCount(const UdiTrackData& track);

// Per track side, in image order: the distinct sector numbers that read
// with good CRCs and hold exactly the cylinder and the bytes the disk was
// written with.
std::vector<unsigned> sectorsAsWritten(const UdiImageData& image, const DiskRecipe& disk);
