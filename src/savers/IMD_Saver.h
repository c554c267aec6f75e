#pragma once

#include "savers/SectorImage.h"

// Writes the disk as an IMD image: every track side that holds a sector, in
// the mode it was read in (data rate, FM or MFM), each sector as its ID was
// read, in track order, with its data and how it read (deleted mark, CRC
// error, no data field). A line of text first names the program, its
// version and the date: the time of the run, or SOURCE_DATE_EPOCH when set,
// so that a build of images can be made again byte for byte.
class IMD_Saver : public SectorImageSaver {
public:
    std::string name() const override { return "IMD"; }
    std::optional<std::string> finish(const std::string& outputFile) override;
};
