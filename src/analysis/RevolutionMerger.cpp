#include "analysis/RevolutionMerger.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>

#include "analysis/ReadableSectors.h"
#include "analysis/TracksAnalyser.h"
#include "decoder/AddressMarkParser.h"
#include "decoder/IndexCrossing.h"

namespace {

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

// Whether a field's content of `length` bytes from `offset` has its place
// in the track, read round: a field the index passes through runs on at
// the track's start.
bool fits(const DecodedTrack& track, int32_t offset, std::size_t length)
{
    return offset >= 1 && std::size_t(offset) <= track.bytes.size() && length < track.bytes.size();
}

// The track's byte at index i, read round.
uint8_t& byteAt(DecodedTrack& track, std::size_t i) { return track.bytes[i % track.bytes.size()]; }

// Parses the track's bytes again, with the sync flags the framer gave them,
// and reads on round the track through the bytes that the framer read on
// past the revolution's end (see IndexCrossing.h), as far as it did. The
// parser depends on nothing but the bytes and their flags, so a track
// whose bytes did not change gets exactly its old fields back. Cell
// positions are not known from the bytes: a field found before keeps its
// own, a new one is placed 16 cells a byte after the field before it.
void reparseFields(DecodedTrack& track)
{
    const std::vector<bool> flags = syncFlags(track);
    AddressMarkParser parser;
    // The bytes and flags as the parser takes them, read on round the track.
    DecodedTrack parsed;
    parsed.bytes.reserve(track.bytes.size() + track.readOn);
    // The bytes are framed already: what the parser says of a field's
    // length has no use here.
    int32_t fieldBytes = 0;
    const auto feed = [&](std::size_t i) {
        if (flags[i]) parsed.syncPositions.push_back(uint16_t(parsed.bytes.size()));
        parsed.bytes.push_back(track.bytes[i]);
        const SectorField* field = parser.feed(track.bytes[i], flags[i], 0, int32_t(parsed.bytes.size()), fieldBytes);
        if (field != nullptr) parsed.fields.push_back(*field);
        return field != nullptr;
    };
    for (std::size_t i = 0; i < track.bytes.size(); ++i) feed(i);
    IndexCrossing crossing;
    if (track.readOn > 0 && crossing.begin(parser, parsed)) {
        for (std::size_t i = 0; i < track.readOn && crossing.onByte(parser, parsed, feed(i));) ++i;
        crossing.finish(parsed);
    }
    for (std::size_t k = 0; k < parsed.fields.size(); ++k) {
        SectorField& field = parsed.fields[k];
        const auto old = std::find_if(track.fields.begin(), track.fields.end(), [&](const SectorField& f) {
            return f.byteOffset == field.byteOffset && f.mark == field.mark;
        });
        if (old != track.fields.end()) {
            field.bitPosition = old->bitPosition;
        } else if (k > 0) {
            const SectorField& before = parsed.fields[k - 1];
            int64_t bytes = int64_t(field.byteOffset) - before.byteOffset;
            if (bytes < 0) bytes += int64_t(track.bytes.size());
            field.bitPosition = int32_t(before.bitPosition + 16 * bytes);
        }
    }
    track.fields = std::move(parsed.fields);
    track.readOn = parsed.readOn;
}

void setSyncPositions(DecodedTrack& track, const std::vector<bool>& flags)
{
    track.syncPositions.clear();
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i]) track.syncPositions.push_back(uint16_t(i));
    }
}

// A field's bytes carry no sync flag: a controller takes one inside a
// field for the end of the record. Where the read framed a sync in what is
// now a field's content (behind an ID that was bad, say), the flag goes.
void clearSyncFlags(DecodedTrack& track, std::size_t from, std::size_t to)
{
    // Beyond 65,536 bytes the positions wrap and cannot tell the bytes
    // apart; such a track is never written.
    const std::size_t size = track.bytes.size();
    if (size > 0x10000) return;
    // Past the last byte the field runs on at the first.
    const std::size_t wrapped = to > size ? to - size : 0;
    std::erase_if(track.syncPositions,
                  [&](uint16_t position) { return (position >= from && position < to) || position < wrapped; });
}

