#pragma once

#include <array>
#include <cstdint>

// CRC-16 of the MFM sector format: polynomial 0x1021, most significant bit
// first, register preset to 0xFFFF, no final inversion.
extern std::array<uint16_t, 256> crcTable;
extern bool crcTableReady;

// Fills crcTable once per run; later calls return at once.
void buildCrcTable();

inline uint16_t crc16Step(uint16_t crc, uint8_t byte)
{
    return uint16_t((crc << 8) ^ crcTable[(crc >> 8) ^ byte]);
}

uint16_t crc16Update(const uint8_t* buffer, uint16_t length, uint16_t crc);
