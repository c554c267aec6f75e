#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "loaders/FileContent.h"
#include "loaders/ImgLoader.h"

// Reads a KryoFlux stream file: the raw flux of one track side, which only
// the file's name (trackNN.S.raw) identifies.
class KryoFlux_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;

private:
    // The memory of every stream read, each shrunk to its side's samples.
    ByteArena arena_;
};

struct StreamTrackSide {
    int track = 0;
    int side = 0;
};

// The track (0 to 255) and side (0 or 1) that a stream file's name gives, in
// the form trackNN.S.raw (any directory before it, letters in either case).
std::optional<StreamTrackSide> kryoFluxTrackSide(std::string_view path);

// The name a capture's stream files share: the folder and the file name
// with its track and side numbers left out ("dir/trackNN.S.raw", the
// letters as the file spells them); nothing for a name that is no stream's.
std::optional<std::string> kryoFluxSetName(std::string_view path);

// Reads a stream held in memory into slot where of a table of its own,
// turning the stream's memory into the side's samples, which refer into it;
// false after one message naming path, with the stream's bytes undefined.
// Only the first keptRevolutions are kept (all when 0), as
// keepFirstRevolutions() keeps them, though the whole stream is checked.
bool parseKryoFluxStream(FileContent& stream, StreamTrackSide where, const char* path, TrackTable& fileTracks,
                         unsigned keptRevolutions = 0);
