#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

// A whole disk of synthetic flux: every track side formatted alike, with a
// few chosen sectors damaged. Shared by the demo generator, the benchmarks
// and the end-to-end tests.

// Every side alike: 16 x 256 (TR-DOS), 8, 9, 10 or 11 x 512 (the last with
// the tight gaps such disks have, no index mark), 9 x 512 numbered from 0x41
// or 0xC1 (Amstrad CPC system and data), and at 1 us cells 18 x 512 and
// 15 x 512 (at 360 rpm), at 0.5 us cells 36 x 512; in FM (single density,
// see FmEncoder.h), 10 x 256 numbered from 0 (the BBC Micro's DFS) and
// 18 x 128 from 1 at 288 rpm (the Atari 8-bit's single density), and at
// 2 us FM cells 26 x 128 from 1 at 360 rpm (the 8-inch IBM 3740's); the
// Atari's enhanced density, 26 x 128 MFM from 1 at 288 rpm.
enum class DiskFormat {
    Sectors16x256,
    Sectors9x512,
    HdSectors18x512,
    Sectors8x512,
    Sectors10x512,
    Sectors11x512,
    CpcSystem9x512,
    CpcData9x512,
    HdSectors15x512,
    EdSectors36x512,
    FmSectors10x256,
    FmSectors18x128,
    Fm8InchSectors26x128,
    Sectors26x128At288,
};

struct SectorDefect {
    enum Kind { BadData, BadId, Missing, Deleted, WrongCylinder, Weak };
    Kind kind = BadData;
    uint8_t track = 0;
    uint8_t side = 0;
    uint8_t sector = 1;
    uint8_t cylinder = 0;  // the cylinder written into the ID field, for WrongCylinder
};

struct DiskRecipe {
    unsigned tracks = 80;
    unsigned sides = 2;
    DiskFormat format = DiskFormat::Sectors16x256;
    FluxOptions flux;                // set flux.cellTime = formatCellTime(format) for high density
    std::vector<SectorDefect> defects;
    // On every track side, revolution k has a bad data CRC in a different
    // sector, so only a merge of the revolutions reads every sector.
    bool weakPerRevolution = false;
    bool singleSideTrack0 = false;   // no record for track 0 side 1
    // Every data field written again after formatting, behind a write
    // splice (see SectorRecipe::dataSplice).
    bool rewrittenData = false;
    uint32_t indexOffset = 0;        // where the index passes every track (see TrackLayout::indexOffset)
    // Track 0 in FM, 16 x 128 numbered from 1, as many disks of MFM tracks
    // have it.
    bool fmTrack0 = false;
};

// The cell time the format is recorded with: 2 us, 1 us for high density,
// 0.5 us for extra density; an FM format's cell is twice its own.
double formatCellTime(DiskFormat format);

TrackLayout diskTrackLayout(const DiskRecipe& disk, uint8_t track, uint8_t side);

// Whether the track is written in FM.
bool diskTrackFm(const DiskRecipe& disk, uint8_t track);

// The flux of one track side; jitter and weak areas get a seed of their own
// for every track side.
KvtRecord diskTrackRecord(const DiskRecipe& disk, uint8_t track, uint8_t side);

// Every track side of the disk, track by track, side 0 then side 1.
std::vector<KvtRecord> diskRecords(const DiskRecipe& disk);

// Writes the disk as one KVT file, one record at a time. False when the file
// cannot be written.
bool writeDiskFile(const std::string& path, const DiskRecipe& disk);
