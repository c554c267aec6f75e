#include "support/RecoveryHarness.h"

#include <bit>

#include "analysis/ReadableSectors.h"
#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"

namespace {

// Sectors whose data field is good and holds the bytes written, and which
// a controller would find were the revolution written as it was read.
uint64_t sectorsRead(const DecodedTrack& decoded, const TrackLayout& layout)
{
    const std::vector<bool> syncOk = fieldSyncOk(decoded);
    uint64_t read = 0;
    for (std::size_t f = 0; f < decoded.fields.size(); ++f) {
        const SectorField& field = decoded.fields[f];
        // A data field follows its ID, so f > 0.
        if (field.mark == kIdMark || !field.crcOk || !syncOk[f] || !syncOk[f - 1]) continue;
        for (size_t i = 0; i < layout.sectors.size() && i < 64; ++i) {
            const SectorRecipe& recipe = layout.sectors[i];
            if (recipe.cylinder == field.cylinder && recipe.head == field.head && recipe.sector == field.sector &&
                recipe.sizeCode == field.sizeCode && recipe.data == field.data)
                read |= uint64_t(1) << i;
        }
    }
    return read;
}

}  // namespace

FluxTrack fluxFromRecord(const KvtRecord& record)
{
    FluxTrack flux;
    flux.sampleRate = record.sampleRate;
    std::vector<uint8_t> samples;
    for (const std::vector<uint8_t>& revolution : record.revolutions) {
        flux.revolutionSamples.push_back(uint32_t(revolution.size()));
        samples.insert(samples.end(), revolution.begin(), revolution.end());
    }
    flux.tailSamples = uint32_t(record.tail.size());
    samples.insert(samples.end(), record.tail.begin(), record.tail.end());
    flux.samples = std::move(samples);
    return flux;
}

std::vector<std::vector<uint64_t>> sideRecovery(const FluxTrack& flux, const TrackLayout& layout, float window,
                                                const std::vector<RecoveryCandidate>& candidates)
{
    std::vector<std::vector<uint64_t>> result;
    for (const RecoveryCandidate& candidate : candidates) {
        const std::optional<CellStream> stream =
            candidate.pll ? convertAdaptive(flux, window, *candidate.pll) : convertFixed(flux, window);
        std::vector<uint64_t> perRevolution(flux.revolutionSamples.size(), 0);
        for (size_t r = 0; stream && r < perRevolution.size(); ++r)
            if (std::optional<DecodedTrack> decoded = frameRevolution(*stream, uint8_t(r + 1)))
                perRevolution[r] = sectorsRead(*decoded, layout);
        result.push_back(std::move(perRevolution));
    }
    return result;
}

RecoveryCounts diskRecovery(const DiskRecipe& disk, float window, const std::vector<RecoveryCandidate>& candidates)
{
    RecoveryCounts counts;
    counts.perRevolution.assign(candidates.size(), std::vector<unsigned>(disk.flux.revolutions, 0));
    counts.anyRevolution.assign(candidates.size(), 0);
    counts.anyCandidateSoFar.assign(candidates.size(), 0);
    for (unsigned track = 0; track < disk.tracks; ++track) {
        for (unsigned side = 0; side < disk.sides; ++side) {
            if (disk.singleSideTrack0 && track == 0 && side == 1) continue;
            const TrackLayout layout = diskTrackLayout(disk, uint8_t(track), uint8_t(side));
            const FluxTrack flux = fluxFromRecord(diskTrackRecord(disk, uint8_t(track), uint8_t(side)));
            const auto read = sideRecovery(flux, layout, window, candidates);
            counts.sectors += unsigned(layout.sectors.size());
            uint64_t soFar = 0;
            for (size_t c = 0; c < candidates.size(); ++c) {
                uint64_t any = 0;
                for (size_t r = 0; r < read[c].size() && r < disk.flux.revolutions; ++r) {
                    counts.perRevolution[c][r] += unsigned(std::popcount(read[c][r]));
                    any |= read[c][r];
                }
                soFar |= any;
                counts.anyRevolution[c] += unsigned(std::popcount(any));
                counts.anyCandidateSoFar[c] += unsigned(std::popcount(soFar));
            }
        }
    }
    return counts;
}
