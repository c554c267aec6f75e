#include "conversion/DiskScan.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/Messages.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

// Adds an item to a list, after the separator unless it is the first.
void append(std::string& list, std::string_view separator, std::string_view item)
{
    if (!list.empty()) list += separator;
    list += item;
}

struct MarkName {
    uint16_t mark;
    char letter;
    const char* meaning;
};

// In the order the letters follow a number.
constexpr std::array kMarks{
    MarkName{kMarkDataCrc, 'c', "data CRC error"},
    MarkName{kMarkBadId, 'i', "only IDs with a CRC error"},
    MarkName{kMarkNoData, 'n', "no data field"},
    MarkName{kMarkDeleted, 'd', "deleted data"},
    MarkName{kMarkWeak, 'w', "weak (reads differently every revolution)"},
    MarkName{kMarkMended, 'm', "mended from another revolution"},
    MarkName{kMarkWrongCylinder, 'x', "ID names another cylinder"},
    MarkName{kMarkUnsynced, 's', "sync bytes where no controller finds them"},
    MarkName{kMarkMissing, '?', "missing"},
};

std::string where(const SurveyedSide& side) { return number(side.track) + "." + number(side.side); }

// "9x512", or "8x512+1x1024" for a side of mixed sizes, most first.
std::string sizes(const SurveyedSide& side)
{
    std::map<unsigned, unsigned> counts;
    for (const SurveyedSector& sector : side.sectors)
        if (sector.sizeBytes != 0 && !(sector.marks & kMarkMissing)) ++counts[sector.sizeBytes];
    std::vector<std::pair<unsigned, unsigned>> bySize(counts.begin(), counts.end());
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [size, count] : bySize) append(text, "+", number(count) + "x" + number(size));
    return text.empty() ? "0" : text;
}

// Sector numbers in order: runs of sound sectors as ranges, each other one
// with its marks.
std::string sectorList(const SurveyedSide& side)
{
    std::string text;
    const auto add = [&](const std::string& item) { append(text, " ", item); };
    std::size_t i = 0;
    while (i < side.sectors.size()) {
        const SurveyedSector& sector = side.sectors[i];
        if (sector.marks != 0) {
            std::string item = number(sector.number);
            for (const MarkName& mark : kMarks)
                if (sector.marks & mark.mark) item += mark.letter;
            add(item);
            ++i;
            continue;
        }
        std::size_t last = i;
        while (last + 1 < side.sectors.size() && side.sectors[last + 1].marks == 0 &&
               side.sectors[last + 1].number == side.sectors[last].number + 1)
            ++last;
        add(last == i ? number(sector.number) : number(sector.number) + "-" + number(side.sectors[last].number));
        i = last + 1;
    }
    return text;
}

std::string sideText(const SurveyedSide& side)
{
    if (side.state == SideState::Absent) return "absent";
    if (side.state == SideState::Blank) return "blank";
    return number(namedRateKbps(side.rateKbps)) + "k " + std::string(encodingName(side.encoding)) + "  " +
           sizes(side) + "  " + sectorList(side);
}

bool sound(const SurveyedSide& side)
{
    return std::all_of(side.sectors.begin(), side.sectors.end(), [](const SurveyedSector& s) { return s.marks == 0; });
}

struct MapLine {
    std::string where;
    std::string text;
};

std::vector<MapLine> mapLines(const std::vector<SurveyedSide>& sides)
{
    std::vector<MapLine> map;
    std::size_t i = 0;
    while (i < sides.size()) {
        const std::string text = sideText(sides[i]);
        std::size_t last = i;
        while (last + 1 < sides.size() && sideText(sides[last + 1]) == text) ++last;
        const std::size_t count = last - i + 1;
        MapLine line{where(sides[i]), text};
        if (count > 1) {
            line.where += std::string("-") + where(sides[last]);
            const bool allGood = sides[i].state == SideState::Sectors && sound(sides[i]);
            line.text += std::string("  (") + number(unsigned(count)) + " sides" + (allGood ? ", all good)" : ")");
        }
        map.push_back(std::move(line));
        i = last + 1;
    }
    return map;
}

std::string legend(const std::vector<SurveyedSide>& sides)
{
    uint16_t used = 0;
    for (const SurveyedSide& side : sides)
        for (const SurveyedSector& sector : side.sectors) used |= sector.marks;
    std::string text;
    for (const MarkName& mark : kMarks)
        if (used & mark.mark) append(text, ", ", std::string(1, mark.letter) + " " + mark.meaning);
    return text;
}

std::string rateText(const DiskSurvey& survey)
{
    const double rate = survey.rateKbps();
    return rate > 0 ? number(namedRateKbps(rate)) + " kbit/s" : "";
}

std::string speedText(const DiskSurvey& survey)
{
    return survey.rpm() > 0 ? number(unsigned(survey.rpm() + 0.5)) + " rpm" : "";
}

std::string countsText(const SectorCounts& counts)
{
    return number(counts.good) + " good, " + number(counts.bad) + " bad, " + number(counts.missing) + " missing";
}

std::string diskText(const DiskSurvey& survey)
{
    const DiskShape& shape = survey.shape();
    return number(shape.lastTrack + 1u) + " track(s), " + number(shape.doubleSided ? 2 : 1) + " side(s)";
}

}  // namespace

std::vector<std::string> scanSummary(const DiskSurvey& survey)
{
    const DiskIdentity& identity = survey.identity();
    std::string reading = identity.anySector ? survey.encodings() + " at " + rateText(survey) : "no sectors";
    if (!speedText(survey).empty()) reading += std::string(", ") + speedText(survey);
    return {diskText(survey) + ", " + reading + ".", "Sectors: " + countsText(survey.counts()) + ".",
            "Format: " + identity.description + identity.advice};
}

std::vector<std::string> scanLines(const DiskSurvey& survey, bool quiet)
{
    const DiskIdentity& identity = survey.identity();
    const std::string format = identity.description + identity.advice;
    const std::string disk = diskText(survey);
    if (quiet) {
        std::string line = "Scan: " + format + "; " + disk + ", " + countsText(survey.counts()) + " sectors";
        if (identity.anySector) line += std::string(", ") + rateText(survey);
        return {line + "."};
    }
    std::vector<std::string> lines;
    const std::vector<MapLine> map = mapLines(survey.sides());
    std::size_t width = 0;
    for (const MapLine& line : map) width = std::max(width, line.where.size());
    for (const MapLine& line : map)
        lines.push_back("Scan: " + line.where + std::string(width - line.where.size() + 2, ' ') + line.text);
    const std::string marks = legend(survey.sides());
    if (!marks.empty()) lines.push_back("Scan: Marks: " + marks + ".");
    for (const std::string& line : scanSummary(survey)) lines.push_back("Scan: " + line);
    return lines;
}

std::optional<DiskShape> ScanSaver::begin(const ConvOptions& options, const TrackTable& table)
{
    if (!sideSettings(options).bestRevolution && options.revolution == 0) {
        printError("Scan: Cannot scan all revolutions at once; choose one with -r.");
        return std::nullopt;
    }
    if (table.empty()) {
        printError("Scan: No track loaded.");
        return std::nullopt;
    }
    quiet_ = options.quiet;
    survey_ = nullptr;
    return loadedShape(table);
}

std::optional<std::string> ScanSaver::finish(const std::string&)
{
    if (survey_ == nullptr) return std::nullopt;
    std::string text;
    for (const std::string& line : scanLines(*survey_, quiet_)) append(text, "\n", line);
    return text;
}
