#pragma once

#include <cstdint>
#include <vector>

// A small reader of the extended DSK layout, to check what the writer made:
// every track entry's sectors with their IDs, status bytes and stored data.

struct DskSector {
    uint8_t c, h, r, n, st1, st2;
    std::vector<uint8_t> data;
};

struct DskTrack {
    bool formatted = false;
    std::vector<DskSector> sectors;
};

// The track entries in image order, tracks and sides from the header;
// nothing when the file is not an extended DSK or an entry runs past it.
std::vector<DskTrack> readDsk(const std::vector<uint8_t>& file, unsigned& tracks, unsigned& sides);
