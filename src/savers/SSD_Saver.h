#pragma once

#include "savers/SectorImage.h"

// Writes the disk as a BBC Micro DFS image: ten 256-byte sectors numbered 0
// to 9 a track, 40 or 80 tracks. An SSD holds side 0; a DSD both sides,
// track by track (track 0 side 0, track 0 side 1, track 1 side 0, ...).
// Missing sectors are filled and named as in the other sector images.
class SSD_Saver : public SectorImageSaver {
public:
    explicit SSD_Saver(bool doubleSided = false) : doubleSided_(doubleSided) {}

    std::string name() const override { return doubleSided_ ? "DSD" : "SSD"; }
    std::optional<std::string> finish(const std::string& outputFile) override;

private:
    bool doubleSided_;
};
