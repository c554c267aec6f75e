#include "decoder/IndexCrossing.h"

#include <algorithm>

namespace {

// An ID field's content: C, H, R, N and the CRC.
constexpr std::size_t kIdContentBytes = 6;

// Positions of 16 bits tell apart the bytes of a track this long.
constexpr std::size_t kSyncPositionRange = 0x10000;

// The index of a field's mark in the track.
std::size_t markIndex(const SectorField& field) { return std::size_t(field.byteOffset - 1); }

}  // namespace

bool IndexCrossing::begin(const AddressMarkParser& parser, const DecodedTrack& track)
{
    if (!parser.inSector() || track.bytes.size() + kMostBytes > kSyncPositionRange) return false;
    trackBytes_ = track.bytes.size();
    trackSyncs_ = track.syncPositions.size();
    trackFields_ = track.fields.size();
    keptBytes_ = trackBytes_;
    keptFields_ = trackFields_;
    startedBeforeId_ = parser.beforeId();
    idToCome_ = startedBeforeId_;
    // Behind an ID the parser's sector began with that ID, the track's last field.
    return startedBeforeId_ || trackFields_ > 0;
}

bool IndexCrossing::onByte(const AddressMarkParser& parser, const DecodedTrack& track, bool completedField)
{
    if (completedField) {
        const SectorField& field = track.fields.back();
        // An ID other than the sector's own begins the next sector.
        if (field.mark == kIdMark && !idToCome_) return false;
        idToCome_ = false;
        keptBytes_ = track.bytes.size();
        keptFields_ = track.fields.size();
        if (field.mark != kIdMark) return false;
    }
    if (!parser.inSector()) return false;
    if (parser.awaitingData()) {
        const SectorField& id = track.fields.back();
        if (track.bytes.size() > std::size_t(id.byteOffset) + kIdContentBytes + kMostGapBytes) return false;
    }
    return track.bytes.size() - trackBytes_ < kMostBytes;
}

void IndexCrossing::finish(DecodedTrack& track) const
{
    std::size_t kept = keptBytes_ - trackBytes_;
    if (kept > 0) {
        // The sector's sync bytes must lie past what is written over.
        const SectorField& first = startedBeforeId_ ? track.fields[trackFields_] : track.fields[trackFields_ - 1];
        if (kept + kSyncRunBytes > std::min(markIndex(first), trackBytes_)) kept = 0;
    }
    track.fields.erase(track.fields.begin() + std::ptrdiff_t(kept > 0 ? keptFields_ : trackFields_),
                       track.fields.end());
    if (kept == 0) {
        track.bytes.resize(trackBytes_);
        track.syncPositions.resize(trackSyncs_);
        return;
    }
    std::copy_n(track.bytes.begin() + std::ptrdiff_t(trackBytes_), kept, track.bytes.begin());
    track.bytes.resize(trackBytes_);

    std::vector<uint16_t> syncs;
    for (std::size_t i = trackSyncs_; i < track.syncPositions.size(); ++i) {
        const std::size_t at = track.syncPositions[i] - trackBytes_;
        if (at < kept) syncs.push_back(uint16_t(at));
    }
    for (std::size_t i = 0; i < trackSyncs_; ++i) {
        if (track.syncPositions[i] >= kept) syncs.push_back(track.syncPositions[i]);
    }
    track.syncPositions = std::move(syncs);

    for (std::size_t i = trackFields_; i < track.fields.size(); ++i) {
        if (markIndex(track.fields[i]) >= trackBytes_) track.fields[i].byteOffset -= int32_t(trackBytes_);
    }
    track.fields.erase(std::remove_if(track.fields.begin(), track.fields.begin() + std::ptrdiff_t(trackFields_),
                                      [&](const SectorField& field) { return markIndex(field) < kept; }),
                       track.fields.begin() + std::ptrdiff_t(trackFields_));
    track.readOn = uint32_t(kept);
}