// Puts the bytes before good fields in the standard form: gap bytes, then
// exactly three A1 with their sync flags, then the mark. No byte of a field
// (its mark, its content or its CRC) is written, and no sync byte of a run
// once restored.
class SyncRepair {
public:
    explicit SyncRepair(DecodedTrack& track)
        : bytes_(track.bytes), flags_(syncFlags(track)), kept_(bytes_.size(), false)
    {
        const std::size_t size = bytes_.size();
        for (const SectorField& field : track.fields) {
            const std::size_t first = std::size_t(std::max(field.byteOffset - 1, 0));
            const std::size_t end = std::min(fieldEnd(field), first + size);
            // A field the index passes through runs on at the track's start.
            std::fill(kept_.begin() + std::ptrdiff_t(std::min(first, size)),
                      kept_.begin() + std::ptrdiff_t(std::min(end, size)), true);
            if (end > size) std::fill(kept_.begin(), kept_.begin() + std::ptrdiff_t(end - size), true);
        }
    }

    // Places are read round the track, as a drive reads it: place p is the
    // byte p modulo the track's length, so that a run or a gap before an
    // early mark may end the track.
    void restoreRun(std::size_t run)
    {
        for (std::size_t i = run; i < run + kSyncRunBytes; ++i) {
            set(i, kSyncByte, true);
            kept_[i % bytes_.size()] = true;
        }
    }

    // A further A1 read as sync before the run would be counted as its
    // first; the gap's zeros end there.
    void endGapAt(std::size_t run)
    {
        const std::size_t size = bytes_.size();
        for (std::size_t back = 1; back < size; ++back) {
            const std::size_t i = (run + size - back) % size;
            if (bytes_[i] != kSyncByte || !flags_[i] || kept_[i]) break;
            set(i, kGapZero, false);
        }
    }

    // Behind its ID a data field is found only across a clean gap. A
    // misread there (a slip of the framer turns the zeros into FF, say) is
    // put right from the gap itself: its filler up to the last 4E read in
    // it, the zeros from there to the sync.
    void mendGap(std::size_t from, std::size_t run)
    {
        const std::size_t size = bytes_.size();
        if (from >= run || run - from > kMostGapBytes) return;
        run = from % size + (run - from);
        from %= size;
        if (cleanGap(bytes_, flags_, from, run)) return;
        std::size_t zeros = from;
        for (std::size_t i = from; i + 1 < run; ++i) {
            if (bytes_[i % size] == kGapFiller) zeros = i + 1;
        }
        for (std::size_t i = from; i < run; ++i) set(i, i < zeros ? kGapFiller : kGapZero, false);
    }

    // The track's sync positions as repaired; the indices rewritten.
    std::vector<uint16_t> finish(DecodedTrack& track)
    {
        if (rewritten_.empty()) return {};
        setSyncPositions(track, flags_);
        std::sort(rewritten_.begin(), rewritten_.end());
        rewritten_.erase(std::unique(rewritten_.begin(), rewritten_.end()), rewritten_.end());
        return std::move(rewritten_);
    }

private:
    void set(std::size_t place, uint8_t value, bool sync)
    {
        const std::size_t i = place % bytes_.size();
        if (kept_[i] || (bytes_[i] == value && flags_[i] == sync)) return;
        bytes_[i] = value;
        flags_[i] = sync;
        rewritten_.push_back(uint16_t(i));
    }

    std::vector<uint8_t>& bytes_;
    std::vector<bool> flags_;
    std::vector<bool> kept_;
    std::vector<uint16_t> rewritten_;
};

MendedField mended(const SectorField& field, const DecodeSource& source)
{
    return MendedField{field.byteOffset, field.mark,     field.cylinder, field.head,
                       field.sector,     field.sizeCode, source};
}

}  // namespace

uint32_t sectorIdentity(const SectorField& field)
{
    return uint32_t(field.cylinder) << 24 | uint32_t(field.head) << 16 | uint32_t(field.sector) << 8 |
           field.sizeCode;
}

