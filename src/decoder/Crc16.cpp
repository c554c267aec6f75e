#include "decoder/Crc16.h"

std::array<uint16_t, 256> crcTable{};
bool crcTableReady = false;

void buildCrcTable()
{
    if (crcTableReady) return;
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t a = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit) a = (a & 0x8000) ? uint16_t((a << 1) ^ 0x1021) : uint16_t(a << 1);
        crcTable[i] = a;
    }
    crcTableReady = true;
}

uint16_t crc16Update(const uint8_t* buffer, uint16_t length, uint16_t crc)
{
    for (uint16_t i = 0; i < length; ++i) crc = crc16Step(crc, buffer[i]);
    return crc;
}
