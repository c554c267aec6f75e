#include "loaders/FmTrack.h"

#include <algorithm>

#include "core/Crc16.h"
#include "core/IbmFormat.h"

namespace {

// The gaps of the IBM single-density format, in bytes: before the index
// mark, after it, between an ID field and its data field; the 00 bytes
// before every mark.
constexpr std::size_t kGap4a = 40;
constexpr std::size_t kGap1 = 26;
constexpr std::size_t kGap2 = 11;
constexpr std::size_t kSyncZeros = 6;
constexpr uint8_t kGapByte = 0xFF;
constexpr uint8_t kIndexMark = 0xFC;
constexpr std::size_t kCrcBytes = 2;
constexpr std::size_t kShortestGap3 = 4;

constexpr std::size_t kIndexBytes = kGap4a + kSyncZeros + 1 + kGap1;
constexpr std::size_t kIdFieldBytes = kSyncZeros + 1 + 4 + kCrcBytes;
constexpr std::size_t kDataFieldBytes = kSyncZeros + 1 + kCrcBytes;  // and the data

constexpr uint16_t kBadCrcFlip = 0xFFFF;

// With no sync bytes before it, the CRC starts at the mark.
void writeField(FmCells& cells, uint8_t mark, std::span<const uint8_t> content, bool crcOk)
{
    cells.run(0x00, kSyncZeros);
    cells.mark(mark, kFmMarkClock);
    for (const uint8_t byte : content) cells.data(byte);
    uint16_t crc = crc16Update(crc16Step(0xFFFF, mark), content.data(), content.size());
    if (!crcOk) crc ^= kBadCrcFlip;
    cells.data(uint8_t(crc >> 8));
    cells.data(uint8_t(crc & 0xFF));
}

// An FM byte takes the time of two MFM bytes at the same rate.
std::size_t fmRevolutionBytes(const TrackFormat& format) { return revolutionBytes(format) / 2; }

constexpr TrackParts kFmParts{kIndexBytes, kIdFieldBytes + kGap2, kDataFieldBytes, kShortestGap3};

}  // namespace

void FmCells::put(uint8_t value, uint8_t clock)
{
    uint32_t cells = 0;
    for (int bit = 7; bit >= 0; --bit)
        cells = cells << 4 | ((clock >> bit) & 1u) << 3 | ((value >> bit) & 1u) << 1;
    for (int shift = 24; shift >= 0; shift -= 8) cells_.push_back(uint8_t(cells >> shift));
}

void FmCells::run(uint8_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) data(value);
}

std::vector<uint8_t> formattedFmTrackCells(std::span<const TrackSector> sectors, const TrackFormat& format,
                                           unsigned revolution)
{
    const std::size_t gap3 = fittingGap3(sectors, format.gap3, kFmParts, fmRevolutionBytes(format));
    const std::size_t length = fmRevolutionBytes(format);
    FmCells cells(length);
    cells.run(kGapByte, kGap4a);
    cells.run(0x00, kSyncZeros);
    cells.mark(kIndexMark, kFmIndexMarkClock);
    cells.run(kGapByte, kGap1);
    for (const TrackSector& sector : sectors) {
        const uint8_t id[] = {sector.cylinder, sector.head, sector.sector, sector.sizeCode};
        writeField(cells, kIdMark, id, sector.idCrcOk);
        cells.run(kGapByte, kGap2);
        if (!sector.copies.empty())
            writeField(cells, sector.deleted ? kDeletedDataMark : kDataMark,
                       sector.copies[revolution % sector.copies.size()], sector.dataCrcOk);
        cells.run(kGapByte, gap3);
    }
    if (cells.byteCount() < length) cells.run(kGapByte, length - cells.byteCount());
    return cells.take();
}
