#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/HugePages.h"
#include "savers/UdiTrack.h"

// The whole UDI file: the 16-byte header, the records in image order
// (track 0 side 0, track 0 side 1 when double-sided, track 1 side 0, ...),
// every one padded to the length of the longest, and the closing checksum.
// Readers lay the tracks out at the stride of the longest record, so
// records of one length are the only ones every reader takes correctly.
// A record with a weak-bytes map is longer by that map; readers step over
// each record by its own type and length.
//
// The longest is known only once every side is encoded, yet the records
// must not be held twice (once as encoded, once laid out): each record is
// appended unpadded to the one buffer that becomes the file, and the
// records are padded in place at the end.
class UdiImageBuilder {
public:
    // Reserves room for expectedRecords records of the longest length a
    // record can have, so that the buffer never moves, neither as records
    // are added nor when they are padded; memory not yet written to costs
    // nothing. More records than expected are still taken.
    explicit UdiImageBuilder(std::size_t expectedRecords = 0);

    // Adds the next record in image order (at most kMaxUdiTrackBytes bytes).
    void appendTrack(std::span<const uint8_t> bytes, const std::vector<uint16_t>& syncPositions,
                     UdiTrackType type = UdiTrackType::Mfm, const std::vector<uint16_t>& weakPositions = {});

    // Adds a record of no bytes for a side the dumps lack. Padded like any
    // other, it becomes gap filler with no sync flagged, which readers take
    // for an unformatted track.
    void appendEmptyTrack() { appendTrack({}, {}); }

    // Pads every record to the longest, fills in the header and appends the
    // checksum. Called once, after the last record.
    ImageBytes assemble(uint8_t lastTrack, bool doubleSided);

private:
    struct RecordPlace {
        std::size_t offset;
        std::size_t byteCount;
        bool weakMap;
    };
    ImageBytes image_;
    std::vector<RecordPlace> records_;
};
