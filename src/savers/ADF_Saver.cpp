#include "savers/ADF_Saver.h"

#include <algorithm>

#include "core/Messages.h"
#include "savers/ImageFile.h"
#include "savers/SectorImage.h"
#include "savers/SideRuns.h"
#include "savers/WriterChecks.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr SideLineText kAbsentFilled{"absent, filled.", "absent, filled."};
constexpr SideLineText kNoSectorFilled{"holds no Amiga sector, filled.", "hold no Amiga sector, filled."};

bool isHighDensity(const std::vector<ADF_Saver::Side>& sides)
{
    for (const ADF_Saver::Side& side : sides) {
        for (const AmigaSector& sector : side.sectors) {
            if (sector.sector >= kAmigaDdSectors || unsigned(sector.sector) + sector.sectorsToGap > kAmigaDdSectors)
                return true;
        }
    }
    return false;
}

}  // namespace

uint64_t ADF_Saver::maxTrackBytes() const { return SideSettings().maxTrackBytes; }

std::optional<DiskShape> ADF_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!oneRevolutionEach("ADF", options) || !anyTrackLoaded("ADF", table)) return std::nullopt;
    sides_.clear();
    patched_.clear();
    lastLoaded_ = loadedShape(table).lastTrack;
    // The image has a fixed size, whatever the dumps hold.
    return DiskShape{uint8_t(kAmigaCylinders - 1), true};
}

void ADF_Saver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    Side kept{track, side, false, false, {}};
    for (const SectorField& field : decoded.track.fields)
        kept.ibmSectors = kept.ibmSectors || (field.mark == kIdMark && field.crcOk);
    for (const AmigaSector& sector : decoded.amigaSectors)
        if (sector.headerOk()) kept.sectors.push_back(sector);
    sides_.push_back(std::move(kept));
}

void ADF_Saver::addAbsentSide(uint8_t track, uint8_t side) { sides_.push_back({track, side, true, false, {}}); }

void ADF_Saver::appendSide(std::vector<uint8_t>& image, const Side& side, const std::string& sideLine,
                           unsigned sectorCount)
{
    if (!sideLine.empty()) printError(sideLine);
    if (side.absent || side.sectors.empty()) {
        image.insert(image.end(), std::size_t(sectorCount) * kAmigaSectorBytes, kAmigaFillByte);
        for (unsigned n = 0; n < sectorCount; ++n) patched_.push_back({side.track, side.side, uint8_t(n), true});
        return;
    }
    const std::string where = " at track " + number(side.track) + " side " + number(side.side);
    const unsigned physical = side.track * 2u + side.side;
    for (unsigned n = 0; n < sectorCount; ++n) {
        const auto read = std::find_if(side.sectors.begin(), side.sectors.end(),
                                       [&](const AmigaSector& sector) { return sector.sector == n; });
        const std::string sector = "ADF: Sector " + number(n) + where;
        if (read == side.sectors.end()) {
            printError(sector + " unreadable, filled.");
            image.insert(image.end(), kAmigaSectorBytes, kAmigaFillByte);
            patched_.push_back({side.track, side.side, uint8_t(n), true});
            continue;
        }
        if (!read->dataOk()) {
            printError(sector + " unreadable, written as read.");
            patched_.push_back({side.track, side.side, uint8_t(n), false});
        } else if (read->track != physical) {
            // An Amiga refuses a sector whose header names another track.
            printError(sector + " names track " + number(read->track) + " in its header, written as read.");
            patched_.push_back({side.track, side.side, uint8_t(n), false});
        }
        image.insert(image.end(), read->data.begin(), read->data.end());
    }
}

std::optional<std::string> ADF_Saver::finish(const std::string& outputFile)
{
    const bool anyAmiga = std::any_of(sides_.begin(), sides_.end(), [](const Side& s) { return !s.sectors.empty(); });
    const bool anyIbm = std::any_of(sides_.begin(), sides_.end(), [](const Side& s) { return s.ibmSectors; });
    if (!anyAmiga && anyIbm) {
        printError("ADF: The disk holds IBM-format sectors, not Amiga ones; save as .udi, .img, .trd or .dsk instead.");
        return std::nullopt;
    }
    const unsigned sectorCount = isHighDensity(sides_) ? kAmigaHdSectors : kAmigaDdSectors;
    std::vector<uint8_t> image;
    image.reserve(std::size_t(kAmigaCylinders) * kAmigaHeads * sectorCount * kAmigaSectorBytes);
    std::vector<SideNote> notes;
    for (const Side& side : sides_) {
        const SideLineText* text = side.absent ? &kAbsentFilled : side.sectors.empty() ? &kNoSectorFilled : nullptr;
        notes.push_back({side.track, side.side, text});
    }
    const std::vector<std::string> sideLines = sideRunLines("ADF", notes);
    for (std::size_t i = 0; i < sides_.size(); ++i) appendSide(image, sides_[i], sideLines[i], sectorCount);
    sides_.clear();
    if (lastLoaded_ >= kAmigaCylinders)
        printError("ADF: Tracks " + number(kAmigaCylinders) + " to " + number(lastLoaded_) +
                   " left out, the image holds " + number(kAmigaCylinders) + ".");
    if (!writeImageFile("ADF", outputFile, image)) return std::nullopt;
    return "ADF: Image saved, " + number(kAmigaCylinders) + " track(s), " + number(kAmigaHeads) + " side(s), " +
           number(sectorCount) + " x " + number(kAmigaSectorBytes) + "-byte sectors.";
}
