#include "conversion/SideDecoding.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "analysis/MostGood.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "decoder/PllCandidates.h"
#include "decoder/SectorDecoder.h"
#include "decoder/WindowEstimator.h"

namespace {

uint32_t revolutionCellCount(const CellStream& stream, std::size_t revolution)
{
    return stream.revolutionCells[revolution - 1];
}

// A byte is framed at the latest 16 cells after the one before, so a
// revolution of more cells than this frames more bytes than the image's
// track can hold. Refusing it before it is framed keeps a hostile window
// from filling memory with bytes that could never be written.
bool writable(const CellStream& stream, std::size_t revolution, const SideSettings& settings)
{
    return revolutionCellCount(stream, revolution) < (uint64_t(settings.maxTrackBytes) + 1) * 16;
}

// The cells of revolution k of the stream: each segment starts where the
// one before it stopped, on a whole byte.
std::vector<uint8_t> writtenCells(const CellStream& stream, std::size_t revolution)
{
    uint64_t start = 0;
    for (std::size_t k = 1; k < revolution; ++k) start += revolutionCellCount(stream, k);
    const auto first = stream.cells.begin() + std::ptrdiff_t(start / 8);
    return std::vector<uint8_t>(first, first + std::ptrdiff_t(revolutionCellCount(stream, revolution) / 8));
}

SideOutcome tooLong(uint64_t cells, DecodedSide side)
{
    SideOutcome outcome;
    outcome.status = SideStatus::TooLong;
    outcome.minimumBytes = cells / 16;
    outcome.side = std::move(side);
    return outcome;
}

std::optional<CellStream> convert(const FluxTrack& flux, float window, const SideSettings& settings,
                                  const PllSettings* clock, unsigned lastRevolution = 255)
{
    if (settings.usePll) return convertAdaptive(flux, window, *clock, lastRevolution);
    return convertFixed(flux, window, lastRevolution);
}

SideOutcome fixedRevolution(const FluxTrack& flux, const SideSettings& settings, const SectorDecoder& decoder,
                            DecodedSide side)
{
    SideOutcome outcome;
    // Revolutions after the one written are never framed, so they are not
    // converted either, unless a sector the index passes through runs on
    // into the next one.
    std::optional<CellStream> stream = convert(flux, side.bitWindow, settings, &settings.pll, settings.revolution);
    if (!stream) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    if (settings.revolution == 0 || settings.revolution > stream->revolutionCells.size()) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    if (!writable(*stream, settings.revolution, settings))
        return tooLong(revolutionCellCount(*stream, settings.revolution), std::move(side));
    std::optional<DecodedTrack> decoded = decoder.decode(*stream, settings.revolution);
    if (decoded->cutShort && (settings.revolution < stream->revolutionCells.size() || flux.tailSamples > 0)) {
        stream = convert(flux, side.bitWindow, settings, &settings.pll, settings.revolution + 1u);
        if (stream) decoded = decoder.decode(*stream, settings.revolution);
    }
    side.track = std::move(*decoded);
    side.revolution = settings.revolution;
    if (settings.keepCells) side.cells = writtenCells(*stream, side.revolution);
    outcome.side = std::move(side);
    return outcome;
}

void addGoodIds(const DecodedTrack& track, std::set<uint32_t>& ids)
{
    for (const SectorField& field : track.fields) {
        if (field.mark == kIdMark && field.crcOk) ids.insert(sectorIdentity(field));
    }
}

// Whether more decodes could still help: a field of the track is bad, or a
// sector that some decode read an ID of has no good data in the track.
bool needsMore(const DecodedTrack& track, const std::set<uint32_t>& idsSeen)
{
    if (hasBadFields(track)) return true;
    const std::set<uint32_t> good = goodSectorIdentities(track);
    for (uint32_t id : idsSeen) {
        if (good.count(id) == 0) return true;
    }
    return false;
}

// Frames every writable revolution of the converted side in turn, one at a
// time, so that a side of many revolutions never holds them all at once.
template <typename Visit>
void forEachRevolution(const CellStream& stream, unsigned setting, const SideSettings& settings,
                       const SectorDecoder& decoder, Visit visit)
{
    const std::size_t revolutions = stream.revolutionCells.size();
    for (std::size_t k = 1; k <= revolutions; ++k) {
        if (!writable(stream, k, settings)) continue;
        std::optional<DecodedTrack> decoded = decoder.decode(stream, uint8_t(k));
        if (decoded) visit(DecodeCandidate{DecodeSource{uint8_t(k), setting}, std::move(*decoded)});
    }
}


void mendFrom(DecodedSide& side, const DecodeCandidate& candidate, const SectorDecoder& decoder)
{
    if (candidate.source == DecodeSource{side.revolution, 0}) return;
    if (decoder.laysOutBytes()) {
        for (MendedField& field : mendIdFields(side.track, candidate)) side.mends.push_back(field);
        for (MendedField& field : transplantMissingSectors(side.track, candidate)) side.mends.push_back(field);
    }
    for (MendedField& field : mendDataFields(side.track, candidate)) side.mends.push_back(field);
}

// The decodes of the first conversion, kept for the merge as long as they
// stay small: framing every revolution once more costs more than keeping
// a few kilobytes each. Past the budget (a side of many long revolutions)
// they are dropped and the merge frames them again, so memory stays
// bounded whatever the side holds.
class KeptDecodes {
public:
    static constexpr std::size_t kBudgetBytes = std::size_t(4) << 20;

