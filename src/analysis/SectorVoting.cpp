#include "analysis/SectorVoting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <set>

#include "core/Crc16.h"
#include "decoder/SectorDecoder.h"

namespace {

constexpr int kSlack = int(kReadSlack);
constexpr int kOffsets = 2 * kSlack + 1;

// A cell next to a break of the MFM rules (two 1 cells side by side, or
// four 0 cells in a row) is one the decoder got wrong nearby: it counts
// for this much of a sure cell.
constexpr float kUnsureWeight = 0.25f;
// Cells either side of such a break that are taken as unsure.
constexpr int kUnsureReach = 2;

// A read lines up with the others at one offset, and moves to another only
// where that saves more than this many differing cells: one misplaced
// transition costs two, a slipped cell half of all the cells after it.
constexpr int kShiftCost = 3;

// Where a read differs from the vote in this many of a byte's 16 cells, its
// cells there are a garbled stretch rather than a few misplaced ones.
constexpr int kGarbledCells = 4;

// Rounds of lining the reads up with the vote and voting again, at most.
constexpr int kAlignRounds = 6;

// A read with a good CRC that, lined up with at least this many other reads
// of its field (of its own clock setting, or of several), holds at least
// kContradictedBits data bits that none of them holds is a wrong read that
// passed its CRC by chance: a right one differs from every other read only
// where they all err alike.
constexpr std::size_t kLeastContradictingReads = 2;
constexpr std::size_t kContradictedBits = 4;
// Enough of them to tell, and few enough that checking every read that
// passed its CRC stays cheap.
constexpr std::size_t kMostContradictingReads = 8;

// A read holding this many data bits against most of the other reads of its
// field is not taken. Measured on worn disks (300 ns of jitter), the right
// reads of sectors still bad hold none in about 997 of 1,000, while about
// 999 in 1,000 of the wrong ones hold one or more; the right reads so refused are
// mostly read right again later or voted.
constexpr std::size_t kMajorityDisagreements = 1;

// A data bit the reads split over: the losing side holds at least this share
// of the weight.
constexpr float kContestedShare = 0.25f;
// More contested bits than this (or one in kContestedFraction of the bits)
// and the sector reads differently every time, as copy protection makes
// them, or its reads are too poor to vote from.
constexpr std::size_t kMostContestedBits = 24;
constexpr std::size_t kContestedFraction = 64;

// The least sure bits a syndrome may name, and the least sure bits whose
// flips are tried two, three and four at a time. Together with the vote
// they bound the CRC tests of a sector to 1 + 11, and the bits a syndrome
// may flip to 16, which keeps a sector's chance of a wrong acceptance
// below 28 in 65,536.
constexpr std::size_t kSyndromeBits = 16;
constexpr std::size_t kFlipBits = 4;

constexpr double kCrcSpace = 65536.0;

// Reads kept of one field: the revolutions of every clock setting a merge
// goes through, and no more.
constexpr std::size_t kMostReads = 64;
// Bytes kept of reads and decodes for a side, whatever its tracks claim.
constexpr std::size_t kMostKeptBytes = std::size_t(32) << 20;

// A read's kept cells, one a byte.
std::size_t cellsOf(const SectorField& field) { return (field.data.size() + 2) * 16 + 2 * kReadSlack; }

std::size_t heldBytes(const DecodedTrack& track)
{
    std::size_t bytes = track.bytes.size() + 2 * track.syncPositions.size();
    for (const SectorField& field : track.fields) bytes += sizeof field + field.data.size();
    return bytes;
}

// The CRC register after the field's content and its two CRC bytes: 0 for
// a good field, and otherwise the syndrome of what is wrong in it.
uint16_t syndrome(TrackEncoding encoding, uint8_t mark, const std::vector<uint8_t>& word)
{
    uint16_t crc = sectorDecoder(encoding).markPreset(mark);
    for (uint8_t byte : word) crc = crc16Step(crc, byte);
    return crc;
}

// What flipping bit b (0: the first content byte's top bit) of a word of
// `bits` bits does to the syndrome, for every b. The CRC is linear, so a
// flip changes the syndrome by the register that a lone 1 bit followed by
// the word's remaining zeros leaves; for words under 32,767 bits no two
// bits share one.
std::vector<uint16_t> bitSyndromes(std::size_t bits)
{
    std::vector<uint16_t> result(bits);
    uint16_t reg = 0x1021;
    for (std::size_t k = bits; k-- > 0;) {
        result[k] = reg;
        reg = uint16_t((reg << 1) ^ ((reg & 0x8000) ? 0x1021 : 0));
    }
    return result;
}

// The read's cell at field cell i when it is d cells ahead; a cell outside
// what was kept is 0.
uint8_t cellAt(const FieldRead& read, int i, int d)
{
    const int at = i + d + kSlack;
    return at >= 0 && std::size_t(at) < read.cells.size() ? read.cells[std::size_t(at)] : 0;
}

// How sure each cell of the read is, by the rules of its encoding around
// it: in MFM no two 1 cells meet and at most three 0 cells do; in FM every
// clock cell is 1, so no two 0 cells meet.
std::vector<float> codingWeights(const FieldRead& read)
{
    const bool fm = read.encoding == TrackEncoding::IbmFm;
    const std::size_t mostZeros = fm ? 1 : 3;
    const std::vector<uint8_t>& cells = read.cells;
    std::vector<float> weights(cells.size(), 1.0f);
    const auto unsure = [&](std::size_t from, std::size_t to) {
        const std::size_t first = from > std::size_t(kUnsureReach) ? from - kUnsureReach : 0;
        const std::size_t last = std::min(cells.size(), to + kUnsureReach);
        for (std::size_t k = first; k < last; ++k) weights[k] = kUnsureWeight;
    };
    std::size_t zeros = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (cells[k] != 0) {
            if (!fm && k > 0 && cells[k - 1] != 0) unsure(k - 1, k + 1);
            zeros = 0;
        } else if (++zeros == mostZeros + 1) {
            unsure(k - mostZeros, k + 1);
        }
    }
    return weights;
}

