#include "conversion/ConversionReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/ReadableSectors.h"
#include "conversion/DiskScan.h"
#include "conversion/HtmlReport.h"
#include "conversion/JsonWriter.h"
#include "core/Messages.h"
#include "core/WholeFile.h"
#include "decoder/WindowEstimator.h"

namespace {

// The shortest decimal that reads back as the same float, as a double: a
// window of 2e-6f is reported as 2e-06, not as the float's exact binary
// value 1.9999999494757503e-06.
double shortest(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

const MendedField* mendOf(const DecodedSide& side, int32_t byteOffset, bool id)
{
    for (const MendedField& mend : side.mends) {
        if (mend.byteOffset == byteOffset && (mend.mark == kIdMark) == id) return &mend;
    }
    return nullptr;
}

DecodeSource sourceOf(const DecodedSide& side, int32_t byteOffset, bool id)
{
    const MendedField* mend = mendOf(side, byteOffset, id);
    return mend != nullptr ? mend->source : DecodeSource{side.revolution, 0};
}

// A merge with the fixed window names the adaptive clock's settings it
// went on to, 1 upward, though the window has no setting of its own.
void writeSource(JsonWriter& json, const DecodeSource& source, bool withSetting)
{
    json.beginObject();
    json.member("revolution", unsigned(source.revolution));
    if (withSetting || source.setting != 0) json.member("clockSetting", source.setting);
    json.endObject();
}

void writeSector(JsonWriter& json, const SectorReport& sector, const VoteReport* votes, bool withSetting)
{
    json.beginObject();
    json.member("cylinder", unsigned(sector.cylinder));
    json.member("head", unsigned(sector.head));
    json.member("sector", unsigned(sector.sector));
    json.member("sizeCode", unsigned(sector.sizeCode));
    json.key("id").beginObject();
    json.member("offset", int(sector.idOffset));
    json.member("crcOk", sector.idCrcOk);
    json.member("syncOk", sector.idSyncOk);
    writeSource(json.key("from"), sector.idSource, withSetting);
    // Said only of the rare ID that names a size no controller reads, so
    // that the reports of every other disk stay as they were.
    if (!isSectorSizeCode(sector.sizeCode)) json.member("sizeCodeOk", false);
    json.endObject();
    if (sector.hasData) {
        json.key("data").beginObject();
        json.member("offset", int(sector.dataOffset));
        json.member("mark", unsigned(sector.mark));
        json.member("deleted", sector.mark == kDeletedDataMark);
        json.member("crcOk", sector.dataCrcOk);
        json.member("syncOk", sector.dataSyncOk);
        writeSource(json.key("from"), sector.dataSource, withSetting);
        if (votes != nullptr) {
            json.key("votedFrom").beginArray();
            for (const DecodeSource& source : votes->from) writeSource(json, source, withSetting);
            json.endArray();
            json.member("correctedBits", votes->correctedBits);
        }
        json.endObject();
    } else {
        json.nullMember("data");
    }
    json.member("readable", sector.readable());
    json.endObject();
}

void writeSettings(JsonWriter& json, const ConvOptions& options)
{
    const SideSettings settings = sideSettings(options);
    json.beginObject();
    if (settings.bestRevolution) {
        json.nullMember("revolution");
    } else {
        json.member("revolution", unsigned(settings.revolution));
    }
    json.member("bestRevolution", settings.bestRevolution);
    json.member("merge", settings.merge);
    json.member("bitWindow", shortest(settings.bitWindow));
    json.member("autoWindow", options.autoWindow);
    if (options.usePll) {
        // Entry k is the clock setting k that the sectors' sources name;
        // the first is the user's.
        json.key("pll").beginArray();
        for (const PllSettings& clock : clockSettings(settings)) {
            json.beginObject();
            json.member("phaseGain", shortest(clock.phaseGain));
            json.member("periodGain", shortest(clock.periodGain));
            json.member("band", shortest(clock.band));
            json.endObject();
        }
        json.endArray();
    } else {
        json.nullMember("pll");
    }
    json.endObject();
}

void writeRate(JsonWriter& json, float window)
{
    const std::optional<long> rate = wholeDataRate(window);
    if (rate) {
        json.value(int64_t(*rate));
    } else {
        json.null();
    }
}

template <typename Number>
void writeNumbers(JsonWriter& json, const std::vector<Number>& numbers)
{
    json.beginArray();
    for (Number number : numbers) json.value(unsigned(number));
    json.endArray();
}

void writeSide(JsonWriter& json, const SideReport& side, bool withSetting)
{
    json.beginObject();
    json.member("track", unsigned(side.track));
    json.member("side", unsigned(side.side));
    if (side.encoding != nullptr) {
        json.member("encoding", side.encoding);
    } else {
        json.nullMember("encoding");
    }
    json.member("revolution", unsigned(side.revolution));
    json.member("bitWindow", shortest(side.bitWindow));
    json.member("windowMeasured", side.windowMeasured);
    writeRate(json.key("dataRate"), side.bitWindow);
    json.member("bytes", uint64_t(side.byteCount));
    json.member("idsRead", uint64_t(side.sectors.size()));
    json.member("sectorsWithData", side.sectorsWithData);
    json.member("goodSectors", side.goodSectors);
    json.member("readableSectors", side.readableSectors);
    json.key("sectors").beginArray();
    for (std::size_t i = 0; i < side.sectors.size(); ++i)
        writeSector(json, side.sectors[i], side.voteOf(i), withSetting);
    json.endArray();
    writeNumbers(json.key("restoredSyncBytes"), side.restoredSyncs);
    writeNumbers(json.key("missing"), side.comparison.missing);
    writeNumbers(json.key("new"), side.comparison.added);
    json.endObject();
}

unsigned distinctReads(const DecodedSide& side, const SectorField& data)
{
    if (data.crcOk) return 0;
    for (const WeakSector& weak : side.weakSectors) {
        if (weak.cylinder == data.cylinder && weak.head == data.head && weak.sector == data.sector &&
            weak.sizeCode == data.sizeCode)
            return unsigned(weak.copies.size());
    }
    return 0;
}

}  // namespace

std::vector<SectorReport> sectorReports(const DecodedSide& side, bool checkSync, std::vector<VoteReport>* votes)
{
    std::vector<SectorReport> sectors;
    // An Amiga sector is found by its own sync words, so every one read has
    // them where a reader needs them.
    const bool amiga = side.encoding == TrackEncoding::Amiga;
    const std::vector<SectorField> fields = sideFields(side);
    const std::vector<bool> syncOk =
        amiga || !checkSync ? std::vector<bool>(fields.size(), true) : fieldSyncOk(side.track);
    // The parser reads a data field only right after a good ID field, so
    // every data field belongs to the ID field before it.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const SectorField& field = fields[i];
        if (field.mark == kIdMark) {
            SectorReport sector;
            sector.cylinder = field.cylinder;
            sector.head = field.head;
            sector.sector = field.sector;
            sector.sizeCode = field.sizeCode;
            sector.idOffset = field.byteOffset;
            sector.idCrcOk = field.crcOk;
            sector.idSyncOk = syncOk[i];
            sector.idSource = sourceOf(side, field.byteOffset, true);
            sectors.push_back(sector);
        } else if (isDataMark(field.mark) && !sectors.empty() && !sectors.back().hasData) {
            SectorReport& sector = sectors.back();
            sector.hasData = true;
            sector.mark = field.mark;
            sector.dataOffset = field.byteOffset;
            sector.dataCrcOk = field.crcOk;
            sector.dataSyncOk = syncOk[i];
            sector.dataSource = sourceOf(side, field.byteOffset, false);
            const MendedField* mend = mendOf(side, field.byteOffset, false);
            if (votes != nullptr && mend != nullptr && !mend->votes.empty())
                votes->push_back({uint32_t(sectors.size() - 1), mend->votes, mend->correctedBits});
            sector.distinctReads = uint16_t(std::min(distinctReads(side, field), 0xFFFFu));
        }
    }
    return sectors;
}