    explicit KeptDecodes(bool wanted) : complete_(wanted) {}

    void offer(DecodeCandidate candidate)
    {
        if (!complete_) return;
        bytes_ += sizeof(DecodeCandidate) + candidate.track.bytes.size() + 2 * candidate.track.syncPositions.size();
        for (const SectorField& field : candidate.track.fields) bytes_ += sizeof(SectorField) + field.data.size();
        if (bytes_ > kBudgetBytes) {
            complete_ = false;
            decodes_ = {};
            return;
        }
        decodes_.push_back(std::move(candidate));
    }

    // Every decode of the conversion, in order, or nothing when over budget.
    const std::vector<DecodeCandidate>* all() const { return complete_ ? &decodes_ : nullptr; }

private:
    bool complete_;
    std::size_t bytes_ = 0;
    std::vector<DecodeCandidate> decodes_;
};

// The revolution with the most good sectors (of equals, the first), and the
// good IDs that any revolution read.
struct BestRevolution {
    MostGood<uint8_t> revolution;
    uint64_t longestSkipped = 0;  // cells of the longest revolution too long to write
};

BestRevolution chooseRevolution(const CellStream& stream, const SideSettings& settings, const SectorDecoder& decoder,
                                std::set<uint32_t>& idsSeen, KeptDecodes& kept)
{
    BestRevolution best;
    for (std::size_t k = 1; k <= stream.revolutionCells.size(); ++k)
        if (!writable(stream, k, settings))
            best.longestSkipped = std::max<uint64_t>(best.longestSkipped, revolutionCellCount(stream, k));
    forEachRevolution(stream, 0, settings, decoder, [&](DecodeCandidate candidate) {
        best.revolution.offer(goodSectorCount(candidate.track), candidate.source.revolution);
        addGoodIds(candidate.track, idsSeen);
        kept.offer(std::move(candidate));
    });
    return best;
}

// Every decode of the side a merge goes through mends the track where it
// read what the track lacks, and leaves its reads of the fields still bad
// for the vote.
void mendAndKeep(DecodedSide& side, FieldReads& reads, const DecodeCandidate& candidate, const CellStream& stream,
                 const SectorDecoder& decoder)
{
    if (candidate.source == DecodeSource{side.revolution, 0}) {
        reads.collect(side.track, candidate, stream);
        return;
    }
    // Only the reads the check leaves to their CRC are CRC tests: one it
    // refuses is never taken, whatever its CRC.
    const ReadCheck check = reads.check(side.track, candidate, stream);
    side.risk.readsTested += check.tested;
    if (check.contradicted.empty()) {
        mendFrom(side, candidate, decoder);
    } else {
        DecodeCandidate checked = candidate;
        for (std::size_t i : check.contradicted) checked.track.fields[i].crcOk = false;
        mendFrom(side, checked, decoder);
    }
    reads.collect(side.track, candidate, stream);
}

void vote(DecodedSide& side, const FieldReads& reads, bool correct)
{
    for (MendedField& field : reads.mend(side.track, correct, side.risk)) side.mends.push_back(std::move(field));
}

SideOutcome bestRevolution(const FluxTrack& flux, const SideSettings& settings, const SectorDecoder& decoder,
                           DecodedSide side)
{
    SideOutcome outcome;
    const std::vector<PllSettings> clocks = mergeClockSettings(settings);
    std::optional<CellStream> stream = convert(flux, side.bitWindow, settings, &clocks[0]);
    if (!stream) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    if (stream->revolutionCells.empty()) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    std::set<uint32_t> idsSeen;
    KeptDecodes kept(settings.merge);
    const BestRevolution best = chooseRevolution(*stream, settings, decoder, idsSeen, kept);
    if (!best.revolution.best()) return tooLong(best.longestSkipped, std::move(side));
    side.revolution = *best.revolution.best();
    // Framed again unless the merge kept the decodes: holding every
    // revolution until the best is known would cost memory in proportion
    // to the revolutions, and framing is cheap.
    const std::vector<DecodeCandidate>* decodes = kept.all();
    if (decodes != nullptr) {
        for (const DecodeCandidate& candidate : *decodes)
            if (candidate.source.revolution == side.revolution) side.track = candidate.track;
    } else {
        side.track = std::move(*decoder.decode(*stream, side.revolution));
    }
    // Taken now: the merge goes on to convert the side with other clock
    // settings.
    if (settings.keepCells) side.cells = writtenCells(*stream, side.revolution);
    if (settings.merge) {
        FieldReads reads;
        // Every revolution's reads of a setting are kept before any is
        // taken, so that each read, the first ones too, is checked against
        // all the others of its setting.
        const auto keepAll = [&](unsigned setting) {
            forEachRevolution(*stream, setting, settings, decoder,
                              [&](const DecodeCandidate& candidate) { reads.collect(side.track, candidate, *stream); });
        };
        reads.collect(side.track, DecodeCandidate{DecodeSource{side.revolution, 0}, side.track}, *stream);
        if (decodes != nullptr) {
            for (const DecodeCandidate& candidate : *decodes) reads.collect(side.track, candidate, *stream);
            for (const DecodeCandidate& candidate : *decodes) mendAndKeep(side, reads, candidate, *stream, decoder);
        } else {
            keepAll(0);
            forEachRevolution(*stream, 0, settings, decoder, [&](const DecodeCandidate& candidate) {
                mendAndKeep(side, reads, candidate, *stream, decoder);
            });
        }
        // Each further clock setting sees the jitter differently, so it often
        // reads what the others misread; one is tried only while something
        // is still missing.
        for (unsigned setting = 1; setting < clocks.size() && needsMore(side.track, idsSeen); ++setting) {
            stream = convertAdaptive(flux, side.bitWindow, clocks[setting]);
            if (!stream) continue;
            keepAll(setting);
            forEachRevolution(*stream, setting, settings, decoder, [&](const DecodeCandidate& candidate) {
                addGoodIds(candidate.track, idsSeen);
                mendAndKeep(side, reads, candidate, *stream, decoder);
            });
        }
        // A field that no single read got right is voted from all its
        // reads, and what they together still get wrong in a bit or a few
        // that they doubted is put right where the CRC confirms it. Voting
        // only after every decode leaves each sector that a single read
        // gets right to that read, and gives the vote the most reads.
        vote(side, reads, true);
    }
    outcome.side = std::move(side);
    return outcome;
}

// The distinct reads of every sector whose data the written track holds
// with a bad CRC; a sector any revolution reads good is dropped, since its
// bad read is a misread, not the disk's.
void collectWeakSectors(const FluxTrack& flux, const SideSettings& settings, const SectorDecoder& decoder,
                        DecodedSide& side)
{
    std::map<uint32_t, WeakSector> reads;
    for (const SectorField& field : side.track.fields) {
        if (!isDataMark(field.mark) || field.crcOk) continue;
        WeakSector& sector = reads[sectorIdentity(field)];
        if (!sector.copies.empty()) continue;
        sector = WeakSector{field.cylinder, field.head, field.sector, field.sizeCode, {field.data}};
    }
    if (reads.empty()) return;
    const std::optional<CellStream> stream = convert(flux, side.bitWindow, settings, &settings.pll);
    if (!stream) return;
    std::set<uint32_t> readGood;
    forEachRevolution(*stream, 0, settings, decoder, [&](const DecodeCandidate& candidate) {
        for (const SectorField& field : candidate.track.fields) {
            if (!isDataMark(field.mark)) continue;
            const auto found = reads.find(sectorIdentity(field));
            if (found == reads.end()) continue;
            std::vector<std::vector<uint8_t>>& copies = found->second.copies;
            if (field.crcOk) {
                readGood.insert(found->first);
            } else if (field.data.size() == copies.front().size() &&
                       std::find(copies.begin(), copies.end(), field.data) == copies.end()) {
                copies.push_back(field.data);
            }
        }
    });
    for (auto& [identity, sector] : reads) {
        if (readGood.count(identity) == 0 && sector.copies.size() > 1) side.weakSectors.push_back(std::move(sector));
    }
}


// The Amiga's sectors: a read of a sector number is worth keeping when its
// header holds, and better when its data holds too.
unsigned amigaRank(const AmigaSector& sector) { return sector.good() ? 2 : sector.headerOk() ? 1 : 0; }

unsigned amigaGoodCount(const std::vector<AmigaSector>& sectors)
{
    std::set<uint8_t> numbers;
    for (const AmigaSector& sector : sectors)
        if (sector.good()) numbers.insert(sector.sector);
    return unsigned(numbers.size());
}

// The sectors a track of the side should hold: high density as soon as a
// good header names a sector past the eleventh or more sectors to the gap.
unsigned amigaExpectedCount(const std::vector<AmigaSector>& sectors)
{
    for (const AmigaSector& sector : sectors) {
        if (sector.headerOk() && (sector.sector >= kAmigaDdSectors ||
                                  unsigned(sector.sector) + sector.sectorsToGap > kAmigaDdSectors))
            return kAmigaHdSectors;
    }
    return kAmigaDdSectors;
}

// Every revolution of the first clock setting is read while a sector is
// still missing; as for the IBM format's fields, a side of which none of
// those reads found a single sector is taken to be unformatted, and no
// further clock setting is tried on it, which would only convert its empty
// cells again.
bool needsMoreAmiga(const std::vector<AmigaSector>& kept, unsigned setting)
{
    if (setting != 0 && kept.empty()) return false;
    return amigaGoodCount(kept) < amigaExpectedCount(kept);
}

MendedField amigaMend(const AmigaSector& sector, const DecodeSource& source)
{
    MendedField mend;
    mend.byteOffset = sector.cellPosition / 16;
    mend.mark = kDataMark;
    mend.cylinder = uint8_t(sector.track / 2);
    mend.head = uint8_t(sector.track % 2);
    mend.sector = sector.sector;
    mend.sizeCode = 2;
    mend.source = source;
    return mend;
}

// Takes into the side every read of the decode that is better than the one
// kept for its sector number (or the first of a number); a read from another
// decode than the written revolution is a mend.
void mergeAmigaReads(DecodedSide& side, const std::vector<AmigaSector>& reads, const DecodeSource& source)
{
    const bool written = source == DecodeSource{side.revolution, 0};
    for (const AmigaSector& read : reads) {
        if (!read.headerOk()) continue;
        auto kept = std::lower_bound(side.amigaSectors.begin(), side.amigaSectors.end(), read.sector,
                                     [](const AmigaSector& s, uint8_t number) { return s.sector < number; });
        if (kept != side.amigaSectors.end() && kept->sector == read.sector) {
            if (amigaRank(read) <= amigaRank(*kept)) continue;
            *kept = read;
        } else {
            kept = side.amigaSectors.insert(kept, read);
        }
        if (!written) {
            std::erase_if(side.mends, [&](const MendedField& m) { return m.sector == read.sector; });
            side.mends.push_back(amigaMend(read, source));
        }
    }
}

// The fixed revolution, or the best by its good Amiga sectors, optionally
// mended from the others. A sector runs on past its revolution's end, so
// the fixed revolution is converted with the one after it (or the tail).
SideOutcome amigaSide(const FluxTrack& flux, const SideSettings& settings, DecodedSide side)
{
    SideOutcome outcome;
    const std::vector<PllSettings> clocks = clockSettings(settings);
    const unsigned lastConverted = settings.bestRevolution ? 255u : std::min(255u, settings.revolution + 1u);
    std::optional<CellStream> stream = convert(flux, side.bitWindow, settings, &clocks[0], lastConverted);
    if (!stream) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    const std::size_t revolutions = stream->revolutionCells.size();
    if (settings.bestRevolution) {
        MostGood<uint8_t> best;
        uint64_t longestSkipped = 0;
        for (std::size_t k = 1; k <= revolutions; ++k) {
            if (!writable(*stream, k, settings)) {
                longestSkipped = std::max<uint64_t>(longestSkipped, revolutionCellCount(*stream, k));
                continue;
            }
            best.offer(amigaGoodCount(decodeAmigaSectors(*stream, uint8_t(k))), uint8_t(k));
        }
        if (revolutions == 0) {
            outcome.status = SideStatus::NoRevolution;
            return outcome;
        }
        if (!best.best()) return tooLong(longestSkipped, std::move(side));
        side.revolution = *best.best();
    } else {
        if (settings.revolution == 0 || settings.revolution > revolutions) {
            outcome.status = SideStatus::NoRevolution;
            return outcome;
        }
        if (!writable(*stream, settings.revolution, settings))
            return tooLong(revolutionCellCount(*stream, settings.revolution), std::move(side));
        side.revolution = settings.revolution;
    }
    side.track = std::move(*frameRevolution(*stream, side.revolution));
    if (settings.keepCells) side.cells = writtenCells(*stream, side.revolution);
    mergeAmigaReads(side, decodeAmigaSectors(*stream, side.revolution), DecodeSource{side.revolution, 0});
    if (settings.merge) {
        for (unsigned setting = 0; setting < clocks.size() && needsMoreAmiga(side.amigaSectors, setting); ++setting) {
            if (setting != 0) stream = convertAdaptive(flux, side.bitWindow, clocks[setting]);
            if (!stream) continue;
            for (std::size_t k = 1; k <= stream->revolutionCells.size(); ++k) {
                if (!writable(*stream, k, settings)) continue;
                mergeAmigaReads(side, decodeAmigaSectors(*stream, uint8_t(k)), DecodeSource{uint8_t(k), setting});
            }
        }
    }
    // A side of no Amiga sector is left with the MFM bytes it holds.
    if (!side.amigaSectors.empty()) side.encoding = TrackEncoding::Amiga;
    outcome.side = std::move(side);
    return outcome;
}

// The cell the side's image states or its flux shows, read at when there
// is one; a dump read at the default window, and flux without MFM
// structure (a blank side), keep that window without a word.
void takeDiskCell(const FluxTrack& flux, DecodedSide& side)
{
    std::optional<float> cell;
    switch (flux.cellSource) {
    case CellSource::DefaultWindow: break;
    case CellSource::Stated:
        if (flux.statedCell > 0) cell = flux.statedCell;
        break;
    case CellSource::Flux:
        side.fluxMeasured = true;
        side.fluxCell = measureDataCell(flux);
        if (side.fluxCell) cell = side.fluxCell->seconds;
        break;
    }
    if (!cell) return;
    side.bitWindow = *cell;
    side.diskRate = true;
}

bool holdsGoodId(const DecodedTrack& track)
{
    return std::any_of(track.fields.begin(), track.fields.end(),
                       [](const SectorField& field) { return field.mark == kIdMark && field.crcOk; });
}

// The side in one of the IBM format's encodings, as the settings say:
// fixed or best revolution, merged, with weak copies and sync runs put
// back as the writer wants them.
SideOutcome ibmSide(const FluxTrack& flux, const SideSettings& settings, const SectorDecoder& decoder,
                    DecodedSide side)
{
    side.encoding = decoder.encoding();
    side.bitWindow *= decoder.cellScale();
    SideOutcome outcome = settings.bestRevolution ? bestRevolution(flux, settings, decoder, std::move(side))
                                                  : fixedRevolution(flux, settings, decoder, std::move(side));
    if (outcome.status != SideStatus::Decoded) return outcome;
    if (settings.weakCopies) collectWeakSectors(flux, settings, decoder, outcome.side);
    // A good sector left behind sync bytes that no controller takes would
    // be in the image yet lost to every reader of it.
    if (decoder.laysOutBytes() && (settings.merge || settings.keepsTrackBytes))
        outcome.side.restoredSyncs = restoreSyncRuns(outcome.side.track);
    return outcome;
}

std::size_t syncPairs(const DecodedTrack& track)
{
    const std::vector<uint16_t>& syncs = track.syncPositions;
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < syncs.size(); ++i) pairs += uint16_t(syncs[i - 1] + 1) == syncs[i];
    return pairs;
}