std::set<uint32_t> goodSectorIdentities(const DecodedTrack& track)
{
    std::set<uint32_t> good;
    for (const SectorField& sector : extractSectors(track.fields, false)) {
        if (sector.crcOk) good.insert(sectorIdentity(sector));
    }
    return good;
}

unsigned goodSectorCount(const DecodedTrack& track) { return unsigned(goodSectorIdentities(track).size()); }

std::vector<MendedField> mendDataFields(DecodedTrack& base, const DecodeCandidate& source)
{
    std::vector<MendedField> result;
    for (SectorField& field : base.fields) {
        if (!isDataMark(field.mark) || field.crcOk) continue;
        const std::size_t length = field.data.size();
        if (!fits(base, field.byteOffset, length + 2)) continue;
        const SectorField* copy = nullptr;
        for (const SectorField& candidate : source.track.fields) {
            if (candidate.mark != field.mark || !candidate.crcOk || sectorIdentity(candidate) != sectorIdentity(field) ||
                candidate.data.size() != length)
                continue;
            if (copy == nullptr ||
                std::abs(candidate.byteOffset - field.byteOffset) < std::abs(copy->byteOffset - field.byteOffset))
                copy = &candidate;
        }
        if (copy == nullptr) continue;
        writeDataField(base, field, copy->data, copy->crcRead);
        result.push_back(mended(field, source.source));
    }
    return result;
}

void writeDataField(DecodedTrack& base, SectorField& field, const std::vector<uint8_t>& data, uint16_t crc)
{
    const std::size_t length = data.size();
    if (!fits(base, field.byteOffset, length + 2)) return;
    const std::size_t from = std::size_t(field.byteOffset);
    for (std::size_t i = 0; i < length; ++i) byteAt(base, from + i) = data[i];
    byteAt(base, from + length) = uint8_t(crc >> 8);
    byteAt(base, from + length + 1) = uint8_t(crc);
    clearSyncFlags(base, from, from + length + 2);
    field.data = data;
    field.crcRead = crc;
    field.crcComputed = crc;
    field.crcOk = true;
}

std::vector<MendedField> mendIdFields(DecodedTrack& base, const DecodeCandidate& source)
{
    std::set<uint32_t> goodInBase;
    for (const SectorField& field : base.fields) {
        if (field.mark == kIdMark && field.crcOk) goodInBase.insert(sectorIdentity(field));
    }
    std::vector<MendedField> result;
    // Parsing again needs the sync flag of every byte, which the 16-bit
    // sync positions give only for tracks of up to 65,536 bytes.
    if (base.bytes.size() > 0x10000) return result;
    for (SectorField& field : base.fields) {
        if (field.mark != kIdMark || field.crcOk || !fits(base, field.byteOffset, kIdContentBytes)) continue;
        const SectorField* copy = nullptr;
        for (const SectorField& candidate : source.track.fields) {
            if (candidate.mark != kIdMark || !candidate.crcOk || goodInBase.count(sectorIdentity(candidate)) != 0 ||
                std::abs(candidate.byteOffset - field.byteOffset) > kSameSectorDistance ||
                differingBytes(candidate, field) > kMostDifferingIdBytes)
                continue;
            if (copy == nullptr ||
                std::abs(candidate.byteOffset - field.byteOffset) < std::abs(copy->byteOffset - field.byteOffset))
                copy = &candidate;
        }
        if (copy == nullptr) continue;
        const auto content = idContent(*copy);
        for (std::size_t i = 0; i < kIdContentBytes; ++i) byteAt(base, std::size_t(field.byteOffset) + i) = content[i];
        clearSyncFlags(base, std::size_t(field.byteOffset), std::size_t(field.byteOffset) + kIdContentBytes);
        goodInBase.insert(sectorIdentity(*copy));
        result.push_back(mended(*copy, source.source));
        result.back().byteOffset = field.byteOffset;
    }
    if (!result.empty()) reparseFields(base);
    return result;
}

