#pragma once

#include <cstdint>

#include "decoder/SectorField.h"

// Bytes to fields: finds the ID and data fields of the sector format in a
// revolution's framed bytes. A field starts at A1 bytes framed at a sync
// and a mark framed after 16 cells; a data field counts only behind a good
// ID field, whose C, H, R, N it repeats.
class AddressMarkParser {
public:
    // Forgets any field in progress and hunts for a sync again, as at the
    // start of a revolution.
    void reset();

    // Takes the next framed byte: sync says whether it was framed at a sync
    // pattern; bitPosition (the cell its 16 cells start at) and byteOffset
    // (its index + 1) place a field that it opens. When the byte is a mark
    // that opens a field, fieldBytes is set to the bytes the field still
    // has to come (its content and CRC), within which the framer looks for
    // no sync; otherwise fieldBytes is left as it is.
    //
    // Returns the field this byte completed, valid until the next call;
    // nullptr when it completed none.
    const SectorField* feed(uint8_t byte, bool sync, int32_t bitPosition, int32_t byteOffset, int32_t& fieldBytes);

    // How many of the next bytes are content of a data field being read
    // (its data before the CRC): feedContent takes up to that many at once.
    int32_t contentBytesDue() const { return state_ == State::ReadingData ? countdown_ - 2 : 0; }

    // Takes n bytes of the data field's content, n at most contentBytesDue(),
    // exactly as n calls of feed with bytes framed after 16 cells would, and
    // takes n from fieldBytes as the framer does for each.
    void feedContent(const uint8_t* bytes, int32_t n, int32_t& fieldBytes);

    // Whether a sector is being read: sync bytes seen and the field they
    // open not yet complete, or a good ID read and its data field not yet
    // complete.
    bool inSector() const { return state_ != State::Hunting; }

    // Whether the sector's ID field is still to come or being read.
    bool beforeId() const { return state_ == State::SyncSeen || state_ == State::ReadingId; }

    // Whether a good ID was read and no sync byte has come after it yet.
    bool awaitingData() const { return state_ == State::AwaitingData; }

private:
    enum class State : uint8_t { Hunting, SyncSeen, ReadingId, AwaitingData, SyncSeenAfterId, ReadingData };

    // Stores the CRC of a finished field, its last byte being the low CRC byte.
    void completeField(uint8_t lastCrcByte);

    State state_ = State::Hunting;
    int32_t countdown_ = 0;  // bytes of the field still to come
    uint16_t crc_ = 0;
    SectorField field_;
};
