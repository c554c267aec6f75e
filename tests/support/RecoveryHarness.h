#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/PllSettings.h"
#include "core/FluxTrack.h"
#include "support/DiskSynth.h"
#include "support/TrackLayout.h"

// How many sectors each way of turning flux into cells reads: every
// revolution of every track side is decoded with each candidate (the fixed
// window, or the adaptive clock with some settings), and a sector counts as
// read when a data field with a good CRC carries exactly the bytes that
// were written and both its fields have the sync bytes a controller needs.

struct RecoveryCandidate {
    std::string label;
    std::optional<PllSettings> pll;  // nothing: the fixed window
};

// The sectors of `layout` (bit i: layout.sectors[i]) that each candidate
// read in each revolution: result[candidate][revolution - 1].
std::vector<std::vector<uint64_t>> sideRecovery(const FluxTrack& flux, const TrackLayout& layout, float window,
                                                const std::vector<RecoveryCandidate>& candidates);

struct RecoveryCounts {
    unsigned sectors = 0;                              // on the whole disk
    std::vector<std::vector<unsigned>> perRevolution;  // [candidate][revolution - 1]
    std::vector<unsigned> anyRevolution;               // [candidate]: read in some revolution
    std::vector<unsigned> anyCandidateSoFar;           // [k]: read by one of candidates 0..k in some revolution
};

// The disk as the generator writes it (the same flux as its KVT file).
RecoveryCounts diskRecovery(const DiskRecipe& disk, float window, const std::vector<RecoveryCandidate>& candidates);

// The FluxTrack a KVT reader builds from a record.
FluxTrack fluxFromRecord(const KvtRecord& record);
