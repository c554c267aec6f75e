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
#include "conversion/DiskSurvey.h"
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
// the same sectors, so it is no better advice; a standard rate's cell is
// advice from a closer distance, as the disk was surely written at it.
constexpr double kHintTolerance = 0.2;
constexpr double kStandardHintTolerance = 0.08;
// Enough sides to outvote a damaged one, few enough to stay quick.
constexpr std::size_t kHintSides = 9;

// A side decoded without a single sector, the window it was read at, and
// the cell its flux shows, once measured (by its decoding, or for advice).
struct EmptySide {
    const FluxTrack* flux = nullptr;
    float window = 0;
    bool measured = false;
    std::optional<DataCell> cell;

    const std::optional<DataCell>& fluxCell()
    {
        if (!measured) cell = measureDataCell(*flux);
        measured = true;
        return cell;
    }
};

// The window a conversion that read nothing ought to have used: the cell
// the flux of its empty sides shows, against the window they were read at.
struct WindowAdvice {
    float window = 0;
    std::string argument;  // the cell as -w takes it, to two digits

    std::string text() const
    {
        return "the flux shows a cell of about " + shortText(std::stof(argument)) +
               " s: try --auto-window or -w " + argument + ".";
    }
};

// One run's conversion: the writer, the analyser that compares each side
// with the one before, and the report, if any.
class DiskConversion {
public:
    DiskConversion(const ConvOptions& options, ImgSaver& writer) : options_(options), writer_(writer)
    {
        settings_ = sideSettings(options);
        // A scan's map shows every finding of the analyser.
        analyser_.quiet = options.quiet || options.scan;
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
    void warnUnfound(uint8_t track, uint8_t side, const std::vector<SectorField>& sectors) const;
    bool finish(const DiskShape& shape);
    std::string withRates(std::string summary) const;
    std::optional<WindowAdvice> windowAdvice();
    void hintWindow(const std::optional<WindowAdvice>& advice) const;
    void sayEmpty(const std::optional<WindowAdvice>& advice);

    const ConvOptions& options_;
    ImgSaver& writer_;
    SideSettings settings_;
    TracksAnalyser analyser_;
    std::optional<ConversionReport> report_;
    DiskSurvey survey_;
    unsigned decodedSides_ = 0;
    std::vector<EmptySide> emptySides_;  // decoded without a single sector
    uint64_t goodSectors_ = 0;           // sectors whose data read with a good CRC
    std::vector<float> windows_;         // the window each decoded side was read at
    bool diskRates_ = false;             // some side was read at its disk's own cell, not at the window given
    bool imageOnStandardOutput_ = false; // -O names what standard output is
};

bool DiskConversion::run(const TrackTable& table)
{
    const std::optional<DiskShape> shape = writer_.begin(options_, table);
    if (!shape) return false;
    settings_.maxTrackBytes = writer_.maxTrackBytes();
    // The HTML map tells weak sectors from plain bad ones, which takes
    // comparing every revolution's read, as a writer of weak copies does.
    settings_.weakCopies = writer_.wantsWeakCopies() || (report_ && report_->wantsFlux());
    settings_.encodings = writer_.encodings();
    survey_.setShape(*shape);
    survey_.measureSpeed(table);
    settings_.keepsTrackBytes = writer_.keepsTrackBytes();
    settings_.keepCells = writer_.wantsCells();
    const int sides = shape->doubleSided ? 2 : 1;
    for (int track = 0; track <= shape->lastTrack; ++track) {
        for (int side = 0; side < sides; ++side) {
            const FluxTrack* flux = table.find(track, side);
            if (flux == nullptr) {
                survey_.addAbsentSide(uint8_t(track), uint8_t(side));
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
    windows_.push_back(decoded.bitWindow);
    diskRates_ = diskRates_ || (decoded.diskRate && decoded.bitWindow != settings_.bitWindow);
    // An Amiga side is analysed by its own sectors, which have no sync runs
    // of the IBM kind to check.
    const bool amiga = amigaOnly(settings_.encodings) || decoded.encoding == TrackEncoding::Amiga;
    const std::vector<SectorField> fields = amiga ? amigaFields(decoded.amigaSectors) : decoded.track.fields;
    const std::vector<SectorField> sectors = extractSectors(fields, false);
    if (sectors.empty()) emptySides_.push_back({&flux, decoded.bitWindow, decoded.fluxMeasured, decoded.fluxCell});
    goodSectors_ += uint64_t(std::count_if(sectors.begin(), sectors.end(), [](const SectorField& f) { return f.crcOk; }));
    if (!decoded.mends.empty()) analyser_.reportMended(track, side, decoded.mends);
    const SectorComparison comparison = analyser_.analyse(track, side, fields);
    if (amiga) {
        survey_.addSide(track, side, decoded, {});
        if (report_) report_->addSide(track, side, decoded, comparison, report_->wantsFlux() ? &flux : nullptr);
        return;
    }
    const std::vector<SectorField> unsynced = goodSectorsNotFound(decoded.track);
    survey_.addSide(track, side, decoded, unsynced);
    // A scan marks them in its map instead.
    if (!options_.scan && writer_.keepsTrackBytes()) warnUnfound(track, side, unsynced);
    if (report_) report_->addSide(track, side, decoded, comparison, report_->wantsFlux() ? &flux : nullptr);
}

// Only an image of track bytes holds a sector where no controller finds
// it; one line names every such sector of the side.
void DiskConversion::warnUnfound(uint8_t track, uint8_t side, const std::vector<SectorField>& sectors) const
{
    if (sectors.empty()) return;
    const std::string where = " at track " + number(track) + " side " + number(side);
    if (sectors.size() == 1) {
        note("Sector " + number(sectors[0].sector) + where +
             " lacks clean sync bytes before its marks, so readers will not find it.");
        return;
    }
    std::string numbers;
    for (const SectorField& sector : sectors) numbers += (numbers.empty() ? "" : ", ") + number(sector.sector);
    note("Sectors " + numbers + where + " lack clean sync bytes before their marks, so readers will not find them.");
}

bool DiskConversion::finish(const DiskShape& shape)
{
    survey_.identify();
    writer_.surveyed(survey_);
    const std::optional<std::string> written = writer_.finish(options_.outputFile);
    const std::optional<WindowAdvice> advice = windowAdvice();
    // A writer that refuses a disk read at the wrong rate refuses it for
    // want of sectors; the advice is what would give them.
    if (!written) {
        hintWindow(advice);
        return false;
    }
    std::string summary = withRates(*written);
    // The image -o auto chose says which disk it took this for; any other
    // summary keeps the form scripts read (the report names the format).
    const DiskIdentity& identity = survey_.identity();
    if (options_.outputFormat == "auto" && identity.match.whole && summary.ends_with('.'))
        summary.insert(summary.size() - 1, std::string(": ") + identity.name);
    if (report_) {
        report_->setPatchedSectors(writer_.patchedSectors());
        report_->setSurvey(survey_);
    }
    // A report on standard output is a JSON document there alone, so that
    // it can be piped; the summary then joins the other lines. A lost
    // summary fails the run although the image is complete, so that a
    // script never takes silence for success.
    // The same goes for an image written to standard output, which the
    // summary would corrupt.
    bool summaryWritten = true;
    if ((report_ && options_.reportFile == "-") || imageOnStandardOutput_) {
        printError(summary);
    } else if (!printOutput(summary)) {
        printError("Cannot write to standard output.");
        summaryWritten = false;
    }
    const bool reportWritten = !report_ || report_->write(options_.reportFile, shape.lastTrack, shape.doubleSided);
    hintWindow(advice);
    // An image of cells or flux holds the capture whatever was decoded of
    // it (the sectors of an encoding not decoded for it, say).
    if (goodSectors_ == 0 && !writer_.wantsCells() && !writer_.wantsEveryRevolution()) sayEmpty(advice);
    return summaryWritten && reportWritten;
}

// The summary names the rates the sides were read at, once any side was
// read at its disk's own cell rather than at the window given: the rate
// most sides have, then how many were read at each other one.
std::string DiskConversion::withRates(std::string summary) const
{
    if (!diskRates_ || summary.empty() || summary.back() != '.') return summary;
    const std::vector<RateCount> rates = sideRates(windows_);
    if (rates.empty()) return summary;
    summary.pop_back();
    summary += ", " + number(uint64_t(rates[0].rate)) + " kbit/s";
    // A few other rates by name; past them (sides measured apart, each at
    // a rate of its own) only a count.
    constexpr std::size_t kListedRates = 3;
    std::string others;
    unsigned unlisted = 0;
    for (std::size_t i = 1; i < rates.size(); ++i) {
        if (i > kListedRates) {
            unlisted += rates[i].sides;
            continue;
        }
        others += (others.empty() ? "" : ", ") + number(rates[i].sides) + " track side(s) at " +
                  number(uint64_t(rates[i].rate)) + " kbit/s";
    }
    if (unlisted != 0) others += ", " + number(unlisted) + " at other rates";
    if (!others.empty()) summary += " (" + others + ")";
    return summary + ".";
}

// A disk written at another rate than the one it was read at decodes to
// nothing without a word on why; its flux shows the cell it was written
// with. A forced sample rate makes that cell one of the user's clock, so it
// is no advice then, and a measured window needs none.
std::optional<WindowAdvice> DiskConversion::windowAdvice()
{
    if (options_.autoWindow || options_.forcedSampleRate != 0 || decodedSides_ == 0 ||
        emptySides_.size() * 2 < decodedSides_)
        return std::nullopt;
    struct Measured {
        DataCell cell;
        float window;
    };
    std::vector<Measured> cells;
    for (std::size_t i = 0; i < emptySides_.size() && cells.size() < kHintSides; ++i) {
        if (const std::optional<DataCell>& cell = emptySides_[i].fluxCell())
            cells.push_back({*cell, emptySides_[i].window});
    }
    if (cells.empty()) return std::nullopt;
    const auto middle = cells.begin() + std::ptrdiff_t(cells.size() / 2);
    std::nth_element(cells.begin(), middle, cells.end(),
                     [](const Measured& a, const Measured& b) { return a.cell.seconds < b.cell.seconds; });
    const double off = std::fabs(double(middle->cell.seconds) / middle->window - 1);
    if (off < (middle->cell.standard ? kStandardHintTolerance : kHintTolerance)) return std::nullopt;
    return WindowAdvice{middle->window, windowArgument(middle->cell.seconds)};
}

void DiskConversion::hintWindow(const std::optional<WindowAdvice>& advice) const
{
    if (!advice) return;
    const std::string found = emptySides_.size() == decodedSides_
                                  ? "no sectors were found"
                                  : number(emptySides_.size()) + " of " + number(decodedSides_) +
                                        " track sides had no sectors";
    printNote("Hint: " + found + " with a bit window of " + shortText(advice->window) + " s; " + advice->text(),
              options_.quiet);
}

// An image without a single good sector is written, as a blank disk is a
// disk, but never without a line a quiet run keeps, so that a script sees
// it. Flux without MFM structure on every side is what a blank disk gives;
// structure that decodes to nothing is a disk the run failed to read.
void DiskConversion::sayEmpty(const std::optional<WindowAdvice>& advice)
{
    std::string advise;
    if (advice) {
        advise = advice->text();
    } else if (emptySides_.size() == decodedSides_ &&
               std::none_of(emptySides_.begin(), emptySides_.end(),
                            [](EmptySide& side) { return side.fluxCell().has_value(); })) {
        advise = "the flux of no track side shows MFM structure, so the disk may be blank.";
    } else if (options_.forcedSampleRate != 0) {
        advise = "the flux shows MFM structure: check the sample rate given with -f.";
    } else {
        advise = "the flux shows MFM structure: try --pll --merge, or the disk may be in a format spinrip does "
                 "not decode.";
    }
    say("No sector was read on any track side; " + advise);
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
    if (settings.bestRevolution || settings.revolution == 0 || settings.autoWindow || !options.reportFile.empty())
        return 0;
    // A scan tells weak sectors by the next revolution, into which an Amiga
    // sector also runs on.
    if (options.scan) return settings.revolution + 1u;
    if (writer.wantsWeakCopies() || amigaOnly(writer.encodings()) || writer.wantsEveryRevolution()) return 0;
    return settings.revolution;
}

bool convertDisk(const ConvOptions& options, const TrackTable& table, ImgSaver& writer)
{
    return DiskConversion(options, writer).run(table);
}