// One read lined up with the vote: its offset at every field cell and the
// weight of its cell there.
struct Alignment {
    std::vector<int8_t> offsets;
    std::vector<float> weights;
};

// The offsets that make the read differ least from the vote, moving only
// where a move pays for itself; it starts at 0, where the sync put it.
std::vector<int8_t> lineUp(const FieldRead& read, const std::vector<uint8_t>& vote)
{
    const std::size_t length = vote.size();
    std::vector<int8_t> offsets(length, 0);
    if (length == 0) return offsets;
    std::vector<uint8_t> cameFrom(length * kOffsets);  // the offset at the cell before, per cell and offset
    std::array<int, kOffsets> cost{};
    for (int d = 0; d < kOffsets; ++d) cost[std::size_t(d)] = d == kSlack ? 0 : kShiftCost;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t best = std::size_t(std::min_element(cost.begin(), cost.end()) - cost.begin());
        std::array<int, kOffsets> next{};
        for (std::size_t d = 0; d < kOffsets; ++d) {
            std::size_t from = d;
            int sofar = cost[d];
            if (cost[best] + kShiftCost < sofar) {
                from = best;
                sofar = cost[best] + kShiftCost;
            }
            next[d] = sofar + (cellAt(read, int(i), int(d) - kSlack) != vote[i]);
            cameFrom[i * kOffsets + d] = uint8_t(from);
        }
        cost = next;
    }
    int d = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
    for (std::size_t i = length; i-- > 0;) {
        offsets[i] = int8_t(d - kSlack);
        d = cameFrom[i * kOffsets + std::size_t(d)];
    }
    return offsets;
}

