#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "analysis/RevolutionMerger.h"
#include "decoder/CellStream.h"
#include "decoder/DecodedTrack.h"

// On a worn disk every read of a sector errs in a few places of its own, so
// a sector that no read gets right can still be put together from several:
// the reads' cells are lined up from the data mark, each data bit is decided
// by the reads that agree, and what the vote gives is taken only when its
// CRC is good. Where it still fails, the CRC's syndrome may name the one bit
// that makes it right; that bit is flipped only when the reads were unsure
// of it, since a syndrome "mends" any field, a many-bit misread too.

// Cells a read is kept beyond either end of its field, so that a read that
// slipped a cell or two still lines up with the others.
constexpr std::size_t kReadSlack = 4;

// One read of a data field: its cells, one a byte (0 or 1), from kReadSlack
// cells before the first cell after the mark to kReadSlack cells after the
// last CRC cell.
struct FieldRead {
    DecodeSource source;
    std::vector<uint8_t> cells;
    TrackEncoding encoding = TrackEncoding::IbmMfm;  // of the field: its cells are the encoding's own
};

// The cells of a data field as revolution `revolution` of the stream holds
// them; the field was framed from that revolution.
FieldRead fieldRead(const CellStream& stream, uint8_t revolution, const SectorField& field, DecodeSource source);

// What accepting sectors on CRCs other than their first read risks: every
// further read or candidate tested against a CRC passes wrongly about once
// in 65,536 tests, and a syndrome flip whenever a wrong field's syndrome
// happens to name one of the bits it was allowed to flip.
struct AcceptanceRisk {
    uint64_t readsTested = 0;       // single reads of a sector bad in the first read, left to their CRC
    uint64_t candidatesTested = 0;  // combined reads and the corrections tried on them
    double syndromeShare = 0;       // the flips' own chance of a wrong acceptance

    // The wrong acceptances to be expected of everything tested (the
    // combined reads, their corrections and the single reads), and of the
    // single reads alone.
    double expectedFalse() const;
    double singleReadsExpected() const;
    AcceptanceRisk& operator+=(const AcceptanceRisk& other);
};

// A data field put together from several reads.
struct VotedField {
    bool good = false;
    std::vector<uint8_t> data;
    uint16_t crc = 0;                   // as the field stores it, high byte first
    std::vector<DecodeSource> sources;  // the reads that voted
    unsigned correctedBits = 0;         // flipped after the vote on the CRC's word
};

// Votes the field of `dataBytes` bytes behind `mark` from its reads (at
// least two). correct allows the CRC-confirmed flips after a failed vote;
// every CRC test and flip is added to risk.
VotedField voteDataField(uint8_t mark, std::size_t dataBytes, const std::vector<FieldRead>& reads, bool correct,
                         AcceptanceRisk& risk);

// Whether a read of a field of `dataBytes` bytes, lined up with the other
// reads of it (at least two, those of its own source left out; those of
// its own clock setting where there are two, else those of two settings or
// more, since one setting may misread alike in every revolution), holds a
// few data bits that none of them holds: a right read differs from every
// other one only where they all err alike, so such a read, though its CRC
// is good, is a wrong one that passed by chance.
bool contradictsReads(const FieldRead& read, const std::vector<FieldRead>& others, std::size_t dataBytes);

// What checking a decode's reads of the fields still bad found.
struct ReadCheck {
    // The indices of the candidate's good data fields that the reads kept
    // contradict: such a read passed its CRC by chance and must not be taken.
    std::vector<std::size_t> contradicted;
    // The reads left to their CRC, good or bad: each could pass it by chance.
    uint64_t tested = 0;
};

// Whether a read of a field of `dataBytes` bytes holds a data bit against
// what most of the other reads of its clock setting (at least two, its own
// source left out, at most the first eight) hold where they do not split
// evenly, each where its sync put it. A right read of a sector still bad
// nearly never does: the others err in places of their own, so most of
// them hold the right bit. Other settings are no evidence, as one setting
// may misread the same bits in every revolution.
// Cheap enough for every read, it is what limits the CRC tests of single
// reads.
bool differsFromMajority(const FieldRead& read, const std::vector<FieldRead>& others, std::size_t dataBytes);

// The reads of the data fields that a base track still holds bad, gathered
// from every decode of the side as it goes by, then voted.
class FieldReads {
public:
    // Keeps candidate's read of every data field that base holds with a bad CRC.
    void collect(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream);

    // Checks every read the candidate holds of a data field that base
    // holds bad (or of a sector whose data base lacks, behind a good ID)
    // against the reads kept of it, before its CRC counts: a read of a field
    // base holds bad that is at odds with most of them is never taken,
    // whatever its CRC says, so only the others are CRC tests that could
    // pass wrongly. A read of a sector base lacks is not held against the
    // majority, since only failed reads of it are kept and they may err
    // alike against the one right read. A read that passed its CRC is also
    // held against contradictsReads.
    ReadCheck check(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream) const;

    // Votes every data field that base still holds bad from the reads kept
    // of it and writes those that come out good over it; a sector of which
    // base holds no data field behind a good ID gets the voted field, and
    // its ID where base lacks that too, placed as a decode that read the
    // ID good holds them. Returns what was mended.
    std::vector<MendedField> mend(DecodedTrack& base, bool correct, AcceptanceRisk& risk) const;

private:
    // Whether `bytes` more may be kept (and if so, counts them): a side
    // keeps a bounded amount of reads whatever its flux claims.
    bool affords(std::size_t bytes);
    void collectMissing(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream);
    void placeMissing(DecodedTrack& base, bool correct, AcceptanceRisk& risk, std::vector<MendedField>& mends) const;

    std::map<uint64_t, std::vector<FieldRead>> reads_;
    // Sectors of which base holds no data field behind a good ID: the
    // reads of their data, and the first decode that read their ID good
    // with a data field behind it, to place a good vote as it lies there.
    std::map<uint32_t, std::vector<FieldRead>> missingReads_;
    std::map<uint32_t, DecodeCandidate> holders_;
    std::size_t kept_ = 0;
};
