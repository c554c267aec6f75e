#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads a TR-DOS sector image: 16 sectors of 256 bytes a track side, side 0
// and side 1 of every cylinder in turn, no header, and turns every side into
// the track TR-DOS formats. Chosen by -i trd, or by the extension .trd.
class TRD_Loader : public ImgLoader {
public:
    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseTrdImage(SampleBytes image, const char* path, TrackTable& fileTracks);