// FM at twice the MFM cell w puts its flux transitions 2w, 4w or (in its
// marks) 6w apart, never 3w, which MFM data, its gaps and unformatted noise
// all hold in plenty: a side whose first intervals hold many of 3w is no FM
// side, and the FM decode, a second conversion, is spared a glance at the
// flux. Drives a few percent off speed keep 2w and 4w far from 3w.
bool mayBeFm(const FluxTrack& flux, float mfmCell)
{
    constexpr std::size_t kLooked = 20000;
    if (flux.sampleRate == 0 || mfmCell <= 0) return true;
    const double cellTicks = double(mfmCell) * flux.sampleRate;
    const std::size_t count = std::min<std::size_t>(flux.samples.size(), kLooked);
    std::size_t threes = 0, fmIntervals = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double cells = flux.samples[i] / cellTicks;
        threes += cells > 2.5 && cells < 3.5;
        fmIntervals += (cells > 1.5 && cells <= 2.5) || (cells >= 3.5 && cells < 4.5);
    }
    // Clean FM holds no 3w; a tenth leaves room for jitter and splices. And
    // most of its intervals are 2w or 4w: a side of long empty stretches,
    // which holds no 3w either, is no FM side.
    return threes * 10 < count && fmIntervals * 2 >= count;
}

}  // namespace

