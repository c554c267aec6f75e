#include "savers/UdiChecksum.h"

uint32_t udiChecksum(const uint8_t* data, std::size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= 0xFFFFFFFFu ^ data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = (crc & 1u) != 0;
            crc = (crc >> 1) | (crc & 0x80000000u);
            if (low) crc ^= 0xEDB88320u;
        }
        crc = ~crc;
    }
    return crc;
}
