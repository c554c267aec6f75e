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

// Write the disk as one image of that kind.
void writeMfmDisk(const std::string& path, const DiskRecipe& disk);
void writeHfeDisk(const std::string& path, const DiskRecipe& disk);