std::vector<MendedField> transplantMissingSectors(DecodedTrack& base, const DecodeCandidate& source)
{
    std::vector<MendedField> result;
    const DecodedTrack& from = source.track;
    if (base.bytes.size() > 0x10000 || from.bytes.size() > 0x10000) return result;

    // The good IDs of each track by sector, and whether base read a data
    // field behind its ID.
    struct BaseId {
        int32_t offset;
        bool withData;
    };
    std::map<uint32_t, std::vector<BaseId>> baseIds;
    std::map<uint32_t, std::vector<int32_t>> sourceIds;
    for (std::size_t i = 0; i < base.fields.size(); ++i) {
        const SectorField& field = base.fields[i];
        if (field.mark != kIdMark || !field.crcOk) continue;
        const bool withData = i + 1 < base.fields.size() && isDataMark(base.fields[i + 1].mark);
        baseIds[sectorIdentity(field)].push_back({field.byteOffset, withData});
    }
    for (const SectorField& field : from.fields) {
        if (field.mark == kIdMark && field.crcOk) sourceIds[sectorIdentity(field)].push_back(field.byteOffset);
    }
    // Sectors whose ID both tracks read well exactly once tell where a
    // sector of one lies in the other.
    std::vector<std::pair<int32_t, int32_t>> anchors;  // (source offset, base offset)
    for (const auto& [id, offsets] : sourceIds) {
        const auto inBase = baseIds.find(id);
        if (offsets.size() == 1 && inBase != baseIds.end() && inBase->second.size() == 1)
            anchors.emplace_back(offsets[0], inBase->second[0].offset);
    }

    // Good fields are kept, and so is every data field: it follows a good
    // ID, and a good read of its own sector may yet be written over it.
    // The whole-track vectors are built only once a sector qualifies: most
    // decodes have nothing to take from the source. Both tracks are read
    // round, as the disk is: a sector that the index passes through in
    // either lies across its end (places count a turn on, so that none is
    // negative).
    const std::size_t baseSize = base.bytes.size();
    const std::size_t fromSize = from.bytes.size();
    std::vector<bool> taken;
    std::vector<bool> flags;
    std::vector<bool> sourceFlags;
    const auto prepare = [&] {
        if (!taken.empty()) return;
        taken.assign(baseSize, false);
        for (const SectorField& field : base.fields) {
            if (!field.crcOk && !isDataMark(field.mark)) continue;
            const std::size_t first = std::size_t(field.byteOffset) - 1 - kSyncRunBytes + baseSize;
            const std::size_t end = std::min(fieldEnd(field) + baseSize, first + baseSize);
            for (std::size_t i = first; i < end; ++i) taken[i % baseSize] = true;
        }
        flags = syncFlags(base);
        sourceFlags = syncFlags(from);
    };
    // A field's place in base, delta bytes from its place in the source.
    const auto placed = [&](const SectorField& field, int64_t delta) {
        const int64_t mark = (int64_t(field.byteOffset) - 1 + delta) % int64_t(baseSize);
        return int32_t((mark + int64_t(baseSize)) % int64_t(baseSize) + 1);
    };

    for (std::size_t i = 0; i + 1 < from.fields.size() && baseSize > 0; ++i) {
        const SectorField& id = from.fields[i];
        const SectorField& data = from.fields[i + 1];
        if (id.mark != kIdMark || !id.crcOk || !isDataMark(data.mark) || !data.crcOk || id.byteOffset < 1) continue;
        // A sector whose ID base read well but whose data field it lost
        // gets what follows the ID, placed behind its own ID; a sector of
        // which base read no good ID gets the whole, placed by the nearest
        // sector that both read.
        std::size_t start;
        int64_t delta;
        const auto known = baseIds.find(sectorIdentity(id));
        if (known == baseIds.end()) {
            if (anchors.empty()) continue;
            const auto anchor = std::min_element(anchors.begin(), anchors.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.first - id.byteOffset) < std::abs(b.first - id.byteOffset);
            });
            delta = int64_t(anchor->second) - anchor->first;
            start = std::size_t(id.byteOffset) - 1 - kSyncRunBytes + fromSize;
        } else if (known->second.size() == 1 && !known->second[0].withData) {
            delta = int64_t(known->second[0].offset) - id.byteOffset;
            start = fieldEnd(id) + fromSize;
        } else {
            continue;
        }
        // A data mark before its ID's lies past the source's end.
        const std::size_t end = fieldEnd(data) + fromSize + (data.byteOffset < id.byteOffset ? fromSize : 0);
        if (end < start || end - start >= std::min(baseSize, fromSize)) continue;
        const std::size_t length = end - start;
        // Only a sector that the index passes through in the source is
        // placed round base's end: offsets differ by a few bytes from one
        // decode to another, and one that would run past base's end
        // otherwise has no place there.
        const int64_t at = int64_t(start) - int64_t(fromSize) + delta;
        const bool crossing = start < fromSize || end > 2 * fromSize;
        if (!crossing && (at < 0 || uint64_t(at) + length > baseSize)) continue;
        const std::size_t target = std::size_t((at % int64_t(baseSize) + int64_t(baseSize)) % int64_t(baseSize));
        prepare();
        bool free = true;
        for (std::size_t k = 0; k < length && free; ++k) free = !taken[(target + k) % baseSize];
        if (!free) continue;
        for (std::size_t k = 0; k < length; ++k) {
            const std::size_t to = (target + k) % baseSize;
            base.bytes[to] = from.bytes[(start + k) % fromSize];
            flags[to] = sourceFlags[(start + k) % fromSize];
            taken[to] = true;
        }
        // What runs past base's end is read on from its start, as the
        // framer reads on a sector that the index passes through.
        if (target + length > baseSize) base.readOn = std::max(base.readOn, uint32_t(target + length - baseSize));
        if (known == baseIds.end()) {
            result.push_back(mended(id, source.source));
            result.back().byteOffset = placed(id, delta);
            baseIds[sectorIdentity(id)].push_back({placed(id, delta), true});
        } else {
            known->second[0].withData = true;
        }
        result.push_back(mended(data, source.source));
        result.back().byteOffset = placed(data, delta);
    }
    if (!result.empty()) {
        setSyncPositions(base, flags);
        reparseFields(base);
    }
    return result;
}

