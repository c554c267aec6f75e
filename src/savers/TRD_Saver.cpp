#include "savers/TRD_Saver.h"

#include "core/Messages.h"
#include "savers/ImageFile.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr SectorLayout kTrDosLayout{16, 1, 1};

}  // namespace

std::optional<std::string> TRD_Saver::finish(const std::string& outputFile)
{
    if (const SideSectors* misfit = firstMisfit(sides_, kTrDosLayout)) {
        printError("TRD: Track " + number(misfit->track) + " side " + number(misfit->side) +
                   " is not 16 x 256-byte sectors numbered 1 to 16; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    std::vector<uint8_t> image;
    appendLayoutSides(image, sides_, kTrDosLayout, "TRD", patched_);
    sides_.clear();
    if (!writeImageFile("TRD", outputFile, image)) return std::nullopt;
    return "TRD: Image saved, " + number(shape_.lastTrack + 1u) + " track(s), " + number(shape_.doubleSided ? 2 : 1) +
           " side(s).";
}
