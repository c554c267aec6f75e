#include "conversion/DiskSurvey.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/MostGood.h"
#include "conversion/ConversionReport.h"

namespace {

std::string number(unsigned value) { return std::to_string(value); }

constexpr std::size_t kSpeedSides = 9;

// The order encodings are named in, and the first of equals when as many
// sides hold each.
constexpr std::array kEncodingOrder{TrackEncoding::IbmMfm, TrackEncoding::IbmFm, TrackEncoding::Amiga};

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// How good a read of a sector is: a good ID, then a data field, then a good one.
int readRank(const SectorReport& read)
{
    if (!read.idCrcOk || !isSectorSizeCode(read.sizeCode)) return 0;
    if (!read.hasData) return 1;
    return read.dataCrcOk ? 3 : 2;
}

bool fromElsewhere(const DecodeSource& source, uint8_t revolution) { return !(source == DecodeSource{revolution, 0}); }

SurveyedSector surveyed(const SectorReport& read, uint8_t track, uint8_t revolution)
{
    SurveyedSector sector;
    sector.number = read.sector;
    const int rank = readRank(read);
    if (rank == 0) {
        sector.marks |= kMarkBadId;
        return sector;
    }
    sector.sizeBytes = 128u << read.sizeCode;
    sector.good = rank == 3;
    if (read.cylinder != track) sector.marks |= kMarkWrongCylinder;
    if (fromElsewhere(read.idSource, revolution)) sector.marks |= kMarkMended;
    if (!read.hasData) {
        sector.marks |= kMarkNoData;
        return sector;
    }
    if (fromElsewhere(read.dataSource, revolution)) sector.marks |= kMarkMended;
    if (read.mark == kDeletedDataMark) sector.marks |= kMarkDeleted;
    if (!read.dataCrcOk) sector.marks |= read.distinctReads > 1 ? kMarkWeak : kMarkDataCrc;
    if (sector.good && !read.readable()) sector.marks |= kMarkUnsynced;
    return sector;
}

// A side's own run: the numbers its good IDs name, in one run of one size.
std::optional<SectorRun> ownRun(const SurveyedSide& side)
{
    std::optional<SectorRun> run;
    for (const SurveyedSector& sector : side.sectors) {
        if (sector.sizeBytes == 0) continue;
        if (!run) {
            run = SectorRun{1, sector.number, sector.sizeBytes};
        } else if (sector.sizeBytes == run->sizeBytes && sector.number == run->first + run->count) {
            ++run->count;
        } else {
            return std::nullopt;
        }
    }
    return run;
}

bool fits(const SurveyedSide& side, const SectorRun& run)
{
    return std::all_of(side.sectors.begin(), side.sectors.end(), [&](const SurveyedSector& sector) {
        return sector.sizeBytes == 0 || (sector.sizeBytes == run.sizeBytes && run.holds(sector.number));
    });
}

bool holdsSectors(const SurveyedSide& side, TrackEncoding encoding)
{
    return side.state == SideState::Sectors && side.encoding == encoding;
}

// The run most sides of the encoding hold whole; of equals, the first met.
std::optional<SectorRun> commonRun(const std::vector<SurveyedSide>& sides, TrackEncoding encoding)
{
    std::vector<std::pair<SectorRun, unsigned>> tally;
    for (const SurveyedSide& side : sides) {
        if (!holdsSectors(side, encoding)) continue;
        const std::optional<SectorRun> run = ownRun(side);
        if (!run) continue;
        auto found = std::find_if(tally.begin(), tally.end(), [&](const auto& entry) { return entry.first == *run; });
        if (found == tally.end())
            tally.emplace_back(*run, 1);
        else
            ++found->second;
    }
    if (tally.empty()) return std::nullopt;
    return std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// The encodings other than the disk's that some side holds sectors in: "FM".
std::string otherEncodings(const std::vector<SurveyedSide>& sides, TrackEncoding disk)
{
    std::string names;
    for (TrackEncoding encoding : kEncodingOrder) {
        if (encoding == disk ||
            std::none_of(sides.begin(), sides.end(), [&](const SurveyedSide& side) { return holdsSectors(side, encoding); }))
            continue;
        if (!names.empty()) names += " and ";
        names += encodingName(encoding);
    }
    return names;
}

std::string joinedNames(const std::vector<const KnownFormat*>& formats)
{
    std::vector<std::string_view> names;
    for (const KnownFormat* format : formats)
        if (std::find(names.begin(), names.end(), format->name) == names.end()) names.push_back(format->name);
    std::string joined;
    for (std::string_view name : names) {
        if (!joined.empty()) joined += " or ";
        joined += name;
    }
    return joined;
}

std::string geometry(unsigned cylinders, unsigned heads, const KnownFormat& format)
{
    return std::string("(") + number(cylinders) + " x " + number(heads) + ", " + number(format.sectors) + " x " +
           number(format.sectorBytes) + " " + std::string(encodingName(format.encoding)) + ", " +
           number(format.rateKbps) + " kbit/s)";
}

}  // namespace

double sideRateKbps(const DecodedSide& side) { return side.bitWindow > 0 ? 1 / (2.0 * side.bitWindow) / 1000 : 0; }

unsigned namedRateKbps(double rateKbps)
{
    for (unsigned usual : {250u, 300u, 500u, 1000u})
        if (std::fabs(rateKbps / usual - 1) <= 0.02) return usual;
    return unsigned(std::lround(rateKbps));
}

void DiskSurvey::measureSpeed(const TrackTable& table)
{
    // A drive turns alike for every side, so a few sides spread over the
    // disk tell its speed.
    std::vector<std::pair<int, int>> sides;
    for (int track = 0; track < kTrackCount; ++track) {
        for (int side = 0; side < kSideCount; ++side) {
            const FluxTrack* counts = table.counts(track, side);
            if (counts && !counts->revolutionSamples.empty() && counts->sampleRate != 0) sides.emplace_back(track, side);
        }
    }
    const std::size_t step = sides.size() / kSpeedSides + 1;
    std::vector<double> speeds;
    for (std::size_t i = 0; i < sides.size(); i += step) {
        // Only these few sides held as cells are made into flux for it.
        const SideFlux slot = table.flux(sides[i].first, sides[i].second);
        // The first revolution's ticks: the time from one index pulse to the next.
        const uint32_t samples = std::min<std::size_t>(slot->revolutionSamples.front(), slot->samples.size());
        uint64_t ticks = 0;
        for (uint32_t i = 0; i < samples; ++i) ticks += slot->samples[i];
        if (ticks > 0) speeds.push_back(60.0 * slot->sampleRate / double(ticks));
    }
    rpm_ = median(std::move(speeds));
}

void DiskSurvey::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded,
                         const std::vector<SectorField>& unsynced)
{
    SurveyedSide surveyedSide{track, side, SideState::Blank, TrackEncoding::IbmMfm, sideRateKbps(decoded), {}};
    surveyedSide.encoding = decoded.encoding;
    // Each number once, by its best read, so that a sector read twice
    // (where a revolution runs past the index) counts once.
    std::array<int, 256> bestRank;
    bestRank.fill(-1);
    // The conversion has checked the sync bytes already.
    for (SectorReport& read : sectorReports(decoded, false)) {
        for (const SectorField& id : unsynced) {
            if (id.cylinder == read.cylinder && id.head == read.head && id.sector == read.sector &&
                id.sizeCode == read.sizeCode)
                read.dataSyncOk = false;
        }
        const int rank = readRank(read);
        if (rank <= bestRank[read.sector]) continue;
        const SurveyedSector sector = surveyed(read, track, decoded.revolution);
        if (bestRank[read.sector] < 0) {
            surveyedSide.sectors.push_back(sector);
        } else {
            *std::find_if(surveyedSide.sectors.begin(), surveyedSide.sectors.end(),
                          [&](const SurveyedSector& kept) { return kept.number == read.sector; }) = sector;
        }
        bestRank[read.sector] = rank;
    }
    std::sort(surveyedSide.sectors.begin(), surveyedSide.sectors.end(),
              [](const SurveyedSector& a, const SurveyedSector& b) { return a.number < b.number; });
    if (!surveyedSide.sectors.empty()) surveyedSide.state = SideState::Sectors;
    sides_.push_back(std::move(surveyedSide));
}

