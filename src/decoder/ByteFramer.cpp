#include "decoder/ByteFramer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

#include "decoder/AddressMarkParser.h"
#include "decoder/IndexCrossing.h"

// The framer works a byte at a time rather than a cell at a time. Between
// two framed bytes it looks at the next 16 cells: a byte is framed at the
// first of them that completes a sync pattern (while no field is pending),
// or else at the 16th, and then the next byte's cells start. The shift
// register at any cell is simply the 16 cells that end there, so it is read
// from the stream instead of being shifted along, and a byte framed after
// 16 cells holds their odd-numbered (data) cells, so it too is read
// straight from the stream. Where the sync patterns complete is found for
// 48 cells at a time with word-wide compares.

namespace {

constexpr uint16_t kSyncPattern = 0x4489;      // A1 with a missing clock
constexpr uint16_t kIndexSyncPattern = 0x5224; // C2 with a missing clock

// The data cells (bits 6, 4, 2, 0) of 8 cells, as a 4-bit number.
constexpr std::array<uint8_t, 256> kDataCells = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned cells = 0; cells < 256; ++cells)
        table[cells] = uint8_t(((cells >> 3) & 8) | ((cells >> 2) & 4) | ((cells >> 1) & 2) | (cells & 1));
    return table;
}();

uint8_t dataByte(uint16_t cells16)
{
    return uint8_t((kDataCells[cells16 >> 8] << 4) | kDataCells[cells16 & 0xFF]);
}

// The span's cells read in place from the stream: cell i of the span is
// cell start + i of the stream. Cells before the span read as 0 (the
// register starts at 0), and so do those past the stream's last byte. The
// cells after the span's end are whatever the stream holds there: the
// framer never takes a byte or a pattern that reaches past the span.
class SpanCells {
public:
    SpanCells(const std::vector<uint8_t>& cells, uint64_t start) : bytes_(cells.data()), size_(cells.size()), start_(start)
    {
    }

    // The 16 cells that end at span cell `last`, the newest in bit 0: the
    // shift register after that cell.
    uint16_t registerAt(int64_t last) const { return uint16_t(wordAt(last - 15) >> 48); }

    // The 64 cells from span cell `first`, the first in bit 63.
    uint64_t wordAt(int64_t first) const
    {
        if (first >= 0) {
            const uint64_t cell = start_ + uint64_t(first);
            const std::size_t at = std::size_t(cell / 8);
            if (at + 9 <= size_) {
                const uint8_t* p = bytes_ + at;
                uint64_t word;
                std::memcpy(&word, p, 8);
                if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
                const unsigned shift = unsigned(cell % 8);
                return shift == 0 ? word : (word << shift) | (p[8] >> (8 - shift));
            }
        }
        return edgeWordAt(first);
    }

    // The first 1 cell from span cell `from` (not before the span) up to
    // `limit`, or limit when there is none. Empty stretches are skipped
    // many bytes at a time, so that a long unformatted area costs little.
    int64_t firstOneCell(int64_t from, int64_t limit) const
    {
        uint64_t cell = start_ + uint64_t(from);
        const uint64_t stop = std::min<uint64_t>(start_ + uint64_t(limit), uint64_t(size_) * 8);
        if (cell >= stop) return limit;
        std::size_t at = std::size_t(cell / 8);
        const uint8_t head = uint8_t(bytes_[at] << (cell % 8));
        if (head != 0) return std::min<int64_t>(from + std::countl_zero(head), limit);
        const std::size_t lastByte = std::size_t((stop + 7) / 8);
        ++at;
        at = firstNonZeroByte(at, lastByte);
        if (at >= lastByte) return limit;
        const uint64_t found = uint64_t(at) * 8 + unsigned(std::countl_zero(bytes_[at]));
        return std::min<int64_t>(int64_t(found - start_), limit);
    }

private:
    // Near the ends of the stream, a cell at a time.
    uint64_t edgeWordAt(int64_t first) const
    {
        uint64_t word = 0;
        for (int t = 0; t < 64; ++t) {
            const int64_t cell = first + t;
            if (cell < 0) continue;
            const uint64_t at = start_ + uint64_t(cell);
            if (at / 8 >= size_) break;
            word |= uint64_t((bytes_[at / 8] >> (7 - at % 8)) & 1) << (63 - t);
        }
        return word;
    }

