#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads a UDI image: the MFM bytes of every track side and the bitmap of
// those written as sync bytes. Every side becomes the track those bytes
// make, each written in MFM, a flagged A1 or C2 with its missing clock, so
// that it reads back byte for byte. Only MFM tracks (type 0) are read.
class UDI_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseUdiImage(SampleBytes image, const char* path, TrackTable& fileTracks);
