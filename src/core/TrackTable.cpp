#include "core/TrackTable.h"

#include <algorithm>

const FluxTrack* TrackTable::counts(int track, int side) const
{
    if (const FluxTrack* held = find(track, side)) return held;
    const std::unique_ptr<CellSide>& cells = cellSides[index(track, side)];
    return cells ? &cells->counts : nullptr;
}

SideFlux TrackTable::flux(int track, int side) const
{
    if (const FluxTrack* held = find(track, side)) return SideFlux(held);
    const std::unique_ptr<CellSide>& cells = cellSides[index(track, side)];
    return cells ? SideFlux(cells->make()) : SideFlux();
}

bool TrackTable::empty() const
{
    return std::none_of(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; }) &&
           std::none_of(cellSides.begin(), cellSides.end(), [](const auto& side) { return side != nullptr; });
}
