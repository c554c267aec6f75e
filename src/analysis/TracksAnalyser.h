#pragma once

#include <cstdint>
#include <vector>

#include "analysis/RevolutionMerger.h"
#include "decoder/SectorField.h"

// The data fields that follow an ID field with a good CRC; sorted by sector
// number (stable) when asked.
std::vector<SectorField> extractSectors(const std::vector<SectorField>& fields, bool sorted);

// The sector numbers a side lacks and gains against the last side that had
// sectors, in the order the comparison found them.
struct SectorComparison {
    std::vector<uint8_t> missing;
    std::vector<uint8_t> added;
};

// Reports each decoded side's damaged, misnumbered, missing and new sectors
// on standard error, comparing it with the last side that had sectors.
class TracksAnalyser {
public:
    // Returns the numbers that the missing and new lines name (both empty
    // for a side without sectors or for the first side with sectors).
    SectorComparison analyse(uint8_t track, uint8_t side, const std::vector<SectorField>& fields);

    // One line per sector of the side whose ID or data was taken from
    // another decode, in sector order, naming where each part came from;
    // a data field voted from several reads has its own line naming them
    // and the bits then corrected.
    void reportMended(uint8_t track, uint8_t side, const std::vector<MendedField>& mends);

    // The sorted sector list of the last analysed side that had sectors;
    // a side without sectors leaves it as it was.
    std::vector<SectorField> lastSectors;

    bool quiet = false;  // findings are not printed, only returned
};
