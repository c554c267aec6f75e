#include "core/TrackTable.h"

#include <algorithm>

bool TrackTable::empty() const
{
    return std::none_of(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; });
}

void TrackTable::mergeSelected(TrackTable& fileTracks, const ConvOptions& options)
{
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            std::unique_ptr<FluxTrack>& record = fileTracks.slots[index(track, side)];
            if (record && options.trackSides[track][side] != 0) slots[index(track, side)] = std::move(record);
            record.reset();
        }
    }
}
