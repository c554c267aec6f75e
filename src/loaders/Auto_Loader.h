#pragma once

#include "loaders/ImgLoader.h"

// Recognises a dump by its first bytes and hands it to the loader of its
// format: the one place that lists the formats read without -i.
class Auto_Loader : public ImgLoader {
public:
    bool loadFile(const char* path, const ConvOptions& options, TrackTable& table) override;
};