std::vector<RateCount> sideRates(const std::vector<float>& windows)
{
    std::vector<RateCount> rates;
    for (float window : windows) {
        const std::optional<long> rate = wholeDataRate(window);
        if (!rate) continue;
        auto counted = std::find_if(rates.begin(), rates.end(), [&](const RateCount& r) { return r.rate == *rate; });
        if (counted == rates.end()) {
            rates.push_back({*rate, 1});
        } else {
            ++counted->sides;
        }
    }
    const auto most = std::max_element(rates.begin(), rates.end(),
                                       [](const RateCount& a, const RateCount& b) { return a.sides < b.sides; });
    if (most != rates.end()) std::rotate(rates.begin(), most, most + 1);
    return rates;
}

std::vector<uint32_t> intervalHistogram(const FluxTrack& flux)
{
    std::vector<uint32_t> counts(256, 0);
    for (uint8_t ticks : flux.samples) ++counts[ticks];
    return counts;
}

const VoteReport* SideReport::voteOf(std::size_t i) const
{
    const auto found = std::lower_bound(votes.begin(), votes.end(), i,
                                        [](const VoteReport& vote, std::size_t index) { return vote.sectorIndex < index; });
    return found != votes.end() && found->sectorIndex == i ? &*found : nullptr;
}

bool SideReport::mended(const SectorReport& sector) const
{
    const DecodeSource written{revolution, 0};
    return sector.idSource != written || (sector.hasData && sector.dataSource != written);
}

