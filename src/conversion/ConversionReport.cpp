#include "conversion/ConversionReport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "analysis/ReadableSectors.h"
#include "conversion/HtmlReport.h"
#include "core/Messages.h"
#include "core/WholeFile.h"
#include "decoder/WindowEstimator.h"

namespace {

using Json = nlohmann::ordered_json;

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
Json sourceJson(const DecodeSource& source, bool withSetting)
{
    Json json = Json::object();
    json["revolution"] = source.revolution;
    if (withSetting || source.setting != 0) json["clockSetting"] = source.setting;
    return json;
}

Json sectorJson(const SectorReport& sector, bool withSetting)
{
    Json json;
    json["cylinder"] = sector.cylinder;
    json["head"] = sector.head;
    json["sector"] = sector.sector;
    json["sizeCode"] = sector.sizeCode;
    json["id"] = {{"offset", sector.idOffset},
                  {"crcOk", sector.idCrcOk},
                  {"syncOk", sector.idSyncOk},
                  {"from", sourceJson(sector.idSource, withSetting)}};
    // Said only of the rare ID that names a size no controller reads, so
    // that the reports of every other disk stay as they were.
    if (!isSectorSizeCode(sector.sizeCode)) json["id"]["sizeCodeOk"] = false;
    if (sector.hasData) {
        json["data"] = {{"offset", sector.dataOffset},
                        {"mark", sector.mark},
                        {"deleted", sector.mark == kDeletedDataMark},
                        {"crcOk", sector.dataCrcOk},
                        {"syncOk", sector.dataSyncOk},
                        {"from", sourceJson(sector.dataSource, withSetting)}};
        if (!sector.dataVotes.empty()) {
            Json votes = Json::array();
            for (const DecodeSource& source : sector.dataVotes) votes.push_back(sourceJson(source, withSetting));
            json["data"]["votedFrom"] = std::move(votes);
            json["data"]["correctedBits"] = sector.correctedBits;
        }
    } else {
        json["data"] = nullptr;
    }
    json["readable"] = sector.readable();
    return json;
}

Json settingsJson(const ConvOptions& options)
{
    const SideSettings settings = sideSettings(options);
    Json json;
    json["revolution"] = settings.bestRevolution ? Json(nullptr) : Json(settings.revolution);
    json["bestRevolution"] = settings.bestRevolution;
    json["merge"] = settings.merge;
    json["bitWindow"] = shortest(settings.bitWindow);
    json["autoWindow"] = options.autoWindow;
    if (options.usePll) {
        // Entry k is the clock setting k that the sectors' sources name;
        // the first is the user's.
        Json clocks = Json::array();
        for (const PllSettings& clock : clockSettings(settings)) {
            clocks.push_back({{"phaseGain", shortest(clock.phaseGain)},
                              {"periodGain", shortest(clock.periodGain)},
                              {"band", shortest(clock.band)}});
        }
        json["pll"] = std::move(clocks);
    } else {
        json["pll"] = nullptr;
    }
    return json;
}

Json rateJson(float window)
{
    const std::optional<long> rate = wholeDataRate(window);
    return rate ? Json(*rate) : Json(nullptr);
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

std::vector<SectorReport> sectorReports(const DecodedSide& side, bool checkSync)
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
            if (const MendedField* mend = mendOf(side, field.byteOffset, false)) {
                sector.dataVotes = mend->votes;
                sector.correctedBits = mend->correctedBits;
            }
            sector.distinctReads = distinctReads(side, field);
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

ConversionReport::ConversionReport(const ConvOptions& options) : options_(options) {}

bool ConversionReport::wantsFlux() const { return isHtmlReportName(options_.reportFile); }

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
    report.sectors = sectorReports(decoded);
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

std::string ConversionReport::text(uint8_t lastTrack, bool doubleSided) const
{
    const bool withSetting = options_.usePll;
    Json root;
    root["inputs"] = options_.inputFiles;
    root["output"] = options_.outputFile;
    root["settings"] = settingsJson(options_);
    root["format"] = {{"name", identity_.name.empty() ? Json(nullptr) : Json(identity_.name)},
                      {"whole", identity_.match.whole},
                      {"description", identity_.description},
                      {"image", identity_.image}};
    // Revolutions per minute to a tenth, as the index pulses show them.
    root["rpm"] = rpm_ > 0 ? Json(std::round(rpm_ * 10) / 10) : Json(nullptr);

    unsigned ids = 0, withData = 0, good = 0, readable = 0, badIds = 0, mended = 0, restored = 0, empty = 0,
             missing = 0, added = 0, voted = 0, corrected = 0;
    AcceptanceRisk risk;
    std::vector<float> windows;
    Json sides = Json::array();
    for (const SideReport& side : sides_) {
        windows.push_back(side.bitWindow);
        Json json;
        json["track"] = side.track;
        json["side"] = side.side;
        json["encoding"] = side.encoding != nullptr ? Json(side.encoding) : Json(nullptr);
        json["revolution"] = side.revolution;
        json["bitWindow"] = shortest(side.bitWindow);
        json["windowMeasured"] = side.windowMeasured;
        json["dataRate"] = rateJson(side.bitWindow);
        json["bytes"] = side.byteCount;
        json["idsRead"] = side.sectors.size();
        json["sectorsWithData"] = side.sectorsWithData;
        json["goodSectors"] = side.goodSectors;
        json["readableSectors"] = side.readableSectors;
        Json sectors = Json::array();
        for (const SectorReport& sector : side.sectors) {
            sectors.push_back(sectorJson(sector, withSetting));
            badIds += !sector.idCrcOk;
            voted += !sector.dataVotes.empty();
            corrected += sector.correctedBits != 0;
            mended += sector.idSource.revolution != side.revolution || sector.idSource.setting != 0 ||
                      (sector.hasData &&
                       (sector.dataSource.revolution != side.revolution || sector.dataSource.setting != 0));
        }
        json["sectors"] = std::move(sectors);
        json["restoredSyncBytes"] = side.restoredSyncs;
        json["missing"] = side.comparison.missing;
        json["new"] = side.comparison.added;
        sides.push_back(std::move(json));
        restored += unsigned(side.restoredSyncs.size());
        risk += side.risk;
        ids += unsigned(side.sectors.size());
        withData += side.sectorsWithData;
        good += side.goodSectors;
        readable += side.readableSectors;
        empty += side.sectorsWithData == 0;
        missing += unsigned(side.comparison.missing.size());
        added += unsigned(side.comparison.added.size());
    }
    root["trackSides"] = std::move(sides);
    const std::vector<RateCount> rates = sideRates(windows);
    if (!patched_.empty()) {
        Json patched = Json::array();
        for (const PatchedSector& sector : patched_) {
            patched.push_back({{"track", sector.track},
                               {"side", sector.side},
                               {"sector", sector.sector},
                               {"written", sector.filled ? "filled" : "asRead"}});
        }
        root["unreadableSectors"] = std::move(patched);
    }
    root["totals"] = {{"tracks", unsigned(lastTrack) + 1},
                      {"sides", doubleSided ? 2 : 1},
                      {"dataRate", rates.empty() ? Json(nullptr) : Json(rates.front().rate)},
                      {"trackSides", sides_.size()},
                      {"idsRead", ids},
                      {"sectorsWithData", withData},
                      {"goodSectors", good},
                      {"readableSectors", readable},
                      {"badSectors", withData - good},
                      {"mendedSectors", mended},
                      {"badIds", badIds},
                      {"restoredSyncBytes", restored},
                      {"sidesWithoutData", empty},
                      {"missingSectors", missing},
                      {"newSectors", added}};
    if (options_.mergeRevolutions) {
        // How many wrong sectors the merge may have taken for good: every
        // CRC test passes a wrong field about once in 65,536 tests, and
        // each syndrome flip had its own chance. The expected count is of
        // all of them; the single reads of the other revolutions and
        // settings, which a merge tested before any vote, are also shown
        // apart.
        root["totals"]["votedSectors"] = voted;
        root["totals"]["correctedSectors"] = corrected;
        root["totals"]["falseAcceptance"] = {{"candidatesTested", risk.candidatesTested},
                                             {"syndromeShare", risk.syndromeShare},
                                             {"expected", risk.expectedFalse()},
                                             {"singleReadsTested", risk.readsTested},
                                             {"singleReadsExpected", risk.singleReadsExpected()}};
    }
    // File names need not be UTF-8; bytes that are not are replaced rather
    // than refused.
    return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ConversionReport::write(const std::string& name, uint8_t lastTrack, bool doubleSided) const
{
    const std::string content =
        isHtmlReportName(name) ? htmlReport(text(lastTrack, doubleSided), sides_) : text(lastTrack, doubleSided);
    if (name == "-") {
        const bool written = std::fwrite(content.data(), 1, content.size(), stdout) == content.size();
        if (written && std::fflush(stdout) == 0) return true;
        printError("Report: Cannot write report file -");
        return false;
    }
    const WriteResult result = writeWholeFile(name, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    if (result == WriteResult::Written) return true;
    printError("Report: " + writeFailure(result, "report file", name));
    return false;
}
