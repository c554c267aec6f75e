#include "savers/UDI_Saver.h"

#include <optional>
#include <string>

#include "analysis/ReadableSectors.h"
#include "cli/Messages.h"
#include "savers/ConversionReport.h"
#include "savers/SideDecoding.h"
#include "savers/UdiImage.h"
#include "savers/UdiTrack.h"
#include "savers/WholeFile.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// The image runs from track 0 to the last track loaded on either side, and
// has side 1 as soon as any loaded track has it, so that no loaded side is
// left out.
struct ImageShape {
    int lastTrack = 0;
    bool doubleSided = false;
};

ImageShape imageShape(const TrackTable& table)
{
    ImageShape shape;
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            if (table.find(track, side) == nullptr) continue;
            shape.lastTrack = track;
            shape.doubleSided = shape.doubleSided || side == 1;
        }
    }
    return shape;
}

bool writeImageFile(const std::string& name, const std::vector<uint8_t>& image)
{
    switch (writeWholeFile(name, image.data(), image.size())) {
    case WriteResult::Written: return true;
    case WriteResult::CannotCreate: printError("UDI: Cannot create output file " + name); return false;
    case WriteResult::CannotWrite: printError("UDI: Cannot write output file " + name); return false;
    }
    return false;
}

}  // namespace

UDI_Saver::TrackResult UDI_Saver::appendTrack(const TrackTable& table, uint8_t track, uint8_t side,
                                              uint8_t revolution, float bitWindow,
                                              UdiImageBuilder& image, TracksAnalyser* analyser)
{
    SideSettings settings;
    settings.revolution = revolution;
    settings.bitWindow = bitWindow;
    return appendSide(table, track, side, settings, image, analyser, nullptr);
}

UDI_Saver::TrackResult UDI_Saver::appendSide(const TrackTable& table, uint8_t track, uint8_t side,
                                             const SideSettings& settings, UdiImageBuilder& image,
                                             TracksAnalyser* analyser, ConversionReport* report)
{
    SideOutcome outcome = decodeSide(*table.find(track, side), settings);
    DecodedSide& decoded = outcome.side;
    if (decoded.windowKept) printError("UDI: " + trackSide(track, side) + " shows no MFM structure, bit window kept.");
    switch (outcome.status) {
    case SideStatus::Decoded: break;
    case SideStatus::NoRevolution: return TrackResult::NoRevolution;
    case SideStatus::TooManyCells:
        printError("UDI: " + trackSide(track, side) + " needs too many bit cells at this bit window.");
        return TrackResult::Refused;
    case SideStatus::TooLong:
        printError("UDI: " + trackSide(track, side) + " decodes to at least " + std::to_string(outcome.minimumBytes) +
                   " bytes, more than a track record can hold.");
        return TrackResult::Refused;
    }
    if (decoded.track.bytes.size() > kMaxUdiTrackBytes) {
        printError("UDI: " + trackSide(track, side) + " decodes to " + std::to_string(decoded.track.bytes.size()) +
                   " bytes, more than a track record can hold.");
        return TrackResult::Refused;
    }
    SectorComparison comparison;
    if (analyser != nullptr) {
        if (!decoded.mends.empty()) analyser->reportMended(track, side, decoded.mends);
        comparison = analyser->analyse(track, side, decoded.track.fields);
        for (const SectorField& id : goodSectorsNotFound(decoded.track)) {
            printError("UDI: Sector " + number(id.sector) + " at track " + number(track) + " side " + number(side) +
                       " lacks clean sync bytes before its marks, so readers will not find it.");
        }
    }
    if (report != nullptr) report->addSide(track, side, decoded, comparison);
    image.appendTrack(decoded.track.bytes, decoded.track.syncPositions);
    return TrackResult::Appended;
}

bool UDI_Saver::save(const ConvOptions& options, const TrackTable& table)
{
    // With the best revolution of every side chosen, -r is not used, so
    // neither is its check.
    const SideSettings settings = sideSettings(options);
    const uint8_t revolution = settings.revolution;
    if (!settings.bestRevolution && revolution == 0) {
        printError("UDI: Cannot use all revolutions for this format.");
        return false;
    }
    const FluxTrack* first = table.find(0, 0);
    if (first == nullptr) {
        printError("UDI: Track 0 side 0 absent.");
        return false;
    }
    if (!settings.bestRevolution && revolution > first->revolutionSamples.size()) {
        printError("UDI: Requested revolution does not exist for Track 0 side 0.");
        return false;
    }
    const ImageShape shape = imageShape(table);
    const bool doubleSided = shape.doubleSided;
    const int sides = doubleSided ? 2 : 1;

    // The image takes every record as it is encoded, so that no decoded
    // track outlives its side; the padding to the longest comes at the end.
    UdiImageBuilder builder(std::size_t(shape.lastTrack + 1) * sides);
    TracksAnalyser analyser;
    std::optional<ConversionReport> report;
    if (!options.reportFile.empty()) report.emplace(options);
    const auto encode = [&](int track, int side) {
        switch (appendSide(table, uint8_t(track), uint8_t(side), settings, builder, &analyser,
                           report ? &*report : nullptr)) {
        case TrackResult::Appended: return true;
        case TrackResult::NoRevolution:
            if (settings.bestRevolution) {
                printError("UDI: " + trackSide(track, side) + " holds no revolution.");
            } else {
                printError("UDI: Requested revolution does not exist for " + trackSide(track, side) + ".");
            }
            return false;
        case TrackResult::Refused: return false;
        }
        return false;
    };

    for (int track = 0; track <= shape.lastTrack; ++track) {
        for (int side = 0; side < sides; ++side) {
            if (table.find(track, side) != nullptr) {
                if (!encode(track, side)) return false;
                continue;
            }
            // A side the dumps lack must not cost the tracks around it.
            printError("UDI: " + trackSide(track, side) + " absent, written empty.");
            builder.appendEmptyTrack();
        }
    }
    const uint8_t lastTrack = uint8_t(shape.lastTrack);

    const std::vector<uint8_t> image = builder.assemble(lastTrack, doubleSided);
    if (!writeImageFile(options.outputFile, image)) return false;
    const std::string summary = "UDI: Image saved, " + number(lastTrack + 1u) + " track(s), " +
                                number(doubleSided ? 2 : 1) + " side(s).";
    // A report on standard output is a JSON document there alone, so that
    // it can be piped; the summary then joins the other lines.
    // A lost summary fails the run although the image is complete, so that
    // a script never takes silence for success.
    bool summaryWritten = true;
    if (report && options.reportFile == "-") {
        printError(summary);
    } else if (!printOutput(summary)) {
        printError("Cannot write to standard output.");
        summaryWritten = false;
    }
    const bool reportWritten = !report || report->write(options.reportFile, lastTrack, doubleSided);
    return summaryWritten && reportWritten;
}