ConversionReport::ConversionReport(const ConvOptions& options) : options_(options) {}

bool ConversionReport::wantsFlux() const { return isHtmlReportName(options_.reportFile); }

void ConversionReport::setSurvey(const DiskSurvey& survey)
{
    survey_.identity = survey.identity();
    survey_.rpm = survey.rpm();
    survey_.summary = scanSummary(survey);
}

void ConversionReport::addSide(uint8_t track, uint8_t side, const DecodedSide& decoded,
                               const SectorComparison& comparison, const FluxTrack* flux)
{
    SideReport report;
    report.track = track;
    report.side = side;
    report.revolution = decoded.revolution;
    report.bitWindow = decoded.bitWindow;
    report.windowMeasured = decoded.windowMeasured;
    report.byteCount = decoded.track.bytes.size();
    report.restoredSyncs = decoded.restoredSyncs;
    report.risk = decoded.risk;
    report.sectors = sectorReports(decoded, true, &report.votes);
    // Each report is one of the disk's; none is kept larger than it needs.
    report.sectors.shrink_to_fit();
    if (!report.sectors.empty()) report.encoding = encodingName(decoded.encoding).data();
    for (const SectorReport& sector : report.sectors) {
        report.sectorsWithData += sector.hasData;
        report.goodSectors += sector.hasData && sector.dataCrcOk;
        report.readableSectors += sector.readable();
    }
    report.comparison = comparison;
    if (flux != nullptr) {
        report.intervals = intervalHistogram(*flux);
        report.sampleRate = flux->sampleRate;
    }
    sides_.push_back(std::move(report));
}

ReportTotals ConversionReport::totals() const
{
    ReportTotals totals;
    std::vector<float> windows;
    for (const SideReport& side : sides_) {
        windows.push_back(side.bitWindow);
        for (const SectorReport& sector : side.sectors) {
            totals.badIds += !sector.idCrcOk;
            totals.mended += side.mended(sector);
        }
        totals.voted += unsigned(side.votes.size());
        totals.corrected += unsigned(std::count_if(side.votes.begin(), side.votes.end(),
                                                   [](const VoteReport& vote) { return vote.correctedBits != 0; }));
        totals.restored += unsigned(side.restoredSyncs.size());
        totals.risk += side.risk;
        totals.ids += unsigned(side.sectors.size());
        totals.withData += side.sectorsWithData;
        totals.good += side.goodSectors;
        totals.readable += side.readableSectors;
        totals.empty += side.sectorsWithData == 0;
        totals.missing += unsigned(side.comparison.missing.size());
        totals.added += unsigned(side.comparison.added.size());
    }
    totals.rates = sideRates(windows);
    return totals;
}

