#include "support/CellImageWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/MfmEncoder.h"
#include "support/Random.h"
#include "support/TempDir.h"

namespace {

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, unsigned value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Cells eight to a byte, the first in bit 0, the last byte padded with 0.
std::vector<uint8_t> packCellsLowFirst(const std::vector<uint8_t>& cells)
{
    std::vector<uint8_t> bytes((cells.size() + 7) / 8);
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i]) bytes[i / 8] |= uint8_t(1u << (i % 8));
    return bytes;
}

constexpr std::size_t kMfmHeaderSize = 19, kMfmEntrySize = 11;
constexpr std::size_t kHfeBlock = 512, kHfeSidePiece = 256;

}  // namespace

std::vector<CellTrack> diskCellTracks(const DiskRecipe& disk)
{
    std::vector<CellTrack> tracks;
    for (unsigned track = 0; track < disk.tracks && track < 256; ++track)
        for (unsigned side = 0; side < disk.sides && side < 2; ++side) {
            const TrackLayout layout = diskTrackLayout(disk, uint8_t(track), uint8_t(side));
            const uint64_t seed = mixSeed(disk.flux.seed, track, side);
            tracks.push_back({uint8_t(track), uint8_t(side), mfmCells(trackBytes(layout, 1, seed))});
        }
    return tracks;
}

unsigned diskBitRate(const DiskRecipe& disk)
{
    return unsigned(std::lround(1.0 / (2.0 * disk.flux.cellTime) / 1000.0));
}

std::vector<uint8_t> mfmImageBytes(const std::vector<CellTrack>& tracks, unsigned bitRate)
{
    unsigned sides = 1;
    for (const CellTrack& track : tracks) sides = std::max(sides, track.side + 1u);
    std::vector<uint8_t> bytes(kMfmHeaderSize + kMfmEntrySize * tracks.size());
    std::memcpy(bytes.data(), "HXCMFM", 7);
    putLe16(bytes, 7, unsigned(tracks.size() / sides));
    bytes[9] = uint8_t(sides);
    putLe16(bytes, 10, 300);
    putLe16(bytes, 12, bitRate);
    bytes[14] = 7;  // a generic drive
    putLe32(bytes, 15, uint32_t(kMfmHeaderSize));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::vector<uint8_t> packed = packCells(tracks[i].cells);
        const std::size_t entry = kMfmHeaderSize + kMfmEntrySize * i;
        putLe16(bytes, entry, tracks[i].track);
        bytes[entry + 2] = tracks[i].side;
        putLe32(bytes, entry + 3, uint32_t(packed.size()));
        putLe32(bytes, entry + 7, uint32_t(bytes.size()));
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    }
    return bytes;
}

