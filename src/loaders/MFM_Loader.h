#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads an HxC MFM track image: the bit cells of one revolution of every
// track side, for floppy emulators. A file reaches the table whole or not
// at all.
class MFM_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseMfmImage(SampleBytes image, const char* path, TrackTable& fileTracks);
