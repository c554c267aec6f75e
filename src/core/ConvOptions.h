#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/PllSettings.h"

constexpr int kTrackCount = 256;
constexpr int kSideCount = 2;

// Every setting of one run, filled by the command line and only read by the
// loaders and savers.
struct ConvOptions {
    std::string inputFormat;
    std::vector<std::string> inputFiles;
    std::string outputFormat;
    std::string outputFile;
    std::string optionA;
    std::string optionH;
    uint8_t optionS = 0;
    uint8_t revolution = 1;
    int32_t forcedSampleRate = 0;
    std::array<std::array<uint8_t, kSideCount>, kTrackCount> trackSides{};
    float bitWindow = 2e-6f;
    bool windowGiven = false;  // -w: every side is read at bitWindow

    // Choices of the long options; with none given the conversion is the
    // fixed-window, fixed-revolution one above.
    bool bestRevolution = false;
    bool mergeRevolutions = false;
    std::string reportFile;
    bool usePll = false;
    PllSettings pll;
    bool autoWindow = false;
    bool quiet = false;  // errors only on standard error
    bool scan = false;   // a map of the disk and what it is, no image

    // Sets (never clears) the flags of trackSides for a -T list and a -S
    // choice (0, 1, or 2 for both sides).
    void parseTrackSelection(std::string list, int side);
};

// One item of a -T list as the selection reads it: tracks first to last
// (none when first > last), and whether the item was written as a track or
// a range of tracks 0-255 at all.
struct TrackListItem {
    std::string text;
    int first = 0;
    int last = 0;
    bool wellFormed = false;
};

// The items of a -T list in order; the empty text after a final comma is
// no item.
std::vector<TrackListItem> trackListItems(std::string list);