    // The first byte from `at` to `stop` that is not 0, or stop: a word at a
    // time, and, over long stretches, a block at a time against zeros.
    std::size_t firstNonZeroByte(std::size_t at, std::size_t stop) const
    {
        static constexpr std::array<uint8_t, 1024> kZeros{};
        while (stop - at >= kZeros.size() && std::memcmp(bytes_ + at, kZeros.data(), kZeros.size()) == 0)
            at += kZeros.size();
        while (stop - at >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes_ + at, 8);
            if (word != 0) break;
            at += 8;
        }
        while (at < stop && bytes_[at] == 0) ++at;
        return at;
    }

    const uint8_t* bytes_;
    std::size_t size_;
    uint64_t start_;
};

// Where the two sync patterns complete, for the 48 cells from span cell
// `base`: bit 47 - k of each mask is set when the register after cell
// base + k holds the pattern.
struct PatternMasks {
    int64_t base = 0;
    uint64_t sync = 0;
    uint64_t indexSync = 0;

    void find(const SpanCells& span, int64_t from)
    {
        base = from;
        // Bit 63 - t of the word is cell base - 16 + t; the register after
        // cell base + k is bits 47 - k to 62 - k of it.
        const uint64_t word = span.wordAt(from - 16);
        uint64_t a = ~uint64_t(0);
        uint64_t b = ~uint64_t(0);
        for (unsigned bit = 0; bit < 16; ++bit) {
            const uint64_t cells = word >> bit;
            a &= (kSyncPattern >> bit) & 1 ? cells : ~cells;
            b &= (kIndexSyncPattern >> bit) & 1 ? cells : ~cells;
        }
        sync = a & ((uint64_t(1) << 48) - 1);
        indexSync = b & ((uint64_t(1) << 48) - 1);
    }
};

} // namespace

