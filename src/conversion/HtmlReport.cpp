#include "conversion/HtmlReport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "decoder/WindowEstimator.h"

namespace {

// The histogram shows intervals up to 5 cells of the window used, a pixel
// per tick where that fits and squeezed where it does not.
constexpr int kPlotWidth = 150;
constexpr int kPlotHeight = 16;
constexpr double kPlotCells = 5.5;
// A side's ring: its radius and stroke in the drawing's own units.
constexpr double kRingRadius = 50;
constexpr double kRingStroke = 12;
constexpr double kPi = 3.14159265358979323846;

std::string number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// To the tenth, for coordinates and angles that need no more.
std::string tenths(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, std::round(value * 10) / 10).ptr;
    return std::string(text, end);
}

std::string text(uint64_t value) { return std::to_string(value); }

std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The rate a window reads, or nothing for a window of no length.
std::string rateText(float window)
{
    const std::optional<long> rate = wholeDataRate(window);
    return rate ? std::to_string(*rate) + " kbit/s" : "";
}

// A window as people read it: "2 µs".
std::string windowText(float window) { return number(std::round(double(window) * 1e9) / 1e3) + " \u00b5s"; }

struct OutcomeStyle {
    SectorOutcome outcome;
    const char* name;  // the cell's data-outcome
    const char* colour;
    const char* meaning;
};

constexpr OutcomeStyle kStyles[] = {
    {SectorOutcome::Good, "good", "#3a9d3a", "good: both CRCs good, found by a controller"},
    {SectorOutcome::Mended, "mended", "#2f6fd0", "mended: a field taken from another read"},
    {SectorOutcome::Deleted, "deleted", "#9b59b6", "deleted data mark, data good"},
    {SectorOutcome::BadCrc, "bad-crc", "#d62728", "bad CRC of the ID or the data"},
    {SectorOutcome::Weak, "weak", "#8c3c1e", "weak: data never reads good and differs from read to read"},
    {SectorOutcome::NoData, "no-data", "#f0a030", "ID without data"},
    {SectorOutcome::Unsynced, "unsynced", "#e8d44d", "CRCs good, sync bytes out of place: controllers miss it"},
    {SectorOutcome::Missing, "missing", "#bbbbbb", "missing: a number the side before has"},
};

const OutcomeStyle& styleOf(SectorOutcome outcome)
{
    for (const OutcomeStyle& style : kStyles) {
        if (style.outcome == outcome) return style;
    }
    return kStyles[0];
}

std::string sourceText(const DecodeSource& source)
{
    std::string text = "revolution " + std::to_string(source.revolution);
    if (source.setting != 0) text += " at clock setting " + std::to_string(source.setting);
    return text;
}

std::string cellTitle(const SectorReport& sector, const VoteReport* votes, const SideReport& side)
{
    std::string text = "C " + std::to_string(sector.cylinder) + ", H " + std::to_string(sector.head) + ", R " +
                       std::to_string(sector.sector) + ", N " + std::to_string(sector.sizeCode) + "\n";
    text += "ID at byte " + std::to_string(sector.idOffset) + (sector.idCrcOk ? ", CRC good" : ", CRC bad") +
            ", from " + sourceText(sector.idSource) + "\n";
    if (sector.hasData) {
        char mark[8];
        std::snprintf(mark, sizeof mark, "%02X", sector.mark);
        text += std::string("data mark ") + mark + (sector.mark == kDeletedDataMark ? " (deleted)" : "") +
                " at byte " + std::to_string(sector.dataOffset) +
                (sector.dataCrcOk ? ", CRC good" : ", CRC bad");
        if (votes == nullptr) {
            text += ", from " + sourceText(sector.dataSource);
        } else {
            text += ", voted from ";
            for (std::size_t i = 0; i < votes->from.size(); ++i)
                text += (i != 0 ? " and " : "") + sourceText(votes->from[i]);
            if (votes->correctedBits != 0) text += ", " + std::to_string(votes->correctedBits) + " bit(s) corrected";
        }
        if (sector.distinctReads > 1) text += ", " + std::to_string(sector.distinctReads) + " different reads";
    } else {
        text += "no data field";
    }
    if (sector.cylinder != side.track) text += "\ncylinder differs from the track";
    return text;
}

