#include "savers/ATR_Saver.h"

#include <algorithm>

#include "core/Messages.h"
#include "savers/ImageFile.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr SectorLayout kSingleDensity{18, 1, 0};
constexpr SectorLayout kEnhancedDensity{26, 1, 0};
constexpr unsigned kTracks = 40;

// The header: the magic word, the size of the sectors' data in 16-byte
// paragraphs (its low word, and its high byte further on), the sector size.
struct AtrHeaderField {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kMagic = 0, kParagraphs = 2, kSectorSize = 4, kParagraphsHigh = 6;
};
constexpr uint16_t kAtrMagic = 0x0296;
constexpr uint32_t kParagraphBytes = 16;

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

}  // namespace

void ATR_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    SectorImageSaver::addSide(track, side, decoded);
    for (FoundSector& sector : sides_.back().sectors)
        for (uint8_t& byte : sector.data) byte = uint8_t(~byte);
}

std::optional<std::string> ATR_Saver::finish(const std::string& outputFile)
{
    for (const SideSectors& side : sides_) {
        if (side.side == 1 && holdsSector(side)) {
            printError("ATR: Track " + number(side.track) +
                       " side 1 holds sectors, and an Atari disk has one side; save as .dsk or .udi instead.");
            return std::nullopt;
        }
    }
    const std::optional<SectorLayout> layout = commonLayout(sides_);
    if (!layout || (*layout != kSingleDensity && *layout != kEnhancedDensity)) {
        printError("ATR: The tracks do not hold the 18 or 26 128-byte sectors numbered from 1 of an Atari disk; "
                   "save as .dsk or .udi instead.");
        return std::nullopt;
    }
    if (const SideSectors* misfit = firstMisfit(sides_, *layout)) {
        printError("ATR: Track " + number(misfit->track) + " side " + number(misfit->side) + " does not fit the " +
                   number(layout->count) + " x 128-byte sectors of the other tracks; save as .dsk or .udi instead.");
        return std::nullopt;
    }
    const unsigned tracks = std::max(kTracks, lastTrackHoldingSector(sides_).value_or(0) + 1);
    std::vector<uint8_t> image(AtrHeaderField::kSize, 0);
    appendLayoutSides(image, imageSides(sides_, tracks, false), *layout, "ATR", patched_);
    sides_.clear();
    const uint32_t paragraphs = uint32_t((image.size() - AtrHeaderField::kSize) / kParagraphBytes);
    putLe16(image, AtrHeaderField::kMagic, kAtrMagic);
    putLe16(image, AtrHeaderField::kParagraphs, paragraphs & 0xFFFF);
    putLe16(image, AtrHeaderField::kSectorSize, layout->sectorBytes());
    image[AtrHeaderField::kParagraphsHigh] = uint8_t(paragraphs >> 16);
    if (!writeImageFile("ATR", outputFile, image)) return std::nullopt;
    return "ATR: Image saved, " + number(tracks) + " track(s), " + number(layout->count) + " x 128-byte sectors (" +
           (*layout == kSingleDensity ? "single" : "enhanced") + " density).";
}
