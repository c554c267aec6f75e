#include "savers/SideDecoding.h"

#include <optional>
#include <set>

#include "analysis/TracksAnalyser.h"
#include "decoder/Crc16.h"
#include "decoder/PllCandidates.h"
#include "decoder/TrackDecoder.h"
#include "decoder/WindowEstimator.h"

namespace {

bool convert(TrackDecoder& decoder, const FluxTrack& flux, float window, const SideSettings& settings,
             const PllSettings* clock, unsigned lastRevolution = 255)
{
    if (settings.usePll) return decoder.convertFluxPll(&flux, window, *clock, lastRevolution);
    return decoder.convertFlux(&flux, window, lastRevolution);
}

SideOutcome fixedRevolution(const FluxTrack& flux, const SideSettings& settings, DecodedSide side)
{
    SideOutcome outcome;
    TrackDecoder decoder;
    // Revolutions after the one written are never framed, so they are not
    // converted either.
    if (!convert(decoder, flux, side.bitWindow, settings, &settings.pll, settings.revolution)) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    std::optional<DecodedTrack> decoded = decoder.decode(settings.revolution);
    if (!decoded) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    side.track = std::move(*decoded);
    side.revolution = settings.revolution;
    outcome.side = std::move(side);
    return outcome;
}

// Every recorded revolution of the converted side, framed once each.
std::vector<DecodeCandidate> everyRevolution(TrackDecoder& decoder, unsigned setting)
{
    std::vector<DecodeCandidate> candidates;
    const std::size_t revolutions = decoder.revolutionCells.size();
    for (std::size_t k = 1; k <= revolutions; ++k) {
        std::optional<DecodedTrack> decoded = decoder.decode(uint8_t(k));
        if (decoded) candidates.push_back(DecodeCandidate{DecodeSource{uint8_t(k), setting}, std::move(*decoded)});
    }
    return candidates;
}

void mendFrom(DecodedSide& side, const std::vector<DecodeCandidate>& candidates)
{
    for (const DecodeCandidate& candidate : candidates) {
        if (candidate.source == DecodeSource{side.revolution, 0}) continue;
        for (MendedField& field : mendIdFields(side.track, candidate)) side.mends.push_back(field);
        for (MendedField& field : transplantMissingSectors(side.track, candidate)) side.mends.push_back(field);
        for (MendedField& field : mendDataFields(side.track, candidate)) side.mends.push_back(field);
    }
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
    std::set<uint32_t> good;
    for (const SectorField& sector : extractSectors(track.fields, false)) {
        if (sector.crcOk) good.insert(sectorIdentity(sector));
    }
    for (uint32_t id : idsSeen) {
        if (good.count(id) == 0) return true;
    }
    return false;
}

SideOutcome bestRevolution(const FluxTrack& flux, const SideSettings& settings, DecodedSide side)
{
    SideOutcome outcome;
    const std::vector<PllSettings> clocks = clockSettings(settings);
    TrackDecoder decoder;
    if (!convert(decoder, flux, side.bitWindow, settings, &clocks[0])) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    std::vector<DecodeCandidate> candidates = everyRevolution(decoder, 0);
    if (candidates.empty()) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    const std::size_t best = bestCandidate(candidates);
    side.revolution = candidates[best].source.revolution;
    side.track = candidates[best].track;
    if (settings.merge) {
        std::set<uint32_t> idsSeen;
        for (const DecodeCandidate& candidate : candidates) addGoodIds(candidate.track, idsSeen);
        mendFrom(side, candidates);
        // Each further clock setting sees the jitter differently, so it often
        // reads what the others misread; one is tried only while something
        // is still missing.
        for (unsigned setting = 1; setting < clocks.size() && needsMore(side.track, idsSeen); ++setting) {
            if (!decoder.convertFluxPll(&flux, side.bitWindow, clocks[setting])) continue;
            candidates = everyRevolution(decoder, setting);
            for (const DecodeCandidate& candidate : candidates) addGoodIds(candidate.track, idsSeen);
            mendFrom(side, candidates);
        }
        side.restoredSyncs = restoreSyncRuns(side.track);
    }
    outcome.side = std::move(side);
    return outcome;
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
    return settings;
}

std::vector<PllSettings> clockSettings(const SideSettings& settings)
{
    if (settings.usePll && settings.merge) return pllCandidates(settings.pll);
    return {settings.pll};
}

SideOutcome decodeSide(const FluxTrack& flux, const SideSettings& settings)
{
    buildCrcTable();
    DecodedSide side;
    side.bitWindow = settings.bitWindow;
    if (settings.autoWindow) {
        const std::optional<float> measured = estimateBitWindow(flux);
        side.windowMeasured = measured.has_value();
        side.windowKept = !measured;
        if (measured) side.bitWindow = *measured;
    }
    if (settings.bestRevolution) return bestRevolution(flux, settings, std::move(side));
    return fixedRevolution(flux, settings, std::move(side));
}
