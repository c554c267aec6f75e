#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a test wants written on one track side, in the MFM sector format:
// the sectors in the order they pass the head, the gaps between them, and
// the damage a real disk shows. TrackBytes() turns it into the byte stream
// of one revolution; the MFM and flux stages take it from there.

// A data bit (0: the first byte's top bit) that one revolution (from 1)
// reads wrong behind the CRC of the data as written, as a transition read
// out of place leaves it.
struct MisreadBit {
    unsigned revolution = 1;
    uint32_t bit = 0;
};

// One sector as written. The default is a healthy sector; each defect flag
// damages it the way a worn or copy-protected disk would.
struct SectorRecipe {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 1;
    uint8_t sizeCode = 1;          // written as N; data.size() decides the data field's length
    uint8_t dataMark = 0xFB;       // 0xF8 for deleted data
    std::vector<uint8_t> data;     // normally 128 << sizeCode bytes

    bool badIdCrc = false;         // the ID field's CRC bytes do not match
    uint64_t badIdCrcRevolutions = 0;  // bit k: the ID CRC is bad on revolution k + 1 only
    // Bit k: revolution k + 1 reads the ID's sync bytes as plain A1 bytes,
    // so that it finds neither the ID nor the data behind it, though every
    // byte of the sector is there.
    uint64_t lostIdSyncRevolutions = 0;
    bool badDataCrc = false;       // the data field's CRC bytes do not match, on every revolution
    uint64_t badDataCrcRevolutions = 0;  // bit k: the data CRC is bad on revolution k + 1 only
    bool omitId = false;           // no ID field: an orphan data field
    bool omitData = false;         // no data field; the next sector's ID follows as "a second ID in a row"
    // The data field was written again after the track was formatted, this
    // many cells out of step with it: a write splice just before the zeros
    // of its sync group, so that they read out of step until the sync bytes
    // frame the field again (a gap no controller crosses, yet good CRCs).
    uint8_t dataSplice = 0;
    // Bytes [weakOffset, weakOffset + weakLength) of the data read back as
    // different random values on every revolution, as a weak or unformatted
    // area does; the CRC still covers the bytes as recorded, so it fails.
    uint32_t weakOffset = 0;
    uint32_t weakLength = 0;
    std::vector<MisreadBit> misreadBits;
};

struct TrackLayout {
    bool indexMark = true;         // gap4a, 12x00, C2 C2 C2 FC, gap1 before the first sector
    uint32_t gap4a = 80;
    uint32_t gap1 = 50;
    uint32_t gap2 = 22;
    uint32_t gap3 = 54;
    uint32_t syncZeros = 12;       // the 00 bytes before every group of sync bytes
    // Gap4b is 4E filler up to this many bytes; a layout that is already
    // longer is left as it is.
    uint32_t trackLength = 6250;
    // Where the index passes, in bytes from the start of the format: each
    // revolution starts there and runs round to it, as a drive whose index
    // sits elsewhere than the formatting drive's reads the track, or one
    // written slow enough that its last sector runs past the index.
    uint32_t indexOffset = 0;
    std::vector<SectorRecipe> sectors;
};

// One byte of the track with its recording mode: a sync byte (only 0xA1 or
// 0xC2) is written with its missing clock cell.
struct TrackByte {
    uint8_t value = 0;
    bool sync = false;
    uint8_t slip = 0;  // cells of no transition before the byte: a write splice, the byte's write out of step
};

// CRC-16 of the sector format (polynomial 0x1021, MSB first, preset 0xFFFF,
// no final inversion), computed bit by bit so that it checks the decoder's
// table-driven one rather than sharing its mistakes.
uint16_t referenceCrc16(const uint8_t* bytes, size_t length, uint16_t crc = 0xFFFF);
uint16_t referenceCrc16(const std::vector<uint8_t>& bytes, uint16_t crc = 0xFFFF);

// The bytes of one revolution (numbered from 1). Weak areas and per-
// revolution CRC faults depend on the revolution; everything else is the
// same on every revolution, so every revolution has the same length.
std::vector<TrackByte> trackBytes(const TrackLayout& layout, unsigned revolution = 1, uint64_t seed = 1);

// Deterministic pseudo-random bytes for sector contents.
std::vector<uint8_t> randomBytes(size_t count, uint64_t seed);

// Common formats, every sector full of random data drawn from the seed and
// the track side, so no two sectors of a disk hold the same bytes:
//   16 x 256 (sectors 1..16), 6250 bytes: the usual 8-bit home computer format
//   9 x 512 (sectors 1..9), 6250 bytes: double-density PC
//   18 x 512 (sectors 1..18), 12500 bytes: high-density PC, 1 us cells
TrackLayout layout16x256(uint8_t track, uint8_t side, uint64_t seed = 1);
TrackLayout layout9x512(uint8_t track, uint8_t side, uint64_t seed = 1);
TrackLayout layoutHd18x512(uint8_t track, uint8_t side, uint64_t seed = 1);

// count sectors numbered from firstSector, of 128 << sizeCode random bytes
// each, gap3 apart, the track filled to trackLength bytes.
TrackLayout numberedLayout(uint8_t track, uint8_t side, uint64_t seed, unsigned count, uint8_t firstSector,
                           uint8_t sizeCode, uint32_t gap3, uint32_t trackLength);

// A track of nothing but ID fields (good CRCs, size code 2) back to back,
// numbered 0 upward, no gaps, no sync zeros and no data: the most sectors
// a track of trackLength bytes names.
TrackLayout idFieldsLayout(uint8_t track, uint8_t side, uint32_t trackLength = 6250);

// The sector numbered r, for applying a defect; nullptr when there is none.
SectorRecipe* findSector(TrackLayout& layout, uint8_t r);
