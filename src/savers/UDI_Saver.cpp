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

// Where the image cannot follow the table the user is told, so that no
// loaded track side is dropped without a word: a missing track 0 side 1
// makes the whole image single-sided, and the first absent side 0 ends it.
void warnAboutUnwrittenSides(const TrackTable& table, bool doubleSided, int stoppedAt)
{
    if (!doubleSided) {
        for (int track = 0; track < kTrackCount; ++track) {
            if (table.find(track, 1) != nullptr) {
                printError("UDI: Track 0 side 1 absent, so no side 1 is written.");
                break;
            }
        }
    }
    if (stoppedAt < 0) return;
    bool laterSides = table.find(stoppedAt, 1) != nullptr;
    for (std::size_t slot = TrackTable::index(stoppedAt + 1, 0); slot < TrackTable::kSlots && !laterSides; ++slot)
        laterSides = table.slots[slot] != nullptr;
    if (laterSides) printError("UDI: " + trackSide(stoppedAt, 0) + " absent, so the tracks after it are not written.");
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
    const bool doubleSided = table.find(0, 1) != nullptr;

    // The image takes every record as it is encoded, so that no decoded
    // track outlives its side; the padding to the longest comes at the end.
    int tracks = 0;
    while (tracks < kTrackCount && table.find(tracks, 0) != nullptr) ++tracks;
    UdiImageBuilder builder(std::size_t(tracks) * (doubleSided ? 2 : 1));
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

    uint8_t lastTrack = 0;
    int stoppedAt = -1;
    for (int track = 0; track < kTrackCount; ++track) {
        if (table.find(track, 0) == nullptr) {
            stoppedAt = track;
            break;
        }
        if (!encode(track, 0)) return false;
        if (doubleSided) {
            if (table.find(track, 1) == nullptr) {
                printError("UDI: " + trackSide(track, 1) + " absent.");
                return false;
            }
            if (!encode(track, 1)) return false;
        }
        lastTrack = uint8_t(track);
    }
    warnAboutUnwrittenSides(table, doubleSided, stoppedAt);

    const std::vector<uint8_t> image = builder.assemble(lastTrack, doubleSided);
    if (!writeImageFile(options.outputFile, image)) return false;
    const std::string summary = "UDI: Image saved, " + number(lastTrack + 1u) + " track(s), " +
                                number(doubleSided ? 2 : 1) + " side(s).";
    // A report on standard output is a JSON document there alone, so that
    // it can be piped; the summary then joins the other lines.
    if (report && options.reportFile == "-") {
        printError(summary);
    } else {
        printOutput(summary);
    }
    return !report || report->write(options.reportFile, lastTrack, doubleSided);
}
