#include "conversion/HtmlReport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "decoder/WindowEstimator.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kCellWidth = 14;
constexpr int kRowHeight = 16;
constexpr int kLabelWidth = 70;
constexpr int kGap = 16;
// The histogram shows intervals up to 5 cells of the window used, a pixel
// per tick where that fits and squeezed where it does not.
constexpr int kPlotWidth = 150;
constexpr double kPlotCells = 5.5;

std::string number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The rate the window reads, as the side's row names it.
std::string rateText(float window)
{
    const std::optional<long> rate = wholeDataRate(window);
    return rate ? ", " + std::to_string(*rate) + " kbit/s" : "";
}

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

bool mended(const SectorReport& sector, const SideReport& side)
{
    const DecodeSource written{side.revolution, 0};
    return sector.idSource != written || (sector.hasData && sector.dataSource != written);
}

std::string sourceText(const DecodeSource& source)
{
    std::string text = "revolution " + std::to_string(source.revolution);
    if (source.setting != 0) text += " at clock setting " + std::to_string(source.setting);
    return text;
}

std::string cellTitle(const SectorReport& sector, const SideReport& side)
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
        if (sector.dataVotes.empty()) {
            text += ", from " + sourceText(sector.dataSource);
        } else {
            text += ", voted from ";
            for (std::size_t i = 0; i < sector.dataVotes.size(); ++i)
                text += (i != 0 ? " and " : "") + sourceText(sector.dataVotes[i]);
            if (sector.correctedBits != 0) text += ", " + std::to_string(sector.correctedBits) + " bit(s) corrected";
        }
        if (sector.distinctReads > 1) text += ", " + std::to_string(sector.distinctReads) + " different reads";
    } else {
        text += "no data field";
    }
    if (sector.cylinder != side.track) text += "\ncylinder differs from the track";
    return text;
}

std::string rect(int x, int y, int width, int height, const char* colour, const std::string& extra)
{
    return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" + colour + "\"" + extra;
}

std::string cell(int x, int y, SectorOutcome outcome, const SideReport& side, const std::string& attributes,
                 const std::string& title)
{
    const OutcomeStyle& style = styleOf(outcome);
    return rect(x, y + 2, kCellWidth - 2, kRowHeight - 4, style.colour,
                std::string(" data-outcome=\"") + style.name + "\" data-track=\"" + std::to_string(side.track) +
                    "\" data-side=\"" + std::to_string(side.side) + "\"" + attributes + "><title>" +
                    escaped(title) + "</title></rect>\n");
}

// The side's intervals against its window: bars of the tick histogram,
// with the places 2, 3 and 4 cells of the window used fall marked.
std::string histogram(const SideReport& side, int x, int y)
{
    std::string svg;
    const double cellTicks = double(side.bitWindow) * side.sampleRate;
    if (side.intervals.empty() || !(cellTicks > 0)) return svg;
    const double lastTick = std::min(255.0, cellTicks * kPlotCells);
    const double scale = kPlotWidth / lastTick;
    const uint32_t highest = *std::max_element(side.intervals.begin() + 1, side.intervals.end());
    svg += rect(x, y + 1, kPlotWidth, kRowHeight - 2, "#f4f4f4", "/>\n");
    if (highest > 0) {
        std::string path;
        for (int tick = 1; tick < 255 && tick <= lastTick; ++tick) {
            const double height = double(side.intervals[tick]) / highest * (kRowHeight - 3);
            if (height <= 0) continue;
            path += 'M';
            path += number(x + tick * scale);
            path += ' ';
            path += std::to_string(y + kRowHeight - 1);
            path += "v-";
            path += number(height);
        }
        svg += "<path d=\"" + path + "\" stroke=\"#333\" stroke-width=\"" + number(std::max(scale, 1.0)) +
               "\" fill=\"none\"/>\n";
    }
    for (int cells = 2; cells <= 4; ++cells) {
        const double at = x + cells * cellTicks * scale;
        svg += "<line x1=\"" + number(at) + "\" x2=\"" + number(at) + "\" y1=\"" + std::to_string(y + 1) +
               "\" y2=\"" + std::to_string(y + kRowHeight - 1) + "\" stroke=\"#d62728\" stroke-opacity=\"0.6\"/>\n";
    }
    return svg;
}

