#include "support/UdiReadBack.h"

#include <set>

#include "core/UdiChecksum.h"
#include "support/TrackLayout.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// The track's bytes as a drive reads them: round and round, the first byte
// after the last.
class Ring {
public:
    explicit Ring(const UdiTrackData& track) : track_(track) {}

    // An FM record: each mark is its own sync, and CRCs start at it.
    bool fm() const { return (track_.type & 0x7F) == 0x01; }

    std::size_t size() const { return track_.bytes.size(); }
    uint8_t byte(std::size_t i) const { return track_.bytes[i % size()]; }
    bool sync(std::size_t i) const { return track_.isSync(i % size()); }
    bool flaggedA1(std::size_t i) const { return sync(i) && byte(i) == 0xA1; }

    // The CRC of length bytes from `from`, behind A1 A1 A1 in MFM.
    uint16_t crcOver(std::size_t from, std::size_t length) const
    {
        static const uint8_t syncs[3] = {0xA1, 0xA1, 0xA1};
        std::vector<uint8_t> covered;
        for (std::size_t i = from; i < from + length; ++i) covered.push_back(byte(i));
        return referenceCrc16(covered, fm() ? 0xFFFF : referenceCrc16(syncs, 3));
    }

    uint16_t word(std::size_t at) const { return uint16_t(byte(at) << 8 | byte(at + 1)); }

private:
    const UdiTrackData& track_;
};

// A controller finds a mark only behind exactly three A1 bytes written as
// sync: it counts them from the first, so a fourth stands where it wants
// the mark. mark counts from the track's start plus its length, so that
// the bytes before it are mark - 1 and on.
bool syncRunBefore(const Ring& ring, std::size_t mark)
{
    if (ring.fm()) return ring.sync(mark) && !ring.flaggedA1(mark - 1);
    return ring.flaggedA1(mark - 1) && ring.flaggedA1(mark - 2) && ring.flaggedA1(mark - 3) &&
           !ring.flaggedA1(mark - 4) && !ring.sync(mark);
}

// Behind an ID's CRC at `from` a controller crosses the gap (4E filler, then
// the 00 bytes its clock locks onto, the sync within 40 bytes) to the data
// field's sync; the place of the data mark, nothing when the gap is
// anything else.
std::optional<std::size_t> dataMarkAfter(const Ring& ring, std::size_t from)
{
    // In FM the gap is FF filler, then 00 bytes, 30 at most, then the mark.
    const uint8_t filler = ring.fm() ? 0xFF : 0x4E;
    const std::size_t most = ring.fm() ? 30 : 40;
    const std::size_t runBytes = ring.fm() ? 0 : 3;
    std::size_t at = from;
    while (at - from <= most && ring.byte(at) == filler && !ring.sync(at)) ++at;
    const std::size_t zeros = at;
    while (at - from <= most && ring.byte(at) == 0x00 && !ring.sync(at)) ++at;
    if (at == zeros || at - from > most || !syncRunBefore(ring, at + runBytes)) return std::nullopt;
    const uint8_t mark = ring.byte(at + runBytes);
    if (mark != 0xFB && mark != 0xF8) return std::nullopt;
    return at + runBytes;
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
        const std::size_t bitmap = (length + 7) / 8;
        const bool weakMap = (file[at] & 0x80) != 0;
        const std::size_t size = 3 + length + (weakMap ? 2 : 1) * bitmap;
        if (end - at < size) return std::nullopt;
        UdiTrackData track;
        track.type = file[at];
        track.bytes.assign(file.begin() + long(at) + 3, file.begin() + long(at + 3 + length));
        track.syncBitmap.assign(file.begin() + long(at + 3 + length), file.begin() + long(at + 3 + length + bitmap));
        if (weakMap) track.weakBitmap.assign(file.begin() + long(at + 3 + length + bitmap), file.begin() + long(at + size));
        image.tracks.push_back(std::move(track));
        at += size;
    }
    return image;
}

std::vector<ReadSector> readTrackSectors(const UdiTrackData& track)
{
    std::vector<ReadSector> sectors;
    const Ring ring(track);
    const std::size_t size = ring.size();
    // Every place of the ring an ID mark may stand at, counted from one
    // turn on so that the bytes before the first are the last ones.
    for (std::size_t id = size; size >= 7 && id < 2 * size; ++id) {
        if (ring.byte(id) != 0xFE || !syncRunBefore(ring, id)) continue;
        ReadSector sector;
        sector.cylinder = ring.byte(id + 1);
        sector.head = ring.byte(id + 2);
        sector.sector = ring.byte(id + 3);
        sector.sizeCode = ring.byte(id + 4);
        sector.idOk = ring.crcOver(id, 5) == ring.word(id + 5);
        const std::optional<std::size_t> dataMark = sector.idOk ? dataMarkAfter(ring, id + 7) : std::nullopt;
        const std::size_t length = std::size_t(128) << (sector.sizeCode & 3);
        if (dataMark && length + 3 < size) {
            sector.hasData = true;
            sector.mark = ring.byte(*dataMark);
            for (std::size_t i = *dataMark + 1; i < *dataMark + 1 + length; ++i) sector.data.push_back(ring.byte(i));
            const std::size_t crcAt = *dataMark + 1 + length;
            // A sync among the data bytes ends the record for a controller.
            bool syncInData = false;
            for (std::size_t i = *dataMark + 1; i < crcAt; ++i) syncInData = syncInData || ring.sync(i);
            sector.dataOk = !syncInData && ring.crcOver(*dataMark, length + 1) == ring.word(crcAt);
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
