#include "savers/SectorImage.h"

#include <algorithm>
#include <map>

#include "core/Messages.h"
#include "core/WholeFile.h"
#include "decoder/SectorDecoder.h"
#include "savers/DataRate.h"
#include "savers/SideRuns.h"
#include "savers/WriterChecks.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

// A side's own layout: its sector numbers in one run from the lowest, all
// of one size; none when they are not.
std::optional<SectorLayout> sideLayout(const SideSectors& side)
{
    std::vector<uint8_t> numbers;
    std::optional<uint8_t> sizeCode;
    for (const FoundSector& sector : side.sectors) {
        if (!sector.idCrcOk) continue;
        if (sizeCode && *sizeCode != sector.sizeCode) return std::nullopt;
        sizeCode = sector.sizeCode;
        numbers.push_back(sector.sector);
    }
    if (numbers.empty()) return std::nullopt;
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.back() - numbers.front() + 1u != numbers.size()) return std::nullopt;
    return SectorLayout{unsigned(numbers.size()), numbers.front(), *sizeCode};
}

constexpr SideLineText kAbsentFilled{"absent, filled.", "absent, filled."};
constexpr SideLineText kNoSectorFilled{"holds no sector, filled.", "hold no sector, filled."};

// The best read of sector R: good data first, then data with a bad CRC.
const FoundSector* bestRead(const SideSectors& side, uint8_t number, uint8_t sizeCode)
{
    const FoundSector* best = nullptr;
    for (const FoundSector& sector : side.sectors) {
        if (!sector.idCrcOk || !sector.hasData || sector.sector != number || sector.sizeCode != sizeCode) continue;
        if (sector.dataCrcOk) return &sector;
        if (best == nullptr) best = &sector;
    }
    return best;
}

}  // namespace

std::vector<FoundSector> foundSectors(const DecodedTrack& track, EncodingSet encodings)
{
    std::vector<FoundSector> sectors;
    // The parser reads a data field only right after a good ID field, so
    // every data field belongs to the ID field before it, which was read in
    // the same encoding.
    for (const SectorField& field : track.fields) {
        if (!encodings.has(field.encoding)) continue;
        if (field.mark == kIdMark) {
            FoundSector sector;
            sector.cylinder = field.cylinder;
            sector.head = field.head;
            sector.sector = field.sector;
            sector.sizeCode = field.sizeCode;
            // A size no controller reads makes the ID as useless as a bad
            // CRC does, and a writer must never size a sector by it.
            sector.idCrcOk = field.crcOk && isSectorSizeCode(field.sizeCode);
            sector.encoding = field.encoding;
            sectors.push_back(sector);
        } else if (isDataMark(field.mark) && !sectors.empty() && !sectors.back().hasData &&
                   sectors.back().encoding == field.encoding) {
            FoundSector& sector = sectors.back();
            sector.hasData = true;
            sector.dataCrcOk = field.crcOk;
            sector.deleted = field.mark == kDeletedDataMark;
            sector.data = field.data;
        }
    }
    return sectors;
}

bool holdsSector(const SideSectors& side)
{
    return std::any_of(side.sectors.begin(), side.sectors.end(), [](const FoundSector& sector) { return sector.idCrcOk; });
}

std::optional<unsigned> lastTrackHoldingSector(const std::vector<SideSectors>& sides)
{
    std::optional<unsigned> last;
    for (const SideSectors& side : sides)
        if (holdsSector(side)) last = std::max<unsigned>(last.value_or(0), side.track);
    return last;
}

std::vector<SideSectors> imageSides(const std::vector<SideSectors>& sides, unsigned tracks, bool doubleSided)
{
    const unsigned sideCount = doubleSided ? 2 : 1;
    std::vector<SideSectors> image;
    for (unsigned track = 0; track < tracks; ++track) {
        for (unsigned side = 0; side < sideCount; ++side) {
            const auto given = std::find_if(sides.begin(), sides.end(), [&](const SideSectors& s) {
                return s.track == track && s.side == side;
            });
            image.push_back(given != sides.end() ? *given : SideSectors{uint8_t(track), uint8_t(side), true, {}});
        }
    }
    return image;
}

TrackEncoding mainEncoding(const SideSectors& side)
{
    unsigned mfm = 0, fm = 0;
    for (const FoundSector& sector : side.sectors) {
        if (!sector.idCrcOk) continue;
        mfm += sector.encoding == TrackEncoding::IbmMfm;
        fm += sector.encoding == TrackEncoding::IbmFm;
    }
    return fm > mfm ? TrackEncoding::IbmFm : TrackEncoding::IbmMfm;
}

