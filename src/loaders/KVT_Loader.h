#pragma once

#include "loaders/ImgLoader.h"

// Reads a KVT flux dump: a file reaches the table whole or not at all.
class KVT_Loader : public ImgLoader {
public:
    bool loadFile(const char* path, const ConvOptions& options, TrackTable& table) override;
};
