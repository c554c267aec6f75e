#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/FluxSynth.h"
#include "support/TrackLayout.h"

// A whole disk of synthetic flux: every track side formatted alike, with a
// few chosen sectors damaged. Shared by the demo generator, the benchmarks
// and the end-to-end tests.

enum class DiskFormat { Sectors16x256, Sectors9x512, HdSectors18x512 };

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
};

// The cell time the format is recorded with: 2 us, or 1 us for high density.
double formatCellTime(DiskFormat format);

TrackLayout diskTrackLayout(const DiskRecipe& disk, uint8_t track, uint8_t side);

// The flux of one track side; jitter and weak areas get a seed of their own
// for every track side.
KvtRecord diskTrackRecord(const DiskRecipe& disk, uint8_t track, uint8_t side);

// Every track side of the disk, track by track, side 0 then side 1.
std::vector<KvtRecord> diskRecords(const DiskRecipe& disk);

// Writes the disk as one KVT file, one record at a time. False when the file
// cannot be written.
bool writeDiskFile(const std::string& path, const DiskRecipe& disk);
