#include "savers/UdiChecksum.h"

#include <array>

namespace {

// The eight shift-and-XOR steps of one byte, with the arithmetic shift.
constexpr uint32_t eightSteps(uint32_t crc)
{
    for (int bit = 0; bit < 8; ++bit) {
        const bool low = (crc & 1u) != 0;
        crc = (crc >> 1) | (crc & 0x80000000u);
        if (low) crc ^= 0xEDB88320u;
    }
    return crc;
}

// Every step is linear over the bits of the register (shifts, a copied top
// bit, an XOR chosen by a bit), so the eight steps of a byte are the XOR of
// their effect on each of the register's four bytes: four look-ups replace
// 32 conditional steps. An image is megabytes long, so this matters.
using StepTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr StepTables buildStepTables()
{
    StepTables tables{};
    for (int lane = 0; lane < 4; ++lane)
        for (uint32_t value = 0; value < 256; ++value) tables[lane][value] = eightSteps(value << (8 * lane));
    return tables;
}

constexpr StepTables kStepTables = buildStepTables();

}  // namespace

uint32_t udiChecksum(const uint8_t* data, std::size_t size)
{
    const StepTables& tables = kStepTables;
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        const uint32_t mixed = crc ^ 0xFFFFFFFFu ^ data[i];
        crc = ~(tables[0][mixed & 0xFF] ^ tables[1][(mixed >> 8) & 0xFF] ^ tables[2][(mixed >> 16) & 0xFF] ^
                tables[3][mixed >> 24]);
    }
    return crc;
}
