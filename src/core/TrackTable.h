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

    // Moves every record of a file's own table whose track side is selected
    // into this table, replacing what the slot held; the rest are dropped.
    void mergeSelected(TrackTable& fileTracks, const ConvOptions& options);

    std::array<std::unique_ptr<FluxTrack>, kSlots> slots;
};

// The rate a loaded track carries: -f, taken as unsigned 32 bits, when given.
inline uint32_t effectiveSampleRate(uint32_t recordedRate, const ConvOptions& options)
{
    return options.forcedSampleRate != 0 ? static_cast<uint32_t>(options.forcedSampleRate) : recordedRate;
}
