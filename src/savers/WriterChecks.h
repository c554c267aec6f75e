#pragma once

#include <string_view>

#include "core/ConvOptions.h"
#include "core/TrackTable.h"

// The checks a writer makes before any side is decoded, each false after
// one line "FORMAT: ...", written once for every writer.

// A writer stores one revolution a side: all of them (-r 0) only when the
// best of them is chosen.
bool oneRevolutionEach(std::string_view format, const ConvOptions& options);

// The dumps gave some track.
bool anyTrackLoaded(std::string_view format, const TrackTable& table);