Alignment align(const FieldRead& read, const std::vector<float>& coding, const std::vector<uint8_t>& vote)
{
    Alignment result;
    const std::size_t length = vote.size();
    // Most reads never slip: where every byte of one, where its sync put
    // it, differs from the vote in a few misplaced cells at most, it stays
    // there and needs no search for a better offset.
    bool inStep = true;
    for (std::size_t byte = 0; byte * 16 < length && inStep; ++byte) {
        int differing = 0;
        for (std::size_t i = byte * 16; i < std::min(length, byte * 16 + 16); ++i)
            differing += read.cells[i + kReadSlack] != vote[i];
        inStep = differing < kGarbledCells;
    }
    result.offsets = inStep ? std::vector<int8_t>(length, 0) : lineUp(read, vote);
    result.weights.assign(length, 0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const int at = int(i) + result.offsets[i] + kSlack;
        if (at >= 0 && std::size_t(at) < coding.size()) result.weights[i] = coding[std::size_t(at)];
    }
    // Cells where the read moved are unsure, and so is a byte in which it
    // differs from the vote too much to be a few misplaced transitions.
    for (std::size_t i = 1; i < length; ++i) {
        if (result.offsets[i] == result.offsets[i - 1]) continue;
        const std::size_t first = i > std::size_t(kSlack) ? i - kSlack : 0;
        for (std::size_t k = first; k < std::min(length, i + kSlack); ++k)
            result.weights[k] = std::min(result.weights[k], kUnsureWeight);
    }
    for (std::size_t byte = 0; byte * 16 < length; ++byte) {
        const std::size_t end = std::min(length, byte * 16 + 16);
        int differing = 0;
        for (std::size_t i = byte * 16; i < end; ++i) differing += cellAt(read, int(i), result.offsets[i]) != vote[i];
        if (differing < kGarbledCells) continue;
        for (std::size_t i = byte * 16; i < end; ++i) result.weights[i] = std::min(result.weights[i], kUnsureWeight);
    }
    return result;
}

// The weights for a 1 and for a 0 at every field cell.
struct Tally {
    std::vector<float> ones;
    std::vector<float> zeros;
};

Tally tally(const std::vector<FieldRead>& reads, const std::vector<Alignment>& alignments, std::size_t length)
{
    Tally result{std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
    for (std::size_t r = 0; r < reads.size(); ++r) {
        for (std::size_t i = 0; i < length; ++i) {
            const float weight = alignments[r].weights[i];
            if (cellAt(reads[r], int(i), alignments[r].offsets[i]) != 0)
                result.ones[i] += weight;
            else
                result.zeros[i] += weight;
        }
    }
    return result;
}

std::vector<uint8_t> decide(const Tally& tally)
{
    std::vector<uint8_t> vote(tally.ones.size());
    for (std::size_t i = 0; i < vote.size(); ++i) vote[i] = tally.ones[i] > tally.zeros[i];
    return vote;
}

// A data bit of the vote and how sure of it the reads are: the winning
// side's share of the weight above the losing side's.
struct BitDoubt {
    std::size_t bit;
    float sureness;
};

// Every read first where its sync put it; then each is lined up with the
// vote, which is taken again from the reads so lined up. Returns the vote
// of every field cell, the alignments in `alignments`.
std::vector<uint8_t> lineUpAll(const std::vector<FieldRead>& reads, std::size_t length,
                               std::vector<Alignment>& alignments)
{
    std::vector<std::vector<float>> coding;
    alignments.clear();
    for (const FieldRead& read : reads) {
        coding.push_back(codingWeights(read));
        Alignment plain{std::vector<int8_t>(length, 0), std::vector<float>(length)};
        for (std::size_t i = 0; i < length; ++i) plain.weights[i] = coding.back()[i + kReadSlack];
        alignments.push_back(std::move(plain));
    }
    std::vector<uint8_t> vote = decide(tally(reads, alignments, length));
    // Where reads that slipped outnumber the others, the first vote is
    // wrong after the slips and the reads line up with it only step by
    // step; a few rounds settle it.
    for (int round = 0; round < kAlignRounds; ++round) {
        for (std::size_t r = 0; r < reads.size(); ++r) alignments[r] = align(reads[r], coding[r], vote);
        std::vector<uint8_t> next = decide(tally(reads, alignments, length));
        const bool settled = next == vote;
        vote = std::move(next);
        if (settled) break;
    }
    return vote;
}

}  // namespace

