#include "decoder/AmigaSectors.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "core/IbmFormat.h"

namespace {

constexpr uint32_t kDoubleSync = uint32_t(kAmigaSyncWord) << 16 | kAmigaSyncWord;

// The stored longs of a sector after its sync words, in the order written:
// header, label, header checksum and data checksum, data; each block all
// odd halves and then all even halves.
constexpr unsigned kHeaderLong = 0;
constexpr unsigned kLabelLongs = 2;
constexpr unsigned kHeaderChecksumLong = kLabelLongs + 2 * kAmigaLabelLongs;
constexpr unsigned kDataChecksumLong = kHeaderChecksumLong + 2;
constexpr unsigned kDataLongs = kDataChecksumLong + 2;
constexpr unsigned kStoredLongs = kDataLongs + 2 * kAmigaDataLongs;
constexpr unsigned kStoredCells = kStoredLongs * 32;

// The stream's cells from a first cell on, read 32 at a time.
class Cells {
public:
    Cells(const std::vector<uint8_t>& cells, uint64_t start) : cells_(cells), start_(start) {}

    uint64_t available() const { return cells_.size() * uint64_t(8) - start_; }

    bool at(uint64_t i) const
    {
        const uint64_t cell = start_ + i;
        return (cells_[std::size_t(cell / 8)] >> (7 - cell % 8)) & 1;
    }

    // The first cell from i on (at most end) that may be set: where i
    // starts a byte, the bytes of nothing but 0 cells are passed over whole,
    // eight at a time where they allow, as unformatted stretches are long.
    uint64_t nextPossiblySet(uint64_t i, uint64_t end) const
    {
        uint64_t cell = start_ + i;
        if (cell % 8 != 0) return i;
        std::size_t byte = std::size_t(cell / 8);
        const std::size_t last = std::size_t(std::min<uint64_t>(cells_.size(), (start_ + end + 7) / 8));
        while (byte + 8 <= last) {
            uint64_t eight = 0;
            std::memcpy(&eight, cells_.data() + byte, sizeof eight);
            if (eight != 0) break;
            byte += 8;
        }
        while (byte < last && cells_[byte] == 0) ++byte;
        cell = uint64_t(byte) * 8;
        return std::min(end, cell - start_);
    }

    // Cells i to i + 31, the first in bit 31; they must be available.
    uint32_t word(uint64_t i) const
    {
        const uint64_t cell = start_ + i;
        const std::size_t byte = std::size_t(cell / 8);
        uint64_t bits = 0;
        for (std::size_t k = 0; k < 5; ++k) bits = bits << 8 | (byte + k < cells_.size() ? cells_[byte + k] : 0);
        return uint32_t(bits >> (8 - cell % 8));
    }

private:
    const std::vector<uint8_t>& cells_;
    uint64_t start_;
};

void storeBigEndian(uint8_t* to, uint32_t value)
{
    to[0] = uint8_t(value >> 24);
    to[1] = uint8_t(value >> 16);
    to[2] = uint8_t(value >> 8);
    to[3] = uint8_t(value);
}

// The sector whose stored longs start at cell `first`.
AmigaSector readSector(const Cells& cells, uint64_t first, int32_t position)
{
    uint32_t stored[kStoredLongs];
    for (unsigned k = 0; k < kStoredLongs; ++k) stored[k] = cells.word(first + 32 * k);
    const auto joined = [&](unsigned odd, unsigned even) { return amigaJoin(stored[odd], stored[even]); };
    // The checksums cover the stored halves, clock cells masked off.
    const auto xorOf = [&](unsigned from, unsigned to) {
        uint32_t sum = 0;
        for (unsigned k = from; k < to; ++k) sum ^= stored[k];
        return sum & kAmigaDataCells;
    };

    AmigaSector sector;
    sector.cellPosition = position;
    const uint32_t header = joined(kHeaderLong, kHeaderLong + 1);
    sector.format = uint8_t(header >> 24);
    sector.track = uint8_t(header >> 16);
    sector.sector = uint8_t(header >> 8);
    sector.sectorsToGap = uint8_t(header);
    for (unsigned k = 0; k < kAmigaLabelLongs; ++k)
        storeBigEndian(&sector.label[4 * k], joined(kLabelLongs + k, kLabelLongs + kAmigaLabelLongs + k));
    sector.headerChecksumRead = joined(kHeaderChecksumLong, kHeaderChecksumLong + 1);
    sector.headerChecksumComputed = xorOf(kHeaderLong, kHeaderChecksumLong);
    sector.dataChecksumRead = joined(kDataChecksumLong, kDataChecksumLong + 1);
    sector.dataChecksumComputed = xorOf(kDataLongs, kStoredLongs);
    sector.data.resize(kAmigaSectorBytes);
    for (unsigned k = 0; k < kAmigaDataLongs; ++k)
        storeBigEndian(&sector.data[4 * k], joined(kDataLongs + k, kDataLongs + kAmigaDataLongs + k));
    return sector;
}

}  // namespace

std::vector<AmigaSector> decodeAmigaSectors(const CellStream& stream, uint8_t revolution)
{
    const std::vector<uint32_t>& revolutionCells = stream.revolutionCells;
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
    } else {
        if (revolution > revolutionCells.size()) return {};
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + (revolution - 1), uint64_t(0));
        length = revolutionCells[revolution - 1];
    }
    std::vector<AmigaSector> sectors;
    if (stream.cells.size() * uint64_t(8) <= start) return sectors;
    const Cells cells(stream.cells, start);
    const uint64_t available = cells.available();
    const uint64_t end = std::min(length, available);

    uint32_t shift = 0;
    uint64_t i = 0;
    while (i < end) {
        // Shifting 0 cells into nothing leaves nothing, so a stretch of them
        // can be passed over without shifting.
        if (shift == 0) {
            i = cells.nextPossiblySet(i, end);
            if (i == end) break;
        }
        shift = shift << 1 | uint32_t(cells.at(i));
        ++i;
        if (shift != kDoubleSync) continue;
        // A third sync word, which some writers add, is no part of the header.
        uint64_t first = i;
        while (first + 16 <= available && cells.word(first) >> 16 == kAmigaSyncWord) first += 16;
        if (first + kStoredCells > available) break;
        sectors.push_back(readSector(cells, first, int32_t(first)));
        i = first + kStoredCells;
        shift = 0;
    }
    return sectors;
}

std::vector<SectorField> amigaFields(const std::vector<AmigaSector>& sectors)
{
    std::vector<SectorField> fields;
    for (const AmigaSector& sector : sectors) {
        SectorField id;
        id.bitPosition = sector.cellPosition;
        id.byteOffset = sector.cellPosition / 16;
        id.mark = kIdMark;
        id.cylinder = uint8_t(sector.track / 2);
        id.head = uint8_t(sector.track % 2);
        id.sector = sector.sector;
        id.sizeCode = 2;
        id.crcRead = uint16_t(sector.headerChecksumRead);
        id.crcComputed = uint16_t(sector.headerChecksumComputed);
        id.crcOk = sector.headerOk();
        id.encoding = TrackEncoding::Amiga;
        fields.push_back(id);
        SectorField data = id;
        data.mark = kDataMark;
        data.data = sector.data;
        data.crcRead = uint16_t(sector.dataChecksumRead);
        data.crcComputed = uint16_t(sector.dataChecksumComputed);
        data.crcOk = sector.dataOk();
        fields.push_back(std::move(data));
    }
    return fields;
}
