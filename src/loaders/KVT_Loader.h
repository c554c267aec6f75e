#pragma once

#include <cstdint>
#include <span>

#include "loaders/FileContent.h"
#include "loaders/ImgLoader.h"

// Reads a KVT flux dump: a sequence of records, one track side each.
class KVT_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    // Reads the whole file into one buffer that its track sides refer into,
    // so that memory stays near the size of the file and no sample is
    // copied twice; when the run reads only the first revolutions, reads
    // those alone, a record at a time.
    bool readFile(const char* path, TrackTable& fileTracks) override;

private:
    ByteArena arena_;  // the samples read a record at a time
};

// Reads a dump held in memory into a table of its own (every track side it
// holds, selected or not); false after one message naming path.
bool parseKvtDump(std::span<const uint8_t> dump, const char* path, TrackTable& fileTracks);
