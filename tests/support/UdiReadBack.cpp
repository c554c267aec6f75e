#include "support/UdiReadBack.h"

#include <set>

#include "savers/UdiChecksum.h"
#include "support/TrackLayout.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// A controller looks for the data field this many bytes past the ID's CRC
// at most (gap 2 and the sync bytes, with room to spare).
constexpr std::size_t kDataSearchBytes = 48;

// After the sync bytes at index `at` (three A1 with the sync flag), the
// index of the mark byte; nothing when there is no such run.
std::optional<std::size_t> markAfterSync(const UdiTrackData& track, std::size_t at)
{
    std::size_t run = 0;
    while (at < track.bytes.size() && track.isSync(at) && track.bytes[at] == 0xA1) {
        ++run;
        ++at;
    }
    if (run < 3 || at >= track.bytes.size()) return std::nullopt;
    return at;
}

uint16_t crcOver(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t length)
{
    static const uint8_t syncs[3] = {0xA1, 0xA1, 0xA1};
    return referenceCrc16(bytes.data() + from, length, referenceCrc16(syncs, 3));
}

}  // namespace

std::optional<UdiImageData> readUdiImage(const std::vector<uint8_t>& file)
{
    if (file.size() < 20 || file[0] != 'U' || file[1] != 'D' || file[2] != 'I' || file[3] != '!')
        return std::nullopt;
    const std::size_t end = le32(file, 4);
    if (end + 4 != file.size()) return std::nullopt;
    UdiImageData image;
    image.lastTrack = file[9];
    image.doubleSided = file[10] == 1;
    image.checksumOk = le32(file, end) == udiChecksum(file.data(), end);
    std::size_t at = 16 + le32(file, 12);
    while (at < end) {
        if (end - at < 3) return std::nullopt;
        const std::size_t length = file[at + 1] | file[at + 2] << 8;
        const std::size_t size = 3 + length + (length + 7) / 8;
        if (end - at < size) return std::nullopt;
        UdiTrackData track;
        track.type = file[at];
        track.bytes.assign(file.begin() + long(at) + 3, file.begin() + long(at + 3 + length));
        track.syncBitmap.assign(file.begin() + long(at + 3 + length), file.begin() + long(at + size));
        image.tracks.push_back(std::move(track));
        at += size;
    }
    return image;
}

std::vector<ReadSector> readTrackSectors(const UdiTrackData& track)
{
    std::vector<ReadSector> sectors;
    const std::vector<uint8_t>& bytes = track.bytes;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (!track.isSync(at) || (at > 0 && track.isSync(at - 1))) continue;
        const std::optional<std::size_t> mark = markAfterSync(track, at);
        if (!mark || bytes[*mark] != 0xFE || *mark + 7 > bytes.size()) continue;
        ReadSector sector;
        const std::size_t id = *mark;
        sector.cylinder = bytes[id + 1];
        sector.head = bytes[id + 2];
        sector.sector = bytes[id + 3];
        sector.sizeCode = bytes[id + 4];
        sector.idOk = crcOver(bytes, id, 5) == (bytes[id + 5] << 8 | bytes[id + 6]);
        if (sector.idOk) {
            const std::size_t searchEnd = std::min(bytes.size(), id + 7 + kDataSearchBytes);
            for (std::size_t from = id + 7; from < searchEnd; ++from) {
                if (!track.isSync(from) || track.isSync(from - 1)) continue;
                const std::optional<std::size_t> dataMark = markAfterSync(track, from);
                if (!dataMark || (bytes[*dataMark] != 0xFB && bytes[*dataMark] != 0xF8)) break;
                const std::size_t length = std::size_t(128) << (sector.sizeCode & 3);
                if (*dataMark + 1 + length + 2 > bytes.size()) break;
                sector.hasData = true;
                sector.mark = bytes[*dataMark];
                sector.data.assign(bytes.begin() + long(*dataMark + 1), bytes.begin() + long(*dataMark + 1 + length));
                const std::size_t crcAt = *dataMark + 1 + length;
                sector.dataOk = crcOver(bytes, *dataMark, length + 1) == (bytes[crcAt] << 8 | bytes[crcAt + 1]);
                break;
            }
        }
        sectors.push_back(std::move(sector));
    }
    return sectors;
}

unsigned readableSectorCount(const UdiTrackData& track)
{
    std::set<uint8_t> good;
    for (const ReadSector& sector : readTrackSectors(track)) {
        if (sector.idOk && sector.dataOk) good.insert(sector.sector);
    }
    return unsigned(good.size());
}
