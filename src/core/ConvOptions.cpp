#include "core/ConvOptions.h"

#include <cstdlib>

#include "core/OptionValues.h"

namespace {

// Bounds are converted like every command-line number, then kept to their
// low 8 bits: 256 selects track 0 and -3 selects track 253.
uint8_t trackBound(const std::string& text) { return static_cast<uint8_t>(std::atoi(text.c_str())); }

bool isTrackNumber(const std::string& text)
{
    const std::optional<long> value = wholeInteger(text);
    return value && *value >= 0 && *value < kTrackCount;
}

TrackListItem readItem(const std::string& text)
{
    const std::size_t dash = text.find('-');
    const std::string lower = dash == std::string::npos ? text : text.substr(0, dash);
    const std::string upper = dash == std::string::npos ? text : text.substr(dash + 1);
    TrackListItem item{text, trackBound(lower), trackBound(upper), false};
    item.wellFormed = isTrackNumber(lower) && isTrackNumber(upper) && item.first <= item.last;
    return item;
}

}  // namespace

std::vector<TrackListItem> trackListItems(std::string list)
{
    std::vector<TrackListItem> items;
    std::size_t comma;
    while ((comma = list.find(',')) != std::string::npos) {
        // An empty item between separators converts to track 0 like any
        // other text without digits.
        items.push_back(readItem(list.substr(0, comma)));
        list.erase(0, comma + 1);
    }
    if (!list.empty()) items.push_back(readItem(list));
    return items;
}

void ConvOptions::parseTrackSelection(std::string list, int side)
{
    for (const TrackListItem& item : trackListItems(std::move(list))) {
        for (int track = item.first; track <= item.last; ++track) {
            if (side == 0 || side == 2) trackSides[track][0] = 1;
            if (side == 1 || side == 2) trackSides[track][1] = 1;
        }
    }
}
