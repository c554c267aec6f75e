#include "conversion/DiskConversion.h"

#include <optional>
#include <string>

#include "analysis/ReadableSectors.h"
#include "analysis/TracksAnalyser.h"
#include "conversion/ConversionReport.h"
#include "core/Messages.h"

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// One run's conversion: the writer, the analyser that compares each side
// with the one before, and the report, if any.
class DiskConversion {
public:
    DiskConversion(const ConvOptions& options, ImgSaver& writer) : options_(options), writer_(writer)
    {
        settings_ = sideSettings(options);
        if (!options.reportFile.empty()) report_.emplace(options);
    }

    bool run(const TrackTable& table);

private:
    // The writer's lines and the conversion's lines about its sides share
    // one prefix, so that a user reads them as one component's.
    void say(const std::string& text) const { printError(writer_.name() + ": " + text); }

    bool convertSide(const FluxTrack& flux, uint8_t track, uint8_t side);
    bool refused(const SideOutcome& outcome, uint8_t track, uint8_t side) const;
    void analyse(uint8_t track, uint8_t side, const DecodedSide& decoded);
    bool finish(const DiskShape& shape);

    const ConvOptions& options_;
    ImgSaver& writer_;
    SideSettings settings_;
    TracksAnalyser analyser_;
    std::optional<ConversionReport> report_;
};

bool DiskConversion::run(const TrackTable& table)
{
    const std::optional<DiskShape> shape = writer_.begin(options_, table);
    if (!shape) return false;
    settings_.maxTrackBytes = writer_.maxTrackBytes();
    settings_.weakCopies = writer_.wantsWeakCopies();
    const int sides = shape->doubleSided ? 2 : 1;
    for (int track = 0; track <= shape->lastTrack; ++track) {
        for (int side = 0; side < sides; ++side) {
            const FluxTrack* flux = table.find(track, side);
            if (flux == nullptr) {
                writer_.addAbsentSide(uint8_t(track), uint8_t(side));
            } else if (!convertSide(*flux, uint8_t(track), uint8_t(side))) {
                return false;
            }
        }
    }
    return finish(*shape);
}

bool DiskConversion::convertSide(const FluxTrack& flux, uint8_t track, uint8_t side)
{
    const SideOutcome outcome = decodeSide(flux, settings_);
    const DecodedSide& decoded = outcome.side;
    if (decoded.windowKept) say(trackSide(track, side) + " shows no MFM structure, bit window kept.");
    if (refused(outcome, track, side)) return false;
    analyse(track, side, decoded);
    writer_.addSide(track, side, decoded);
    return true;
}

bool DiskConversion::refused(const SideOutcome& outcome, uint8_t track, uint8_t side) const
{
    switch (outcome.status) {
    case SideStatus::Decoded: break;
    case SideStatus::NoRevolution:
        if (settings_.bestRevolution) {
            say(trackSide(track, side) + " holds no revolution.");
        } else {
            say("Requested revolution does not exist for " + trackSide(track, side) + ".");
        }
        return true;
    case SideStatus::TooManyCells:
        say(trackSide(track, side) + " needs too many bit cells at this bit window.");
        return true;
    case SideStatus::TooLong:
        say(trackSide(track, side) + " decodes to at least " + number(outcome.minimumBytes) +
            " bytes, more than a track record can hold.");
        return true;
    }
    const std::size_t bytes = outcome.side.track.bytes.size();
    if (bytes <= writer_.maxTrackBytes()) return false;
    say(trackSide(track, side) + " decodes to " + number(bytes) + " bytes, more than a track record can hold.");
    return true;
}

void DiskConversion::analyse(uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    if (!decoded.mends.empty()) analyser_.reportMended(track, side, decoded.mends);
    const SectorComparison comparison = analyser_.analyse(track, side, decoded.track.fields);
    for (const SectorField& id : goodSectorsNotFound(decoded.track)) {
        say("Sector " + number(id.sector) + " at track " + number(track) + " side " + number(side) +
            " lacks clean sync bytes before its marks, so readers will not find it.");
    }
    if (report_) report_->addSide(track, side, decoded, comparison);
}

bool DiskConversion::finish(const DiskShape& shape)
{
    const std::optional<std::string> summary = writer_.finish(options_.outputFile);
    if (!summary) return false;
    if (report_) report_->setPatchedSectors(writer_.patchedSectors());
    // A report on standard output is a JSON document there alone, so that
    // it can be piped; the summary then joins the other lines. A lost
    // summary fails the run although the image is complete, so that a
    // script never takes silence for success.
    bool summaryWritten = true;
    if (report_ && options_.reportFile == "-") {
        printError(*summary);
    } else if (!printOutput(*summary)) {
        printError("Cannot write to standard output.");
        summaryWritten = false;
    }
    const bool reportWritten = !report_ || report_->write(options_.reportFile, shape.lastTrack, shape.doubleSided);
    return summaryWritten && reportWritten;
}

}  // namespace

bool convertDisk(const ConvOptions& options, const TrackTable& table, ImgSaver& writer)
{
    return DiskConversion(options, writer).run(table);
}
