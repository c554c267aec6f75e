#include "support/SectorImageWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/UdiChecksum.h"

namespace {

void putLe16(std::vector<uint8_t>& bytes, std::size_t at, std::size_t value)
{
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void putLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> dskHeader(const char* signature, unsigned tracks, unsigned sides)
{
    std::vector<uint8_t> image(256, 0);
    std::memcpy(image.data(), signature, std::strlen(signature));
    std::memcpy(image.data() + 0x22, "tests", 5);
    image[0x30] = uint8_t(tracks);
    image[0x31] = uint8_t(sides);
    return image;
}

// The entry's block and data; storedLength gives each sector's stored
// bytes, or 0 to take its data's length.
std::vector<uint8_t> dskEntry(const DskEntry& entry, unsigned index, unsigned sides, std::size_t storedLength)
{
    std::vector<uint8_t> block(256, 0);
    std::memcpy(block.data(), "Track-Info\r\n", 12);
    block[0x10] = uint8_t(index / sides);
    block[0x11] = uint8_t(index % sides);
    block[0x14] = entry.sectors.front().n;
    block[0x15] = uint8_t(entry.sectors.size());
    block[0x16] = entry.gap3;
    block[0x17] = 0xE5;
    std::vector<uint8_t> data;
    for (std::size_t s = 0; s < entry.sectors.size(); ++s) {
        const DskSector& sector = entry.sectors[s];
        uint8_t* info = &block[0x18 + 8 * s];
        const uint8_t id[] = {sector.c, sector.h, sector.r, sector.n, sector.st1, sector.st2};
        std::copy(std::begin(id), std::end(id), info);
        std::vector<uint8_t> stored = sector.data;
        if (storedLength != 0) {
            stored.resize(storedLength, 0xE5);
        } else {
            putLe16(block, 0x18 + 8 * s + 6, stored.size());
        }
        data.insert(data.end(), stored.begin(), stored.end());
    }
    block.insert(block.end(), data.begin(), data.end());
    block.resize((block.size() + 255) / 256 * 256, 0);
    return block;
}

}  // namespace

std::vector<uint8_t> extendedDskBytes(unsigned tracks, unsigned sides, const std::vector<DskEntry>& entries)
{
    std::vector<uint8_t> image = dskHeader("EXTENDED CPC DSK File\r\nDisk-Info\r\n", tracks, sides);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].sectors.empty()) continue;
        const std::vector<uint8_t> entry = dskEntry(entries[i], unsigned(i), sides, 0);
        image[0x34 + i] = uint8_t(entry.size() / 256);
        image.insert(image.end(), entry.begin(), entry.end());
    }
    return image;
}

std::vector<uint8_t> standardDskBytes(unsigned tracks, unsigned sides, const std::vector<DskEntry>& entries)
{
    std::vector<uint8_t> image = dskHeader("MV - CPCEMU Disk-File\r\nDisk-Info\r\n", tracks, sides);
    std::vector<std::vector<uint8_t>> blocks;
    std::size_t trackSize = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t sectorBytes = std::size_t(128) << entries[i].sectors.front().n;
        blocks.push_back(dskEntry(entries[i], unsigned(i), sides, sectorBytes));
        trackSize = std::max(trackSize, blocks.back().size());
    }
    putLe16(image, 0x32, trackSize);
    for (std::vector<uint8_t>& block : blocks) {
        block.resize(trackSize, 0);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

std::vector<uint8_t> udiImageBytes(uint8_t lastCylinder, bool doubleSided, const std::vector<UdiRecord>& records)
{
    std::vector<uint8_t> image(16, 0);
    std::memcpy(image.data(), "UDI!", 4);
    image[9] = lastCylinder;
    image[10] = doubleSided ? 1 : 0;
    for (const UdiRecord& record : records) {
        const std::size_t length = record.bytes.size();
        image.push_back(0x00);
        image.push_back(uint8_t(length));
        image.push_back(uint8_t(length >> 8));
        image.insert(image.end(), record.bytes.begin(), record.bytes.end());
        std::vector<uint8_t> bitmap((length + 7) / 8, 0);
        for (std::size_t i = 0; i < record.sync.size(); ++i)
            if (record.sync[i]) bitmap[i / 8] |= uint8_t(1 << (i % 8));
        image.insert(image.end(), bitmap.begin(), bitmap.end());
    }
    putLe32(image, 4, uint32_t(image.size()));
    image.resize(image.size() + 4);
    resealUdi(image);
    return image;
}

void resealUdi(std::vector<uint8_t>& image)
{
    const std::size_t end = image.size() - 4;
    putLe32(image, end, udiChecksum(image.data(), end));
}
