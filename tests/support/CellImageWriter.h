#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/DiskSynth.h"

// Floppy-emulator images of the test encoder's disks: the MFM cells of one
// revolution of every track side, as an HxC MFM track image or an HFE image
// (its first version).

// One track side's cells, 0 or 1 each, first cell first.
struct CellTrack {
    uint8_t track = 0;
    uint8_t side = 0;
    std::vector<uint8_t> cells;
};

// The first revolution of every track side of the disk, track by track, side
// 0 then side 1, encoded as the flux of the disk's KVT records is.
std::vector<CellTrack> diskCellTracks(const DiskRecipe& disk);

// The data bit rate, in kbit/s, that the images record for the disk: 250 for
// double density.
unsigned diskBitRate(const DiskRecipe& disk);

// An HxC MFM image: the header, the track list straight after it, then each
// track's cells in the list's order, eight to a byte, the first in bit 7.
// The list holds tracks times sides entries, sides being 2 when any track
// side is 1: so many track sides must be given.
std::vector<uint8_t> mfmImageBytes(const std::vector<CellTrack>& tracks, unsigned bitRate);

// An HFE image of cylinders 0 to the last one given, with sides sides (1 or
// 2): the header block, the track list from block 1, then each cylinder's
// blocks, each holding 256 bytes of side 0 and 256 of side 1, the first cell
// in bit 0. A cylinder's sides are padded with 0 cells to the longer one.
std::vector<uint8_t> hfeImageBytes(const std::vector<CellTrack>& tracks, unsigned sides, unsigned bitRate);

// One side of an HFE image of the third version as the file holds it:
// cells (the first in bit 0) and opcodes.
struct HfeSideBytes {
    uint8_t track = 0;
    uint8_t side = 0;
    std::vector<uint8_t> bytes;
};

// Opcodes of the third version, as written here from the format's
// description: a byte 0xF0 to 0xF4.
constexpr uint8_t kHfeTestNop = 0xF0, kHfeTestIndex = 0xF1, kHfeTestBitRate = 0xF2, kHfeTestSkipBits = 0xF3,
                  kHfeTestRandom = 0xF4;

// An HFE image of the third version laid out as hfeImageBytes lays out the
// first: a cylinder's sides padded with 0 bytes to the longer one.
std::vector<uint8_t> hfeThirdImageBytes(const std::vector<HfeSideBytes>& sides, unsigned sideCount, unsigned bitRate);

// A side's cells as the third version holds them: the index and the bit
// rate first (its byte is 36,000 / (2 * bitRate)), then the cells.
std::vector<uint8_t> hfeThirdSideBytes(const std::vector<uint8_t>& cells, unsigned bitRate);

// Write the disk as one image of that kind. In an image of the third
// version, the weak areas of the disk's sectors (bytes that read
// differently from one revolution to the next) are random cells.
void writeMfmDisk(const std::string& path, const DiskRecipe& disk);
void writeHfeDisk(const std::string& path, const DiskRecipe& disk);
void writeHfeThirdDisk(const std::string& path, const DiskRecipe& disk);
