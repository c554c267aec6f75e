#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "decoder/DecodedTrack.h"

// A disk controller finds a field by the bytes before its mark, not by its
// CRC: it counts exactly three A1 bytes written as sync (a fourth stands
// where it expects the mark, and it passes the field by), and behind an ID
// it looks for the data field only across a clean gap: 4E filler, then the
// 00 bytes its clock locks onto, the sync starting within 40 bytes of the
// ID's CRC. Inside a field it takes a sync for the end of the record. The
// parser here is more forgiving, so a sector whose CRCs are good may still
// be one that no reader of the image finds.

// The sync run and the longest gap are kSyncRunBytes and kMostGapBytes
// (SectorField.h); the gap's two kinds of byte:
constexpr uint8_t kGapFiller = 0x4E;
constexpr uint8_t kGapZero = 0x00;

// The sync flag of every byte of the track.
std::vector<bool> syncFlags(const DecodedTrack& track);

// The index after a field's last byte: its mark, its content (an ID's C, H,
// R, N, a data field's data) and its CRC. Past the track's last byte for a
// field that the index passes through: its rest lies at the track's start.
std::size_t fieldEnd(const SectorField& field);

// Exactly three flagged A1 bytes end at mark - 1, and the byte before them
// is no flagged A1; the track is read round, so a run before an early mark
// ends the track.
bool syncRunBefore(const std::vector<uint8_t>& bytes, const std::vector<bool>& flags, std::size_t mark);

// Bytes [from, to) are a gap a controller crosses to a data field: 4E
// bytes, then at least one 00, none flagged, no more than kMostGapBytes.
// from lies in the track; to may lie past its end, where the gap goes on
// at the first byte.
bool cleanGap(const std::vector<uint8_t>& bytes, const std::vector<bool>& flags, std::size_t from, std::size_t to);

// For every field of the track (parallel to track.fields), whether its sync
// bytes are where a controller needs them: the sync run before its mark,
// for a data field a clean gap from its ID's CRC to that run, and no byte
// flagged from the mark to the CRC; all read round the track, as a drive
// reads it, where they run across its end.
std::vector<bool> fieldSyncOk(const DecodedTrack& track);

// The sectors (C, H, R, N) a controller reads with good CRCs: an ID of the
// sector and the data field behind it both have their sync bytes in place
// and good CRCs.
std::set<uint32_t> readableSectorIdentities(const DecodedTrack& track);

// The sectors whose ID and data CRCs are good but that no controller reads,
// because the sync bytes of a field of theirs are not in place: the ID of
// each, once, in track order.
std::vector<SectorField> goodSectorsNotFound(const DecodedTrack& track);