void ConversionReport::writeJson(ByteSink& sink, uint8_t lastTrack, bool doubleSided) const
{
    const bool withSetting = options_.usePll;
    const DiskIdentity& identity = survey_.identity;
    JsonWriter json(sink);
    json.beginObject();
    json.key("inputs").beginArray();
    for (const std::string& input : options_.inputFiles) json.value(input);
    json.endArray();
    json.member("output", options_.outputFile);
    writeSettings(json.key("settings"), options_);
    json.key("format").beginObject();
    if (identity.name.empty()) {
        json.nullMember("name");
    } else {
        json.member("name", identity.name);
    }
    json.member("whole", identity.match.whole);
    json.member("description", identity.description);
    json.member("image", identity.image);
    json.endObject();
    // Revolutions per minute to a tenth, as the index pulses show them.
    if (survey_.rpm > 0) {
        json.member("rpm", std::round(survey_.rpm * 10) / 10);
    } else {
        json.nullMember("rpm");
    }
    json.key("trackSides").beginArray();
    for (const SideReport& side : sides_) writeSide(json, side, withSetting);
    json.endArray();
    const ReportTotals totals = this->totals();
    if (!patched_.empty()) {
        json.key("unreadableSectors").beginArray();
        for (const PatchedSector& sector : patched_) {
            json.beginObject();
            json.member("track", unsigned(sector.track));
            json.member("side", unsigned(sector.side));
            json.member("sector", unsigned(sector.sector));
            json.member("written", sector.filled ? "filled" : "asRead");
            json.endObject();
        }
        json.endArray();
    }
    json.key("totals").beginObject();
    json.member("tracks", unsigned(lastTrack) + 1);
    json.member("sides", doubleSided ? 2 : 1);
    if (totals.rates.empty()) {
        json.nullMember("dataRate");
    } else {
        json.member("dataRate", int64_t(totals.rates.front().rate));
    }
    json.member("trackSides", uint64_t(sides_.size()));
    json.member("idsRead", totals.ids);
    json.member("sectorsWithData", totals.withData);
    json.member("goodSectors", totals.good);
    json.member("readableSectors", totals.readable);
    json.member("badSectors", totals.withData - totals.good);
    json.member("mendedSectors", totals.mended);
    json.member("badIds", totals.badIds);
    json.member("restoredSyncBytes", totals.restored);
    json.member("sidesWithoutData", totals.empty);
    json.member("missingSectors", totals.missing);
    json.member("newSectors", totals.added);
    if (options_.mergeRevolutions) {
        // How many wrong sectors the merge may have taken for good: every
        // CRC test passes a wrong field about once in 65,536 tests, and
        // each syndrome flip had its own chance. The expected count is of
        // all of them; the single reads of the other revolutions and
        // settings, which a merge tested before any vote, are also shown
        // apart.
        json.member("votedSectors", totals.voted);
        json.member("correctedSectors", totals.corrected);
        json.key("falseAcceptance").beginObject();
        json.member("candidatesTested", uint64_t(totals.risk.candidatesTested));
        json.member("syndromeShare", totals.risk.syndromeShare);
        json.member("expected", totals.risk.expectedFalse());
        json.member("singleReadsTested", uint64_t(totals.risk.readsTested));
        json.member("singleReadsExpected", totals.risk.singleReadsExpected());
        json.endObject();
    }
    json.endObject();
    json.endObject();
    sink.put('\n');
}

bool ConversionReport::write(const std::string& name, uint8_t lastTrack, bool doubleSided) const
{
    const auto produce = [&](ByteSink& sink) {
        if (isHtmlReportName(name)) {
            writeHtmlReport(sink, *this, lastTrack, doubleSided);
        } else {
            writeJson(sink, lastTrack, doubleSided);
        }
    };
    if (name == "-") {
        StreamSink sink(stdout);
        produce(sink);
        if (sink.flush()) return true;
        printError("Report: Cannot write report file -");
        return false;
    }
    const WriteResult result = writeWholeFile(name, produce);
    if (result == WriteResult::Written) return true;
    printError("Report: " + writeFailure(result, "report file", name));
    return false;
}
