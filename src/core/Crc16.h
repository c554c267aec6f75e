#pragma once

#include <array>
#include <cstddef>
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

// Entry x of table k: the register after byte x (mixed into the top byte)
// and then k zero bytes. The register is linear in its input, so four bytes
// in a row are four independent look-ups: the register's two bytes mixed
// with the first two bytes, and the other two bytes on their own.
inline constexpr std::array<std::array<uint16_t, 256>, 4> kCrc16Tables = [] {
    std::array<std::array<uint16_t, 256>, 4> tables{};
    tables[0] = kCrc16Table;
    for (int k = 1; k < 4; ++k)
        for (unsigned x = 0; x < 256; ++x) {
            const uint16_t v = tables[k - 1][x];
            tables[k][x] = uint16_t(((v & 0xFF) << 8) ^ kCrc16Table[v >> 8]);
        }
    return tables;
}();

// The register after n bytes, as n calls of crc16Step give it.
inline uint16_t crc16Update(uint16_t crc, const uint8_t* bytes, std::size_t n)
{
    const auto& t = kCrc16Tables;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        crc = uint16_t(t[3][(crc >> 8) ^ bytes[i]] ^ t[2][(crc & 0xFF) ^ bytes[i + 1]] ^ t[1][bytes[i + 2]] ^
                       t[0][bytes[i + 3]]);
    }
    for (; i < n; ++i) crc = crc16Step(crc, bytes[i]);
    return crc;
}
