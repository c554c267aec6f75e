#pragma once

#include "loaders/FluxTrack.h"

// A double-density track side as a drive would deliver it: 16 sectors of
// 256 bytes in the usual MFM layout, about 36,000 flux intervals per
// revolution at 12 MHz with a little timing jitter, over 5 revolutions.
FluxTrack benchTrack();
