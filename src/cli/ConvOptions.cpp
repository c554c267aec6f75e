#include "cli/ConvOptions.h"

#include <cstdlib>

namespace {

// Bounds are converted like every command-line number, then kept to their
// low 8 bits: 256 selects track 0 and -3 selects track 253.
uint8_t trackBound(const std::string& text) { return static_cast<uint8_t>(std::atoi(text.c_str())); }

void applyItem(ConvOptions& options, const std::string& item, int side)
{
    const std::size_t dash = item.find('-');
    const uint8_t lower = trackBound(dash == std::string::npos ? item : item.substr(0, dash));
    const uint8_t upper = trackBound(dash == std::string::npos ? item : item.substr(dash + 1));
    for (int track = lower; track <= upper; ++track) {
        if (side == 0 || side == 2) options.trackSides[track][0] = 1;
        if (side == 1 || side == 2) options.trackSides[track][1] = 1;
    }
}

}  // namespace

void ConvOptions::parseTrackSelection(std::string list, int side)
{
    std::size_t comma;
    while ((comma = list.find(',')) != std::string::npos) {
        // An empty item between separators converts to track 0 like any
        // other text without digits.
        applyItem(*this, list.substr(0, comma), side);
        list.erase(0, comma + 1);
    }
    if (!list.empty()) applyItem(*this, list, side);
}
