#pragma once

#include <cstdint>
#include <vector>

#include "core/FluxTrack.h"
#include "support/KvtWriter.h"
#include "support/MfmEncoder.h"
#include "support/TrackLayout.h"

// Turns MFM cells into the flux intervals a capture device would record:
// each transition (a 1 cell) is placed at its cell's start time, moved by
// the chosen imperfections, and the absolute time is rounded to the sample
// clock, so rounding never accumulates over a revolution.
struct FluxOptions {
    double cellTime = 2e-6;          // 2 us double density, 1 us high density
    uint32_t sampleRate = 12'000'000;
    unsigned revolutions = 5;
    uint32_t tailCells = 1000;       // cells captured after the last revolution (a few hundred samples)
    double jitter = 0;               // standard deviation of each transition's time, seconds
    double speedError = 0;           // +0.01: the disk turns 1% fast, every interval is 1% shorter
    double wow = 0;                  // amplitude of a once-per-revolution sinusoidal speed change (fraction)
    double peakShift = 0;            // seconds by which a transition moves away from a closer neighbour
    double speedVariation = 0;       // each revolution turns up to this fraction faster or slower, at random
    uint64_t seed = 1;               // jitter and weak areas
};

// Cells (0 or 1 each) of consecutive revolutions of the given lengths; any
// cells after them are the tail. The first revolution's length is the wow
// period. Intervals are clamped to 0..255 ticks; a transition at the very
// start (cell 0) gives a first sample of 0, which a decoder drops, so the
// decoded cells line up with the encoded ones.
FluxTrack cellsToFlux(const std::vector<uint8_t>& cells, const std::vector<uint32_t>& revolutionLengths,
                      const FluxOptions& options);

// The cells of options.revolutions revolutions of the layout, each encoded
// afresh (weak areas differ), followed by the first tailCells cells of one
// more revolution.
std::vector<uint8_t> layoutCells(const TrackLayout& layout, const FluxOptions& options,
                                 std::vector<uint32_t>* revolutionLengths = nullptr);

// The whole road: layout -> bytes -> cells -> flux.
FluxTrack synthesizeFlux(const TrackLayout& layout, const FluxOptions& options);

// A KVT record holding the flux of one track side.
KvtRecord kvtRecordFromFlux(const FluxTrack& flux, uint8_t track, uint8_t side);