std::string sideAttributes(const SideReport& side)
{
    return " data-track=\"" + text(side.track) + "\" data-side=\"" + text(side.side) + "\"";
}

// A sector's cell: its number on its outcome's colour, the details on
// pointing at it.
void putCell(ByteSink& sink, SectorOutcome outcome, const SideReport& side, unsigned sector,
             const std::string& extra, const std::string& title)
{
    const OutcomeStyle& style = styleOf(outcome);
    sink.put(std::string("<span class=\"cell\" data-outcome=\"") + style.name + "\"" + sideAttributes(side) +
             " data-sector=\"" + text(sector) + "\"" + extra + " style=\"background:" + style.colour +
             "\" title=\"" + escaped(title) + "\">" + text(sector) + "</span>");
}

// The side's intervals against its window: bars of the tick histogram,
// with the places 2, 3 and 4 cells of the window used fall marked.
void putHistogram(ByteSink& sink, const SideReport& side)
{
    const double cellTicks = double(side.bitWindow) * side.sampleRate;
    if (side.intervals.empty() || !(cellTicks > 0)) return;
    const double lastTick = std::min(255.0, cellTicks * kPlotCells);
    const double scale = kPlotWidth / lastTick;
    const uint32_t highest = *std::max_element(side.intervals.begin() + 1, side.intervals.end());
    sink.put("<svg class=\"histogram\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + text(kPlotWidth) +
             "\" height=\"" + text(kPlotHeight) + "\"><title>flux intervals; lines: 2, 3, 4 cells</title>"
             "<rect width=\"100%\" height=\"100%\" fill=\"#f4f4f4\"/>");
    if (highest > 0) {
        std::string path;
        for (int tick = 1; tick < 255 && tick <= lastTick; ++tick) {
            const double height = double(side.intervals[tick]) / highest * (kPlotHeight - 2);
            if (height <= 0) continue;
            path += 'M' + tenths(tick * scale) + ' ' + text(kPlotHeight) + "v-" + tenths(height);
        }
        sink.put("<path d=\"" + path + "\" stroke=\"#333\" stroke-width=\"" + tenths(std::max(scale, 1.0)) +
                 "\" fill=\"none\"/>");
    }
    for (int cells = 2; cells <= 4; ++cells) {
        const std::string at = tenths(cells * cellTicks * scale);
        sink.put("<line x1=\"" + at + "\" x2=\"" + at + "\" y1=\"0\" y2=\"" + text(kPlotHeight) +
                 "\" stroke=\"#d62728\" stroke-opacity=\"0.6\"/>");
    }
    sink.put("</svg>");
}

// What a side is read as, in a few words: "MFM, 250 kbit/s, 9 of 9 good".
std::string sideSummary(const SideReport& side)
{
    std::string summary = side.encoding != nullptr ? side.encoding : "no sectors";
    const std::string rate = rateText(side.bitWindow);
    if (!rate.empty()) summary += ", " + rate;
    if (!side.sectors.empty())
        summary += ", " + text(side.goodSectors) + " of " + text(side.sectors.size()) + " good";
    return summary;
}

void putMapSide(ByteSink& sink, const SideReport* side, unsigned track, unsigned head)
{
    if (side == nullptr) {
        sink.put("<div class=\"side absent\" data-track=\"" + text(track) + "\" data-side=\"" + text(head) +
                 "\"><span class=\"note\">absent: not in the capture</span></div>\n");
        return;
    }
    const bool blank = side->sectors.empty();
    sink.put(std::string("<div class=\"side") + (blank ? " blank" : "") + "\"" + sideAttributes(*side) +
             " title=\"track " + text(side->track) + " side " + text(side->side) + ", bit window " +
             windowText(side->bitWindow) + (side->windowMeasured ? " (measured)" : "") + ", revolution " +
             text(side->revolution) + "\"><div class=\"label\"><span>" + escaped(sideSummary(*side)) + "</span>");
    putHistogram(sink, *side);
    sink.put("</div>");
    if (blank) {
        sink.put("<span class=\"note\">blank: no sector found</span>");
    } else {
        sink.put("<div class=\"cells\">");
        for (std::size_t i = 0; i < side->sectors.size(); ++i) {
            const SectorReport& sector = side->sectors[i];
            const std::string extra = sector.cylinder != side->track ? " data-misnumbered=\"1\"" : "";
            putCell(sink, sectorOutcome(sector, *side), *side, sector.sector, extra,
                    cellTitle(sector, side->voteOf(i), *side));
        }
        for (uint8_t missing : side->comparison.missing) {
            putCell(sink, SectorOutcome::Missing, *side, missing, "",
                    "R " + text(missing) + ": the side before has it, this side does not");
        }
        sink.put("</div>");
    }
    sink.put("</div>\n");
}

