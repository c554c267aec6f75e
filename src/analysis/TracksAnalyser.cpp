#include "analysis/TracksAnalyser.h"

#include <algorithm>
#include <string>

#include "core/Messages.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

void reportEntry(uint8_t track, uint8_t side, const SectorField& entry, bool quiet)
{
    if (!entry.crcOk) {
        printNote("TracksAnalyser: CRC error at track " + number(track) + "(" + number(entry.cylinder) + ") side " +
                   number(side) + "(" + number(entry.head) + ") sector " + number(entry.sector),
                  quiet);
    }
    if (entry.cylinder != track) {
        printNote("TracksAnalyser: Track number mismatch: physical trk" + number(track) + ", read " +
                   number(entry.cylinder),
                  quiet);
    }
}

void reportNumbers(const char* what, uint8_t track, uint8_t side, const std::vector<uint8_t>& numbers, bool quiet)
{
    if (numbers.empty()) return;
    std::string line = std::string("TracksAnalyser: ") + what + " sectors at track " + number(track) + " side " +
                       number(side) + ": ";
    for (uint8_t sector : numbers) line += number(sector) + " ";
    printNote(line, quiet);
}

std::string sourceText(const DecodeSource& source)
{
    std::string text = "revolution " + number(source.revolution);
    if (source.setting != 0) text += " at clock setting " + number(source.setting);
    return text;
}

}  // namespace

std::vector<SectorField> extractSectors(const std::vector<SectorField>& fields, bool sorted)
{
    std::vector<SectorField> sectors;
    bool takeData = false;
    for (const SectorField& field : fields) {
        if (field.mark == kIdMark) {
            takeData = field.crcOk;
        } else if (isDataMark(field.mark) && takeData) {
            sectors.push_back(field);
        } else {
            takeData = false;
        }
    }
    if (sorted) {
        std::stable_sort(sectors.begin(), sectors.end(),
                         [](const SectorField& a, const SectorField& b) { return a.sector < b.sector; });
    }
    return sectors;
}

SectorComparison TracksAnalyser::analyse(uint8_t track, uint8_t side, const std::vector<SectorField>& fields)
{
    SectorComparison comparison;
    std::vector<SectorField> current = extractSectors(fields, true);
    if (current.empty()) {
        printNote("TracksAnalyser: No data found at track " + number(track) + " side " + number(side), quiet);
        return comparison;
    }
    for (const SectorField& entry : current) reportEntry(track, side, entry, quiet);

    if (!lastSectors.empty()) {
        // Both lists are sorted, so one merge-like walk finds every number
        // that one list holds more often than the other. Whatever is left
        // of either list once the other runs out is unmatched too: a side
        // that lost its highest sectors reports them as missing.
        std::vector<uint8_t>& missing = comparison.missing;
        std::vector<uint8_t>& added = comparison.added;
        std::size_t c = 0, l = 0;
        while (c < current.size() && l < lastSectors.size()) {
            const uint8_t now = current[c].sector, before = lastSectors[l].sector;
            if (now < before) {
                added.push_back(now);
                ++c;
            } else if (before < now) {
                missing.push_back(before);
                ++l;
            } else {
                ++c;
                ++l;
            }
        }
        for (; l < lastSectors.size(); ++l) missing.push_back(lastSectors[l].sector);
        for (; c < current.size(); ++c) added.push_back(current[c].sector);
        reportNumbers("Missing", track, side, missing, quiet);
        reportNumbers("New", track, side, added, quiet);
    }
    lastSectors = std::move(current);
    return comparison;
}

void TracksAnalyser::reportMended(uint8_t track, uint8_t side, const std::vector<MendedField>& mends)
{
    // A sector is its C, H, R, N; its ID and its data may come from
    // different decodes, and each source is named once. A data field voted
    // from several reads has a line of its own.
    struct Sector {
        const MendedField* first;
        std::vector<DecodeSource> sources;
    };
    std::vector<Sector> sectors;
    for (const MendedField& mend : mends) {
        if (!mend.votes.empty()) {
            sectors.push_back({&mend, mend.votes});
            continue;
        }
        auto same = std::find_if(sectors.begin(), sectors.end(), [&](const Sector& s) {
            return s.first->votes.empty() && s.first->cylinder == mend.cylinder && s.first->head == mend.head &&
                   s.first->sector == mend.sector && s.first->sizeCode == mend.sizeCode;
        });
        if (same == sectors.end()) {
            sectors.push_back({&mend, {mend.source}});
        } else if (std::find(same->sources.begin(), same->sources.end(), mend.source) == same->sources.end()) {
            same->sources.push_back(mend.source);
        }
    }
    std::stable_sort(sectors.begin(), sectors.end(),
                     [](const Sector& a, const Sector& b) { return a.first->sector < b.first->sector; });
    for (const Sector& sector : sectors) {
        const bool voted = !sector.first->votes.empty();
        std::string line = "TracksAnalyser: Sector " + number(sector.first->sector) + " at track " + number(track) +
                           " side " + number(side) + (voted ? " voted from " : " taken from ");
        for (std::size_t i = 0; i < sector.sources.size(); ++i) {
            if (i != 0) line += " and ";
            line += sourceText(sector.sources[i]);
        }
        const unsigned corrected = sector.first->correctedBits;
        if (corrected != 0) line += ", " + number(corrected) + (corrected == 1 ? " bit corrected" : " bits corrected");
        printNote(line, quiet);
    }
}
