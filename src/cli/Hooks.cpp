#include "cli/Hooks.h"

void optionAHook(const ConvOptions&, TrackTable&) {}

void optionHHook(const ConvOptions&, TrackTable&) {}

void optionSHook(const ConvOptions&, TrackTable&) {}
