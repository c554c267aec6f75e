#include "support/UdiReadBack.h"

#include <set>

#include "core/UdiChecksum.h"
#include "support/TrackLayout.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// A controller finds a mark only behind exactly three A1 bytes written as
// sync: it counts them from the first, so a fourth stands where it wants
// the mark.
bool syncRunBefore(const UdiTrackData& track, std::size_t mark)
{
    const auto flaggedA1 = [&](std::size_t i) { return track.isSync(i) && track.bytes[i] == 0xA1; };
    return mark >= 3 && mark < track.bytes.size() && flaggedA1(mark - 1) && flaggedA1(mark - 2) &&
           flaggedA1(mark - 3) && (mark == 3 || !flaggedA1(mark - 4)) && !track.isSync(mark);
}

// Behind an ID's CRC at `from` a controller crosses the gap (4E filler, then
// the 00 bytes its clock locks onto, the sync within 40 bytes) to the data
// field's sync; the index of the data mark, nothing when the gap is
// anything else.
std::optional<std::size_t> dataMarkAfter(const UdiTrackData& track, std::size_t from)
{
    const std::vector<uint8_t>& bytes = track.bytes;
    std::size_t at = from;
    while (at < bytes.size() && bytes[at] == 0x4E && !track.isSync(at)) ++at;
    const std::size_t zeros = at;
    while (at < bytes.size() && bytes[at] == 0x00 && !track.isSync(at)) ++at;
    if (at == zeros || at - from > 40 || !syncRunBefore(track, at + 3)) return std::nullopt;
    const uint8_t mark = bytes[at + 3];
    if (mark != 0xFB && mark != 0xF8) return std::nullopt;
    return at + 3;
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
    image.header.assign(file.begin(), file.begin() + 16);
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
    for (std::size_t id = 3; id + 7 <= bytes.size(); ++id) {
        if (bytes[id] != 0xFE || !syncRunBefore(track, id)) continue;
        ReadSector sector;
        sector.cylinder = bytes[id + 1];
        sector.head = bytes[id + 2];
        sector.sector = bytes[id + 3];
        sector.sizeCode = bytes[id + 4];
        sector.idOk = crcOver(bytes, id, 5) == (bytes[id + 5] << 8 | bytes[id + 6]);
        const std::optional<std::size_t> dataMark = sector.idOk ? dataMarkAfter(track, id + 7) : std::nullopt;
        const std::size_t length = std::size_t(128) << (sector.sizeCode & 3);
        if (dataMark && *dataMark + 1 + length + 2 <= bytes.size()) {
            sector.hasData = true;
            sector.mark = bytes[*dataMark];
            sector.data.assign(bytes.begin() + long(*dataMark + 1), bytes.begin() + long(*dataMark + 1 + length));
            const std::size_t crcAt = *dataMark + 1 + length;
            // A sync among the data bytes ends the record for a controller.
            bool syncInData = false;
            for (std::size_t i = *dataMark + 1; i < crcAt; ++i) syncInData = syncInData || track.isSync(i);
            sector.dataOk = !syncInData &&
                            crcOver(bytes, *dataMark, length + 1) == (bytes[crcAt] << 8 | bytes[crcAt + 1]);
        }
        sectors.push_back(std::move(sector));
        id += 6;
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

std::vector<unsigned> sectorsAsWritten(const UdiImageData& image, const DiskRecipe& disk)
{
    const unsigned sides = image.doubleSided ? 2 : 1;
    std::vector<unsigned> counts;
    for (std::size_t i = 0; i < image.tracks.size(); ++i) {
        const TrackLayout layout = diskTrackLayout(disk, uint8_t(i / sides), uint8_t(i % sides));
        std::set<uint8_t> good;
        for (const ReadSector& read : readTrackSectors(image.tracks[i])) {
            if (!read.idOk || !read.dataOk) continue;
            for (const SectorRecipe& recipe : layout.sectors)
                if (recipe.sector == read.sector && recipe.cylinder == read.cylinder && recipe.data == read.data)
                    good.insert(read.sector);
        }
        counts.push_back(unsigned(good.size()));
    }
    return counts;
}