std::optional<DecodedTrack> frameRevolution(const CellStream& stream, uint8_t revolution)
{
    const std::vector<uint32_t>& revolutionCells = stream.revolutionCells;
    const std::vector<uint8_t>& cells = stream.cells;
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
    } else {
        const uint8_t index = uint8_t(revolution - 1);
        if (index >= revolutionCells.size()) return std::nullopt;
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + index, uint64_t(0));
        length = revolutionCells[index];
    }
    DecodedTrack result;
    const uint64_t available = cells.size() * uint64_t(8);
    length = std::min(length, available > start ? available - start : 0);
    if (length == 0) return result;

    const SpanCells span(cells, start);
    int64_t end = int64_t(length);
    result.bytes.reserve(size_t(length / 16) + 16);
    PatternMasks masks;
    masks.find(span, 0);
    AddressMarkParser parser;
    int32_t pendingFieldBytes = 0;
    // Past the revolution's end, while the sector it ends in lasts.
    IndexCrossing crossing;
    bool readingOn = false;
    bool sectorDone = false;

    // Called for every byte outside a data field's content: inlined, it
    // keeps the framer's state in registers across the call.
    const auto frame = [&](uint8_t byte, bool sync, int64_t lastCell) __attribute__((always_inline)) {
        if (sync) result.syncPositions.push_back(uint16_t(result.bytes.size()));
        result.bytes.push_back(byte);
        if (pendingFieldBytes != 0) --pendingFieldBytes;
        const SectorField* field =
            parser.feed(byte, sync, int32_t(lastCell - 15), int32_t(result.bytes.size()), pendingFieldBytes);
        if (field != nullptr) result.fields.push_back(*field);
        if (readingOn) sectorDone = !crossing.onByte(parser, result, field != nullptr);
    };

    // The first cell of the next byte; every byte starts with the counter
    // at 0, so its 16th cell is next + 15.
    int64_t next = 0;
    for (;;) {
        while (next < end && !sectorDone) {
            // Outside a field, 16 cells with no transition after 16 more frame
            // a 00 byte at no sync, and so does every further 16 of the empty
            // run: the first goes through the parser, which leaves it hunting
            // or awaiting a data field, where more 00 bytes keep it; the rest
            // are only appended. So an unformatted area costs little more than
            // a look for its end.
            // Outside a field the 64 cells from 16 before the byte are read
            // once: they tell an empty stretch, and hold the byte's own 16.
            const bool outsideField = pendingFieldBytes == 0;
            const uint64_t around = outsideField ? span.wordAt(next - 16) : 0;
            if (outsideField && (around >> 32) == 0) {
                const int64_t runEnd = span.firstOneCell(next + 16, end);
                const int64_t zeroBytes = (runEnd - next) / 16;
                if (zeroBytes > 0) {
                    frame(0, false, next + 15);
                    result.bytes.resize(result.bytes.size() + std::size_t(zeroBytes - 1), 0);
                    next += 16 * zeroBytes;
                    continue;
                }
            }
            // Inside a data field no sync is looked for, so its content is
            // framed 16 cells a byte and handed to the parser in one piece.
            if (const int32_t content = std::min<int64_t>(parser.contentBytesDue(), (end - next) / 16); content > 1) {
                const std::size_t first = result.bytes.size();
                result.bytes.resize(first + std::size_t(content));
                uint8_t* out = result.bytes.data() + first;
                int32_t done = 0;
                for (; done + 4 <= content; done += 4, next += 64) {
                    const uint64_t word = span.wordAt(next);
                    for (int k = 0; k < 4; ++k) *out++ = dataByte(uint16_t(word >> (48 - 16 * k)));
                }
                for (; done < content; ++done, next += 16) *out++ = dataByte(span.registerAt(next + 15));
                parser.feedContent(result.bytes.data() + first, content, pendingFieldBytes);
                continue;
            }
            const int64_t last = std::min(next + 15, end - 1);
            if (pendingFieldBytes == 0) {
                if (last >= masks.base + 48) masks.find(span, next);
                // Cells next..last as mask bits, the earliest highest.
                const int64_t offset = next - masks.base;
                const uint64_t window = (~uint64_t(0) << (47 - (last - masks.base))) & ((uint64_t(1) << (48 - offset)) - 1);
                uint64_t candidates = (masks.sync | masks.indexSync) & window;
                bool framed = false;
                while (candidates != 0) {
                    const int bit = 63 - std::countl_zero(candidates);
                    candidates &= ~(uint64_t(1) << bit);
                    const int64_t cell = masks.base + 47 - bit;
                    // A sync re-frames the stream and stands for its own byte.
                    // The C2 pattern also turns up where a 00 gap runs into an
                    // A1 (clock cells of the gap, data cells of the A1), so it
                    // counts only in step or one byte after another C2 pattern.
                    if ((masks.sync >> bit) & 1) {
                        frame(kSyncByte, true, cell);
                    } else if (cell == next + 15 || (cell >= 16 && span.registerAt(cell - 16) == kIndexSyncPattern)) {
                        frame(kIndexSyncByte, true, cell);
                    } else {
                        continue;
                    }
                    next = cell + 1;
                    framed = true;
                    break;
                }
                if (framed) continue;
            }
            if (next + 15 >= end) break;
            frame(dataByte(outsideField ? uint16_t(around >> 32) : span.registerAt(next + 15)), false, next + 15);
            next += 16;
        }
        // A revolution that ends inside a sector is framed on into the cells
        // counted after it (the next revolutions and the tail, as far as the
        // stream converted them) while that sector lasts.
        if (readingOn || revolution == 0 || !crossing.begin(parser, result)) break;
        readingOn = true;
        const uint64_t counted =
            std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
        const int64_t streamEnd = int64_t(std::min(counted, available) - start);
        end = std::min<int64_t>(streamEnd, next + 16 * int64_t(IndexCrossing::kMostBytes));
        result.cutShort = end == streamEnd;
    }
    if (readingOn) {
        result.cutShort = result.cutShort && !sectorDone;
        crossing.finish(result);
    }
    return result;
}
