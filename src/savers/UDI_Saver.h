#pragma once

#include <cstdint>
#include <vector>

#include "analysis/TracksAnalyser.h"
#include "savers/ImgSaver.h"

// Writes the disk as a UDI image: header, one record per track side (MFM
// bytes + sync bitmap), CRC-32; the file is written in one piece or not at
// all.
class UDI_Saver : public ImgSaver {
public:
    bool save(const ConvOptions& options, const TrackTable& table) override;
};
