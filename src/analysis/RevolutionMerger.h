#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "decoder/DecodedTrack.h"

// Every revolution of a marginal disk reads a different few sectors badly,
// and the CRC tells which reads are right. These functions choose the
// revolution a track side is written from and mend its bad sectors with
// good reads of the same sectors from other decodes of the side, without
// moving a byte: the track keeps its length, its layout and its sync marks.

// Where a decode of the side came from: the revolution (1 upward) and the
// clock setting its cells were measured with (0: the user's own).
struct DecodeSource {
    uint8_t revolution = 1;
    unsigned setting = 0;

    friend bool operator==(const DecodeSource&, const DecodeSource&) = default;
};

struct DecodeCandidate {
    DecodeSource source;
    DecodedTrack track;
};

// One field of the base track that was written over with a good read.
struct MendedField {
    int32_t byteOffset = 0;  // of the field's first content byte in the track
    uint8_t mark = 0;        // the ID mark, or the data field's mark
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
    uint8_t sizeCode = 0;
    DecodeSource source;
    // A data field that no single read got right, voted from these reads
    // (source is the first of them), and the bits then flipped on the
    // CRC's word; empty and 0 for a field taken whole from one read.
    std::vector<DecodeSource> votes = {};
    uint16_t correctedBits = 0;

    friend bool operator==(const MendedField&, const MendedField&) = default;
};

// A sector's C, H, R, N as one number, for sets and comparisons.
uint32_t sectorIdentity(const SectorField& field);

// The identities of the sectors (C, H, R, N) of the track whose data field
// follows a good ID and has a good CRC itself.
std::set<uint32_t> goodSectorIdentities(const DecodedTrack& track);

// The distinct sectors (C, H, R, N) of the track whose data field follows a
// good ID and has a good CRC itself. A sector read twice in one revolution
// (where the capture runs a little past the index) counts once.
unsigned goodSectorCount(const DecodedTrack& track);

// For every data field of base whose CRC is bad, looks in source for a data
// field of the same C, H, R, N and mark whose CRC is good and writes its
// data and CRC bytes over the bad ones, at the same offsets and without
// sync flags; the base's
// field record then carries the good data, so the analyser sees a good
// sector. Of several good copies the one nearest in the track is taken.
// Returns what was mended, in track order.
std::vector<MendedField> mendDataFields(DecodedTrack& base, const DecodeCandidate& source);

// Writes data and CRC over the data field's bytes in base, at the same
// offsets and without sync flags, and makes the field record say so.
void writeDataField(DecodedTrack& base, SectorField& field, const std::vector<uint8_t>& data, uint16_t crc);

// For every ID field of base whose CRC is bad, looks in source for a good ID
// field of a sector that base holds no good ID of, near the same place and
// differing from the bad read in few bytes, and writes its C, H, R, N and
// CRC bytes over the bad ones. base's fields are then parsed again from its
// bytes, so the data field behind a mended ID becomes a field of its own
// (good or bad, to be mended by mendDataFields). Returns what was mended.
std::vector<MendedField> mendIdFields(DecodedTrack& base, const DecodeCandidate& source);

// For every sector of which source holds a good ID and a good data field
// while base lost part of it (its ID's sync or mark, so that no good ID
// was read, or the data field behind a good ID), copies what base lacks
// from source with its sync flags: what follows the ID, placed behind
// base's own ID, or the whole sector from the sync bytes before its ID to
// its data CRC, placed as far from a sector that both read as it is in
// source. Only bytes of no good field and of no data field of base are
// written, and the track keeps its length. base's fields are then parsed again. Returns the ID
// and data fields taken.
std::vector<MendedField> transplantMissingSectors(DecodedTrack& base, const DecodeCandidate& source);

// A field with a good CRC was written behind three A1 sync bytes, since its
// CRC covers them, and a controller finds it only by exactly those three
// (see ReadableSectors.h). Before every good field the run is put back to
// that form: a lost or misread A1 becomes an A1 with its sync flag, a
// further flagged A1 before the run becomes the gap's last 00, and the gap
// between a good data field and its ID, where misread, is filled again
// with its 4E filler and 00 bytes. No byte of any field is written, and the
// fields stay as they were parsed. Returns the indices of the bytes
// rewritten.
std::vector<uint16_t> restoreSyncRuns(DecodedTrack& track);

// True when base still holds a data field or an ID field with a bad CRC.
bool hasBadFields(const DecodedTrack& base);
