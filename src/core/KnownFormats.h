#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/TrackEncoding.h"

// The disk formats the program knows by their geometry, one plain row each:
// what a scan names a capture by, the layout a sector image expects, and the
// image that suits the disk. Adding a format is adding a row.

struct KnownFormat {
    std::string_view name;
    TrackEncoding encoding = TrackEncoding::IbmMfm;
    unsigned cylinders = 0;
    unsigned heads = 0;
    unsigned sectors = 0;         // per track side
    unsigned sectorBytes = 0;
    unsigned firstSector = 0;     // sectors are numbered from it, one run
    unsigned rateKbps = 0;        // the data rate at rpm
    unsigned rpm = 0;
    std::string_view image;       // the -o name (and extension) of the image that suits it
};

std::span<const KnownFormat> knownFormats();

// What a decoded disk shows: its encoding, the cylinders and heads holding
// sectors, the sector run most of its track sides hold, and the data rate
// and speed its flux was read at (0 when not known).
struct DiskLayout {
    TrackEncoding encoding = TrackEncoding::IbmMfm;
    unsigned cylinders = 0;
    unsigned heads = 0;
    unsigned sectors = 0;
    unsigned firstSector = 0;
    unsigned sectorBytes = 0;
    double rateKbps = 0;
    double rpm = 0;
};

// The rows a disk fits, in table order (several when formats share one
// geometry), and whether the capture holds all of them: a capture of fewer
// cylinders or sides is part of the disk. A disk whose run lacks one
// sector at either end of a format's run, on every side, fits that format
// when no row fits the run as read: the sector lies where no read reached
// (across the index, say).
struct FormatMatch {
    std::vector<const KnownFormat*> formats;
    bool whole = false;
};

FormatMatch matchFormats(const DiskLayout& disk);
