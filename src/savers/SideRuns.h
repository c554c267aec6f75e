#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/ImgSaver.h"
#include "core/TrackTable.h"

// What a writer says about a whole track side, as said of one track and of
// several: "holds no sector, filled." and "hold no sector, filled.".
struct SideLineText {
    std::string_view one;
    std::string_view many;
};

// A track side of the image and what is said about it; nothing when text
// is nullptr.
struct SideNote {
    uint8_t track = 0;
    uint8_t side = 0;
    const SideLineText* text = nullptr;
};

// For the sides of an image in image order, the line to print when each is
// written, empty where nothing is printed. Consecutive tracks of one side
// that say the same are one line, printed at the first of them
// ("ADF: Tracks 1-79 side 0 absent, filled."), so that a dump of one track
// does not bury the lines that matter; a single track keeps its own line
// ("ADF: Track 5 side 0 absent, filled.").
std::vector<std::string> sideRunLines(std::string_view format, std::span<const SideNote> notes);

// For a writer that says so as each side comes: the line for every side of
// an image of that shape which the table lacks, in image order ("UDI:
// Tracks 1-79 side 1 absent, written empty."), empty for the others.
std::vector<std::string> absentSideLines(std::string_view format, const TrackTable& table, const DiskShape& shape);
