#include "support/MfmEncoder.h"

#include <stdexcept>

namespace {

uint16_t syncPattern(uint8_t value)
{
    if (value == 0xA1) return 0x4489;
    if (value == 0xC2) return 0x5224;
    throw std::invalid_argument("only 0xA1 and 0xC2 have a sync pattern");
}

void appendPattern(std::vector<uint8_t>& cells, uint16_t pattern)
{
    for (int bit = 15; bit >= 0; --bit) cells.push_back(uint8_t((pattern >> bit) & 1));
}

}  // namespace

bool appendMfmCells(std::vector<uint8_t>& cells, const std::vector<TrackByte>& bytes, bool previousDataBit)
{
    cells.reserve(cells.size() + bytes.size() * 16);
    bool previous = previousDataBit;
    for (const TrackByte& byte : bytes) {
        cells.insert(cells.end(), byte.slip, 0);
        if (byte.sync) {
            appendPattern(cells, syncPattern(byte.value));
            previous = (byte.value & 1) != 0;
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            bool data = ((byte.value >> bit) & 1) != 0;
            cells.push_back(uint8_t(!previous && !data));
            cells.push_back(uint8_t(data));
            previous = data;
        }
    }
    return previous;
}

std::vector<uint8_t> mfmCells(const std::vector<TrackByte>& bytes, bool previousDataBit)
{
    std::vector<uint8_t> cells;
    appendMfmCells(cells, bytes, previousDataBit);
    return cells;
}

std::vector<uint8_t> mfmCells(const std::vector<uint8_t>& bytes, bool previousDataBit)
{
    std::vector<TrackByte> plain;
    for (uint8_t value : bytes) plain.push_back({value, false});
    return mfmCells(plain, previousDataBit);
}

std::vector<uint8_t> packCells(const std::vector<uint8_t>& cells)
{
    std::vector<uint8_t> packed((cells.size() + 7) / 8, 0);
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]) packed[i / 8] |= uint8_t(0x80 >> (i % 8));
    return packed;
}

std::vector<uint8_t> cellsFromString(const char* text)
{
    std::vector<uint8_t> cells;
    for (const char* p = text; *p; ++p) {
        if (*p == '0' || *p == '1') cells.push_back(uint8_t(*p - '0'));
        else if (*p != ' ') throw std::invalid_argument("cells are written with 0, 1 and spaces");
    }
    return cells;
}
