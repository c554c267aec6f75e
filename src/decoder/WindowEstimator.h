#pragma once

#include <optional>

#include "core/FluxTrack.h"

// Measures the bit cell of a track side from its own flux. MFM writes
// transitions 2, 3 or 4 cells apart, so the interval histogram has three
// peaks in the ratio 2:3:4; the cell is the time that puts the most
// intervals on those peaks. Returns the cell time in seconds, or nothing
// when the flux shows no such structure (noise, an unformatted track, too
// few intervals, a sample rate of 0).
std::optional<float> estimateBitWindow(const FluxTrack& track);

// The cell a track side was written with, as its flux shows it.
struct DataCell {
    float seconds = 0;
    // A standard data rate's cell (250, 300, 500 or 1000 kbit/s, or one of
    // them seen in a drive turning at another speed than the disk was
    // written at), taken exactly rather than as measured.
    bool standard = false;
};

// The bit cell of a side measured from the first intervals of its first
// revolution. Where a standard rate's cell fits the flux within a few per
// cent (drive speed error, wow), that cell exactly, so that the cell of a
// disk read at its own speed does not follow the drive's error; the drive's
// speed (300 or 360 rpm when close to either, from the first revolution)
// gives the rates a disk written at the other speed shows. Otherwise the
// measured cell, and nothing when the flux shows no MFM structure.
std::optional<DataCell> measureDataCell(const FluxTrack& track);

// The data rate that a bit cell of this many seconds carries, in whole
// kbit/s (two cells a bit); nothing for a cell of no length (-w 0).
std::optional<long> wholeDataRate(float seconds);
