#include "savers/SSD_Saver.h"

#include "core/Messages.h"
#include "savers/ImageFile.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr SectorLayout kDfsLayout{10, 0, 1};

// A DFS disk has 40 or 80 tracks; one whose sectors end earlier is still
// a whole disk, its last tracks unused, and one that goes past 80 keeps
// every track that holds sectors.
unsigned dfsTracks(unsigned lastTrack)
{
    if (lastTrack < 40) return 40;
    if (lastTrack < 80) return 80;
    return lastTrack + 1;
}

}  // namespace

std::optional<std::string> SSD_Saver::finish(const std::string& outputFile)
{
    const std::string format = name();
    if (!doubleSided_) {
        for (const SideSectors& side : sides_) {
            if (side.side == 1 && holdsSector(side)) {
                printError("SSD: Track " + number(side.track) +
                           " side 1 holds sectors, which an SSD has no room for; save as .dsd instead.");
                return std::nullopt;
            }
        }
    }
    if (const SideSectors* misfit = firstMisfit(sides_, kDfsLayout)) {
        printError(format + ": Track " + number(misfit->track) + " side " + number(misfit->side) +
                   " is not 10 x 256-byte sectors numbered 0 to 9; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    const std::optional<unsigned> lastTrack = lastTrackHoldingSector(sides_);
    if (!lastTrack) {
        printError(format + ": No track holds a sector; save as .udi instead.");
        return std::nullopt;
    }
    const unsigned tracks = dfsTracks(*lastTrack);
    std::vector<uint8_t> image;
    appendLayoutSides(image, imageSides(sides_, tracks, doubleSided_), kDfsLayout, format, patched_);
    sides_.clear();
    if (!writeImageFile(format, outputFile, image)) return std::nullopt;
    return format + ": Image saved, " + number(tracks) + " track(s), " + number(doubleSided_ ? 2 : 1) + " side(s).";
}
