#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/Crc16.h"
#include "decoder/SectorField.h"
#include "decoder/TrackDecoder.h"
#include "support/MfmEncoder.h"

// Cell streams built by hand: MFM bytes with their clock cells, raw cell
// patterns such as the sync marks, and the fields of the sector format.
class CellStream {
public:
    // Raw cells written as '0' and '1'; any other character is ignored.
    CellStream& raw(std::string_view text)
    {
        for (char c : text)
            if (c == '0' || c == '1') push(c == '1');
        return *this;
    }

    CellStream& pattern(uint16_t cells16)
    {
        for (int bit = 15; bit >= 0; --bit) push((cells16 >> bit) & 1);
        return *this;
    }

    CellStream& mfm(uint8_t byte)
    {
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (byte >> bit) & 1;
            push(!lastData_ && !data);
            push(data);
        }
        return *this;
    }

    CellStream& mfm(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t byte : bytes) mfm(byte);
        return *this;
    }

    CellStream& repeat(uint8_t byte, int count)
    {
        for (int i = 0; i < count; ++i) mfm(byte);
        return *this;
    }

    CellStream& syncs(int count = 3)
    {
        for (int i = 0; i < count; ++i) pattern(0x4489);
        return *this;
    }

    CellStream& indexSyncs(int count = 3)
    {
        for (int i = 0; i < count; ++i) pattern(0x5224);
        return *this;
    }

    // A1 A1 A1, the ID mark, C H R N and the CRC (made bad on request).
    CellStream& idField(uint8_t c, uint8_t h, uint8_t r, uint8_t n, bool goodCrc = true)
    {
        const std::vector<uint8_t> content{kIdMark, c, h, r, n};
        return syncs().withCrc(content, goodCrc);
    }

    CellStream& dataField(uint8_t mark, const std::vector<uint8_t>& data, bool goodCrc = true)
    {
        std::vector<uint8_t> content{mark};
        content.insert(content.end(), data.begin(), data.end());
        return syncs().withCrc(content, goodCrc);
    }

    // The bytes, then their CRC as a field behind A1 A1 A1 would have it.
    CellStream& withCrc(const std::vector<uint8_t>& content, bool goodCrc = true)
    {
        buildCrcTable();
        static const uint8_t a1[3] = {0xA1, 0xA1, 0xA1};
        uint16_t crc = crc16Update(a1, 3, 0xFFFF);
        crc = crc16Update(content.data(), uint16_t(content.size()), crc);
        if (!goodCrc) crc ^= 0x0101;
        return mfm(content).mfm(uint8_t(crc >> 8)).mfm(uint8_t(crc));
    }

    size_t size() const { return cells_.size(); }
    const std::vector<uint8_t>& cells() const { return cells_; }

private:
    void push(bool cell)
    {
        cells_.push_back(cell);
        lastData_ = cell; // only the data cell's value matters to the next clock
    }

    std::vector<uint8_t> cells_;
    bool lastData_ = false;
};

// Puts cells into a decoder as a converted stream: consecutive revolutions
// of the given lengths (multiples of 8), the rest of the cells as the tail
// (padded to a byte), then the stream's last byte.
inline void loadCells(TrackDecoder& decoder, const std::vector<uint8_t>& cellBits,
                      std::vector<uint32_t> revolutionLengths)
{
    decoder.cells = packCells(cellBits);
    uint64_t used = 0;
    for (uint32_t length : revolutionLengths) used += length;
    decoder.cells.resize(std::max<uint64_t>(decoder.cells.size(), used / 8));
    decoder.revolutionCells = std::move(revolutionLengths);
    decoder.tailCells = uint32_t(decoder.cells.size() * 8 - used);
    decoder.cells.push_back(0);
}

// The whole stream as revolution 1, padded to a whole byte.
inline void loadRevolution(TrackDecoder& decoder, const CellStream& stream)
{
    loadCells(decoder, stream.cells(), {uint32_t((stream.size() + 7) / 8 * 8)});
}
