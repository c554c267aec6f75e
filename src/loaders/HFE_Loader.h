#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads an HFE floppy-emulator image: the bit cells of one revolution of
// every track, both sides together. The third version's opcodes are carried
// out, and a side holding random cells becomes several revolutions, each
// with random cells of its own. A file reaches the table whole or not at
// all.
class HFE_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseHfeImage(SampleBytes image, const char* path, TrackTable& fileTracks);