std::string diskMap(const std::vector<SideReport>& sides)
{
    std::size_t widest = 1;
    for (const SideReport& side : sides) {
        widest = std::max(widest, side.sectors.size() + side.comparison.missing.size());
    }
    const int plotX = kLabelWidth + int(widest) * kCellWidth + kGap;
    const int width = plotX + kPlotWidth + 4;
    const int height = int(sides.size()) * kRowHeight + 20;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"disk-map\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<text x=\"" + std::to_string(kLabelWidth) + "\" y=\"12\">sectors in track order</text>\n";
    svg += "<text x=\"" + std::to_string(plotX) + "\" y=\"12\">flux intervals; lines: 2, 3, 4 cells</text>\n";
    int y = 18;
    for (const SideReport& side : sides) {
        svg += "<g class=\"side\"><text x=\"0\" y=\"" + std::to_string(y + 12) + "\">" +
               std::to_string(side.track) + ":" + std::to_string(side.side) + "</text>\n";
        int x = kLabelWidth;
        for (const SectorReport& sector : side.sectors) {
            const std::string attributes = " data-sector=\"" + std::to_string(sector.sector) + "\"" +
                                           (sector.cylinder != side.track ? " data-misnumbered=\"1\"" +
                                                                                std::string(" stroke=\"#000\"")
                                                                          : std::string());
            svg += cell(x, y, sectorOutcome(sector, side), side, attributes, cellTitle(sector, side));
            x += kCellWidth;
        }
        for (uint8_t missing : side.comparison.missing) {
            svg += cell(x, y, SectorOutcome::Missing, side, " data-sector=\"" + std::to_string(missing) + "\"",
                        "R " + std::to_string(missing) + ": the side before has it, this side does not");
            x += kCellWidth;
        }
        svg += histogram(side, plotX, y);
        svg += "<title>track " + std::to_string(side.track) + " side " + std::to_string(side.side) +
               ", bit window " + number(side.bitWindow) + " s" + (side.windowMeasured ? " (measured)" : "") +
               rateText(side.bitWindow) + "</title></g>\n";
        y += kRowHeight;
    }
    return svg + "</svg>\n";
}

std::string legend()
{
    std::string html = "<ul class=\"legend\">\n";
    for (const OutcomeStyle& style : kStyles) {
        html += std::string("<li><span style=\"background:") + style.colour + "\"></span>" + style.meaning + "</li>\n";
    }
    html += "<li><span style=\"background:#fff;border:2px solid #000\"></span>outlined: the ID names another "
            "cylinder</li>\n";
    return html + "</ul>\n";
}

std::string valueText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string table(const char* id, const Json& object)
{
    std::string html = std::string("<table id=\"") + id + "\">\n";
    for (const auto& [key, value] : object.items()) {
        html += "<tr><th>" + escaped(key) + "</th><td>" + escaped(valueText(value)) + "</td></tr>\n";
    }
    return html + "</table>\n";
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
    if (mended(sector, side)) return SectorOutcome::Mended;
    if (sector.mark == kDeletedDataMark) return SectorOutcome::Deleted;
    return SectorOutcome::Good;
}

std::string htmlReport(const std::string& json, const std::vector<SideReport>& sides)
{
    const Json document = Json::parse(json);
    std::string inputs;
    for (const Json& input : document["inputs"]) inputs += (inputs.empty() ? "" : ", ") + input.get<std::string>();
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>spinrip: " +
                       escaped(document["output"].get<std::string>()) + "</title>\n<style>\n"
                       "body{font-family:sans-serif;margin:1em;color:#222}\n"
                       "table{border-collapse:collapse;margin-bottom:1em}\n"
                       "th,td{border:1px solid #ccc;padding:2px 8px;text-align:left;font-size:13px}\n"
                       ".tables{display:flex;gap:3em;align-items:flex-start}\n"
                       ".legend{list-style:none;padding:0;font-size:13px;columns:2;max-width:60em}\n"
                       ".legend span{display:inline-block;width:12px;height:12px;margin-right:6px;"
                       "vertical-align:middle}\n"
                       "</style>\n</head>\n<body>\n";
    html += "<h1>" + escaped(document["output"].get<std::string>()) + "</h1>\n<p>From " + escaped(inputs) + "</p>\n";
    html += "<div class=\"tables\"><div><h2>Totals</h2>\n";
    html += table("totals", document["totals"]);
    html += "</div><div><h2>Settings</h2>\n";
    html += table("settings", document["settings"]);
    html += "</div></div>\n";
    html += "<h2>Disk map</h2>\n" + legend() + diskMap(sides);
    return html + "</body>\n</html>\n";
}