// The sides in the order the map lays them out: cylinder by cylinder, each
// side in its column; none where the capture lacks the side.
std::vector<const SideReport*> sidesByPlace(const std::vector<SideReport>& sides, unsigned tracks, unsigned heads)
{
    std::vector<const SideReport*> places(std::size_t(tracks) * heads, nullptr);
    for (const SideReport& side : sides) {
        if (side.track < tracks && side.side < heads) places[std::size_t(side.track) * heads + side.side] = &side;
    }
    return places;
}

void putDiskMap(ByteSink& sink, const std::vector<const SideReport*>& places, unsigned tracks, unsigned heads)
{
    sink.put("<div id=\"disk-map\" class=\"map heads-" + text(heads) + "\">\n<div class=\"row head\"><span>cyl.</span>");
    for (unsigned head = 0; head < heads; ++head) sink.put("<span>side " + text(head) + "</span>");
    sink.put("</div>\n");
    const auto absent = [&](unsigned track) {
        for (unsigned head = 0; head < heads; ++head)
            if (places[std::size_t(track) * heads + head] != nullptr) return false;
        return true;
    };
    for (unsigned track = 0; track < tracks; ++track) {
        // Cylinders the capture lacks altogether share one row.
        if (absent(track)) {
            unsigned last = track;
            while (last + 1 < tracks && absent(last + 1)) ++last;
            const std::string run = last == track ? text(track) : text(track) + "\u2013" + text(last);
            sink.put("<div class=\"row\"><span class=\"cylinder\">" + run +
                     "</span>\n<div class=\"side absent whole\" data-tracks=\"" + text(track) + "-" + text(last) +
                     "\"><span class=\"note\">absent: not in the capture</span></div>\n</div>\n");
            track = last;
            continue;
        }
        sink.put("<div class=\"row\"><span class=\"cylinder\">" + text(track) + "</span>\n");
        for (unsigned head = 0; head < heads; ++head)
            putMapSide(sink, places[std::size_t(track) * heads + head], track, head);
        sink.put("</div>\n");
    }
    sink.put("</div>\n");
}

// A point of the ring at a share of the revolution: the index at the top,
// the disk turning clockwise under the head.
std::string ringPoint(double turn)
{
    const double angle = turn * 2 * kPi;
    return tenths(kRingRadius * std::sin(angle)) + " " + tenths(-kRingRadius * std::cos(angle));
}

// Where a sector lies on its revolution, as shares of it: from its ID to
// the end of its data field (or of its ID when it has none), at least a
// sliver so that a short field still shows.
struct ArcSpan {
    double start = 0;
    double end = 0;
};

ArcSpan arcSpan(const SectorReport& sector, std::size_t revolutionBytes)
{
    constexpr int32_t kIdFieldBytes = 7;  // the mark, C, H, R, N and the CRC
    constexpr int32_t kCrcBytes = 2;
    int32_t last = sector.idOffset + kIdFieldBytes;
    if (sector.hasData) {
        const int32_t size = isSectorSizeCode(sector.sizeCode) ? int32_t(128) << sector.sizeCode : 0;
        last = sector.dataOffset + size + kCrcBytes;
    }
    const double bytes = double(std::max<std::size_t>(revolutionBytes, 1));
    ArcSpan span{sector.idOffset / bytes, last / bytes};
    span.end = std::clamp(span.end, span.start + 0.004, span.start + 0.999);
    return span;
}

