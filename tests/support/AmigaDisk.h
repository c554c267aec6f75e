#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FluxSynth.h"
#include "support/KvtWriter.h"
#include "support/TrackLayout.h"

// A disk in the Amiga's own track format, as flux: every track side holds
// the sectors of a sector image (80 cylinders, head 0 then head 1, 11 or 22
// sectors of 512 bytes) written the way the Amiga writes a whole track,
// with a few chosen sectors damaged. Its encoding is written afresh here,
// from the format's description, so that it checks the program's encoder
// and decoder rather than sharing their mistakes.

struct AmigaDefect {
    enum Kind { BadData, BadHeader, Missing, WrongTrack };
    Kind kind = BadData;
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t headerTrack = 0;  // the track the header names, for WrongTrack
    // The revolutions that show it: bit k for revolution k + 1 (the tail
    // is the revolution after the last); every one by default.
    uint64_t revolutions = ~uint64_t(0);
};

struct AmigaDiskRecipe {
    bool highDensity = false;
    unsigned cylinders = 80;         // of flux; the image always has 80
    FluxOptions flux;                // its cell time is set by the density
    std::vector<AmigaDefect> defects;
    // Bytes of the track moved from the start of the revolution to its end,
    // so that the index falls inside a sector (as it does on a real disk,
    // which the Amiga writes at any turn).
    uint32_t rotation = 0;
    uint64_t seed = 1;
    // The label every sector carries, which its header checksum covers;
    // formatted disks hold zeros there.
    std::array<uint32_t, 4> label{};
};

unsigned amigaSectorCount(const AmigaDiskRecipe& disk);

// The sector image the disk holds: random bytes drawn from the seed.
std::vector<uint8_t> amigaDiskImage(const AmigaDiskRecipe& disk);

// The bytes of one revolution (from 1) of a track side, sync words
// flagged, the sectors' longs as their odd and even halves.
std::vector<TrackByte> amigaTrackBytes(const AmigaDiskRecipe& disk, const std::vector<uint8_t>& image,
                                       uint8_t cylinder, uint8_t head, unsigned revolution = 1);

// Every track side of the disk as KVT records, cylinder by cylinder, head 0
// then head 1; jitter gets a seed of its own for every track side.
std::vector<KvtRecord> amigaDiskRecords(const AmigaDiskRecipe& disk);
