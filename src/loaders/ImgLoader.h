#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConvOptions.h"
#include "core/TrackTable.h"

class ImgLoader {
public:
    virtual ~ImgLoader() = default;

    // Expands the input paths (a KryoFlux stream file given alone brings
    // the rest of its capture), refuses an image or report that would land
    // on one of the files, hands every file to loadFile and names the files
    // that hold the same track sides; true when at least one file
    // contributed to the table.
    bool load(const ConvOptions& options, TrackTable& table);

    // Reads one file into a table of its own and moves the track sides that
    // -T and -S select into table, at the rate -f forces when it is given:
    // a file reaches the table whole or not at all. filledSlots, when given,
    // gets the table slots the file filled.
    bool loadFile(const char* path, const ConvOptions& options, TrackTable& table,
                  std::vector<std::size_t>* filledSlots = nullptr);

    // Every track side one file holds, selected or not, at the rate the file
    // records; false after one message naming path. A reader may leave out
    // what keepFirstRevolutions() drops for keptRevolutions(), when that is
    // not 0: loadFile() drops it anyway.
    virtual bool readFile(const char* path, TrackTable& fileTracks) = 0;

    // How many first revolutions of each side the run reads (0: all, the
    // default), and the start of what follows (see keepFirstRevolutions):
    // the rest of a capture need never take memory.
    virtual void keepRevolutions(unsigned count) { keptRevolutions_ = count; }
    unsigned keptRevolutions() const { return keptRevolutions_; }

    // Regular files as given, and the regular files of each directory one
    // level deep, in the order the listing returns them.
    std::vector<std::string> expandInputs(const std::vector<std::string>& inputFiles);

private:
    unsigned keptRevolutions_ = 0;
};

// Moves the track sides of a file's own table that -T and -S select into
// table, replacing what their slots held, each at the rate -f forces when
// it is given; the rest are dropped. Returns the slots moved into.
std::vector<std::size_t> mergeSelected(TrackTable& fileTracks, const ConvOptions& options, TrackTable& table);

// Keeps the first count revolutions of a side and, as its tail, at most
// kReadOnSamples of what follows them (the next revolution, into which a
// sector that the index passes through runs on); drops the rest, unless
// count is 0 or the side has fewer revolutions (a run that asks for a
// revolution a side lacks must still see what it has). The samples kept
// are the first ones, where they already lie. The counts decide, so a
// reader may call it before it takes the samples.
void keepFirstRevolutions(FluxTrack& track, unsigned count);

// How many first bytes of a file a format's detector sees; a shorter file
// is no dump.
constexpr std::size_t kSignatureSize = 4;
using Signature = std::span<const uint8_t, kSignatureSize>;

// One input format of the program's list.
struct InputFormat {
    std::string_view name;                   // as -i takes it; empty when only its first bytes choose it
    bool (*detect)(Signature firstBytes);    // nullptr when its first bytes never choose it
    std::unique_ptr<ImgLoader> (*make)();
    // For a format with no signature: the extensions of the file names it
    // is read from, separated by spaces, when no signature claims the file.
    std::string_view extensions = {};
};