void putRing(ByteSink& sink, const SideReport& side)
{
    const std::string place = text(side.track) + "." + text(side.side);
    const double extent = kRingRadius + kRingStroke;
    sink.put("<figure class=\"ring\"" + sideAttributes(side) + "><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + number(-extent) + " " + number(-extent) +
             " " + number(2 * extent) + " " + number(2 * extent) + "\" width=\"120\" height=\"120\"><circle r=\"" +
             number(kRingRadius) + "\" fill=\"none\" stroke=\"#eee\" stroke-width=\"" + number(kRingStroke) +
             "\"/><path class=\"index\" d=\"M0 " + number(-extent) + "V" + number(-kRingRadius + kRingStroke) +
             "\" stroke=\"#000\"><title>index</title></path>");
    if (side.sectors.empty()) {
        sink.put("<text class=\"note\" text-anchor=\"middle\" dy=\"4\">blank</text>");
    } else {
        for (const SectorReport& sector : side.sectors) {
            const ArcSpan span = arcSpan(sector, side.byteCount);
            const OutcomeStyle& style = styleOf(sectorOutcome(sector, side));
            sink.put(std::string("<path class=\"arc\" data-sector=\"") + text(sector.sector) + "\" data-outcome=\"" +
                     style.name + "\" data-angle=\"" + tenths(span.start * 360) + "\" d=\"M" +
                     ringPoint(span.start) + "A" + number(kRingRadius) + " " + number(kRingRadius) + " 0 " +
                     (span.end - span.start > 0.5 ? "1" : "0") + " 1 " + ringPoint(span.end) + "\" stroke=\"" +
                     style.colour + "\" stroke-width=\"" + number(kRingStroke) + "\" fill=\"none\"><title>R " +
                     text(sector.sector) + " at " + tenths(span.start * 360) + "\u00b0</title></path>");
        }
    }
    sink.put("</svg><figcaption>" + place + "</figcaption></figure>\n");
}

void putRings(ByteSink& sink, const std::vector<const SideReport*>& places, unsigned tracks, unsigned heads)
{
    sink.put("<div id=\"rings\">\n");
    for (unsigned track = 0; track < tracks; ++track) {
        for (unsigned head = 0; head < heads; ++head) {
            // The map says which sides the capture lacks; a ring is of a side read.
            const SideReport* side = places[std::size_t(track) * heads + head];
            if (side != nullptr) putRing(sink, *side);
        }
    }
    sink.put("</div>\n");
}

void putLegend(ByteSink& sink)
{
    sink.put("<ul class=\"legend\">\n");
    for (const OutcomeStyle& style : kStyles) {
        sink.put(std::string("<li><span style=\"background:") + style.colour + "\"></span>" + style.meaning + "</li>\n");
    }
    sink.put("<li><span style=\"background:#fff;border:2px solid #000\"></span>outlined: the ID names another "
             "cylinder</li>\n</ul>\n");
}

struct Row {
    const char* key;    // the report's own name of the figure
    const char* label;  // what a reader calls it
    std::string value;
};

void putTable(ByteSink& sink, const char* id, const std::vector<Row>& rows)
{
    sink.put(std::string("<table id=\"") + id + "\">\n");
    for (const Row& row : rows) {
        sink.put(std::string("<tr data-key=\"") + row.key + "\"><th>" + row.label + "</th><td>" + escaped(row.value) +
                 "</td></tr>\n");
    }
    sink.put("</table>\n");
}

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The settings the sides were read with, each as the value used.
std::vector<Row> settingRows(const ConvOptions& options)
{
    const SideSettings settings = sideSettings(options);
    std::string revolution = settings.bestRevolution ? "the best of each side"
                             : settings.revolution == 0 ? "all of them"
                                                        : text(settings.revolution);
    std::string window = windowText(settings.bitWindow);
    const std::string rate = rateText(settings.bitWindow);
    if (!rate.empty()) window += " (" + rate + ")";
    if (settings.autoWindow) {
        window += ", measured on each side";
    } else if (settings.diskRate) {
        window += ", or the disk's own cell where the capture states or shows it";
    }
    std::string clock = "off: a fixed window";
    if (options.usePll) {
        clock.clear();
        unsigned index = 0;
        for (const PllSettings& setting : clockSettings(settings)) {
            if (!clock.empty()) clock += "; ";
            clock += "setting " + text(index++) + ": phase gain " + number(setting.phaseGain) + ", period gain " +
                     number(setting.periodGain) + ", band " + number(setting.band);
        }
    }
    return {{"revolution", "revolution", revolution},
            {"bestRevolution", "best revolution", yesNo(settings.bestRevolution)},
            {"merge", "merge", yesNo(settings.merge)},
            {"bitWindow", "bit window", window},
            {"autoWindow", "window measured", yesNo(options.autoWindow)},
            {"pll", "adaptive clock", clock}};
}

