#pragma once

#include <cstddef>
#include <vector>

#include "conversion/SideDecoding.h"
#include "core/FluxTrack.h"

// The sides of a disk in the order they are decoded, each with the window
// it is read at and, with the adaptive clock, its first conversion made
// before its decode asks for it. The adaptive clock's step from one
// transition to the next waits on the step before, so one side at a time
// leaves most of the core idle; the next few sides are converted at once
// (see convertAdaptiveSides), which costs much less than each alone. The
// streams are the ones each side's decode would make, so what is decoded
// stays the same to the byte; a decode that asks for another conversion
// simply makes it.
class SidesAhead {
public:
    // sides: every side to decode, in order. The settings are those of the
    // decodes, which take the streams through SideSettings::ahead.
    SidesAhead(std::vector<const FluxTrack*> sides, const SideSettings& settings);

    // Side i (0 upward, taken in order) at its window, and in ahead its
    // first conversion when it was made beforehand.
    DecodedSide take(std::size_t i, AheadStream& ahead);

private:
    struct Prepared {
        DecodedSide atWindow;
        AheadStream ahead;
    };

    void prepareFrom(std::size_t i);

    std::vector<const FluxTrack*> sides_;
    const SideSettings& settings_;
    std::vector<Prepared> prepared_;  // for sides first_ onward
    std::size_t first_ = 0;
};
