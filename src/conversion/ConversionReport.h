#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/RevolutionMerger.h"
#include "analysis/TracksAnalyser.h"
#include "core/ConvOptions.h"
#include "conversion/DiskSurvey.h"
#include "conversion/ImgSaver.h"
#include "conversion/SideDecoding.h"
#include "core/WholeFile.h"

// One ID field found on a side and the data field that followed it, if any.
// A report holds one for every ID field of the disk, so it stays a few
// dozen bytes: the rare votes behind a data field are kept by the side.
struct SectorReport {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    int32_t idOffset = 0;
    int32_t dataOffset = 0;
    DecodeSource idSource;
    DecodeSource dataSource;
    uint8_t mark = 0;
    bool idCrcOk = false;
    bool idSyncOk = false;  // its sync bytes are where a controller needs them
    bool hasData = false;
    bool dataCrcOk = false;
    bool dataSyncOk = false;  // and those of the data field behind that ID
    // How many different bad reads of the data the revolutions gave, when
    // they were compared (for the HTML report or a writer that keeps weak
    // copies): more than one marks a weak sector. 0 when not compared.
    uint16_t distinctReads = 0;

    // Read by a controller: both fields with their sync bytes in place and good CRCs.
    bool readable() const { return idCrcOk && idSyncOk && hasData && dataCrcOk && dataSyncOk; }
};

// A data field voted from several reads: the sector it is (its index in
// the side's sectors), the reads and the bits then corrected.
struct VoteReport {
    uint32_t sectorIndex = 0;
    std::vector<DecodeSource> from;
    unsigned correctedBits = 0;
};

// What one track side of the image holds and how it was obtained.
struct SideReport {
    uint8_t track = 0;
    uint8_t side = 0;
    const char* encoding = nullptr;  // of the sectors read: "MFM", "Amiga"; none when none was
    uint8_t revolution = 1;
    float bitWindow = 0;
    bool windowMeasured = false;
    std::size_t byteCount = 0;
    std::vector<uint16_t> restoredSyncs;
    AcceptanceRisk risk;
    std::vector<SectorReport> sectors;  // every ID field read
    std::vector<VoteReport> votes;      // by sector index
    unsigned sectorsWithData = 0;       // of those, the ones a data field follows
    unsigned goodSectors = 0;           // of those, the ones whose data CRC is good
    unsigned readableSectors = 0;       // of those, the ones a controller reads
    SectorComparison comparison;
    // How many flux intervals of each length in ticks the side holds; only
    // gathered for the HTML report, else empty.
    std::vector<uint32_t> intervals;
    uint32_t sampleRate = 0;

    // The votes behind sector i's data, or none.
    const VoteReport* voteOf(std::size_t i) const;
    // A field taken from another read than the side's written revolution.
    bool mended(const SectorReport& sector) const;
};

// The side's flux intervals counted by length in ticks: 256 counters.
std::vector<uint32_t> intervalHistogram(const FluxTrack& flux);

// The whole data rates (kbit/s) that sides were read at, from the windows
// they were read at, each with its count of sides: the disk's rate (the
// most sides', of equals the first met) first, the rest in the order met.
// Windows of no length (-w 0) have no rate and are left out.
struct RateCount {
    long rate = 0;
    unsigned sides = 0;
};
std::vector<RateCount> sideRates(const std::vector<float>& windows);

// The sectors of a side, an entry per ID field in track order; a field's
// source is the written revolution unless it was mended from another.
// Without checkSync every field's sync bytes are taken to be in place.
// votes, when given, gets the votes behind the data fields.
std::vector<SectorReport> sectorReports(const DecodedSide& side, bool checkSync = true,
                                        std::vector<VoteReport>* votes = nullptr);

// The disk's figures, added up over its sides once for every report.
struct ReportTotals {
    unsigned ids = 0, withData = 0, good = 0, readable = 0, badIds = 0, mended = 0, restored = 0, empty = 0,
             missing = 0, added = 0, voted = 0, corrected = 0;
    AcceptanceRisk risk;
    std::vector<RateCount> rates;  // the disk's first
};

// What the disk as a whole is, as the scan's summary says it.
struct ReportSurvey {
    DiskIdentity identity;
    double rpm = 0;
    std::vector<std::string> summary;  // the scan's summary lines, without their prefix
};

// The report of a conversion: the settings, every track side of the image
// with its sectors, and the totals, as a JSON document or an HTML page.
// Collected while the image is built, a compact record a sector, and
// written once it is complete, straight into the file.
class ConversionReport {
public:
    explicit ConversionReport(const ConvOptions& options);

    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded, const SectorComparison& comparison,
                 const FluxTrack* flux = nullptr);

    // Whether the sides' flux intervals are wanted (by the HTML report).
    bool wantsFlux() const;

    // The sectors the image writer could not write as read good; listed in
    // the report only when there are any.
    void setPatchedSectors(std::vector<PatchedSector> sectors) { patched_ = std::move(sectors); }

    // What the disk as a whole is: its known format and drive speed.
    void setSurvey(const DiskSurvey& survey);

    // The whole report as JSON, ending with a newline.
    void writeJson(ByteSink& sink, uint8_t lastTrack, bool doubleSided) const;

    // Writes the JSON to the file, or to standard output for "-"; a name
    // ending in .html gets the HTML page of the same data instead. On failure
    // a "Report: " line names the file, no partial file is left, and the
    // result is false.
    bool write(const std::string& name, uint8_t lastTrack, bool doubleSided) const;

    const ConvOptions& options() const { return options_; }
    const std::vector<SideReport>& sides() const { return sides_; }
    const ReportSurvey& survey() const { return survey_; }
    ReportTotals totals() const;

private:
    const ConvOptions& options_;
    std::vector<SideReport> sides_;
    std::vector<PatchedSector> patched_;
    ReportSurvey survey_;
};
