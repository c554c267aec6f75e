#pragma once

#include <array>
#include <cstdint>

// CRC-16 of the MFM sector format: polynomial 0x1021, most significant bit
// first, register preset to 0xFFFF, no final inversion.

// Entry i: what the eight shifts of one byte make of a register whose top
// byte, the input byte mixed in, is i. Built by the compiler, so there is
// nothing to set up before the first step.
inline constexpr std::array<uint16_t, 256> kCrc16Table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t a = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) a = (a & 0x8000) ? uint16_t((a << 1) ^ 0x1021) : uint16_t(a << 1);
        table[i] = a;
    }
    return table;
}();

constexpr uint16_t crc16Step(uint16_t crc, uint8_t byte)
{
    return uint16_t((crc << 8) ^ kCrc16Table[(crc >> 8) ^ byte]);
}
