#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/RevolutionMerger.h"
#include "analysis/SectorVoting.h"
#include "core/ConvOptions.h"
#include "decoder/AmigaSectors.h"
#include "decoder/DecodedTrack.h"
#include "decoder/FluxConversion.h"
#include "decoder/WindowEstimator.h"
#include "core/PllSettings.h"
#include "core/FluxTrack.h"

// How the revolution that a track side is written from is obtained: one
// fixed revolution (-r), or the best of all, optionally mended from the
// others; cells measured against the fixed window or by the adaptive
// clock; the window given or measured from the side's flux.
struct SideSettings {
    uint8_t revolution = 1;
    bool bestRevolution = false;
    bool merge = false;
    float bitWindow = 2e-6f;
    bool usePll = false;
    PllSettings pll;
    bool autoWindow = false;
    // No window named (-w, --auto-window) and the flux in its own clock (no
    // -f): each side is read at the cell its image states or its flux
    // shows, where it has one (see CellSource).
    bool diskRate = false;
    // The longest track the image format holds, in bytes: a revolution that
    // must frame more is never framed. By default, the most any stream frames.
    uint64_t maxTrackBytes = kMaxCells / 16;
    // Whether the writer stores several reads of a sector: every revolution
    // is then framed again for the sectors whose data never reads good.
    bool weakCopies = false;
    // Whether the writer keeps the track's bytes: the sync bytes and gaps
    // before good fields are then put in the form a controller needs, as
    // a merge does for every writer.
    bool keepsTrackBytes = false;
    // The encodings the writer holds, each side tried for them cheapest
    // first: IBM MFM, and where it reads no good ID, FM and then the
    // Amiga's sectors, a side taken as the first that reads one; a side
    // where MFM reads any is the MFM decode, whatever else it holds. A
    // writer of the Amiga's sectors alone has every side decoded for them:
    // they, not the IBM fields, choose and mend the revolutions.
    EncodingSet encodings{TrackEncoding::IbmMfm};
    // Whether the writer stores bit cells: the written revolution's are then
    // kept beside its bytes.
    bool keepCells = false;
};

SideSettings sideSettings(const ConvOptions& options);

// The clock settings a merge with the adaptive clock tries, the user's
// first: setting k of a DecodeSource is entry k.
std::vector<PllSettings> clockSettings(const SideSettings& settings);

// The clock settings a merge goes through, setting k being entry k: with
// the adaptive clock, clockSettings; with the fixed window, the window as
// setting 0 (its entry unused) and then every setting of the adaptive
// clock's candidates, the user's first, tried only for sectors the window
// leaves bad.
std::vector<PllSettings> mergeClockSettings(const SideSettings& settings);

// A sector whose data no revolution reads with a good CRC and that reads
// differently from one revolution to another, as copy protection makes
// them: its C, H, R, N and every distinct read, the written one first.
struct WeakSector {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    std::vector<std::vector<uint8_t>> copies;
};

// What goes into the image for one track side, and where it came from.
struct DecodedSide {
    DecodedTrack track;
    uint8_t revolution = 1;              // the revolution the track was framed from
    float bitWindow = 0;                 // the window its cells were measured with
    bool windowMeasured = false;         // taken from the side's own flux
    bool windowKept = false;             // to be measured, but the flux showed no MFM structure
    bool diskRate = false;               // the disk's own cell, stated or measured, not the window given
    bool fluxMeasured = false;           // the cell the flux shows was measured for the disk's rate:
    std::optional<DataCell> fluxCell;    // that cell, or nothing for flux without MFM structure
    std::vector<MendedField> mends;      // fields written over with good reads
    std::vector<uint16_t> restoredSyncs; // bytes rewritten before good fields: sync runs, gaps (see restoreSyncRuns)
    std::vector<WeakSector> weakSectors; // only when the settings ask for weak copies
    AcceptanceRisk risk;                 // of the merge's CRC tests beyond the first read
    TrackEncoding encoding = TrackEncoding::IbmMfm;  // the sectors were read in (its fields say so too)
    // Only for the Amiga's sectors: one read of every sector
    // number that some header names, in number order, the one with good data
    // if any decode holds it (in a merge, any revolution and clock setting;
    // otherwise the written revolution). Reads taken from another decode
    // than the written revolution are listed in mends.
    std::vector<AmigaSector> amigaSectors;
    // Only when the settings ask for them: the cells of the revolution the
    // track was framed from, as the flux conversion gave them (8 a byte, the
    // first in bit 7, a whole number of bytes), before any mend.
    std::vector<uint8_t> cells;
};

// The side's fields, whatever its encoding, as the analyser and the
// reports read them: the Amiga's sectors as ID and data fields (see
// amigaFields), every other encoding's as decoded.
std::vector<SectorField> sideFields(const DecodedSide& side);

// Whether a writer of these encodings holds the Amiga's sectors alone.
constexpr bool amigaOnly(EncodingSet encodings)
{
    return encodings.has(TrackEncoding::Amiga) && !encodings.has(TrackEncoding::IbmMfm);
}

enum class SideStatus {
    Decoded,
    NoRevolution,  // the side lacks the revolution asked for (or has none at all)
    TooManyCells,  // the side would need more cells than a stream may hold
    TooLong,       // the revolution would frame more bytes than a track record can hold
};

struct SideOutcome {
    SideStatus status = SideStatus::Decoded;
    DecodedSide side;
    uint64_t minimumBytes = 0;  // for TooLong: the fewest bytes the revolution frames
};

// Decodes the side as the settings say. A revolution whose cells must frame
// more bytes than a track record can hold is never framed: the fixed
// revolution is then TooLong, and the best revolution is chosen among the
// others (TooLong when there are none). Only two decodes are held at a
// time, however many revolutions and clock settings a merge goes through. The fixed revolution converts only
// the flux up to that revolution and frames it alone, exactly as a plain
// conversion does; the best revolution converts the side once and frames
// each revolution once. A merge with the adaptive clock converts the side
// again with further clock settings only while some sector is still bad
// or missing.
SideOutcome decodeSide(const FluxTrack& flux, const SideSettings& settings);
