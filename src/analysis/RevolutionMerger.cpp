#include "analysis/RevolutionMerger.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

#include "analysis/TracksAnalyser.h"
#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"

namespace {

// The C, H, R, N of a sector as one number, for sets and comparisons.
uint32_t identity(const SectorField& field)
{
    return uint32_t(field.cylinder) << 24 | uint32_t(field.head) << 16 | uint32_t(field.sector) << 8 |
           field.sizeCode;
}

bool isDataMark(uint8_t mark) { return mark == kDataMark || mark == kDeletedDataMark; }

// An ID field is the four identity bytes and the two CRC bytes.
constexpr std::size_t kIdContentBytes = 6;

// Two reads of one sector lie at nearly the same place in every revolution:
// the revolutions start at the index, and speed changes within a turn move
// a sector by a few bytes. A good ID further away than this belongs to
// another sector.
constexpr int32_t kSameSectorDistance = 128;

// A bad ID read of a sector differs from a good read in a byte or two; one
// that differs in more is taken for another sector.
constexpr unsigned kMostDifferingIdBytes = 3;

std::array<uint8_t, kIdContentBytes> idContent(const SectorField& id)
{
    return {id.cylinder, id.head, id.sector, id.sizeCode, uint8_t(id.crcRead >> 8), uint8_t(id.crcRead)};
}

unsigned differingBytes(const SectorField& a, const SectorField& b)
{
    const auto x = idContent(a), y = idContent(b);
    unsigned count = 0;
    for (std::size_t i = 0; i < kIdContentBytes; ++i) count += x[i] != y[i];
    return count;
}

bool fits(const DecodedTrack& track, int32_t offset, std::size_t length)
{
    return offset >= 0 && std::size_t(offset) + length <= track.bytes.size();
}

// The sync flags of the bytes, as the framer set them.
std::vector<bool> syncFlags(const DecodedTrack& track)
{
    std::vector<bool> flags(track.bytes.size(), false);
    for (uint16_t position : track.syncPositions) {
        if (position < flags.size()) flags[position] = true;
    }
    return flags;
}

// Parses the track's bytes again, with the sync flags the framer gave them.
// The parser depends on nothing but the bytes and their flags, so a track
// whose bytes did not change gets exactly its old fields back. Cell
// positions are not known from the bytes: a field found before keeps its
// own, a new one is placed 16 cells a byte after the field before it.
void reparseFields(DecodedTrack& track)
{
    buildCrcTable();
    const std::vector<bool> flags = syncFlags(track);
    TrackDecoder parser;
    parser.resetParser();
    std::vector<SectorField> fields;
    std::size_t old = 0;
    int32_t pending = 0;
    for (std::size_t i = 0; i < track.bytes.size(); ++i) {
        const SectorField* field = parser.parseByte(track.bytes[i], flags[i], pending, 0, int32_t(i + 1));
        if (field == nullptr) continue;
        SectorField copy = *field;
        while (old < track.fields.size() && track.fields[old].byteOffset < copy.byteOffset) ++old;
        if (old < track.fields.size() && track.fields[old].byteOffset == copy.byteOffset) {
            copy.bitPosition = track.fields[old].bitPosition;
        } else if (!fields.empty()) {
            copy.bitPosition = fields.back().bitPosition + 16 * (copy.byteOffset - fields.back().byteOffset);
        }
        fields.push_back(std::move(copy));
    }
    track.fields = std::move(fields);
}

MendedField mended(const SectorField& field, const DecodeSource& source)
{
    return MendedField{field.byteOffset, field.mark,     field.cylinder, field.head,
                       field.sector,     field.sizeCode, source};
}

}  // namespace

unsigned goodSectorCount(const DecodedTrack& track)
{
    std::set<uint32_t> good;
    for (const SectorField& sector : extractSectors(track.fields, false)) {
        if (sector.crcOk) good.insert(identity(sector));
    }
    return unsigned(good.size());
}

std::size_t bestCandidate(const std::vector<DecodeCandidate>& candidates)
{
    std::size_t best = 0;
    unsigned bestCount = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const unsigned count = goodSectorCount(candidates[i].track);
        if (i == 0 || count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    return best;
}

std::vector<MendedField> mendDataFields(DecodedTrack& base, const DecodeCandidate& source)
{
    std::vector<MendedField> result;
    for (SectorField& field : base.fields) {
        if (!isDataMark(field.mark) || field.crcOk) continue;
        const std::size_t length = field.data.size();
        if (!fits(base, field.byteOffset, length + 2)) continue;
        const SectorField* copy = nullptr;
        for (const SectorField& candidate : source.track.fields) {
            if (candidate.mark != field.mark || !candidate.crcOk || identity(candidate) != identity(field) ||
                candidate.data.size() != length)
                continue;
            if (copy == nullptr ||
                std::abs(candidate.byteOffset - field.byteOffset) < std::abs(copy->byteOffset - field.byteOffset))
                copy = &candidate;
        }
        if (copy == nullptr) continue;
        auto at = base.bytes.begin() + field.byteOffset;
        at = std::copy(copy->data.begin(), copy->data.end(), at);
        at[0] = uint8_t(copy->crcRead >> 8);
        at[1] = uint8_t(copy->crcRead);
        field.data = copy->data;
        field.crcRead = copy->crcRead;
        field.crcComputed = copy->crcComputed;
        field.crcOk = true;
        result.push_back(mended(field, source.source));
    }
    return result;
}

std::vector<MendedField> mendIdFields(DecodedTrack& base, const DecodeCandidate& source)
{
    std::set<uint32_t> goodInBase;
    for (const SectorField& field : base.fields) {
        if (field.mark == kIdMark && field.crcOk) goodInBase.insert(identity(field));
    }
    std::vector<MendedField> result;
    // Parsing again needs the sync flag of every byte, which the 16-bit
    // sync positions give only for tracks of up to 65,536 bytes.
    if (base.bytes.size() > 0x10000) return result;
    for (SectorField& field : base.fields) {
        if (field.mark != kIdMark || field.crcOk || !fits(base, field.byteOffset, kIdContentBytes)) continue;
        const SectorField* copy = nullptr;
        for (const SectorField& candidate : source.track.fields) {
            if (candidate.mark != kIdMark || !candidate.crcOk || goodInBase.count(identity(candidate)) != 0 ||
                std::abs(candidate.byteOffset - field.byteOffset) > kSameSectorDistance ||
                differingBytes(candidate, field) > kMostDifferingIdBytes)
                continue;
            if (copy == nullptr ||
                std::abs(candidate.byteOffset - field.byteOffset) < std::abs(copy->byteOffset - field.byteOffset))
                copy = &candidate;
        }
        if (copy == nullptr) continue;
        const auto content = idContent(*copy);
        std::copy(content.begin(), content.end(), base.bytes.begin() + field.byteOffset);
        goodInBase.insert(identity(*copy));
        result.push_back(mended(*copy, source.source));
        result.back().byteOffset = field.byteOffset;
    }
    if (!result.empty()) reparseFields(base);
    return result;
}

bool hasBadFields(const DecodedTrack& base)
{
    return std::any_of(base.fields.begin(), base.fields.end(), [](const SectorField& field) {
        return !field.crcOk && (field.mark == kIdMark || isDataMark(field.mark));
    });
}