namespace {

// The header block, the track list from block 1, then each cylinder's
// blocks, each holding 256 bytes of side 0 and 256 of side 1; the sides of
// a cylinder are padded with 0 bytes to the longer one.
std::vector<uint8_t> hfeLayout(const char* signature, std::vector<std::vector<uint8_t>> packed, unsigned sides,
                               unsigned bitRate)
{
    const unsigned cylinders = unsigned(packed.size() / 2);
    const std::size_t listBlocks = (4 * std::size_t(cylinders) + kHfeBlock - 1) / kHfeBlock;
    std::vector<uint8_t> bytes(kHfeBlock * (1 + listBlocks), 0xFF);
    std::memcpy(bytes.data(), signature, 8);
    bytes[8] = 0;  // revision 0 for either version
    bytes[9] = uint8_t(cylinders);
    bytes[10] = uint8_t(sides);
    bytes[11] = 0;  // IBM MFM
    putLe16(bytes, 12, bitRate);
    putLe16(bytes, 14, 300);
    bytes[16] = 7;  // a generic drive
    bytes[17] = 0;
    putLe16(bytes, 18, 1);
    for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
        std::vector<uint8_t>& side0 = packed[2 * cylinder];
        std::vector<uint8_t>& side1 = packed[2 * cylinder + 1];
        const std::size_t length = std::max(side0.size(), side1.size());
        side0.resize(length);
        side1.resize(length);
        const std::size_t start = bytes.size();
        putLe16(bytes, kHfeBlock + 4 * cylinder, unsigned(start / kHfeBlock));
        putLe16(bytes, kHfeBlock + 4 * cylinder + 2, unsigned(2 * length));
        const std::size_t blocks = (length + kHfeSidePiece - 1) / kHfeSidePiece;
        bytes.resize(start + kHfeBlock * blocks);
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t at = start + i / kHfeSidePiece * kHfeBlock + i % kHfeSidePiece;
            bytes[at] = side0[i];
            bytes[at + kHfeSidePiece] = side1[i];
        }
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> hfeImageBytes(const std::vector<CellTrack>& tracks, unsigned sides, unsigned bitRate)
{
    unsigned cylinders = 0;
    for (const CellTrack& track : tracks) cylinders = std::max(cylinders, track.track + 1u);
    std::vector<std::vector<uint8_t>> packed(2 * std::size_t(cylinders));
    for (const CellTrack& track : tracks) packed[2 * track.track + track.side] = packCellsLowFirst(track.cells);
    return hfeLayout("HXCPICFE", std::move(packed), sides, bitRate);
}

std::vector<uint8_t> hfeThirdImageBytes(const std::vector<HfeSideBytes>& sides, unsigned sideCount, unsigned bitRate)
{
    unsigned cylinders = 0;
    for (const HfeSideBytes& side : sides) cylinders = std::max(cylinders, side.track + 1u);
    std::vector<std::vector<uint8_t>> packed(2 * std::size_t(cylinders));
    for (const HfeSideBytes& side : sides) packed[2 * side.track + side.side] = side.bytes;
    return hfeLayout("HXCHFEV3", std::move(packed), sideCount, bitRate);
}

std::vector<uint8_t> hfeThirdSideBytes(const std::vector<uint8_t>& cells, unsigned bitRate)
{
    std::vector<uint8_t> bytes = {kHfeTestIndex, kHfeTestBitRate, uint8_t(36'000 / (2 * bitRate))};
    const std::vector<uint8_t> packed = packCellsLowFirst(cells);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    return bytes;
}

void writeMfmDisk(const std::string& path, const DiskRecipe& disk)
{
    writeFileBytes(path, mfmImageBytes(diskCellTracks(disk), diskBitRate(disk)));
}

void writeHfeDisk(const std::string& path, const DiskRecipe& disk)
{
    writeFileBytes(path, hfeImageBytes(diskCellTracks(disk), std::min(disk.sides, 2u), diskBitRate(disk)));
}

void writeHfeThirdDisk(const std::string& path, const DiskRecipe& disk)
{
    const unsigned bitRate = diskBitRate(disk);
    std::vector<HfeSideBytes> sides;
    for (const CellTrack& track : diskCellTracks(disk)) {
        std::vector<uint8_t> bytes = hfeThirdSideBytes(track.cells, bitRate);
        // A track byte is 16 cells, two bytes of the image after the three
        // of the opcodes; the weak ones differ between revolutions 1 and 2.
        const TrackLayout layout = diskTrackLayout(disk, track.track, track.side);
        const uint64_t seed = mixSeed(disk.flux.seed, track.track, track.side);
        const std::vector<TrackByte> first = trackBytes(layout, 1, seed), second = trackBytes(layout, 2, seed);
        for (std::size_t i = 0; i < first.size() && i < second.size(); ++i)
            if (first[i].value != second[i].value) bytes[3 + 2 * i] = bytes[4 + 2 * i] = kHfeTestRandom;
        sides.push_back({track.track, track.side, std::move(bytes)});
    }
    writeFileBytes(path, hfeThirdImageBytes(sides, std::min(disk.sides, 2u), bitRate));
}
