#include "decoder/TrackDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "decoder/FluxSegments.h"

float TrackDecoder::cellFactor(uint32_t sampleRate, float window)
{
    // Both divisions round to the 64-bit significand of long double; the
    // quotient is then rounded once more, to single precision.
    if (sampleRate == 0 || window == 0) return std::numeric_limits<float>::infinity();
    const long double tickTime = 1.0L / static_cast<long double>(sampleRate);
    return static_cast<float>(tickTime / static_cast<long double>(window));
}

uint64_t TrackDecoder::sampleCells(float factor, uint8_t ticks)
{
    if (!std::isfinite(factor) || !(factor > 0)) return 0;
    // A float has 24 significant bits and ticks 8, so the product is exact
    // in a double; adding one half is exact too wherever it can change the
    // floor (below 2^52 the sum keeps every bit, above it the product is an
    // even integer and the tie rounds back to it).
    const double cellCount = std::floor(static_cast<double>(factor) * ticks + 0.5);
    if (cellCount > static_cast<double>(kMaxCells)) return kMaxCells + 1;
    return static_cast<uint64_t>(cellCount);
}

namespace {

using CellCounts = std::array<uint64_t, 256>;

// Intervals of up to this many cells go through the fast path of the
// packer; longer ones are rare enough to take a path of their own.
constexpr uint64_t kShortRun = 32;

// The cells of the samples [from, to), stopping early once past the bound;
// each count is at most kMaxCells + 1, so the sum cannot wrap.
uint64_t cellSum(const uint8_t* from, const uint8_t* to, const CellCounts& counts)
{
    uint64_t total = 0;
    for (; from != to; ++from) {
        total += counts[*from];
        if (total > TrackDecoder::kMaxCells) break;
    }
    return total;
}

void storeBigEndian32(uint8_t* to, uint32_t value)
{
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    std::memcpy(to, &value, 4);
}

void storeBigEndian64(uint8_t* to, uint64_t value)
{
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    std::memcpy(to, &value, 8);
}

// Packs cells into a zero-filled buffer: up to 31 pending cells wait in the
// top of a 64-bit accumulator, and whenever 32 are complete they go out as
// four bytes. The buffer needs 8 bytes of room beyond the stream's end,
// because the accumulator's top half is stored after every interval,
// complete or not.
class CellPacker {
public:
    explicit CellPacker(uint8_t* buffer) : base_(buffer), out_(buffer) {}

    void appendSamples(const uint8_t* from, const uint8_t* to, const CellCounts& counts)
    {
        uint8_t* out = out_;
        uint64_t pending = pending_;
        uint64_t count = count_;
        for (; from != to; ++from) {
            const uint64_t n = counts[*from];
            if (n > kShortRun) {
                out_ = out;
                pending_ = pending;
                count_ = count;
                appendLongRun(n);
                out = out_;
                pending = pending_;
                count = count_;
                continue;
            }
            // One 1 cell (none for an interval of 0 cells), then n - 1 0
            // cells, which the zero bits below it already are.
            pending |= (uint64_t(n != 0) << 63) >> count;
            count += n;
            storeBigEndian32(out, uint32_t(pending >> 32));
            const uint64_t full = count & 32;
            out += full / 8;
            pending <<= full;
            count &= 31;
        }
        out_ = out;
        pending_ = pending;
        count_ = count;
    }

    // Cells packed into whole bytes so far.
    uint64_t packedCells() const { return uint64_t(out_ - base_) * 8 + (count_ & ~uint64_t(7)); }

    // The size of the stream with its last byte, which holds the 0 to 7
    // cells that complete no byte.
    size_t finish()
    {
        storeBigEndian32(out_, uint32_t(pending_ >> 32));
        return size_t(out_ - base_) + count_ / 8 + 1;
    }

private:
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

    uint8_t* const base_;
    uint8_t* out_;
    uint64_t pending_ = 0; // pending cells from bit 63 down
    uint64_t count_ = 0;   // 0 to 31 between intervals
};

} // namespace

void TrackDecoder::resetStream()
{
    pendingCount = 0;
    pendingBits = 0;
    segmentCells = 0;
    cells.clear();
    revolutionCells.clear();
    tailCells = 0;
}

bool TrackDecoder::convertFlux(const FluxTrack* track, float window, unsigned lastRevolution)
{
    if (track == nullptr) return true;
    resetStream();

    CellCounts counts{};
    const float factor = cellFactor(track->sampleRate, window);
    for (unsigned ticks = 0; ticks < 256; ++ticks) counts[ticks] = sampleCells(factor, uint8_t(ticks));

    const uint8_t* const samples = track->samples.data();
    const size_t sampleCount = track->samples.size();
    const size_t revolutions = track->revolutionSamples.size();
    const std::vector<size_t> segmentEnds = convertedSegmentEnds(*track, lastRevolution);
    const size_t convertedSamples = segmentEnds.empty() ? 0 : segmentEnds.back();

    // The bound covers the whole side, whatever is converted. Counts grow
    // with the ticks, so the longest interval bounds them all; only when
    // that bound is too coarse are the samples' cells summed.
    uint64_t convertedCells = counts[255] * convertedSamples;
    if (counts[255] != 0 && sampleCount > kMaxCells / counts[255]) {
        convertedCells = cellSum(samples, samples + convertedSamples, counts);
        if (convertedCells > kMaxCells ||
            convertedCells + cellSum(samples + convertedSamples, samples + sampleCount, counts) > kMaxCells)
            return false;
    }

    cells.resize(size_t(convertedCells / 8) + 1 + 8);
    CellPacker packer(cells.data());
    size_t next = 0;
    uint64_t packedBefore = 0;
    for (size_t s = 0; s < segmentEnds.size(); ++s) {
        packer.appendSamples(samples + next, samples + segmentEnds[s], counts);
        next = segmentEnds[s];
        const uint64_t packed = packer.packedCells();
        const uint32_t segment = uint32_t(packed - packedBefore);
        packedBefore = packed;
        if (s < revolutions) revolutionCells.push_back(segment);
        else tailCells = segment;
    }
    revolutionCells.resize(revolutions, 0);
    cells.resize(packer.finish());
    return true;
}
