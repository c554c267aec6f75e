#pragma once

#include <cstdint>
#include <span>

#include "loaders/FileContent.h"
#include "loaders/ImgLoader.h"

// Reads a SuperCard Pro flux image: one file for a whole disk, both sides.
// Like a KVT dump, a file reaches the table whole or not at all.
class SCP_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;

private:
    // The samples of every track read.
    ByteArena arena_;
};

// Reads an image held in memory into a table of its own (every track side it
// holds, selected or not); false after one message naming path.
bool parseScpImage(std::span<const uint8_t> image, const char* path, TrackTable& fileTracks);
