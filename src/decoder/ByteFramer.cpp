#include "decoder/TrackDecoder.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr uint16_t kSyncPattern = 0x4489;      // A1 with a missing clock
constexpr uint16_t kIndexSyncPattern = 0x5224; // C2 with a missing clock
}

std::optional<DecodedTrack> TrackDecoder::decode(uint8_t revolution)
{
    resetParser();
    uint64_t start = 0;
    uint64_t length = 0;
    if (revolution == 0) {
        length = std::accumulate(revolutionCells.begin(), revolutionCells.end(), uint64_t(tailCells));
    } else {
        const uint8_t index = uint8_t(revolution - 1);
        if (index >= revolutionCells.size()) return std::nullopt;
        start = std::accumulate(revolutionCells.begin(), revolutionCells.begin() + index, uint64_t(0));
        length = revolutionCells[index];
    }
    DecodedTrack result;
    const uint64_t available = cells.size() * uint64_t(8);
    length = std::min(length, available > start ? available - start : 0);

    // The last 32 cells, newest in bit 0: the low half is the shift
    // register, the high half what it held 16 cells ago.
    uint32_t history = 0;
    uint8_t accumulator = 0;
    unsigned counter = 0;
    int32_t pendingFieldBytes = 0;
    for (uint64_t index = 0; index < length; ++index) {
        const uint64_t cellNumber = start + index;
        const uint32_t cell = (cells[cellNumber / 8] >> (7 - cellNumber % 8)) & 1;
        history = (history << 1) | cell;
        if (counter % 2 == 1) accumulator = uint8_t((accumulator << 1) | cell);
        ++counter;

        const uint16_t shiftRegister = uint16_t(history);
        bool sync = false;
        if (pendingFieldBytes == 0) {
            // A sync re-frames the stream and stands for its own byte,
            // whatever the accumulator picked up since the previous byte.
            // The C2 pattern also turns up where a 00 gap runs into an A1
            // (clock cells of the gap, data cells of the A1), so it counts
            // only in step or one byte after another C2 pattern.
            if (shiftRegister == kSyncPattern) {
                sync = true;
                accumulator = kSyncByte;
            } else if (shiftRegister == kIndexSyncPattern &&
                       (counter == 16 || uint16_t(history >> 16) == kIndexSyncPattern)) {
                sync = true;
                accumulator = kIndexSyncByte;
            }
        }
        if (!sync && counter != 16) continue;

        if (sync) result.syncPositions.push_back(uint16_t(result.bytes.size()));
        result.bytes.push_back(accumulator);
        if (pendingFieldBytes != 0) --pendingFieldBytes;
        const SectorField* field = parseByte(accumulator, sync, pendingFieldBytes, int32_t(index) - 15,
                                             int32_t(result.bytes.size()));
        if (field != nullptr) result.fields.push_back(*field);
        counter = 0;
    }
    return result;
}