FieldRead fieldRead(const CellStream& stream, uint8_t revolution, const SectorField& field, DecodeSource source)
{
    FieldRead read{source, {}, field.encoding};
    const std::size_t index = std::size_t(revolution) - 1;
    if (revolution == 0 || index >= stream.revolutionCells.size()) return read;
    const uint64_t start =
        std::accumulate(stream.revolutionCells.begin(), stream.revolutionCells.begin() + index, uint64_t(0));
    const std::size_t cells = (field.data.size() + 2) * 16 + 2 * kReadSlack;
    // The mark's 16 cells start at the field's bit position; the content
    // follows them.
    const int64_t first = int64_t(start) + field.bitPosition + 16 - kSlack;
    const uint64_t available = stream.cells.size() * uint64_t(8);
    read.cells.resize(cells, 0);
    for (std::size_t k = 0; k < cells; ++k) {
        const int64_t at = first + int64_t(k);
        if (at < 0 || uint64_t(at) >= available) continue;
        read.cells[k] = (stream.cells[std::size_t(at / 8)] >> (7 - at % 8)) & 1;
    }
    return read;
}

double AcceptanceRisk::expectedFalse() const
{
    return double(candidatesTested + readsTested) / kCrcSpace + syndromeShare;
}

double AcceptanceRisk::singleReadsExpected() const { return double(readsTested) / kCrcSpace; }

AcceptanceRisk& AcceptanceRisk::operator+=(const AcceptanceRisk& other)
{
    readsTested += other.readsTested;
    candidatesTested += other.candidatesTested;
    syndromeShare += other.syndromeShare;
    return *this;
}

VotedField voteDataField(uint8_t mark, std::size_t dataBytes, const std::vector<FieldRead>& reads, bool correct,
                         AcceptanceRisk& risk)
{
    VotedField result;
    const std::size_t length = (dataBytes + 2) * 16;
    if (reads.size() < 2) return result;
    for (const FieldRead& read : reads) {
        if (read.cells.size() != length + 2 * kReadSlack) return result;
        result.sources.push_back(read.source);
    }

    std::vector<Alignment> alignments;
    const std::vector<uint8_t> vote = lineUpAll(reads, length, alignments);
    const Tally final = tally(reads, alignments, length);

    // The data bits are every second cell, from the second.
    const std::size_t bits = (dataBytes + 2) * 8;
    std::vector<uint8_t> word(dataBytes + 2, 0);
    std::vector<BitDoubt> doubts;
    std::size_t contested = 0;
    for (std::size_t b = 0; b < bits; ++b) {
        const std::size_t cell = 2 * b + 1;
        if (vote[cell] != 0) word[b / 8] |= uint8_t(0x80 >> (b % 8));
        const float ones = final.ones[cell], zeros = final.zeros[cell];
        const float total = ones + zeros;
        const float sureness = total > 0 ? std::abs(ones - zeros) / total : 0.0f;
        if (std::min(ones, zeros) >= kContestedShare * total) ++contested;
        // A bit every read had, and had sure, is no bit to flip.
        bool doubted = sureness < 1.0f;
        for (std::size_t r = 0; r < reads.size() && !doubted; ++r) doubted = alignments[r].weights[cell] < 1.0f;
        if (doubted) doubts.push_back({b, sureness});
    }

    const auto accept = [&](const std::vector<uint8_t>& good, unsigned flipped) {
        result.good = true;
        result.data.assign(good.begin(), good.end() - 2);
        result.crc = uint16_t(good[dataBytes] << 8 | good[dataBytes + 1]);
        result.correctedBits = flipped;
        return result;
    };
    // Reads that split over many bits make a vote whose CRC proves
    // little: a wrong one passes once in 65,536 tests like any other. Such
    // a sector is either weak (copy protection) or read too badly as yet,
    // and is not tested at all.
    if (contested > std::max(kMostContestedBits, bits / kContestedFraction)) return result;
    ++risk.candidatesTested;
    const uint16_t remainder = syndrome(reads.front().encoding, mark, word);
    if (remainder == 0) return accept(word, 0);
    if (!correct) return result;

    std::stable_sort(doubts.begin(), doubts.end(),
                     [](const BitDoubt& a, const BitDoubt& b) { return a.sureness < b.sureness; });
    const std::vector<uint16_t> flips = bitSyndromes(bits);
    const auto flipped = [&](const std::vector<std::size_t>& which) {
        std::vector<uint8_t> copy = word;
        for (std::size_t b : which) copy[b / 8] ^= uint8_t(0x80 >> (b % 8));
        return copy;
    };

    // One bit: the one the syndrome names, if the reads doubted it.
    const std::size_t syndromeBits = std::min(doubts.size(), kSyndromeBits);
    risk.syndromeShare += double(syndromeBits) / kCrcSpace;
    for (std::size_t k = 0; k < syndromeBits; ++k) {
        if (flips[doubts[k].bit] == remainder) return accept(flipped({doubts[k].bit}), 1);
    }

    // Two to four of the least sure bits at once, each such set a CRC test.
    const std::size_t few = std::min(doubts.size(), kFlipBits);
    for (unsigned set = 1; set < (1u << few); ++set) {
        if (std::popcount(set) < 2) continue;
        std::vector<std::size_t> which;
        uint16_t change = 0;
        for (std::size_t k = 0; k < few; ++k) {
            if ((set >> k) & 1) {
                which.push_back(doubts[k].bit);
                change ^= flips[doubts[k].bit];
            }
        }
        ++risk.candidatesTested;
        if (change == remainder) return accept(flipped(which), unsigned(which.size()));
    }
    return result;
}

