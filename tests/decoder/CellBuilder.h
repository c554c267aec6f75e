#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/CellStream.h"
#include "decoder/SectorField.h"
#include "support/MfmEncoder.h"
#include "support/TrackLayout.h"

// Cells built by hand, one a byte: MFM bytes with their clock cells, raw
// cell patterns such as the sync marks, and the fields of the sector format.
class CellBuilder {
public:
    // Raw cells written as '0' and '1'; any other character is ignored.
    CellBuilder& raw(std::string_view text)
    {
        for (char c : text)
            if (c == '0' || c == '1') push(c == '1');
        return *this;
    }

    CellBuilder& pattern(uint16_t cells16)
    {
        for (int bit = 15; bit >= 0; --bit) push((cells16 >> bit) & 1);
        return *this;
    }

    CellBuilder& mfm(uint8_t byte)
    {
        for (int bit = 7; bit >= 0; --bit) {
            const bool data = (byte >> bit) & 1;
            push(!lastData_ && !data);
            push(data);
        }
        return *this;
    }

    CellBuilder& mfm(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t byte : bytes) mfm(byte);
        return *this;
    }

    CellBuilder& repeat(uint8_t byte, int count)
    {
        for (int i = 0; i < count; ++i) mfm(byte);
        return *this;
    }

    CellBuilder& syncs(int count = 3)
    {
        for (int i = 0; i < count; ++i) pattern(0x4489);
        return *this;
    }

    CellBuilder& indexSyncs(int count = 3)
    {
        for (int i = 0; i < count; ++i) pattern(0x5224);
        return *this;
    }

    // A1 A1 A1, the ID mark, C H R N and the CRC (made bad on request).
    CellBuilder& idField(uint8_t c, uint8_t h, uint8_t r, uint8_t n, bool goodCrc = true)
    {
        const std::vector<uint8_t> content{kIdMark, c, h, r, n};
        return syncs().withCrc(content, goodCrc);
    }

    CellBuilder& dataField(uint8_t mark, const std::vector<uint8_t>& data, bool goodCrc = true)
    {
        std::vector<uint8_t> content(data.size() + 1, mark);
        std::copy(data.begin(), data.end(), content.begin() + 1);
        return syncs().withCrc(content, goodCrc);
    }

    // The bytes, then their CRC as a field behind A1 A1 A1 would have it.
    CellBuilder& withCrc(const std::vector<uint8_t>& content, bool goodCrc = true)
    {
        const uint8_t syncs[3] = {kSyncByte, kSyncByte, kSyncByte};
        uint16_t crc = referenceCrc16(content, referenceCrc16(syncs, 3));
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

// The cells as a converted stream: consecutive revolutions of the given
// lengths (multiples of 8), the rest of the cells as the tail (padded to a
// byte), then the stream's last byte.
inline CellStream streamOf(const std::vector<uint8_t>& cellBits, std::vector<uint32_t> revolutionLengths)
{
    CellStream stream;
    stream.cells = packCells(cellBits);
    uint64_t used = 0;
    for (uint32_t length : revolutionLengths) used += length;
    stream.cells.resize(std::max<uint64_t>(stream.cells.size(), used / 8));
    stream.revolutionCells = std::move(revolutionLengths);
    stream.tailCells = uint32_t(stream.cells.size() * 8 - used);
    stream.cells.push_back(0);
    return stream;
}

// The built cells as revolution 1, padded to a whole byte.
inline CellStream revolutionOf(const CellBuilder& built)
{
    return streamOf(built.cells(), {uint32_t((built.size() + 7) / 8 * 8)});
}
