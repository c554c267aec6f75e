#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder/AddressMarkParser.h"
#include "decoder/DecodedTrack.h"

// A sector that the index passes through: a revolution ends inside it, and
// its rest is the first cells of the next revolution. Framing goes on past
// the revolution's end while that sector lasts, and what it frames there is
// written over the track's first bytes, which hold the same stretch of the
// disk, so that the track, read round as a ring the way a drive reads it,
// holds the whole sector in one framing. Only the sector the revolution
// ends in is read on, to the end of its data field: a controller would
// look for that field no further than a gap behind its ID, and the next
// sector is the track's own.
//
// The framer (cells) and the merge's parsing again (bytes) both read on
// through this class, appending what they frame past the end to the track
// as usual and calling onByte after each byte.
class IndexCrossing {
public:
    // The most bytes read on: a sector from the sync bytes before its ID
    // through a controller's gap to the CRC of the largest data field.
    static constexpr std::size_t kMostBytes =
        kSyncRunBytes + 1 + 6 + kMostGapBytes + kSyncRunBytes + 1 + SectorSizeTable.back() + 2;

    // Called once the revolution's bytes are all in the track: whether the
    // parser is inside a sector, so that framing goes on. The sync positions
    // hold 16 bits, so a revolution of more bytes than they tell apart is
    // never read on.
    bool begin(const AddressMarkParser& parser, const DecodedTrack& track);

    // Called after each byte framed past the end (and appended to the
    // track), with whether it completed a field, the track's last: whether
    // framing goes on.
    bool onByte(const AddressMarkParser& parser, const DecodedTrack& track, bool completedField);

    // Writes the bytes framed past the end up to the end of the sector's
    // last field over the track's first bytes, with their sync flags (the
    // flags there before go), and drops the rest, so that the track keeps
    // its length; sets track.readOn. The sector's fields stay in the track,
    // a mark framed past the end placed at the start; the track's own
    // fields whose marks were written over go. When no field of the sector
    // was completed (the cells ran out, or the parser gave it up), or the
    // revolution is too short to hold the sector, the track is left as it
    // was framed within the revolution.
    void finish(DecodedTrack& track) const;

private:
    std::size_t trackBytes_ = 0;
    std::size_t trackSyncs_ = 0;
    std::size_t trackFields_ = 0;
    std::size_t keptBytes_ = 0;   // the track's bytes through the sector's last field completed
    std::size_t keptFields_ = 0;
    bool startedBeforeId_ = false;
    bool idToCome_ = false;
};
