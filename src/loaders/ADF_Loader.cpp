#include "loaders/ADF_Loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AmigaFormat.h"
#include "core/Messages.h"
#include "loaders/BitCellFlux.h"
#include "loaders/InputFile.h"

namespace {

// A revolution at 300 rpm.
constexpr double kRevolutionSeconds = 0.2;

// MFM cells of a track, 8 a byte, the first in bit 7, with the clock of
// every data bit set from the bit before it.
class TrackCells {
public:
    explicit TrackCells(std::size_t cells) { bytes_.reserve(cells / 8 + 1); }

    void bit(bool data)
    {
        cell(!lastData_ && !data);
        cell(data);
        lastData_ = data;
    }

    void zeroBytes(std::size_t count)
    {
        for (std::size_t i = 0; i < count * 8; ++i) bit(false);
    }

    void syncWord()
    {
        for (int k = 15; k >= 0; --k) cell((kAmigaSyncWord >> k) & 1);
        lastData_ = kAmigaSyncWord & 1;
    }

    // The 16 odd bits of a long, highest first, or its 16 even bits.
    void oddHalf(uint32_t value)
    {
        for (int k = 15; k >= 0; --k) bit((value >> (2 * k + 1)) & 1);
    }
    void evenHalf(uint32_t value)
    {
        for (int k = 15; k >= 0; --k) bit((value >> (2 * k)) & 1);
    }

    void storedLong(uint32_t value)
    {
        oddHalf(value);
        evenHalf(value);
    }

    void storedBlock(std::span<const uint32_t> longs)
    {
        for (uint32_t value : longs) oddHalf(value);
        for (uint32_t value : longs) evenHalf(value);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void cell(bool one)
    {
        if (count_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() |= uint8_t(one) << (7 - count_ % 8);
        ++count_;
    }

    std::vector<uint8_t> bytes_;
    std::size_t count_ = 0;
    bool lastData_ = false;
};

uint32_t readBigEndian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void appendSector(TrackCells& track, std::span<const uint8_t> bytes, uint8_t trackNumber, uint8_t sector,
                  uint8_t sectorsToGap)
{
    std::array<uint32_t, kAmigaDataLongs> data{};
    for (unsigned k = 0; k < kAmigaDataLongs; ++k) data[k] = readBigEndian(&bytes[4 * k]);
    const std::array<uint32_t, kAmigaLabelLongs> label{};
    std::array<uint32_t, 1 + kAmigaLabelLongs> headerLongs{amigaHeader(trackNumber, sector, sectorsToGap)};
    std::copy(label.begin(), label.end(), headerLongs.begin() + 1);

    track.zeroBytes(2);
    track.syncWord();
    track.syncWord();
    track.storedLong(headerLongs[0]);
    track.storedBlock(label);
    track.storedLong(amigaChecksum(headerLongs));
    track.storedLong(amigaChecksum(data));
    track.storedBlock(data);
}

bool fail(const std::string& text, const char* path)
{
    printError("ADF: " + text + path);
    return false;
}

bool sizeAccepted(uint64_t size, const char* path)
{
    if (size == kAdfDdBytes || size == kAdfHdBytes) return true;
    return fail("size " + std::to_string(size) + " is that of no disk (" + std::to_string(kAdfDdBytes) + " or " +
                    std::to_string(kAdfHdBytes) + " bytes) in file ",
                path);
}

}  // namespace

FluxTrack amigaTrackFlux(std::span<const uint8_t> sectors, uint8_t cylinder, uint8_t head)
{
    const unsigned count = unsigned(sectors.size() / kAmigaSectorBytes);
    const unsigned ticksPerCell = count > kAmigaDdSectors ? kAdfSampleRate / 1'000'000 : kAdfSampleRate / 500'000;
    const std::size_t revolutionCells = std::size_t(kRevolutionSeconds * kAdfSampleRate) / ticksPerCell;
    // Whatever the sectors leave of the revolution is gap, half of it before
    // them, so that no sector meets the index.
    const std::size_t gapBytes = (revolutionCells - std::size_t(count) * kAmigaSectorCells) / 16;
    TrackCells track(revolutionCells);
    track.zeroBytes(gapBytes / 2);
    for (unsigned s = 0; s < count; ++s)
        appendSector(track, sectors.subspan(std::size_t(s) * kAmigaSectorBytes, kAmigaSectorBytes),
                     uint8_t(cylinder * 2 + head), uint8_t(s), uint8_t(count - s));
    track.zeroBytes(gapBytes - gapBytes / 2);
    return bitCellFlux(track.bytes(), CellOrder::HighBitFirst, CellClock{ticksPerCell, kAdfSampleRate});
}

bool parseAdfImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    if (!sizeAccepted(image.size(), path)) return false;
    const std::size_t trackBytes = image.size() / (kAmigaCylinders * kAmigaHeads);
    for (unsigned cylinder = 0; cylinder < kAmigaCylinders; ++cylinder) {
        for (unsigned head = 0; head < kAmigaHeads; ++head) {
            const std::size_t offset = (std::size_t(cylinder) * kAmigaHeads + head) * trackBytes;
            fileTracks.cellSides[TrackTable::index(int(cylinder), int(head))] = cellSide([=] {
                return amigaTrackFlux(image.span().subspan(offset, trackBytes), uint8_t(cylinder), uint8_t(head));
            });
        }
    }
    return true;
}

bool ADF_Loader::detect(Signature firstBytes)
{
    return std::memcmp(firstBytes.data(), "DOS", 3) == 0 && firstBytes[3] <= 7;
}

bool ADF_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;
    // The size is checked before anything is read, so that no file is
    // read into memory that could not be an image.
    const uint64_t size = file->size();
    if (!sizeAccepted(size, path)) return false;
    std::vector<uint8_t> image(size);
    if (!file->read(image.data(), image.size())) return false;
    return parseAdfImage(SampleBytes(std::move(image)), path, fileTracks);
}
