#include "savers/IMG_Saver.h"

#include <algorithm>

#include "conversion/DiskSurvey.h"
#include "core/Messages.h"
#include "savers/ImageFile.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

// The sizes a controller reads, 128 << code.
std::optional<uint8_t> sizeCodeOf(unsigned bytes)
{
    for (uint8_t code = 0; code <= kLargestSizeCode; ++code)
        if ((128u << code) == bytes) return code;
    return std::nullopt;
}

bool within(const SectorLayout& inner, const SectorLayout& outer)
{
    return inner.sizeCode == outer.sizeCode && inner.firstSector >= outer.firstSector &&
           inner.firstSector + inner.count <= outer.firstSector + outer.count;
}

}  // namespace

void IMG_Saver::surveyed(const DiskSurvey& survey)
{
    known_.reset();
    const DiskIdentity& identity = survey.identity();
    if (identity.match.formats.empty() || !identity.run || identity.encoding != TrackEncoding::IbmMfm) return;
    if (const std::optional<uint8_t> code = sizeCodeOf(identity.run->sizeBytes))
        known_ = SectorLayout{identity.run->count, uint8_t(identity.run->first), *code};
}

std::optional<std::string> IMG_Saver::finish(const std::string& outputFile)
{
    std::optional<SectorLayout> layout = commonLayout(sides_);
    // A sector of a known format that no read of any side found (one lying
    // across the index, say) still has its place in the image.
    if (layout && known_ && within(*layout, *known_)) layout = known_;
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
    if (!writeImageFile("IMG", outputFile, image)) return std::nullopt;
    return "IMG: Image saved, " + number(lastTrack + 1) + " track(s), " + number(shape_.doubleSided ? 2 : 1) +
           " side(s), " + number(layout->count) + " x " + number(layout->sectorBytes()) + "-byte sectors.";
}
