#include "decoder/Crc16.h"
#include "decoder/TrackDecoder.h"

// States of the address-mark machine.
namespace {
constexpr uint32_t kHunting = 0;
constexpr uint32_t kSyncSeen = 1;
constexpr uint32_t kReadingId = 2;
constexpr uint32_t kAwaitingData = 3;
constexpr uint32_t kSyncSeenAfterId = 4;
constexpr uint32_t kReadingData = 5;
}

void TrackDecoder::resetParser()
{
    parserState = kHunting;
    fieldCountdown = 0;
}

const SectorField* TrackDecoder::parseByte(uint8_t byte, bool sync, int32_t& pendingFieldBytes, int32_t bitPosition,
                                           int32_t byteOffset)
{
    const bool syncByte = sync && byte == kSyncByte;
    switch (parserState) {
    case kSyncSeen:
    case kSyncSeenAfterId:
        if (syncByte) return nullptr;
        // A mark counts only when framed after 16 cells, never at a sync.
        if (!sync && byte == kIdMark) {
            currentField.bitPosition = bitPosition;
            currentField.byteOffset = byteOffset;
            currentField.mark = byte;
            currentField.data.clear();
            crc = kIdMarkPreset;
            fieldCountdown = 6;
            pendingFieldBytes = fieldCountdown;
            parserState = kReadingId;
            return nullptr;
        }
        if (!sync && parserState == kSyncSeenAfterId && (byte == kDataMark || byte == kDeletedDataMark)) {
            // The C, H, R, N stay those of the ID field just read, whose
            // size code is 0 to 3 or the machine would not be here.
            currentField.bitPosition = bitPosition;
            currentField.byteOffset = byteOffset;
            currentField.mark = byte;
            currentField.data.clear();
            const uint32_t size = SectorSizeTable[currentField.sizeCode & 3];
            currentField.data.reserve(size);
            crc = byte == kDataMark ? kDataMarkPreset : kDeletedDataMarkPreset;
            fieldCountdown = int32_t(size) + 2;
            pendingFieldBytes = fieldCountdown;
            parserState = kReadingData;
            return nullptr;
        }
        parserState = kHunting;
        return nullptr;

    case kReadingId:
        switch (--fieldCountdown) {
        case 5: currentField.cylinder = byte; break;
        case 4: currentField.head = byte; break;
        case 3: currentField.sector = byte; break;
        case 2: currentField.sizeCode = byte; break;
        case 1: currentField.crcRead = byte; return nullptr;
        default:
            completeField(byte);
            parserState = currentField.crcOk && currentField.sizeCode < 4 ? kAwaitingData : kHunting;
            return &currentField;
        }
        crc = crc16Step(crc, byte);
        return nullptr;

    case kAwaitingData:
        // No byte count limits the gap before the data field.
        if (syncByte) parserState = kSyncSeenAfterId;
        return nullptr;

    case kReadingData:
        --fieldCountdown;
        if (fieldCountdown >= 2) {
            currentField.data.push_back(byte);
            crc = crc16Step(crc, byte);
            return nullptr;
        }
        if (fieldCountdown == 1) {
            currentField.crcRead = byte;
            return nullptr;
        }
        completeField(byte);
        parserState = kHunting;
        return &currentField;

    default:
        parserState = syncByte ? kSyncSeen : kHunting;
        return nullptr;
    }
}

void TrackDecoder::completeField(uint8_t lastCrcByte)
{
    currentField.crcRead = uint16_t((currentField.crcRead << 8) | lastCrcByte);
    currentField.crcComputed = crc;
    currentField.crcOk = currentField.crcRead == currentField.crcComputed;
}
