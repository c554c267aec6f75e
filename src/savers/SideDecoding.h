#pragma once

#include <cstdint>
#include <vector>

#include "analysis/RevolutionMerger.h"
#include "cli/ConvOptions.h"
#include "decoder/DecodedTrack.h"
#include "loaders/FluxTrack.h"

// How the revolution that a track side is written from is obtained: one
// fixed revolution (-r), or the best of all, optionally mended from the
// others.
struct SideSettings {
    uint8_t revolution = 1;
    bool bestRevolution = false;
    bool merge = false;
    float bitWindow = 2e-6f;
};

SideSettings sideSettings(const ConvOptions& options);

// What goes into the image for one track side, and where it came from.
struct DecodedSide {
    DecodedTrack track;
    uint8_t revolution = 1;        // the revolution the track was framed from
    float bitWindow = 0;           // the window its cells were measured with
    std::vector<MendedField> mends; // fields written over with good reads
    std::vector<uint16_t> restoredSyncs; // sync bytes put back before good fields
};

enum class SideStatus {
    Decoded,
    NoRevolution,  // the side lacks the revolution asked for (or has none at all)
    TooManyCells,  // the side would need more cells than a stream may hold
};

struct SideOutcome {
    SideStatus status = SideStatus::Decoded;
    DecodedSide side;
};

// Decodes the side as the settings say. The fixed revolution converts only
// the flux up to that revolution and frames it alone, exactly as a plain
// conversion does; the best revolution converts the side once and frames
// each revolution once.
SideOutcome decodeSide(const FluxTrack& flux, const SideSettings& settings);