namespace {

uint64_t fieldKey(const SectorField& field)
{
    return uint64_t(sectorIdentity(field)) << 16 | uint64_t(field.mark) << 8 | (field.data.size() >> 7 & 0xFF);
}

}  // namespace

namespace {

// The sectors of which base holds a data field behind a good ID.
std::set<uint32_t> sectorsWithData(const DecodedTrack& base)
{
    std::set<uint32_t> result;
    for (std::size_t i = 0; i + 1 < base.fields.size(); ++i) {
        const SectorField& field = base.fields[i];
        if (field.mark == kIdMark && field.crcOk && isDataMark(base.fields[i + 1].mark))
            result.insert(sectorIdentity(field));
    }
    return result;
}

}  // namespace

bool FieldReads::affords(std::size_t bytes)
{
    if (kept_ + bytes > kMostKeptBytes) return false;
    kept_ += bytes;
    return true;
}

void FieldReads::collectMissing(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream)
{
    const std::set<uint32_t> present = sectorsWithData(base);
    const std::vector<SectorField>& fields = candidate.track.fields;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const SectorField& id = fields[i - 1];
        const SectorField& data = fields[i];
        if (id.mark != kIdMark || !id.crcOk || !isDataMark(data.mark) || data.crcOk) continue;
        const uint32_t identity = sectorIdentity(data);
        if (present.count(identity) != 0) continue;
        std::vector<FieldRead>& kept = missingReads_[identity];
        if (kept.size() >= kMostReads ||
            std::any_of(kept.begin(), kept.end(), [&](const FieldRead& r) { return r.source == candidate.source; }))
            continue;
        if (!affords(cellsOf(data))) continue;
        kept.push_back(fieldRead(stream, candidate.source.revolution, data, candidate.source));
        if (holders_.count(identity) == 0 && affords(heldBytes(candidate.track)))
            holders_.emplace(identity, candidate);
    }
}

