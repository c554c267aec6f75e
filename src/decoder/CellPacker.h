#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/CellStream.h"

// Packs runs of cells (a 1 cell, then zeros) into a zero-filled buffer:
// up to 31 pending cells wait in the top of a 64-bit accumulator, and
// whenever 32 are complete they go out as four bytes. The accumulator is
// stored after every run, complete or not, so the buffer keeps room beyond
// the stream's end. Both flux conversions pack through it, so their streams
// are laid out alike by construction.
//
// A run never checks the room left, which keeps it cheap: a caller that
// knows the stream's cells sizes the buffer for them, and one that bounds
// them only as it goes calls makeRoom() before each stretch of runs, which
// grows the buffer when the stretch might not fit. Either way the buffer
// follows from what is written.
class CellPacker {
public:
    // The buffer size that holds a stream of up to `cells` cells.
    static std::size_t bufferBytes(uint64_t cells) { return std::size_t(cells / 8) + 1 + kRoomAhead; }

    // Packs into `buffer` from its start; the buffer must be zero-filled.
    explicit CellPacker(std::vector<uint8_t>& buffer)
        : buffer_(&buffer), base_(buffer.data()), out_(base_), end_(base_ + buffer.size())
    {
    }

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

    // Up to 32 cells at once, given from bit 63 down (the bits below them
    // 0): the runs of several short intervals, laid out beforehand.
    static constexpr uint64_t kMostCells = 32;
    void appendCells(uint64_t cells, uint64_t count)
    {
        pending_ |= cells >> count_;
        count_ += count;
        storeBigEndian32(out_, uint32_t(pending_ >> 32));
        const uint64_t full = count_ & 32;
        out_ += full / 8;
        pending_ <<= full;
        count_ &= 31;
    }

    // Whether runs of `cells` cells in all fit, however they are split, and
    // the stream's last byte after them.
    bool hasRoom(uint64_t cells) const { return roomFor(cells) <= uint64_t(end_ - out_); }

    // Makes sure that they do, growing the buffer if need be.
    void makeRoom(uint64_t cells)
    {
        if (!hasRoom(cells)) growFor(roomFor(cells));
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

    // Room past the last packed byte: 8 bytes for the widest store, and 8
    // more so that a bound on the cells worked out in floating point, a few
    // cells off, still fits.
    static constexpr std::size_t kRoomAhead = 16;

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

    uint64_t roomFor(uint64_t cells) const { return (count_ + cells) / 8 + kRoomAhead; }

    void growFor(uint64_t room)
    {
        const std::size_t written = std::size_t(out_ - base_);
        base_ = grow(*buffer_, written, room);
        out_ = base_ + written;
        end_ = base_ + buffer_->size();
    }

    // Only a stream longer than its bound grows, so this is out of line and
    // given no packer: the hot loops keep theirs in registers.
    [[gnu::noinline, gnu::cold]] static uint8_t* grow(std::vector<uint8_t>& buffer, std::size_t written,
                                                      uint64_t room)
    {
        buffer.resize(written + std::max<std::size_t>(std::size_t(room), buffer.size() / 2));
        return buffer.data();
    }

    std::vector<uint8_t>* buffer_;
    uint8_t* base_;
    uint8_t* out_;
    uint8_t* end_;
    uint64_t pending_ = 0;  // pending cells from bit 63 down
    uint64_t count_ = 0;    // 0 to 31 between runs
};

// MFM intervals are 2, 3 or 4 cells, a few 5 with jitter: four such runs
// together are one of 256 cell patterns of at most 20 cells. Entry key,
// whose bits 2i and 2i + 1 give run i as kQuadFirstRun plus their value,
// holds the four runs' cells from bit 63 down and their count in the low
// bits (kQuadCountBits).
inline constexpr uint64_t kQuadFirstRun = 2;
inline constexpr uint64_t kQuadCountBits = 0x3F;
inline constexpr std::array<uint64_t, 256> kQuadRunCells = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned key = 0; key < 256; ++key) {
        uint64_t pattern = 0, at = 0;
        for (unsigned i = 0; i < 4; ++i) {
            pattern |= (uint64_t(1) << 63) >> at;
            at += kQuadFirstRun + ((key >> (2 * i)) & 3);
        }
        table[key] = pattern | at;
    }
    return table;
}();
static_assert(4 * (kQuadFirstRun + 3) <= CellPacker::kMostCells);

// Packs n runs, four at a time from the table while they are all MFM-short.
inline void appendRuns(CellPacker& packer, const uint64_t* runs, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        // A run below kQuadFirstRun wraps round to a huge number.
        const uint64_t a = runs[i] - kQuadFirstRun, b = runs[i + 1] - kQuadFirstRun, c = runs[i + 2] - kQuadFirstRun,
                       d = runs[i + 3] - kQuadFirstRun;
        if ((a | b | c | d) < 4) {
            const uint64_t entry = kQuadRunCells[a | b << 2 | c << 4 | d << 6];
            packer.appendCells(entry & ~kQuadCountBits, entry & kQuadCountBits);
        } else {
            for (std::size_t k = i; k < i + 4; ++k) packer.appendRun(runs[k]);
        }
    }
    for (; i < n; ++i) packer.appendRun(runs[i]);
}

// Packs the segments of a conversion one after another into a stream:
// convertSegment(from, to, packer) packs the samples [from, to); the cells
// each segment completes go to revolutionCells for the revolutions and to
// tailCells for the tail (the segment after the revolutions, when there is
// one). Entries for revolutions that were not converted are 0. The buffer
// starts sized for cellBound cells.
template <typename ConvertSegment>
CellStream packSegments(const std::vector<std::size_t>& segmentEnds, std::size_t revolutions, uint64_t cellBound,
                        ConvertSegment convertSegment)
{
    CellStream stream;
    stream.cells.resize(CellPacker::bufferBytes(cellBound));
    CellPacker packer(stream.cells);
    std::size_t next = 0;
    uint64_t packedBefore = 0;
    for (std::size_t s = 0; s < segmentEnds.size(); ++s) {
        convertSegment(next, segmentEnds[s], packer);
        next = segmentEnds[s];
        const uint64_t packed = packer.packedCells();
        const uint32_t segment = uint32_t(packed - packedBefore);
        packedBefore = packed;
        if (s < revolutions)
            stream.revolutionCells.push_back(segment);
        else
            stream.tailCells = segment;
    }
    stream.revolutionCells.resize(revolutions, 0);
    stream.cells.resize(packer.finish());
    return stream;
}
