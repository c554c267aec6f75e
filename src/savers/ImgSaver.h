#pragma once

#include "cli/ConvOptions.h"
#include "loaders/TrackTable.h"

class ImgSaver {
public:
    virtual ~ImgSaver() = default;

    // True when the image was written; on false a message has been printed.
    virtual bool save(const ConvOptions& options, const TrackTable& table) = 0;
};
