#pragma once

#include <vector>

#include "core/PllSettings.h"

// The adaptive-clock settings worth trying on a track side whose sectors
// do not all read well: the user's own first, then settings that differ
// from it in how closely the clock follows the flux. Each sees the jitter
// differently, so a sector that one misreads another often reads, and the
// CRC tells which read is right.
std::vector<PllSettings> pllCandidates(const PllSettings& user);
