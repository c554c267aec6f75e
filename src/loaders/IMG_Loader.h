#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads a plain sector image (every side's sectors, numbered from 1, side 0
// and side 1 of every cylinder in turn, no header) of a disk its size names,
// and turns every side into the track a PC formats. Chosen by -i img, or by
// the extension .img or .ima.
class IMG_Loader : public ImgLoader {
public:
    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseImgImage(SampleBytes image, const char* path, TrackTable& fileTracks);
