#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/PllSettings.h"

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
    int32_t optionM = 0;
    int32_t forcedSampleRate = 0;
    int32_t optionL = 0;
    std::array<std::array<uint8_t, kSideCount>, kTrackCount> trackSides{};
    float bitWindow = 2e-6f;

    // Choices of the long options; with none given the conversion is the
    // fixed-window, fixed-revolution one above.
    bool bestRevolution = false;
    bool mergeRevolutions = false;
    std::string reportFile;
    bool usePll = false;
    PllSettings pll;
    bool autoWindow = false;

    // Sets (never clears) the flags of trackSides for a -T list and a -S
    // choice (0, 1, or 2 for both sides).
    void parseTrackSelection(std::string list, int side);
};
