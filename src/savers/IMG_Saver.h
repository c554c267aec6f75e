#pragma once

#include "savers/SectorImage.h"

// Writes the disk as a raw sector image: for every cylinder and side, the
// sectors of the disk's one layout in ascending order. A disk whose tracks
// do not all fit that layout is refused, and nothing is written.
class IMG_Saver : public SectorImageSaver {
public:
    std::string name() const override { return "IMG"; }
    void surveyed(const DiskSurvey& survey) override;
    std::optional<std::string> finish(const std::string& outputFile) override;

private:
    // The layout of the known format the disk is, when it is one.
    std::optional<SectorLayout> known_;
};
