#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/ConvOptions.h"
#include "core/FluxTrack.h"

// A track side that its image holds in far less memory than its flux: the
// bit cells of a revolution, or the sectors a controller lays out on it.
// Its flux is made each time a conversion reads the side and dropped after,
// so that the flux of a whole disk is never in memory at once.
struct CellSide {
    // The counts and clock of the flux it makes, without the samples: what
    // a writer sizes its image by before any side is read.
    FluxTrack counts;
    std::function<FluxTrack()> make;
};

// A side's flux for as long as its reader needs it: borrowed from the table,
// or made for that reader alone and dropped with it.
class SideFlux {
public:
    SideFlux() = default;
    explicit SideFlux(const FluxTrack* held) : track_(held) {}
    explicit SideFlux(FluxTrack made)
        : made_(std::make_unique<const FluxTrack>(std::move(made))), track_(made_.get())
    {
    }

    explicit operator bool() const { return track_ != nullptr; }
    const FluxTrack& operator*() const { return *track_; }
    const FluxTrack* operator->() const { return track_; }
    // Whether the flux was made for this reader, and goes with it.
    bool made() const { return made_ != nullptr; }

private:
    std::unique_ptr<const FluxTrack> made_;
    const FluxTrack* track_ = nullptr;
};

// One slot per track side, index track * 2 + side; a slot owns its record,
// so putting a new one in destroys the old. A side is held either as flux
// (slots) or as cells (cellSides), never both.
struct TrackTable {
    static constexpr std::size_t kSlots = kTrackCount * kSideCount;

    static constexpr std::size_t index(int track, int side) { return std::size_t(track) * kSideCount + side; }

    // The flux held for the side, nullptr when the side is absent or held
    // as cells.
    const FluxTrack* find(int track, int side) const { return slots[index(track, side)].get(); }

    bool holds(int track, int side) const
    {
        return slots[index(track, side)] != nullptr || cellSides[index(track, side)] != nullptr;
    }

    // The counts and clock of the side's flux, held or to be made; nullptr
    // when the side is absent. Its samples are there only when held.
    const FluxTrack* counts(int track, int side) const;

    // The side's flux, made now when the side is held as cells; empty when
    // the side is absent.
    SideFlux flux(int track, int side) const;

    bool empty() const;

    std::array<std::unique_ptr<FluxTrack>, kSlots> slots;
    std::array<std::unique_ptr<CellSide>, kSlots> cellSides;
};
