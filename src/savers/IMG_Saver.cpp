#include "savers/IMG_Saver.h"

#include <algorithm>

#include "core/Messages.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

bool holdsSector(const SideSectors& side)
{
    return std::any_of(side.sectors.begin(), side.sectors.end(), [](const FoundSector& s) { return s.idCrcOk; });
}

}  // namespace

std::optional<std::string> IMG_Saver::finish(const std::string& outputFile)
{
    const std::optional<SectorLayout> layout = commonLayout(sides_);
    if (!layout) {
        printError("IMG: No track holds a sector in one run of numbers; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    if (uint64_t(layout->count) * layout->sectorBytes() > kMostLayoutBytes) {
        printError("IMG: The tracks' " + number(layout->count) + " x " + number(layout->sectorBytes()) +
                   "-byte sectors are more than a track holds; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    if (const SideSectors* misfit = firstMisfit(sides_, *layout)) {
        printError("IMG: Track " + number(misfit->track) + " side " + number(misfit->side) + " does not fit the " +
                   number(layout->count) + " x " + number(layout->sectorBytes()) +
                   "-byte sectors of the other tracks; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    // Cylinders past the last one holding a sector are unformatted, and a
    // sector image has no way to say so but by leaving them out.
    unsigned lastTrack = 0;
    for (const SideSectors& side : sides_) {
        if (holdsSector(side)) lastTrack = std::max<unsigned>(lastTrack, side.track);
    }
    // Sides come in image order, so those kept are the first ones.
    const auto kept = std::partition_point(sides_.begin(), sides_.end(),
                                           [&](const SideSectors& side) { return side.track <= lastTrack; });
    std::vector<uint8_t> image;
    appendLayoutSides(image, std::span(sides_.begin(), kept), *layout, "IMG", patched_);
    sides_.clear();
    if (!writeSectorImage("IMG", outputFile, image)) return std::nullopt;
    return "IMG: Image saved, " + number(lastTrack + 1) + " track(s), " + number(shape_.doubleSided ? 2 : 1) +
           " side(s), " + number(layout->count) + " x " + number(layout->sectorBytes()) + "-byte sectors.";
}
