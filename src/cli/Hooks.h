#pragma once

#include "core/ConvOptions.h"
#include "core/TrackTable.h"

// Run after loading when -a, -H or -s was given; reserved, they do nothing.
void optionAHook(const ConvOptions& options, TrackTable& table);
void optionHHook(const ConvOptions& options, TrackTable& table);
void optionSHook(const ConvOptions& options, TrackTable& table);
