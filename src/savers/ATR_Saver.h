#pragma once

#include "savers/SectorImage.h"

// Writes the disk as an Atari 8-bit ATR image: a 16-byte header, then the
// 128-byte sectors of side 0 in order, 18 a track on a single-density disk
// (FM), 26 on an enhanced-density one (MFM), numbered from 1, 40 tracks.
// The Atari drive records every byte inverted, so the image holds each
// byte as the computer sees it, the complement of the one on the disk.
class ATR_Saver : public SectorImageSaver {
public:
    std::string name() const override { return "ATR"; }
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override;
    std::optional<std::string> finish(const std::string& outputFile) override;
};