std::vector<Row> totalRows(const ReportTotals& totals, std::size_t sides, unsigned tracks, unsigned heads,
                           bool merged)
{
    std::vector<Row> rows = {
        {"tracks", "tracks", text(tracks)},
        {"sides", "sides", text(heads)},
        {"dataRate", "data rate", totals.rates.empty() ? "none measured" : text(uint64_t(totals.rates.front().rate)) + " kbit/s"},
        {"trackSides", "track sides read", text(sides)},
        {"idsRead", "IDs read", text(totals.ids)},
        {"sectorsWithData", "sectors with data", text(totals.withData)},
        {"goodSectors", "good sectors", text(totals.good)},
        {"readableSectors", "found by a controller", text(totals.readable)},
        {"badSectors", "bad sectors", text(totals.withData - totals.good)},
        {"mendedSectors", "mended sectors", text(totals.mended)},
        {"badIds", "bad IDs", text(totals.badIds)},
        {"restoredSyncBytes", "sync bytes restored", text(totals.restored)},
        {"sidesWithoutData", "sides without data", text(totals.empty)},
        {"missingSectors", "missing sectors", text(totals.missing)},
        {"newSectors", "new sectors", text(totals.added)},
    };
    if (merged) {
        rows.push_back({"votedSectors", "voted sectors", text(totals.voted)});
        rows.push_back({"correctedSectors", "corrected sectors", text(totals.corrected)});
    }
    return rows;
}

// A count people read: "0.0012", "3.4e-07".
std::string expectedText(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2g", value);
    return buffer;
}

// What the merge's CRC tests risk, in a sentence.
std::string falseAcceptanceText(const AcceptanceRisk& risk)
{
    return "The merge tested " + text(risk.candidatesTested) + " combined read(s) and correction(s) and " +
           text(risk.readsTested) + " single read(s) of sectors bad at first; it may have taken about " +
           expectedText(risk.expectedFalse()) + " wrong sector(s) for good (" +
           expectedText(risk.singleReadsExpected()) + " of them from single reads).";
}

