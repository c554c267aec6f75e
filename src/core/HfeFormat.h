#pragma once

#include <cstddef>
#include <cstdint>

// The HFE image layout, shared by the loader that reads it and the writer
// that makes it. Offsets in the file are counted in blocks; the header fills
// the first. A track's data is a run of blocks, each holding a piece of
// side 0's cells and then the same length of side 1's, so that an emulator
// reads both sides from one place; each side has half the track's length.
// A byte's first cell is its bit 0.

constexpr char kHfeSignature[] = "HXCPICFE";
constexpr char kHfeThirdSignature[] = "HXCHFEV3";
constexpr std::size_t kHfeSignatureLength = sizeof kHfeSignature - 1;
// Both versions call their layout revision 0.
constexpr unsigned kHfeRevision = 0;

constexpr uint64_t kHfeBlockSize = 512;
constexpr std::size_t kHfeSidePiece = 256;

// The header's fields.
struct HfeHeaderField {
    static constexpr std::size_t kSize = 26;
    static constexpr std::size_t kRevision = 8, kTracks = 9, kSides = 10, kEncoding = 11, kBitRate = 12,
                                 kRotation = 14, kInterfaceMode = 16, kUnused = 17, kTrackList = 18, kWriteAllowed = 20,
                                 kSingleStep = 21, kTrack0Side0AltEncoding = 22, kTrack0Side1AltEncoding = 24;
};

// One entry of the track list per cylinder: the track's first block and
// its length in bytes, both sides together.
constexpr std::size_t kHfeTrackEntrySize = 4;
constexpr std::size_t kHfeTrackDataOffset = 0, kHfeTrackLengthOffset = 2;

// Where byte i of a side lies, from the start of its track's data.
constexpr uint64_t hfeSideByteOffset(uint64_t i, unsigned side)
{
    return i / kHfeSidePiece * 2 * kHfeSidePiece + side * kHfeSidePiece + i % kHfeSidePiece;
}

// Track encodings and the drive interfaces an emulator presents.
constexpr uint8_t kHfeIbmMfm = 0x00, kHfeAmigaMfm = 0x01;
constexpr uint8_t kHfePcDd = 0x00, kHfePcHd = 0x01, kHfeAmigaDd = 0x04, kHfeAmigaHd = 0x05, kHfeShugartDd = 0x07,
                  kHfePcEd = 0x08;

// The third version's opcodes: a byte whose last four cells are all 1,
// which no MFM recording holds, is one of these rather than cells. The
// two sides of a track stay in step: an opcode on one stands beside the
// same opcode or a no-op on the other.
constexpr uint8_t kHfeOpcodeBits = 0xF0;
constexpr uint8_t kHfeNop = 0xF0;         // nothing
constexpr uint8_t kHfeSetIndex = 0xF1;    // the index pulse is here
constexpr uint8_t kHfeSetBitRate = 0xF2;  // + 1 byte: the cells from here come at another rate
constexpr uint8_t kHfeSkipBits = 0xF3;    // + 1 byte n (0 to 7) + 1 byte of cells whose first n are left out
constexpr uint8_t kHfeRandom = 0xF4;      // 8 cells that read differently every revolution

constexpr bool isHfeOpcode(uint8_t byte) { return (byte & kHfeOpcodeBits) == kHfeOpcodeBits; }

// The rate byte of a bit-rate opcode counts periods of a 36 MHz clock per
// cell: 72 for 250 kbit/s.
constexpr double kHfeRateClock = 36'000'000.0;
