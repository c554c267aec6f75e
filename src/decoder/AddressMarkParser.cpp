#include "decoder/AddressMarkParser.h"

#include "core/Crc16.h"

void AddressMarkParser::reset()
{
    state_ = State::Hunting;
    countdown_ = 0;
}

const SectorField* AddressMarkParser::feed(uint8_t byte, bool sync, int32_t bitPosition, int32_t byteOffset,
                                           int32_t& fieldBytes)
{
    const bool syncByte = sync && byte == kSyncByte;
    switch (state_) {
    case State::SyncSeen:
    case State::SyncSeenAfterId:
        if (syncByte) return nullptr;
        // A mark counts only when framed after 16 cells, never at a sync.
        if (!sync && byte == kIdMark) {
            field_.bitPosition = bitPosition;
            field_.byteOffset = byteOffset;
            field_.mark = byte;
            field_.data.clear();
            crc_ = kIdMarkPreset;
            countdown_ = 6;
            fieldBytes = countdown_;
            state_ = State::ReadingId;
            return nullptr;
        }
        if (!sync && state_ == State::SyncSeenAfterId && (byte == kDataMark || byte == kDeletedDataMark)) {
            // The C, H, R, N stay those of the ID field just read, whose
            // size code is 0 to 3 or the machine would not be here.
            field_.bitPosition = bitPosition;
            field_.byteOffset = byteOffset;
            field_.mark = byte;
            field_.data.clear();
            const uint32_t size = SectorSizeTable[field_.sizeCode & 3];
            field_.data.reserve(size);
            crc_ = byte == kDataMark ? kDataMarkPreset : kDeletedDataMarkPreset;
            countdown_ = int32_t(size) + 2;
            fieldBytes = countdown_;
            state_ = State::ReadingData;
            return nullptr;
        }
        state_ = State::Hunting;
        return nullptr;

    case State::ReadingId:
        switch (--countdown_) {
        case 5: field_.cylinder = byte; break;
        case 4: field_.head = byte; break;
        case 3: field_.sector = byte; break;
        case 2: field_.sizeCode = byte; break;
        case 1: field_.crcRead = byte; return nullptr;
        default:
            completeField(byte);
            state_ = field_.crcOk && field_.sizeCode < 4 ? State::AwaitingData : State::Hunting;
            return &field_;
        }
        crc_ = crc16Step(crc_, byte);
        return nullptr;

    case State::AwaitingData:
        // No byte count limits the gap before the data field.
        if (syncByte) state_ = State::SyncSeenAfterId;
        return nullptr;

    case State::ReadingData:
        --countdown_;
        if (countdown_ >= 2) {
            field_.data.push_back(byte);
            crc_ = crc16Step(crc_, byte);
            return nullptr;
        }
        if (countdown_ == 1) {
            field_.crcRead = byte;
            return nullptr;
        }
        completeField(byte);
        state_ = State::Hunting;
        return &field_;

    case State::Hunting:
        break;
    }
    state_ = syncByte ? State::SyncSeen : State::Hunting;
    return nullptr;
}

void AddressMarkParser::feedContent(const uint8_t* bytes, int32_t n, int32_t& fieldBytes)
{
    field_.data.insert(field_.data.end(), bytes, bytes + n);
    crc_ = crc16Update(crc_, bytes, std::size_t(n));
    countdown_ -= n;
    fieldBytes -= n;
}

void AddressMarkParser::completeField(uint8_t lastCrcByte)
{
    field_.crcRead = uint16_t((field_.crcRead << 8) | lastCrcByte);
    field_.crcComputed = crc_;
    field_.crcOk = field_.crcRead == field_.crcComputed;
}
