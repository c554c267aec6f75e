#include "conversion/DiskConversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ReadableSectors.h"
#include "analysis/TracksAnalyser.h"
#include "conversion/ConversionReport.h"
#include "core/Messages.h"
#include "core/WholeFile.h"
#include "decoder/WindowEstimator.h"

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

std::string trackSide(unsigned track, unsigned side) { return "Track " + number(track) + " side " + number(side); }

// The shortest text that reads back as the same float: 2e-06, not 1.9999999e-06.
std::string shortText(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// A window for -w in plain decimals, to two significant digits: 0.000001.
std::string windowArgument(double seconds)
{
    const double scale = std::pow(10.0, std::floor(std::log10(seconds)) - 1);
    const double rounded = std::round(seconds / scale) * scale;
    char text[32];
    std::snprintf(text, sizeof text, "%.10f", rounded);
    std::string argument = text;
    argument.erase(argument.find_last_not_of('0') + 1);
    if (argument.back() == '.') argument.pop_back();
    return argument;
}

// A window that differs from the one used by less than this share reads
// the same sectors, so it is no better advice.
constexpr double kHintTolerance = 0.2;
// Enough sides to outvote a damaged one, few enough to stay quick.
constexpr std::size_t kHintSides = 9;

// One run's conversion: the writer, the analyser that compares each side
// with the one before, and the report, if any.
class DiskConversion {
public:
    DiskConversion(const ConvOptions& options, ImgSaver& writer) : options_(options), writer_(writer)
    {
        settings_ = sideSettings(options);
        analyser_.quiet = options.quiet;
        if (!options.reportFile.empty()) report_.emplace(options);
        imageOnStandardOutput_ = isStandardOutput(options.outputFile);
    }

    bool run(const TrackTable& table);

private:
    // The writer's lines and the conversion's lines about its sides share
    // one prefix, so that a user reads them as one component's.
    void say(const std::string& text) const { printError(writer_.name() + ": " + text); }
    void note(const std::string& text) const { printNote(writer_.name() + ": " + text, options_.quiet); }

    bool convertSide(const FluxTrack& flux, uint8_t track, uint8_t side);
    bool refused(const SideOutcome& outcome, uint8_t track, uint8_t side) const;
    void analyse(const FluxTrack& flux, uint8_t track, uint8_t side, const DecodedSide& decoded);
    bool finish(const DiskShape& shape);
    void hintWindow() const;

    const ConvOptions& options_;
    ImgSaver& writer_;
    SideSettings settings_;
    TracksAnalyser analyser_;
    std::optional<ConversionReport> report_;
    unsigned decodedSides_ = 0;
    std::vector<const FluxTrack*> emptySides_;  // decoded without a single sector
    bool imageOnStandardOutput_ = false;        // -O names what standard output is
};

bool DiskConversion::run(const TrackTable& table)
{
    const std::optional<DiskShape> shape = writer_.begin(options_, table);
    if (!shape) return false;
    settings_.maxTrackBytes = writer_.maxTrackBytes();
    // The HTML map tells weak sectors from plain bad ones, which takes
    // comparing every revolution's read, as a writer of weak copies does.
    settings_.weakCopies = writer_.wantsWeakCopies() || (report_ && report_->wantsFlux());
    settings_.amigaSectors = writer_.wantsAmigaSectors();
    settings_.keepCells = writer_.wantsCells();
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
    if (decoded.windowKept) note(trackSide(track, side) + " shows no MFM structure, bit window kept.");
    if (refused(outcome, track, side)) return false;
    analyse(flux, track, side, decoded);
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

void DiskConversion::analyse(const FluxTrack& flux, uint8_t track, uint8_t side, const DecodedSide& decoded)
{
    ++decodedSides_;
    // An Amiga side is analysed by its own sectors, which have no sync runs
    // of the IBM kind to check.
    const bool amiga = settings_.amigaSectors;
    const std::vector<SectorField> amigaFields = amiga ? amigaSectorFields(decoded) : std::vector<SectorField>();
    const std::vector<SectorField>& fields = amiga ? amigaFields : decoded.track.fields;
    if (extractSectors(fields, false).empty()) emptySides_.push_back(&flux);
    if (!decoded.mends.empty()) analyser_.reportMended(track, side, decoded.mends);
    const SectorComparison comparison = analyser_.analyse(track, side, fields);
    if (amiga) {
        if (report_) report_->addSide(track, side, decoded, comparison, report_->wantsFlux() ? &flux : nullptr);
        return;
    }
    for (const SectorField& id : goodSectorsNotFound(decoded.track)) {
        note("Sector " + number(id.sector) + " at track " + number(track) + " side " + number(side) +
            " lacks clean sync bytes before its marks, so readers will not find it.");
    }
    if (report_) report_->addSide(track, side, decoded, comparison, report_->wantsFlux() ? &flux : nullptr);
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
    // The same goes for an image written to standard output, which the
    // summary would corrupt.
    bool summaryWritten = true;
    if ((report_ && options_.reportFile == "-") || imageOnStandardOutput_) {
        printError(*summary);
    } else if (!printOutput(*summary)) {
        printError("Cannot write to standard output.");
        summaryWritten = false;
    }
    const bool reportWritten = !report_ || report_->write(options_.reportFile, shape.lastTrack, shape.doubleSided);
    hintWindow();
    return summaryWritten && reportWritten;
}

// A disk written at another density decodes to nothing at the default
// window without a word on why; its flux shows the cell it was written with.
// A forced sample rate makes that cell one of the user's clock, so it is no
// advice then.
void DiskConversion::hintWindow() const
{
    if (options_.autoWindow || options_.forcedSampleRate != 0 || decodedSides_ == 0 || emptySides_.size() * 2 <= decodedSides_) return;
    std::vector<float> cells;
    for (std::size_t i = 0; i < emptySides_.size() && cells.size() < kHintSides; ++i) {
        if (const std::optional<float> cell = estimateBitWindow(*emptySides_[i])) cells.push_back(*cell);
    }
    if (cells.empty()) return;
    std::nth_element(cells.begin(), cells.begin() + cells.size() / 2, cells.end());
    const double cell = cells[cells.size() / 2];
    if (std::fabs(cell / settings_.bitWindow - 1) < kHintTolerance) return;
    const std::string argument = windowArgument(cell);
    const std::string found = emptySides_.size() == decodedSides_
                                  ? "no sectors were found"
                                  : number(emptySides_.size()) + " of " + number(decodedSides_) +
                                        " track sides had no sectors";
    printNote("Hint: " + found + " with a bit window of " + shortText(settings_.bitWindow) +
                  " s; the flux shows a cell of about " + shortText(std::stof(argument)) +
                  " s: try --auto-window or -w " + argument + ".",
              options_.quiet);
}

}  // namespace

DiskShape loadedShape(const TrackTable& table)
{
    DiskShape shape;
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            if (table.find(track, side) == nullptr) continue;
            shape.lastTrack = uint8_t(track);
            shape.doubleSided = shape.doubleSided || side == 1;
        }
    }
    return shape;
}

unsigned revolutionsRead(const ConvOptions& options, const ImgSaver& writer)
{
    // The best revolution and the merge read every revolution; so do the
    // measured window, the report's flux figures and the writers that look
    // at more than the revolution they write, or store every revolution.
    const SideSettings settings = sideSettings(options);
    if (settings.bestRevolution || settings.revolution == 0 || settings.autoWindow || !options.reportFile.empty() ||
        writer.wantsWeakCopies() || writer.wantsAmigaSectors() || writer.wantsEveryRevolution())
        return 0;
    return settings.revolution;
}

bool convertDisk(const ConvOptions& options, const TrackTable& table, ImgSaver& writer)
{
    return DiskConversion(options, writer).run(table);
}