void DiskSurvey::addAbsentSide(uint8_t track, uint8_t side)
{
    sides_.push_back(SurveyedSide{track, side, SideState::Absent, TrackEncoding::IbmMfm, 0, {}});
}

double DiskSurvey::rateKbps() const
{
    std::vector<double> rates;
    for (const SurveyedSide& side : sides_)
        if (side.state == SideState::Sectors) rates.push_back(side.rateKbps);
    return median(std::move(rates));
}

double DiskSurvey::rateKbps(TrackEncoding encoding) const
{
    std::vector<double> rates;
    for (const SurveyedSide& side : sides_)
        if (holdsSectors(side, encoding)) rates.push_back(side.rateKbps);
    return median(std::move(rates));
}

std::string DiskSurvey::encodings() const
{
    std::vector<std::string_view> found;
    for (TrackEncoding encoding : kEncodingOrder)
        if (std::any_of(sides_.begin(), sides_.end(), [&](const SurveyedSide& side) { return holdsSectors(side, encoding); }))
            found.push_back(encodingName(encoding));
    std::string joined;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) joined += i + 1 == found.size() ? " and " : ", ";
        joined += found[i];
    }
    return joined;
}

SectorCounts DiskSurvey::counts() const
{
    SectorCounts counts;
    for (const SurveyedSide& side : sides_) {
        for (const SurveyedSector& sector : side.sectors) {
            if (sector.marks & kMarkMissing)
                ++counts.missing;
            else if (sector.good)
                ++counts.good;
            else
                ++counts.bad;
        }
        // A side read blank inside the format lost all its sectors; one the
        // dumps lack was never read, and the map says so.
        if (side.state == SideState::Blank && identity_.run && !identity_.match.formats.empty()) {
            const KnownFormat& format = *identity_.match.formats.front();
            if (side.track < format.cylinders && side.side < format.heads) counts.missing += identity_.run->count;
        }
    }
    return counts;
}

