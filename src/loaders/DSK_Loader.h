#pragma once

#include <cstdint>
#include <span>

#include "loaders/ImgLoader.h"

// Reads a DSK image, extended ("EXTENDED CPC DSK File") or standard
// ("MV - CPC"): every sector as its ID was read, in track order, with the
// status its controller reported and its data. Every side becomes the track
// that holds them: each ID as recorded, a data CRC error written with a bad
// CRC, deleted marks kept, an ID whose data was not found written without
// a data field, and the copies of a weak sector one revolution each; in FM
// when the track's recording mode says so, else in MFM.
class DSK_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseDskImage(SampleBytes image, const char* path, TrackTable& fileTracks);
