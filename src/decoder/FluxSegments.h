#pragma once

#include <cstddef>
#include <vector>

#include "core/FluxTrack.h"

// Where the samples of each converted segment end: revolutions 1 to
// lastRevolution and, when that goes past them all (0 or 255 and above
// count as all), the tail. A segment depends on no sample after its own
// revolution, so framing revolution k needs nothing beyond segment k but
// for a sector that runs on past its end. Should the counts
// claim more samples than the track holds, the missing ones are taken as
// absent.
std::vector<std::size_t> convertedSegmentEnds(const FluxTrack& track, unsigned lastRevolution);