void FieldReads::placeMissing(DecodedTrack& base, bool correct, AcceptanceRisk& risk,
                              std::vector<MendedField>& mends) const
{
    for (const auto& [identity, reads] : missingReads_) {
        const auto holder = holders_.find(identity);
        if (reads.size() < 2 || holder == holders_.end() || sectorsWithData(base).count(identity) != 0) continue;
        DecodeCandidate made = holder->second;
        std::vector<SectorField>& fields = made.track.fields;
        SectorField* target = nullptr;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (fields[i - 1].mark == kIdMark && fields[i - 1].crcOk && isDataMark(fields[i].mark) &&
                sectorIdentity(fields[i]) == identity && target == nullptr)
                target = &fields[i];
        }
        if (target == nullptr) continue;
        const VotedField voted = voteDataField(target->mark, target->data.size(), reads, correct, risk);
        if (!voted.good) continue;
        // The holder's decode as if it had read the sector as voted, and
        // nothing else good, for the transplant to take only this sector.
        for (SectorField& field : fields) {
            if (isDataMark(field.mark)) field.crcOk = false;
        }
        writeDataField(made.track, *target, voted.data, voted.crc);
        if (!target->crcOk) continue;
        for (MendedField& mend : transplantMissingSectors(base, made)) {
            if (mend.mark != kIdMark) {
                mend.votes = voted.sources;
                mend.correctedBits = uint16_t(voted.correctedBits);
            }
            mends.push_back(std::move(mend));
        }
    }
}

bool contradictsReads(const FieldRead& read, const std::vector<FieldRead>& others, std::size_t dataBytes)
{
    // A clock setting may misread the same cells in every revolution, so
    // the reads of one setting agreeing against the read prove nothing
    // unless it is the read's own: those of its own setting, or of two
    // settings or more.
    std::vector<FieldRead> reads, sameSetting;
    std::set<unsigned> settings;
    for (const FieldRead& other : others) {
        if (other.source == read.source) continue;
        reads.push_back(other);
        settings.insert(other.source.setting);
        if (other.source.setting == read.source.setting) sameSetting.push_back(other);
    }
    if (sameSetting.size() >= kLeastContradictingReads)
        reads = std::move(sameSetting);
    else if (settings.size() < 2)
        return false;
    if (reads.size() < kLeastContradictingReads) return false;
    if (reads.size() > kMostContradictingReads) reads.resize(kMostContradictingReads);
    const std::size_t length = (dataBytes + 2) * 16;
    for (const FieldRead& other : reads) {
        if (other.cells.size() != length + 2 * kReadSlack) return false;
    }
    if (read.cells.size() != length + 2 * kReadSlack) return false;
    reads.push_back(read);
    std::vector<Alignment> alignments;
    lineUpAll(reads, length, alignments);
    const Alignment& mine = alignments.back();
    std::size_t against = 0;
    for (std::size_t b = 0; b < (dataBytes + 2) * 8; ++b) {
        const int cell = int(2 * b + 1);
        const uint8_t value = cellAt(read, cell, mine.offsets[std::size_t(cell)]);
        bool agreed = false;
        for (std::size_t r = 0; r + 1 < reads.size() && !agreed; ++r)
            agreed = cellAt(reads[r], cell, alignments[r].offsets[std::size_t(cell)]) == value;
        against += !agreed;
    }
    return against >= kContradictedBits;
}

bool differsFromMajority(const FieldRead& read, const std::vector<FieldRead>& others, std::size_t dataBytes)
{
    const std::size_t length = (dataBytes + 2) * 16 + 2 * kReadSlack;
    if (read.cells.size() != length) return false;
    std::vector<const FieldRead*> reads;
    for (const FieldRead& other : others) {
        if (other.source == read.source || other.source.setting != read.source.setting ||
            other.cells.size() != length)
            continue;
        reads.push_back(&other);
        if (reads.size() == kMostContradictingReads) break;
    }
    if (reads.size() < kLeastContradictingReads) return false;
    std::size_t against = 0;
    for (std::size_t b = 0; b < (dataBytes + 2) * 8; ++b) {
        const std::size_t cell = 2 * b + 1 + kReadSlack;
        std::size_t ones = 0;
        for (const FieldRead* other : reads) ones += other->cells[cell];
        if (2 * ones == reads.size()) continue;
        against += read.cells[cell] != uint8_t(2 * ones > reads.size());
    }
    return against >= kMajorityDisagreements;
}

