#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/DiskSynth.h"
#include "support/KvtWriter.h"

// SuperCard Pro images laid out as capture software writes them: header,
// the full track table, then each track's header followed by its
// revolutions' 16-bit big-endian words.

// One track entry (cylinder * 2 + side when both sides are present) and
// its revolutions' words as they are stored: 0 adds 65536 ticks to the
// next word.
struct ScpTrackWords {
    uint8_t entry = 0;
    std::vector<std::vector<uint16_t>> revolutions;
};

struct ScpImageWords {
    uint8_t heads = 0;       // 0 both sides, 1 side 0 only, 2 side 1 only
    uint8_t resolution = 0;  // the tick is 25 ns times (resolution + 1)
    std::vector<ScpTrackWords> tracks;
};

std::vector<uint8_t> scpBytes(const ScpImageWords& image);

// The test encoder's flux of these track sides as an image. The flux is
// carried over on absolute times, so rounding to the image's clock never
// accumulates; the capture's tail has no place in the format and is left
// out.
std::vector<uint8_t> scpImageBytes(const std::vector<KvtRecord>& sides, uint8_t resolution = 0);

// Writes the disk as one image.
void writeScpDisk(const std::string& path, const DiskRecipe& disk);
