#pragma once

#include "savers/SectorImage.h"

// Writes a TR-DOS disk: 16 sectors of 256 bytes, numbered 1 to 16, for every
// loaded track and side, the sides of a cylinder together.
class TRD_Saver : public SectorImageSaver {
public:
    std::string name() const override { return "TRD"; }
    std::optional<std::string> finish(const std::string& outputFile) override;
};
