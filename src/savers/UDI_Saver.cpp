#include "savers/UDI_Saver.h"

#include <algorithm>
#include <span>
#include <string>

#include "core/Messages.h"
#include "core/WholeFile.h"
#include "savers/ImageFile.h"
#include "savers/SideRuns.h"
#include "savers/UdiTrack.h"
#include "savers/WriterChecks.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

// The bytes of the written track that hold the weak sectors' data where
// their reads differ: an emulator returns those scrambled, as the disk did,
// and the rest of the sector as read.
std::vector<uint16_t> weakPositions(const DecodedSide& decoded)
{
    std::vector<uint16_t> positions;
    for (const WeakSector& weak : decoded.weakSectors) {
        for (const SectorField& field : decoded.track.fields) {
            if (!isDataMark(field.mark) || field.crcOk || field.cylinder != weak.cylinder || field.head != weak.head ||
                field.sector != weak.sector || field.sizeCode != weak.sizeCode)
                continue;
            for (std::size_t i = 0; i < field.data.size(); ++i) {
                const std::size_t at = std::size_t(field.byteOffset) + i;
                const bool differs = std::any_of(weak.copies.begin(), weak.copies.end(), [&](const auto& copy) {
                    return i < copy.size() && copy[i] != weak.copies.front()[i];
                });
                if (differs && at < decoded.track.bytes.size()) positions.push_back(uint16_t(at));
            }
        }
    }
    return positions;
}

}  // namespace

uint64_t UDI_Saver::maxTrackBytes() const { return kMaxUdiTrackBytes; }

std::optional<DiskShape> UDI_Saver::begin(const ConvOptions& options, const TrackTable& table)
{
    // With the best revolution of every side chosen, -r is not used, so
    // neither is its check.
    const SideSettings settings = sideSettings(options);
    const uint8_t revolution = settings.revolution;
    if (!oneRevolutionEach("UDI", options)) return std::nullopt;
    const FluxTrack* first = table.counts(0, 0);
    if (first == nullptr) {
        printError("UDI: Track 0 side 0 absent.");
        return std::nullopt;
    }
    if (!settings.bestRevolution && revolution > first->revolutionSamples.size()) {
        printError("UDI: Requested revolution does not exist for Track 0 side 0.");
        return std::nullopt;
    }
    shape_ = loadedShape(table);
    merge_ = settings.merge;
    quiet_ = options.quiet;
    // The sides the dumps lack are known before any is written, so that a
    // run of them is said once, where it starts.
    absentLines_ = absentSideLines("UDI", table, shape_);
    builder_.emplace(std::size_t(shape_.lastTrack + 1) * (shape_.doubleSided ? 2 : 1));
    return shape_;
}

void UDI_Saver::addSide(uint8_t, uint8_t, const DecodedSide& decoded)
{
    const bool fm = decoded.encoding == TrackEncoding::IbmFm;
    builder_->appendTrack(decoded.track.bytes, decoded.track.syncPositions, fm ? UdiTrackType::Fm : UdiTrackType::Mfm,
                          merge_ ? weakPositions(decoded) : std::vector<uint16_t>{});
}

void UDI_Saver::addAbsentSide(uint8_t track, uint8_t side)
{
    // A side the dumps lack must not cost the tracks around it.
    const std::string& line = absentLines_[std::size_t(track) * (shape_.doubleSided ? 2 : 1) + side];
    if (!line.empty()) printNote(line, quiet_);
    builder_->appendEmptyTrack();
}

std::optional<std::string> UDI_Saver::finish(const std::string& outputFile)
{
    const ImageBytes image = builder_->assemble(shape_.lastTrack, shape_.doubleSided);
    builder_.reset();
    if (!writeImageFile("UDI", outputFile, image)) return std::nullopt;
    return "UDI: Image saved, " + number(shape_.lastTrack + 1u) + " track(s), " +
           number(shape_.doubleSided ? 2 : 1) + " side(s).";
}
