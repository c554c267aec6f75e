#include "support/AmigaDisk.h"

#include <algorithm>

#include "support/MfmEncoder.h"
#include "support/Random.h"

namespace {

constexpr uint32_t kSectorBytesWritten = 2 + 2 + 540;  // 00 00, two syncs, the stored halves

// Bits 31, 29, ..., 1 of a long as 16 bits, or bits 30, 28, ..., 0.
uint16_t half(uint32_t value, unsigned from)
{
    uint16_t bits = 0;
    for (int k = 15; k >= 0; --k) bits = uint16_t(bits << 1 | ((value >> (2 * k + from)) & 1));
    return bits;
}
uint16_t oddHalf(uint32_t value) { return half(value, 1); }
uint16_t evenHalf(uint32_t value) { return half(value, 0); }

void put16(std::vector<TrackByte>& to, uint16_t bits)
{
    to.push_back({uint8_t(bits >> 8), false});
    to.push_back({uint8_t(bits), false});
}

// A block of longs as all odd halves, then all even halves; the XOR of the
// halves goes into checksum.
void putBlock(std::vector<TrackByte>& to, const std::vector<uint32_t>& longs, uint16_t& checksum)
{
    for (uint32_t value : longs) {
        put16(to, oddHalf(value));
        checksum ^= oddHalf(value);
    }
    for (uint32_t value : longs) {
        put16(to, evenHalf(value));
        checksum ^= evenHalf(value);
    }
}

// A checksum only has bits where the halves keep data, the even ones: its
// odd half is always 0.
void putChecksum(std::vector<TrackByte>& to, uint16_t checksum)
{
    put16(to, 0);
    put16(to, checksum);
}

struct Place {
    uint8_t cylinder;
    uint8_t head;
    unsigned revolution;
};

const AmigaDefect* findDefect(const AmigaDiskRecipe& disk, const Place& place, uint8_t sector, AmigaDefect::Kind kind)
{
    const unsigned bit = std::min(place.revolution - 1, 63u);
    for (const AmigaDefect& defect : disk.defects)
        if (defect.kind == kind && defect.cylinder == place.cylinder && defect.head == place.head &&
            defect.sector == sector && ((defect.revolutions >> bit) & 1))
            return &defect;
    return nullptr;
}

uint32_t bigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

unsigned amigaSectorCount(const AmigaDiskRecipe& disk) { return disk.highDensity ? 22 : 11; }

std::vector<uint8_t> amigaDiskImage(const AmigaDiskRecipe& disk)
{
    return randomBytes(std::size_t(80) * 2 * amigaSectorCount(disk) * 512, disk.seed);
}

std::vector<TrackByte> amigaTrackBytes(const AmigaDiskRecipe& disk, const std::vector<uint8_t>& image,
                                       uint8_t cylinder, uint8_t head, unsigned revolution)
{
    const Place place{cylinder, head, revolution};
    const unsigned count = amigaSectorCount(disk);
    const std::size_t revolutionBytes = disk.highDensity ? 12500 : 6250;
    std::vector<TrackByte> bytes(60, TrackByte{0, false});
    for (unsigned s = 0; s < count; ++s) {
        const uint8_t sector = uint8_t(s);
        if (findDefect(disk, place, sector, AmigaDefect::Missing)) {
            bytes.resize(bytes.size() + kSectorBytesWritten, TrackByte{0, false});
            continue;
        }
        const uint8_t* data = &image[((std::size_t(cylinder) * 2 + head) * count + s) * 512];
        const AmigaDefect* wrong = findDefect(disk, place, sector, AmigaDefect::WrongTrack);
        const uint8_t track = wrong ? wrong->headerTrack : uint8_t(cylinder * 2 + head);
        put16(bytes, 0);
        bytes.push_back({0xA1, true});
        bytes.push_back({0xA1, true});
        uint16_t headerSum = 0;
        putBlock(bytes, {0xFFu << 24 | uint32_t(track) << 16 | uint32_t(s) << 8 | (count - s)}, headerSum);
        putBlock(bytes, {disk.label.begin(), disk.label.end()}, headerSum);
        std::vector<uint32_t> longs;
        for (unsigned k = 0; k < 128; ++k) longs.push_back(bigEndian(data + 4 * k));
        std::vector<TrackByte> dataBytes;
        uint16_t dataSum = 0;
        putBlock(dataBytes, longs, dataSum);
        if (findDefect(disk, place, sector, AmigaDefect::BadHeader)) headerSum ^= 0x0100;
        if (findDefect(disk, place, sector, AmigaDefect::BadData)) dataSum ^= 0x0001;
        putChecksum(bytes, headerSum);
        putChecksum(bytes, dataSum);
        bytes.insert(bytes.end(), dataBytes.begin(), dataBytes.end());
    }
    bytes.resize(std::max(bytes.size(), revolutionBytes), TrackByte{0, false});
    std::rotate(bytes.begin(), bytes.begin() + std::min<std::size_t>(disk.rotation, bytes.size()), bytes.end());
    return bytes;
}

std::vector<KvtRecord> amigaDiskRecords(const AmigaDiskRecipe& disk)
{
    const std::vector<uint8_t> image = amigaDiskImage(disk);
    FluxOptions options = disk.flux;
    options.cellTime = disk.highDensity ? 1e-6 : 2e-6;
    std::vector<KvtRecord> records;
    for (unsigned cylinder = 0; cylinder < std::min(disk.cylinders, 80u); ++cylinder) {
        for (uint8_t head = 0; head < 2; ++head) {
            std::vector<uint8_t> cells;
            std::vector<uint32_t> lengths;
            bool previous = false;
            for (unsigned r = 1; r <= options.revolutions; ++r) {
                const std::size_t before = cells.size();
                previous = appendMfmCells(cells, amigaTrackBytes(disk, image, uint8_t(cylinder), head, r), previous);
                lengths.push_back(uint32_t(cells.size() - before));
            }
            std::vector<uint8_t> tail;
            appendMfmCells(tail, amigaTrackBytes(disk, image, uint8_t(cylinder), head, options.revolutions + 1),
                           previous);
            cells.insert(cells.end(), tail.begin(), tail.begin() + std::min<std::size_t>(options.tailCells, tail.size()));
            FluxOptions side = options;
            side.seed = mixSeed(options.seed, cylinder, head);
            records.push_back(kvtRecordFromFlux(cellsToFlux(cells, lengths, side), uint8_t(cylinder), head));
        }
    }
    return records;
}
