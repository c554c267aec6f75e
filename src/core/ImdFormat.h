#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/TrackEncoding.h"

// The IMD image layout, shared by the loader that reads it and the writer
// that makes it. A line of text ("IMD ...") and a comment, ended by 0x1A;
// then one record per track side: its mode, cylinder, head, sector count
// and size code, the sector numbers in track order, the cylinders and heads
// of the IDs when they differ from the track's, and then every sector's data
// behind a byte saying what was read of it.

constexpr char kImdSignature[] = "IMD ";
constexpr std::size_t kImdSignatureLength = sizeof kImdSignature - 1;
constexpr uint8_t kImdCommentEnd = 0x1A;

// The five bytes before a track's maps.
struct ImdTrackField {
    static constexpr std::size_t kSize = 5;
    static constexpr std::size_t kMode = 0, kCylinder = 1, kHead = 2, kSectorCount = 3, kSizeCode = 4;
};

// The head byte: the physical head in bit 0; the flags of the maps that
// follow the numbering map. No other bit is defined.
constexpr uint8_t kImdHeadBit = 0x01;
constexpr uint8_t kImdCylinderMapFlag = 0x80;
constexpr uint8_t kImdHeadMapFlag = 0x40;

// Size codes 0 to 6: 128 to 8192 bytes.
constexpr uint8_t kImdLargestSizeCode = 6;

// The mode byte: the data rate the controller was set to (kbit/s, as for
// MFM: FM carries half as many data bits in the same cells) and whether
// the track is FM or MFM.
struct ImdMode {
    unsigned bitRate = 250;
    TrackEncoding encoding = TrackEncoding::IbmMfm;
};
constexpr uint8_t kImdModeCount = 6;
constexpr ImdMode kImdModes[kImdModeCount] = {
    {500, TrackEncoding::IbmFm},  {300, TrackEncoding::IbmFm},  {250, TrackEncoding::IbmFm},
    {500, TrackEncoding::IbmMfm}, {300, TrackEncoding::IbmMfm}, {250, TrackEncoding::IbmMfm},
};

constexpr std::optional<uint8_t> imdModeByte(unsigned bitRate, TrackEncoding encoding)
{
    for (uint8_t mode = 0; mode < kImdModeCount; ++mode)
        if (kImdModes[mode].bitRate == bitRate && kImdModes[mode].encoding == encoding) return mode;
    return std::nullopt;
}

// A sector's record: 0 when no data was read, else 1 + 2 * kind for the
// data in full or 2 + 2 * kind for one byte that fills it, the kind
// saying how it was read (0 good, 1 deleted, 2 bad CRC, 3 deleted and bad
// CRC).
constexpr uint8_t kImdUnavailable = 0;
constexpr uint8_t kImdLargestRecord = 8;

struct ImdRecord {
    bool compressed = false;
    bool deleted = false;
    bool dataError = false;
};

constexpr uint8_t imdRecordByte(ImdRecord record)
{
    const unsigned kind = unsigned(record.deleted) | unsigned(record.dataError) << 1;
    return uint8_t(1 + 2 * kind + unsigned(record.compressed));
}

// For a record byte 1 to 8.
constexpr ImdRecord imdRecordOf(uint8_t byte)
{
    const unsigned kind = (byte - 1u) / 2;
    return {(byte - 1u) % 2 == 1, (kind & 1) != 0, (kind & 2) != 0};
}
