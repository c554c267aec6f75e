#pragma once

#include "savers/ImgSaver.h"

// Output formats named on the command line that cannot be written yet.

class ADF_Saver : public ImgSaver {
public:
    bool save(const ConvOptions& options, const TrackTable& table) override;
};

class IMG_Saver : public ImgSaver {
public:
    bool save(const ConvOptions& options, const TrackTable& table) override;
};