ReadCheck FieldReads::check(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream) const
{
    ReadCheck result;
    std::set<uint64_t> bad;
    std::set<uint32_t> badSectors;
    for (const SectorField& field : base.fields) {
        if (!isDataMark(field.mark) || field.crcOk) continue;
        bad.insert(fieldKey(field));
        badSectors.insert(sectorIdentity(field));
    }
    const std::set<uint32_t> present = sectorsWithData(base);
    const std::vector<SectorField>& fields = candidate.track.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const SectorField& field = fields[i];
        if (!isDataMark(field.mark)) continue;
        // The reads of a field that base holds bad, or of a sector whose
        // data base lacks (which is taken, so tested, only behind a good ID).
        const std::vector<FieldRead>* kept = nullptr;
        bool counted = true;
        bool missing = false;
        if (bad.count(fieldKey(field)) != 0) {
            const auto found = reads_.find(fieldKey(field));
            if (found != reads_.end()) kept = &found->second;
        } else if (badSectors.count(sectorIdentity(field)) != 0) {
            // A read of a bad sector that does not line up with it (another
            // size or mark) is not checked, but its CRC still counts.
        } else if (present.count(sectorIdentity(field)) == 0) {
            counted = i > 0 && fields[i - 1].mark == kIdMark && fields[i - 1].crcOk;
            missing = true;
            const auto found = missingReads_.find(sectorIdentity(field));
            if (found != missingReads_.end()) kept = &found->second;
        } else {
            continue;
        }
        if (kept != nullptr) {
            const FieldRead read = fieldRead(stream, candidate.source.revolution, field, candidate.source);
            // A read at odds with most of the others is never taken, so its
            // CRC is no test (against a wrong read, of which a CRC that
            // passed by chance holds 4 bits wrong or more, it is a test of
            // 1 in 65,536 or less). The full check lines the reads up, too dear
            // for every read: one that failed its CRC is counted as tested
            // even where that check would refuse it.
            if ((!missing && differsFromMajority(read, *kept, field.data.size())) ||
                (field.crcOk && contradictsReads(read, *kept, field.data.size()))) {
                if (field.crcOk) result.contradicted.push_back(i);
                continue;
            }
        }
        result.tested += counted;
    }
    return result;
}

void FieldReads::collect(const DecodedTrack& base, const DecodeCandidate& candidate, const CellStream& stream)
{
    collectMissing(base, candidate, stream);
    for (const SectorField& bad : base.fields) {
        if (!isDataMark(bad.mark) || bad.crcOk) continue;
        const uint64_t key = fieldKey(bad);
        std::vector<FieldRead>& kept = reads_[key];
        if (kept.size() >= kMostReads ||
            std::any_of(kept.begin(), kept.end(), [&](const FieldRead& r) { return r.source == candidate.source; }))
            continue;
        // Of several reads of the sector in one decode, the one nearest.
        const SectorField* nearest = nullptr;
        for (const SectorField& field : candidate.track.fields) {
            if (!isDataMark(field.mark) || fieldKey(field) != key) continue;
            if (nearest == nullptr ||
                std::abs(field.byteOffset - bad.byteOffset) < std::abs(nearest->byteOffset - bad.byteOffset))
                nearest = &field;
        }
        if (nearest != nullptr && affords(cellsOf(*nearest)))
            kept.push_back(fieldRead(stream, candidate.source.revolution, *nearest, candidate.source));
    }
}

std::vector<MendedField> FieldReads::mend(DecodedTrack& base, bool correct, AcceptanceRisk& risk) const
{
    std::vector<MendedField> result;
    for (SectorField& field : base.fields) {
        if (!isDataMark(field.mark) || field.crcOk) continue;
        const auto found = reads_.find(fieldKey(field));
        if (found == reads_.end() || found->second.size() < 2) continue;
        const VotedField voted = voteDataField(field.mark, field.data.size(), found->second, correct, risk);
        if (!voted.good) continue;
        writeDataField(base, field, voted.data, voted.crc);
        if (!field.crcOk) continue;
        MendedField mend{field.byteOffset, field.mark,          field.cylinder, field.head, field.sector,
                         field.sizeCode,   voted.sources.front(), voted.sources, uint16_t(voted.correctedBits)};
        result.push_back(std::move(mend));
    }
    placeMissing(base, correct, risk, result);
    return result;
}
