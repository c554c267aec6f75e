#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/ConvOptions.h"
#include "core/FluxTrack.h"

// One slot per track side, index track * 2 + side; a slot owns its record,
// so putting a new one in destroys the old.
struct TrackTable {
    static constexpr std::size_t kSlots = kTrackCount * kSideCount;

    static constexpr std::size_t index(int track, int side) { return std::size_t(track) * kSideCount + side; }

    const FluxTrack* find(int track, int side) const { return slots[index(track, side)].get(); }

    bool empty() const;

    std::array<std::unique_ptr<FluxTrack>, kSlots> slots;
};
