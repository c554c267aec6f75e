#include "loaders/MfmTrack.h"

#include <algorithm>
#include <array>

#include "core/Crc16.h"
#include "core/IbmFormat.h"
#include "loaders/FmTrack.h"

namespace {

// The 16 cells of every byte, for either last data bit before it.
constexpr std::array<uint16_t, 512> kMfmPatterns = [] {
    std::array<uint16_t, 512> patterns{};
    for (unsigned previous = 0; previous < 2; ++previous) {
        for (unsigned value = 0; value < 256; ++value) {
            uint16_t cells = 0;
            bool last = previous != 0;
            for (int bit = 7; bit >= 0; --bit) {
                const bool one = (value >> bit) & 1;
                cells = uint16_t(cells << 2 | unsigned(!last && !one) << 1 | unsigned(one));
                last = one;
            }
            patterns[previous << 8 | value] = cells;
        }
    }
    return patterns;
}();

// A1 and C2 each with one clock cell dropped from their MFM (0x44A9 and
// 0x52A4), a pattern that no run of data bytes holds.
constexpr uint16_t kSyncA1Cells = 0x4489;
constexpr uint16_t kSyncC2Cells = 0x5224;

// The gaps of the IBM format, in bytes: before the index mark (4E), after
// it, and between an ID field and its data field; the 00 bytes before every
// group of sync bytes.
constexpr std::size_t kGap4a = 80;
constexpr std::size_t kGap1 = 50;
constexpr std::size_t kGap2 = 22;
constexpr std::size_t kSyncZeros = 12;
constexpr std::size_t kSyncCount = 3;
constexpr uint8_t kGapByte = 0x4E;
constexpr uint8_t kIndexMark = 0xFC;
constexpr std::size_t kCrcBytes = 2;
// How many ordinary revolutions the flux of a side may take at most.
constexpr std::size_t kMostRevolutions = 8;
// The shortest gap after a data field: room for the write splice.
constexpr std::size_t kShortestGap3 = 4;

constexpr std::size_t kIndexBytes = kGap4a + kSyncZeros + kSyncCount + 1 + kGap1;
constexpr std::size_t kIdFieldBytes = kSyncZeros + kSyncCount + 1 + 4 + kCrcBytes;
constexpr std::size_t kDataFieldBytes = kSyncZeros + kSyncCount + 1 + kCrcBytes;  // and the data

// A field written to read bad holds its CRC with every bit flipped.
constexpr uint16_t kBadCrcFlip = 0xFFFF;

void writeField(MfmCells& cells, uint8_t mark, uint16_t preset, std::span<const uint8_t> content, bool crcOk)
{
    cells.run(0x00, kSyncZeros);
    for (std::size_t i = 0; i < kSyncCount; ++i) cells.sync(kSyncByte);
    cells.data(mark);
    for (const uint8_t byte : content) cells.data(byte);
    uint16_t crc = crc16Update(preset, content.data(), content.size());
    if (!crcOk) crc ^= kBadCrcFlip;
    cells.data(uint8_t(crc >> 8));
    cells.data(uint8_t(crc & 0xFF));
}

std::size_t sectorBytes(const TrackSector& sector)
{
    std::size_t bytes = kIdFieldBytes + kGap2;
    if (!sector.copies.empty()) bytes += kDataFieldBytes + sector.copies.front().size();
    return bytes;
}

constexpr TrackParts kMfmParts{kIndexBytes, kIdFieldBytes + kGap2, kDataFieldBytes, kShortestGap3};

}  // namespace

void MfmCells::put(uint16_t pattern, bool lastDataBit)
{
    cells_.push_back(uint8_t(pattern >> 8));
    cells_.push_back(uint8_t(pattern & 0xFF));
    lastDataBit_ = lastDataBit;
}

void MfmCells::data(uint8_t value) { put(kMfmPatterns[unsigned(lastDataBit_) << 8 | value], value & 1); }

void MfmCells::run(uint8_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) data(value);
}

void MfmCells::sync(uint8_t value)
{
    if (value == kSyncByte) {
        put(kSyncA1Cells, true);
    } else if (value == kIndexSyncByte) {
        put(kSyncC2Cells, false);
    } else {
        data(value);
    }
}

