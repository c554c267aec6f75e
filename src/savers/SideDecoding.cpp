#include "savers/SideDecoding.h"

#include <optional>

#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"

namespace {

SideOutcome fixedRevolution(const FluxTrack& flux, const SideSettings& settings)
{
    SideOutcome outcome;
    TrackDecoder decoder;
    // Revolutions after the one written are never framed, so they are not
    // converted either.
    if (!decoder.convertFlux(&flux, settings.bitWindow, settings.revolution)) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    std::optional<DecodedTrack> decoded = decoder.decode(settings.revolution);
    if (!decoded) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    outcome.side.track = std::move(*decoded);
    outcome.side.revolution = settings.revolution;
    outcome.side.bitWindow = settings.bitWindow;
    return outcome;
}

// Every recorded revolution of the side, framed once each.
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

void mendFrom(DecodedSide& side, const std::vector<DecodeCandidate>& candidates, std::size_t skip)
{
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i == skip) continue;
        for (MendedField& field : mendIdFields(side.track, candidates[i])) side.mends.push_back(field);
        for (MendedField& field : transplantMissingSectors(side.track, candidates[i])) side.mends.push_back(field);
        for (MendedField& field : mendDataFields(side.track, candidates[i])) side.mends.push_back(field);
    }
}

SideOutcome bestRevolution(const FluxTrack& flux, const SideSettings& settings)
{
    SideOutcome outcome;
    TrackDecoder decoder;
    if (!decoder.convertFlux(&flux, settings.bitWindow)) {
        outcome.status = SideStatus::TooManyCells;
        return outcome;
    }
    std::vector<DecodeCandidate> candidates = everyRevolution(decoder, 0);
    if (candidates.empty()) {
        outcome.status = SideStatus::NoRevolution;
        return outcome;
    }
    const std::size_t best = bestCandidate(candidates);
    DecodedSide& side = outcome.side;
    side.revolution = candidates[best].source.revolution;
    side.bitWindow = settings.bitWindow;
    side.track = candidates[best].track;
    if (settings.merge) {
        mendFrom(side, candidates, best);
        side.restoredSyncs = restoreSyncRuns(side.track);
    }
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
    return settings;
}

SideOutcome decodeSide(const FluxTrack& flux, const SideSettings& settings)
{
    buildCrcTable();
    return settings.bestRevolution ? bestRevolution(flux, settings) : fixedRevolution(flux, settings);
}