SideSettings sideSettings(const ConvOptions& options)
{
    SideSettings settings;
    settings.revolution = options.revolution;
    settings.bestRevolution = options.bestRevolution || options.mergeRevolutions;
    settings.merge = options.mergeRevolutions;
    settings.bitWindow = options.bitWindow;
    settings.usePll = options.usePll;
    settings.pll = options.pll;
    settings.autoWindow = options.autoWindow;
    settings.diskRate = !options.windowGiven && !options.autoWindow && options.forcedSampleRate == 0;
    return settings;
}

std::vector<PllSettings> clockSettings(const SideSettings& settings)
{
    if (settings.usePll && settings.merge) return pllCandidates(settings.pll);
    return {settings.pll};
}

std::vector<PllSettings> mergeClockSettings(const SideSettings& settings)
{
    if (!settings.merge || settings.usePll) return clockSettings(settings);
    std::vector<PllSettings> clocks = {settings.pll};
    for (const PllSettings& clock : pllCandidates(settings.pll)) clocks.push_back(clock);
    return clocks;
}

SideOutcome decodeSide(const FluxTrack& flux, const SideSettings& settings)
{
    DecodedSide side;
    side.bitWindow = settings.bitWindow;
    if (settings.autoWindow) {
        const std::optional<float> measured = estimateBitWindow(flux);
        side.windowMeasured = measured.has_value();
        side.windowKept = !measured;
        if (measured) side.bitWindow = *measured;
    } else if (settings.diskRate) {
        takeDiskCell(flux, side);
    }
    if (amigaOnly(settings.encodings)) return amigaSide(flux, settings, std::move(side));
    const DecodedSide measured = side;
    SideOutcome outcome = ibmSide(flux, settings, sectorDecoder(TrackEncoding::IbmMfm), std::move(side));
    if (outcome.status != SideStatus::Decoded || holdsGoodId(outcome.side.track)) return outcome;
    // Clean FM flux read at the MFM window never holds the run of three
    // cells that both MFM syncs have, and noise makes one here and there,
    // seldom two in a row as every MFM field (and Amiga sector) has: a side
    // that framed a few such pairs is no FM side, and the FM decode, a
    // conversion again, is spared.
    const DecodedTrack& mfm = outcome.side.track;
    if (settings.encodings.has(TrackEncoding::IbmFm) && syncPairs(mfm) < kSyncRunBytes &&
        mayBeFm(flux, measured.bitWindow)) {
        SideOutcome fm = ibmSide(flux, settings, sectorDecoder(TrackEncoding::IbmFm), measured);
        if (fm.status == SideStatus::Decoded && holdsGoodId(fm.side.track)) return fm;
    }
    // The Amiga's sync word is the IBM format's A1 sync, so a side the IBM
    // decode saw no sync on holds no Amiga sector either.
    if (settings.encodings.has(TrackEncoding::Amiga) && !mfm.syncPositions.empty()) {
        SideOutcome amiga = amigaSide(flux, settings, measured);
        if (amiga.status == SideStatus::Decoded && !amiga.side.amigaSectors.empty()) return amiga;
    }
    return outcome;
}

std::vector<SectorField> sideFields(const DecodedSide& side)
{
    if (side.encoding == TrackEncoding::Amiga) return amigaFields(side.amigaSectors);
    return side.track.fields;
}
