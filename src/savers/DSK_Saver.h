#pragma once

#include "savers/SectorImage.h"

// Writes the disk as an extended DSK image: every sector as its ID was read,
// in the order found on the track, with the status a uPD765 controller
// reports for it and its data; unformatted tracks as empty entries.
class DSK_Saver : public SectorImageSaver {
public:
    std::string name() const override { return "DSK"; }
    bool wantsWeakCopies() const override { return true; }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override;
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    std::optional<std::string> finish(const std::string& outputFile) override;
};

// The controller's status bytes for a sector as read: ST1 DE alone for an
// ID CRC error; ST1 DE with ST2 DD for a data CRC error; ST1 MA with ST2 MD
// when no data field follows the ID; ST2 CM for a deleted-data mark.
struct SectorStatus {
    uint8_t st1 = 0;
    uint8_t st2 = 0;
};
SectorStatus controllerStatus(const FoundSector& sector);
