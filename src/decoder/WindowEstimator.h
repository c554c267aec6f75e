#pragma once

#include <optional>

#include "core/FluxTrack.h"

// Measures the bit cell of a track side from its own flux. MFM writes
// transitions 2, 3 or 4 cells apart, so the interval histogram has three
// peaks in the ratio 2:3:4; the cell is the time that puts the most
// intervals on those peaks. Returns the cell time in seconds, or nothing
// when the flux shows no such structure (noise, an unformatted track, too
// few intervals, a sample rate of 0).
std::optional<float> estimateBitWindow(const FluxTrack& track);