std::optional<SectorLayout> commonLayout(const std::vector<SideSectors>& sides)
{
    // Counted by value; ties go to the layout met first, so that the result
    // does not depend on map order.
    std::vector<std::pair<SectorLayout, unsigned>> tally;
    for (const SideSectors& side : sides) {
        const std::optional<SectorLayout> layout = sideLayout(side);
        if (!layout) continue;
        auto found = std::find_if(tally.begin(), tally.end(), [&](const auto& entry) { return entry.first == *layout; });
        if (found == tally.end()) {
            tally.emplace_back(*layout, 1);
        } else {
            ++found->second;
        }
    }
    if (tally.empty()) return std::nullopt;
    return std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

const SideSectors* firstMisfit(const std::vector<SideSectors>& sides, const SectorLayout& layout)
{
    for (const SideSectors& side : sides) {
        for (const FoundSector& sector : side.sectors) {
            if (!sector.idCrcOk) continue;
            const bool inRange = sector.sector >= layout.firstSector &&
                                 unsigned(sector.sector - layout.firstSector) < layout.count;
            if (!inRange || sector.sizeCode != layout.sizeCode) return &side;
        }
    }
    return nullptr;
}

namespace {

// sideLine is the side's own line, or empty.
void appendLayoutSide(std::vector<uint8_t>& image, const SideSectors& side, const SectorLayout& layout,
                      const std::string& format, const std::string& sideLine, std::vector<PatchedSector>& patched)
{
    if (!sideLine.empty()) printError(sideLine);
    if (side.absent || !holdsSector(side)) {
        image.insert(image.end(), std::size_t(layout.count) * layout.sectorBytes(), kSectorFillByte);
        for (unsigned i = 0; i < layout.count; ++i)
            patched.push_back({side.track, side.side, uint8_t(layout.firstSector + i), true});
        return;
    }
    const std::string where = " at track " + number(side.track) + " side " + number(side.side);
    for (unsigned i = 0; i < layout.count; ++i) {
        const uint8_t sectorNumber = uint8_t(layout.firstSector + i);
        const FoundSector* read = bestRead(side, sectorNumber, layout.sizeCode);
        std::vector<uint8_t> data(layout.sectorBytes(), kSectorFillByte);
        if (read != nullptr) std::copy_n(read->data.begin(), std::min(read->data.size(), data.size()), data.begin());
        if (read == nullptr || !read->dataCrcOk) {
            printError(format + ": Sector " + number(sectorNumber) + where + " unreadable, " +
                       (read == nullptr ? "filled." : "written as read."));
            patched.push_back({side.track, side.side, sectorNumber, read == nullptr});
        }
        image.insert(image.end(), data.begin(), data.end());
    }
}

}  // namespace

void appendLayoutSides(std::vector<uint8_t>& image, std::span<const SideSectors> sides, const SectorLayout& layout,
                       const std::string& format, std::vector<PatchedSector>& patched)
{
    std::vector<SideNote> notes;
    for (const SideSectors& side : sides) {
        const SideLineText* text = side.absent ? &kAbsentFilled : !holdsSector(side) ? &kNoSectorFilled : nullptr;
        notes.push_back({side.track, side.side, text});
    }
    const std::vector<std::string> sideLines = sideRunLines(format, notes);
    for (std::size_t i = 0; i < sides.size(); ++i)
        appendLayoutSide(image, sides[i], layout, format, sideLines[i], patched);
}

uint64_t SectorImageSaver::maxTrackBytes() const { return SideSettings().maxTrackBytes; }

std::optional<DiskShape> SectorImageSaver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!oneRevolutionEach(name(), options) || !anyTrackLoaded(name(), table)) return std::nullopt;
    shape_ = loadedShape(table);
    sides_.clear();
    patched_.clear();
    return shape_;
}

void SectorImageSaver::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    // The rate a controller is set to names the MFM cell, which an FM side's
    // is a multiple of.
    const float mfmCell = decoded.bitWindow / sectorDecoder(decoded.encoding).cellScale();
    sides_.push_back({track, side, false, foundSectors(decoded.track), dataRateOfWindow(mfmCell)});
}

void SectorImageSaver::addAbsentSide(uint8_t track, uint8_t side) { sides_.push_back({track, side, true, {}}); }