void putHead(ByteSink& sink, const ConversionReport& report)
{
    const ConvOptions& options = report.options();
    const ReportSurvey& survey = report.survey();
    const std::string format =
        survey.identity.description.empty() ? std::string("unknown layout") : survey.identity.description;
    sink.put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>spinrip: " +
             escaped(format) + " \u2013 " + escaped(options.outputFile) +
             "</title>\n<style>\n"
             "body{font-family:sans-serif;margin:1em;color:#222}\n"
             "h1{margin:0 0 .2em}\n"
             ".summary{font-size:15px;margin:.2em 0}\n"
             "table{border-collapse:collapse;margin-bottom:1em}\n"
             "th,td{border:1px solid #ccc;padding:2px 8px;text-align:left;font-size:13px}\n"
             ".tables{display:flex;flex-wrap:wrap;gap:3em;align-items:flex-start}\n"
             ".tables>div{max-width:34em}\n"
             ".legend{list-style:none;padding:0;font-size:13px;columns:2}\n"
             ".legend span{display:inline-block;width:12px;height:12px;margin-right:6px;vertical-align:middle}\n"
             ".map{width:100%;font-size:11px}\n"
             ".row{display:grid;grid-template-columns:3em repeat(var(--heads),minmax(0,1fr));gap:.5em;"
             "border-top:1px solid #eee;padding:2px 0}\n"
             ".heads-1{--heads:1}.heads-2{--heads:2}\n"
             ".row.head{font-weight:bold;border:none}\n"
             ".label{display:flex;justify-content:space-between;align-items:center;gap:.5em;color:#555}\n"
             ".cells{display:flex;flex-wrap:wrap;gap:1px}\n"
             ".cell{flex:1 0 2em;max-width:3.5em;text-align:center;color:#fff;border-radius:2px;"
             "font-variant-numeric:tabular-nums}\n"
             ".cell[data-misnumbered]{outline:2px solid #000;outline-offset:-2px}\n"
             ".note{color:#888;font-style:italic}\n"
             ".whole{grid-column:2/-1}\n"
             "#rings{display:flex;flex-wrap:wrap;gap:.5em}\n"
             ".ring{margin:0;text-align:center;font-size:12px}\n"
             "</style>\n</head>\n<body>\n");
    sink.put("<header>\n<h1 id=\"format\">" + escaped(format) + "</h1>\n<p class=\"summary\" id=\"summary\">");
    for (std::size_t i = 0; i < survey.summary.size(); ++i) {
        // The format has the heading; its line gives only the image to write.
        if (survey.summary[i].starts_with("Format: ")) {
            std::string advice = survey.identity.advice;
            if (advice.starts_with(": ")) advice.erase(0, 2);
            if (!advice.empty()) advice[0] = char(std::toupper(static_cast<unsigned char>(advice[0])));
            if (!advice.empty()) sink.put("<br>\n" + escaped(advice) + ".");
            continue;
        }
        sink.put((i != 0 ? "<br>\n" : "") + escaped(survey.summary[i]));
    }
    std::string inputs;
    for (const std::string& input : options.inputFiles) inputs += (inputs.empty() ? "" : ", ") + input;
    sink.put("</p>\n<p class=\"files\">Image <strong>" + escaped(options.outputFile) + "</strong> from " +
             escaped(inputs) + "</p>\n</header>\n");
}

}  // namespace

bool isHtmlReportName(const std::string& name)
{
    std::string lower;
    for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](const std::string& end) {
        return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".html") || endsWith(".htm");
}

SectorOutcome sectorOutcome(const SectorReport& sector, const SideReport& side)
{
    if (!sector.idCrcOk) return SectorOutcome::BadCrc;
    if (!sector.hasData) return SectorOutcome::NoData;
    if (!sector.dataCrcOk) return sector.distinctReads > 1 ? SectorOutcome::Weak : SectorOutcome::BadCrc;
    if (!sector.readable()) return SectorOutcome::Unsynced;
    if (side.mended(sector)) return SectorOutcome::Mended;
    if (sector.mark == kDeletedDataMark) return SectorOutcome::Deleted;
    return SectorOutcome::Good;
}

void writeHtmlReport(ByteSink& sink, const ConversionReport& report, uint8_t lastTrack, bool doubleSided)
{
    const unsigned tracks = unsigned(lastTrack) + 1;
    const unsigned heads = doubleSided ? 2 : 1;
    const ReportTotals totals = report.totals();
    putHead(sink, report);
    sink.put("<div class=\"tables\"><div><h2>Totals</h2>\n");
    putTable(sink, "totals", totalRows(totals, report.sides().size(), tracks, heads, report.options().mergeRevolutions));
    if (report.options().mergeRevolutions)
        sink.put("<p id=\"false-acceptance\">" + escaped(falseAcceptanceText(totals.risk)) + "</p>\n");
    sink.put("</div><div><h2>Settings</h2>\n");
    putTable(sink, "settings", settingRows(report.options()));
    sink.put("</div></div>\n<h2>Disk map</h2>\n");
    putLegend(sink);
    const std::vector<const SideReport*> places = sidesByPlace(report.sides(), tracks, heads);
    putDiskMap(sink, places, tracks, heads);
    sink.put("<h2>Each side as the head meets it</h2>\n<p>The track as a ring from the index (the line at the top), "
             "the disk turning clockwise; each sector an arc from its ID to the end of its data.</p>\n");
    putRings(sink, places, tracks, heads);
    sink.put("</body>\n</html>\n");
}