std::vector<uint16_t> restoreSyncRuns(DecodedTrack& track)
{
    // The sync positions hold 16 bits: longer tracks are left as read.
    const std::size_t size = track.bytes.size();
    if (size > 0x10000 || size <= kSyncRunBytes + 1) return {};
    SyncRepair repair(track);
    const auto good = [](const SectorField& field) { return field.crcOk && field.byteOffset >= 1; };
    // The place of a field's run, counted a turn on (see SyncRepair), so
    // that the run of a mark at the track's start lies round its end.
    const auto runBefore = [&](const SectorField& field) {
        return std::size_t(field.byteOffset) - 1 + size - kSyncRunBytes;
    };
    // Every run first, so that mending the gap before one field never
    // takes a sync byte of another.
    for (const SectorField& field : track.fields) {
        if (good(field)) repair.restoreRun(runBefore(field));
    }
    for (std::size_t k = 0; k < track.fields.size(); ++k) {
        const SectorField& field = track.fields[k];
        if (!good(field)) continue;
        const std::size_t run = runBefore(field);
        repair.endGapAt(run);
        if (isDataMark(field.mark) && k > 0 && track.fields[k - 1].mark == kIdMark) {
            // A data mark before its ID's lies past the track's end.
            const SectorField& id = track.fields[k - 1];
            repair.mendGap(fieldEnd(id) + size, run + (field.byteOffset < id.byteOffset ? size : 0));
        }
    }
    return repair.finish(track);
}

bool hasBadFields(const DecodedTrack& base)
{
    return std::any_of(base.fields.begin(), base.fields.end(), [](const SectorField& field) {
        return !field.crcOk && (field.mark == kIdMark || isDataMark(field.mark));
    });
}
