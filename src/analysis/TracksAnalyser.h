#pragma once

#include <cstdint>
#include <vector>

#include "decoder/SectorField.h"

// The data fields that follow an ID field with a good CRC; sorted by sector
// number (stable) when asked.
std::vector<SectorField> extractSectors(const std::vector<SectorField>& fields, bool sorted);

// Reports each decoded side's damaged, misnumbered, missing and new sectors
// on standard error, comparing it with the last side that had sectors.
class TracksAnalyser {
public:
    void analyse(uint8_t track, uint8_t side, const std::vector<SectorField>& fields);

    // The sorted sector list of the last analysed side that had sectors;
    // a side without sectors leaves it as it was.
    std::vector<SectorField> lastSectors;
};
