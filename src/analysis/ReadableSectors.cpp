#include "analysis/ReadableSectors.h"

#include <algorithm>

#include "analysis/RevolutionMerger.h"

namespace {

bool flaggedSync(const std::vector<uint8_t>& bytes, const std::vector<bool>& flags, std::size_t at)
{
    return bytes[at] == kSyncByte && flags[at];
}

// Whether no sync lies in [from, to) of the bytes: looked up in the sorted
// sync positions rather than bit by bit over every field's bytes. A stretch
// past the last byte goes on at the first.
bool noSyncWithin(const std::vector<uint16_t>& sortedSyncs, std::size_t byteCount, std::size_t from, std::size_t to)
{
    const auto first = std::lower_bound(sortedSyncs.begin(), sortedSyncs.end(), from);
    if (first != sortedSyncs.end() && *first < std::min(to, byteCount)) return false;
    return to <= byteCount || noSyncWithin(sortedSyncs, byteCount, 0, std::min(to - byteCount, from));
}

}  // namespace

std::size_t fieldEnd(const SectorField& field)
{
    return std::size_t(field.byteOffset) + (field.mark == kIdMark ? 6 : field.data.size() + 2);
}

std::vector<bool> syncFlags(const DecodedTrack& track)
{
    std::vector<bool> flags(track.bytes.size(), false);
    for (uint16_t position : track.syncPositions) {
        if (position < flags.size()) flags[position] = true;
    }
    return flags;
}

bool syncRunBefore(const std::vector<uint8_t>& bytes, const std::vector<bool>& flags, std::size_t mark)
{
    const std::size_t size = bytes.size();
    if (mark >= size || size <= kSyncRunBytes + 1) return false;
    // The byte `back` places before the mark, read round the track.
    const auto before = [&](std::size_t back) { return (mark + size - back) % size; };
    for (std::size_t back = 1; back <= kSyncRunBytes; ++back) {
        if (!flaggedSync(bytes, flags, before(back))) return false;
    }
    return !flaggedSync(bytes, flags, before(kSyncRunBytes + 1));
}

bool cleanGap(const std::vector<uint8_t>& bytes, const std::vector<bool>& flags, std::size_t from, std::size_t to)
{
    const std::size_t size = bytes.size();
    if (from > to || to - from > kMostGapBytes || from >= size) return false;
    if (to > size) {
        // Read round: the gap as one stretch.
        std::vector<uint8_t> gapBytes;
        std::vector<bool> gapFlags;
        for (std::size_t i = from; i < to; ++i) {
            gapBytes.push_back(bytes[i % size]);
            gapFlags.push_back(flags[i % size]);
        }
        return cleanGap(gapBytes, gapFlags, 0, gapBytes.size());
    }
    std::size_t at = from;
    while (at < to && bytes[at] == kGapFiller && !flags[at]) ++at;
    const std::size_t zeros = at;
    while (at < to && bytes[at] == kGapZero && !flags[at]) ++at;
    return at == to && to > zeros;
}

std::vector<bool> fieldSyncOk(const DecodedTrack& track)
{
    const std::vector<bool> flags = syncFlags(track);
    std::vector<uint16_t> sortedSyncs = track.syncPositions;
    std::sort(sortedSyncs.begin(), sortedSyncs.end());
    const std::vector<SectorField>& fields = track.fields;
    std::vector<bool> syncOk(fields.size(), false);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].byteOffset < 1) continue;
        std::size_t mark = std::size_t(fields[i].byteOffset) - 1;
        // In FM the mark is its own sync, and a controller takes it where it
        // is flagged with no A1 run before it and no sync in the field.
        if (fields[i].encoding == TrackEncoding::IbmFm) {
            syncOk[i] = mark < flags.size() && flags[mark] && (mark == 0 || !flaggedSync(track.bytes, flags, mark - 1)) &&
                        noSyncWithin(sortedSyncs, track.bytes.size(), mark + 1, fieldEnd(fields[i]));
            continue;
        }
        if (!syncRunBefore(track.bytes, flags, mark) || !noSyncWithin(sortedSyncs, track.bytes.size(), mark, fieldEnd(fields[i]))) continue;
        if (fields[i].mark == kIdMark) {
            syncOk[i] = true;
            continue;
        }
        // The parser reads a data field only right behind a good ID, so
        // the field before a data field is its ID; a data mark before the
        // ID's lies past the track's end.
        if (i == 0 || fields[i - 1].mark != kIdMark) continue;
        const std::size_t size = track.bytes.size();
        if (fields[i].byteOffset < fields[i - 1].byteOffset) mark += size;
        std::size_t gap = fieldEnd(fields[i - 1]);
        if (gap >= size) {
            if (mark < size) continue;
            gap -= size;
            mark -= size;
        }
        syncOk[i] = mark >= gap + kSyncRunBytes && cleanGap(track.bytes, flags, gap, mark - kSyncRunBytes);
    }
    return syncOk;
}

namespace {

std::set<uint32_t> readableIdentities(const DecodedTrack& track, const std::vector<bool>& syncOk)
{
    const std::vector<SectorField>& fields = track.fields;
    std::set<uint32_t> readable;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        if (fields[i].mark == kIdMark && fields[i].crcOk && syncOk[i] && isDataMark(fields[i + 1].mark) &&
            fields[i + 1].crcOk && syncOk[i + 1])
            readable.insert(sectorIdentity(fields[i]));
    }
    return readable;
}

}  // namespace

std::set<uint32_t> readableSectorIdentities(const DecodedTrack& track)
{
    return readableIdentities(track, fieldSyncOk(track));
}

std::vector<SectorField> goodSectorsNotFound(const DecodedTrack& track)
{
    const std::vector<bool> syncOk = fieldSyncOk(track);
    const std::set<uint32_t> readable = readableIdentities(track, syncOk);
    const std::vector<SectorField>& fields = track.fields;
    std::vector<SectorField> lost;
    std::set<uint32_t> named;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        const SectorField& id = fields[i];
        const SectorField& data = fields[i + 1];
        if (id.mark != kIdMark || !id.crcOk || !isDataMark(data.mark) || !data.crcOk || (syncOk[i] && syncOk[i + 1]))
            continue;
        const uint32_t identity = sectorIdentity(id);
        if (readable.count(identity) == 0 && named.insert(identity).second) lost.push_back(id);
    }
    return lost;
}
