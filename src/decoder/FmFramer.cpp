#include "decoder/FmFramer.h"

#include <numeric>

#include "core/Crc16.h"
#include "core/IbmFormat.h"

namespace {

constexpr uint8_t kFmIndexMark = 0xFC;
constexpr uint8_t kMarkClock = 0xC7;
constexpr uint8_t kIndexMarkClock = 0xD7;

// The 16 cells of a byte, clock and data cells in turn, the clock first.
constexpr uint16_t cellsOf(uint8_t clock, uint8_t data)
{
    uint16_t cells = 0;
    for (int bit = 7; bit >= 0; --bit) cells = uint16_t(cells << 2 | ((clock >> bit) & 1) << 1 | ((data >> bit) & 1));
    return cells;
}

constexpr uint16_t kIdPattern = cellsOf(kMarkClock, kIdMark);
constexpr uint16_t kDataPattern = cellsOf(kMarkClock, kDataMark);
constexpr uint16_t kDeletedPattern = cellsOf(kMarkClock, kDeletedDataMark);
constexpr uint16_t kIndexPattern = cellsOf(kIndexMarkClock, kFmIndexMark);

// The mark 16 cells hold, or 0.
uint8_t markOf(uint16_t cells)
{
    if (cells == kIdPattern) return kIdMark;
    if (cells == kDataPattern) return kDataMark;
    if (cells == kDeletedPattern) return kDeletedDataMark;
    if (cells == kIndexPattern) return kFmIndexMark;
    return 0;
}

// The data cells of 16 cells: every second one, from the second.
uint8_t dataOf(uint16_t cells)
{
    uint8_t byte = 0;
    for (int bit = 7; bit >= 0; --bit) byte = uint8_t(byte << 1 | ((cells >> (2 * bit)) & 1));
    return byte;
}

// Bytes to fields. A mark opens a field only where it was framed at its
// own pattern; an ID's data field is the next data mark, however far.
class FmParser {
public:
    // Returns the field the byte completed, valid until the next call.
    const SectorField* feed(uint8_t byte, bool mark, int32_t bitPosition, int32_t byteOffset, int32_t& fieldBytes)
    {
        if (mark) return open(byte, bitPosition, byteOffset, fieldBytes);
        if (state_ != State::ReadingId && state_ != State::ReadingData) return nullptr;
        --countdown_;
        if (countdown_ >= 2) {
            if (state_ == State::ReadingId) {
                uint8_t* const id[4] = {&field_.cylinder, &field_.head, &field_.sector, &field_.sizeCode};
                *id[5 - countdown_] = byte;
            } else {
                field_.data.push_back(byte);
            }
            crc_ = crc16Step(crc_, byte);
            return nullptr;
        }
        if (countdown_ == 1) {
            field_.crcRead = byte;
            return nullptr;
        }
        field_.crcRead = uint16_t(field_.crcRead << 8 | byte);
        field_.crcComputed = crc_;
        field_.crcOk = field_.crcRead == field_.crcComputed;
        state_ = state_ == State::ReadingId && field_.crcOk && field_.sizeCode < 4 ? State::AwaitingData
                                                                                   : State::Hunting;
        return &field_;
    }

private:
    enum class State : uint8_t { Hunting, ReadingId, AwaitingData, ReadingData };

    const SectorField* open(uint8_t mark, int32_t bitPosition, int32_t byteOffset, int32_t& fieldBytes)
    {
        const bool data = isDataMark(mark) && state_ == State::AwaitingData;
        if (mark != kIdMark && !data) {
            state_ = State::Hunting;
            return nullptr;
        }
        field_.bitPosition = bitPosition;
        field_.byteOffset = byteOffset;
        field_.mark = mark;
        field_.encoding = TrackEncoding::IbmFm;
        field_.data.clear();
        crc_ = fmMarkPreset(mark);
        if (data) {
            // The C, H, R, N stay those of the ID just read.
            const uint32_t size = SectorSizeTable[field_.sizeCode & 3];
            field_.data.reserve(size);
            countdown_ = int32_t(size) + 2;
            state_ = State::ReadingData;
        } else {
            countdown_ = 6;
            state_ = State::ReadingId;
        }
        fieldBytes = countdown_;
        return nullptr;
    }

    State state_ = State::Hunting;
    int32_t countdown_ = 0;
    uint16_t crc_ = 0;
    SectorField field_;
};

}  // namespace

uint16_t fmMarkPreset(uint8_t mark) { return crc16Step(0xFFFF, mark); }

std::optional<DecodedTrack> frameFmRevolution(const CellStream& stream, uint8_t revolution)
{
    const std::vector<uint32_t>& revolutionCells = stream.revolutionCells;
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(stream.tailCells));
    } else {
        if (revolution > revolutionCells.size()) return std::nullopt;
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + (revolution - 1), uint64_t(0));
        length = revolutionCells[revolution - 1];
    }
    DecodedTrack result;
    const uint64_t available = stream.cells.size() * uint64_t(8);
    if (available <= start) return result;
    const uint64_t end = start + std::min(length, available - start);
    result.bytes.reserve(std::size_t((end - start) / 32) + 16);

    FmParser parser;
    int32_t fieldBytes = 0;  // bytes of the open field still to come: no mark is looked for in them
    const auto frame = [&](uint8_t byte, bool mark, uint64_t first) {
        if (mark) result.syncPositions.push_back(uint16_t(result.bytes.size()));
        result.bytes.push_back(byte);
        if (fieldBytes != 0) --fieldBytes;
        const SectorField* field =
            parser.feed(byte, mark, int32_t(first - start), int32_t(result.bytes.size()), fieldBytes);
        if (field != nullptr) result.fields.push_back(*field);
    };

    uint16_t window = 0;     // the last 16 cells, the newest in bit 0
    uint64_t byteStart = start;  // the first cell of the byte being framed
    uint64_t cell = start;
    while (cell < end) {
        const uint8_t packed = stream.cells[std::size_t(cell / 8)];
        // Eight empty cells at a byte boundary shift nothing but zeros into
        // an empty register, and outside a field that frames no mark.
        // Outside a field the parser takes no notice of a zero byte, so a
        // whole run of empty cells becomes its zero bytes at once: an
        // unformatted track is mostly such runs.
        if (cell % 8 == 0 && packed == 0 && cell + 8 <= end && fieldBytes == 0 && window == 0) {
            do {
                cell += 8;
            } while (cell + 8 <= end && stream.cells[std::size_t(cell / 8)] == 0);
            const uint64_t zeros = (cell - byteStart) / 16;
            result.bytes.resize(result.bytes.size() + std::size_t(zeros), 0);
            byteStart += 16 * zeros;
            continue;
        }
        window = uint16_t(window << 1 | ((packed >> (7 - cell % 8)) & 1));
        ++cell;
        // A mark re-frames the stream: the next byte starts after it.
        if (fieldBytes == 0 && cell - start >= 16) {
            if (const uint8_t mark = markOf(window); mark != 0) {
                frame(mark, true, cell - 16);
                byteStart = cell;
                continue;
            }
        }
        if (cell - byteStart == 16) {
            frame(dataOf(window), false, byteStart);
            byteStart = cell;
        }
    }
    return result;
}