FluxTrack cellRevolutionsFlux(std::vector<std::vector<uint8_t>> revolutions, CellClock clock)
{
    FluxTrack track;
    track.sampleRate = clock.sampleRate;
    std::vector<uint8_t> samples;
    for (std::vector<uint8_t>& cells : revolutions) {
        if (cells.empty()) {
            track.revolutionSamples.push_back(0);
            continue;
        }
        // A reader measures the first interval of a revolution from the
        // index and puts a transition there. Written as the first cell and
        // moved to the end of the revolution, where the loop measures from,
        // it lines every other cell up with the index; being a clock cell,
        // it changes no data bit.
        cells.front() |= 0x80;
        for (std::size_t i = 0; i + 1 < cells.size(); ++i) cells[i] = uint8_t(cells[i] << 1 | cells[i + 1] >> 7);
        cells.back() = uint8_t(cells.back() << 1 | 1);
        const FluxTrack revolution = bitCellFlux(cells, CellOrder::HighBitFirst, clock);
        samples.insert(samples.end(), revolution.samples.begin(), revolution.samples.end());
        track.revolutionSamples.push_back(revolution.revolutionSamples.front());
        // The cell is the image's own, as a side of an image of cells states it.
        track.cellSource = revolution.cellSource;
        track.statedCell = revolution.statedCell;
    }
    track.samples = std::move(samples);
    return track;
}

std::size_t revolutionBytes(const TrackFormat& format)
{
    // kbit/s over rotations per second, in bytes.
    return std::size_t(format.bitRate) * 1000 * 60 / 8 / std::max(format.rpm, 1u);
}

unsigned bitRateForTrackBytes(std::size_t bytes)
{
    const std::size_t doubleDensity = revolutionBytes(TrackFormat{});
    if (bytes <= doubleDensity * 3 / 2) return 250;
    if (bytes <= doubleDensity * 3) return 500;
    return 1000;
}

std::size_t shortestTrackBytes(std::span<const TrackSector> sectors)
{
    std::size_t bytes = kIndexBytes;
    for (const TrackSector& sector : sectors) bytes += sectorBytes(sector) + kShortestGap3;
    return bytes;
}

std::vector<uint8_t> formattedTrackCells(std::span<const TrackSector> sectors, const TrackFormat& format,
                                         unsigned revolution)
{
    if (format.encoding == TrackEncoding::IbmFm) return formattedFmTrackCells(sectors, format, revolution);
    const std::size_t gap3 = fittingGap3(sectors, format.gap3, kMfmParts, revolutionBytes(format));
    const std::size_t length = revolutionBytes(format);
    MfmCells cells(length);
    cells.run(kGapByte, kGap4a);
    cells.run(0x00, kSyncZeros);
    for (std::size_t i = 0; i < kSyncCount; ++i) cells.sync(kIndexSyncByte);
    cells.data(kIndexMark);
    cells.run(kGapByte, kGap1);
    for (const TrackSector& sector : sectors) {
        const uint8_t id[] = {sector.cylinder, sector.head, sector.sector, sector.sizeCode};
        writeField(cells, kIdMark, kIdMarkPreset, id, sector.idCrcOk);
        cells.run(kGapByte, kGap2);
        if (!sector.copies.empty()) {
            const bool deleted = sector.deleted;
            writeField(cells, deleted ? kDeletedDataMark : kDataMark,
                       deleted ? kDeletedDataMarkPreset : kDataMarkPreset,
                       sector.copies[revolution % sector.copies.size()], sector.dataCrcOk);
        }
        cells.run(kGapByte, gap3);
    }
    if (cells.byteCount() < length) cells.run(kGapByte, length - cells.byteCount());
    return cells.take();
}

FluxTrack formattedTrackFlux(std::span<const TrackSector> sectors, const TrackFormat& format)
{
    std::size_t revolutions = 1;
    for (const TrackSector& sector : sectors) revolutions = std::max(revolutions, sector.copies.size());
    std::vector<std::vector<uint8_t>> cells{formattedTrackCells(sectors, format, 0)};
    // An image may claim hundreds of copies of a small sector, or a track
    // far longer than a revolution: the flux stays within what a few
    // ordinary revolutions take.
    const std::size_t budget = kMostRevolutions * 2 * revolutionBytes(format);
    revolutions = std::min(revolutions, std::max<std::size_t>(1, budget / std::max<std::size_t>(cells[0].size(), 1)));
    for (std::size_t k = 1; k < revolutions; ++k) cells.push_back(formattedTrackCells(sectors, format, unsigned(k)));
    return cellRevolutionsFlux(std::move(cells), cellClockForBitRate(format.bitRate));
}

std::size_t fittingGap3(std::span<const TrackSector> sectors, std::size_t gap3, const TrackParts& parts,
                        std::size_t revolutionBytes)
{
    if (sectors.empty()) return gap3;
    std::size_t used = parts.index;
    for (const TrackSector& sector : sectors) {
        used += parts.idAndGap2;
        if (!sector.copies.empty()) used += parts.dataField + sector.copies.front().size();
    }
    if (used + sectors.size() * gap3 <= revolutionBytes) return gap3;
    const std::size_t shrunk = revolutionBytes > used ? (revolutionBytes - used) / sectors.size() : 0;
    return std::max(shrunk, parts.shortestGap3);
}
