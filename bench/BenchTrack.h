#pragma once

#include "core/FluxTrack.h"

// The side every decoding benchmark measures, as a drive delivers it: 16
// sectors of 256 bytes, about 36,000 intervals per revolution at 12 MHz with
// 100 ns timing jitter, over 5 revolutions and a short tail.
const FluxTrack& benchTrack();
