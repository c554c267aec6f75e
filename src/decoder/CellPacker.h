#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Packs runs of cells (a 1 cell, then zeros) into a zero-filled buffer:
// up to 31 pending cells wait in the top of a 64-bit accumulator, and
// whenever 32 are complete they go out as four bytes. The buffer needs 8
// bytes of room beyond the stream's end, because the accumulator's top half
// is stored after every run, complete or not. Both flux conversions pack
// through it, so their streams are laid out alike by construction.
class CellPacker {
public:
    explicit CellPacker(uint8_t* buffer) : base_(buffer), out_(buffer) {}

    // One interval of n cells: a 1 cell, then n - 1 0 cells, which the zero
    // bits below it already are. An interval of 0 cells appends nothing.
    void appendRun(uint64_t n)
    {
        if (n > kShortRun) {
            appendLongRun(n);
            return;
        }
        pending_ |= (uint64_t(n != 0) << 63) >> count_;
        count_ += n;
        storeBigEndian32(out_, uint32_t(pending_ >> 32));
        const uint64_t full = count_ & 32;
        out_ += full / 8;
        pending_ <<= full;
        count_ &= 31;
    }

    // Cells packed into whole bytes so far.
    uint64_t packedCells() const { return uint64_t(out_ - base_) * 8 + (count_ & ~uint64_t(7)); }

    // The size of the stream with its last byte, which holds the 0 to 7
    // cells that complete no byte.
    std::size_t finish()
    {
        storeBigEndian32(out_, uint32_t(pending_ >> 32));
        return std::size_t(out_ - base_) + count_ / 8 + 1;
    }

private:
    // Runs up to this long fit the accumulator with any 31 pending cells;
    // longer ones (unformatted areas) take a path of their own.
    static constexpr uint64_t kShortRun = 32;

    static void storeBigEndian32(uint8_t* to, uint32_t value)
    {
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
        std::memcpy(to, &value, 4);
    }

    static void storeBigEndian64(uint8_t* to, uint64_t value)
    {
        if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
        std::memcpy(to, &value, 8);
    }

    void appendLongRun(uint64_t n)
    {
        pending_ |= (uint64_t(1) << 63) >> count_;
        const uint64_t end = count_ + n;
        // All cells after the 1 are 0 and the buffer is zero-filled: write
        // the accumulator once and step over the rest.
        storeBigEndian64(out_, pending_);
        out_ += end / 8;
        pending_ = 0;
        count_ = end % 8;
    }

    uint8_t* base_;
    uint8_t* out_;
    uint64_t pending_ = 0;  // pending cells from bit 63 down
    uint64_t count_ = 0;    // 0 to 31 between runs
};

// Packs the segments of a conversion one after another: convertSegment(
// from, to, packer) packs the samples [from, to); the cells each segment
// completes go to revolutionCells for the revolutions and to tailCells for
// the tail (the segment after the revolutions, when there is one). Entries
// for revolutions that were not converted are 0. Returns the stream's size.
template <typename ConvertSegment>
std::size_t packSegments(const std::vector<std::size_t>& segmentEnds, std::size_t revolutions, CellPacker& packer,
                         std::vector<uint32_t>& revolutionCells, uint32_t& tailCells, ConvertSegment convertSegment)
{
    std::size_t next = 0;
    uint64_t packedBefore = 0;
    for (std::size_t s = 0; s < segmentEnds.size(); ++s) {
        convertSegment(next, segmentEnds[s], packer);
        next = segmentEnds[s];
        const uint64_t packed = packer.packedCells();
        const uint32_t segment = uint32_t(packed - packedBefore);
        packedBefore = packed;
        if (s < revolutions)
            revolutionCells.push_back(segment);
        else
            tailCells = segment;
    }
    revolutionCells.resize(revolutions, 0);
    return packer.finish();
}
