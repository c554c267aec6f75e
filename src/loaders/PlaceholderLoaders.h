#pragma once

#include "loaders/ImgLoader.h"

// Formats named on the command line that cannot be read yet: each refuses
// every file with its own message.

class ADF_Loader : public ImgLoader {
public:
    bool readFile(const char* path, TrackTable& fileTracks) override;
};