void DiskSurvey::identify()
{
    DiskIdentity identity;
    for (const SurveyedSide& side : sides_) {
        identity.anySector = identity.anySector || side.state == SideState::Sectors;
        for (const SurveyedSector& sector : side.sectors) identity.weak = identity.weak || (sector.marks & kMarkWeak);
    }
    // The disk is in the encoding most of its sides hold: an FM track 0
    // leaves an MFM disk MFM.
    MostGood<TrackEncoding> most;
    for (TrackEncoding encoding : kEncodingOrder) {
        most.offer(unsigned(std::count_if(sides_.begin(), sides_.end(),
                                          [&](const SurveyedSide& side) { return holdsSectors(side, encoding); })),
                   encoding);
    }
    identity.encoding = *most.best();
    const std::optional<SectorRun> common = commonRun(sides_, identity.encoding);
    unsigned fitting = 0, cylinders = 0, heads = 1;
    for (const SurveyedSide& side : sides_) {
        if (side.state == SideState::Sectors && !holdsSectors(side, identity.encoding)) ++identity.otherEncodingSides;
        if (!holdsSectors(side, identity.encoding)) continue;
        cylinders = std::max(cylinders, side.track + 1u);
        if (side.side == 1) heads = 2;
        if (common && fits(side, *common))
            ++fitting;
        else
            ++identity.misfits;
    }
    // A disk most of whose sides hold other layouts than the common one has
    // no layout of its own.
    if (common && fitting > identity.misfits) {
        identity.run = common;
        const DiskLayout layout{identity.encoding, cylinders, heads, common->count, common->first, common->sizeBytes,
                                rateKbps(identity.encoding), rpm_};
        identity.match = matchFormats(layout);
    }
    // A disk the dumps lack a side of inside its format was not captured whole.
    if (identity.match.whole) {
        const KnownFormat& format = *identity.match.formats.front();
        for (const SurveyedSide& side : sides_)
            if (side.state == SideState::Absent && side.track < format.cylinders && side.side < format.heads)
                identity.match.whole = false;
    }
    if (!identity.match.formats.empty()) {
        const KnownFormat& format = *identity.match.formats.front();
        identity.run = SectorRun{format.sectors, format.firstSector, format.sectorBytes};
        identity.name = joinedNames(identity.match.formats);
        identity.description = identity.match.whole
                                   ? identity.name + " " + geometry(format.cylinders, format.heads, format)
                                   : identity.name + ", partly captured " + geometry(cylinders, heads, format);
        identity.image = std::string(format.image);
        if (identity.otherEncodingSides != 0)
            identity.description += std::string(", ") + number(identity.otherEncodingSides) + " side(s) in " +
                                    otherEncodings(sides_, identity.encoding);
        // A plain sector image holds one layout, one encoding and one read
        // of a sector; the extended DSK keeps the rest.
        if (identity.image == "img" || identity.image == "trd") {
            if (identity.misfits + identity.otherEncodingSides != 0) {
                if (identity.misfits != 0)
                    identity.description +=
                        std::string(", ") + number(identity.misfits) + " side(s) of another layout";
                identity.image = "dsk";
            } else if (identity.weak) {
                identity.description += ", with weak sectors";
                identity.image = "dsk";
            }
        }
        identity.advice = std::string(": write .") + identity.image;
    } else {
        identity.description = identity.anySector ? "unknown layout" : "no sectors found";
        identity.image = "udi";
        identity.advice = identity.anySector ? ": write .dsk or .udi" : ": write .udi";
    }
    // The run's numbers a side of it lacks are missing from it.
    if (identity.run) {
        for (SurveyedSide& side : sides_) {
            if (!holdsSectors(side, identity.encoding) || !fits(side, *identity.run)) continue;
            for (unsigned n = identity.run->first; n < identity.run->first + identity.run->count && n < 256; ++n) {
                const bool found = std::any_of(side.sectors.begin(), side.sectors.end(),
                                               [&](const SurveyedSector& sector) { return sector.number == n; });
                if (!found) side.sectors.push_back(SurveyedSector{uint8_t(n), identity.run->sizeBytes, false, kMarkMissing});
            }
            std::sort(side.sectors.begin(), side.sectors.end(),
                      [](const SurveyedSector& a, const SurveyedSector& b) { return a.number < b.number; });
        }
    }
    identity_ = std::move(identity);
}
