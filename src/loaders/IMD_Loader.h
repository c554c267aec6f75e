#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads an IMD image: every track record's sectors as their IDs were read,
// in track order, with their data and how they read. Every side becomes the
// track that holds them, laid out in the record's mode (FM or MFM, at its
// data rate): a data error written with a bad CRC, deleted marks kept, a
// sector whose data was unavailable written as an ID alone. The sides no
// record lists, up to the last cylinder (on both heads when any record is
// of head 1), are unformatted.
class IMD_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own; false after one
// message naming path.
bool parseImdImage(SampleBytes image, const char* path, TrackTable& fileTracks);
