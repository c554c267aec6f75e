#include "core/UdiChecksum.h"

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
// bit, an XOR chosen by a bit). Write T for the eight steps of a byte: a
// byte takes the register s to ~T(~s ^ b) = T(s) ^ T(b) ^ c, with the
// constant c = ~T(~0). Eight bytes in a row then give
//   T^8(s) ^ T^8(b0) ^ T^7(b1) ^ ... ^ T(b7) ^ (T^7(c) ^ ... ^ T(c) ^ c),
// so T^8 of the register takes four look-ups, one per register byte, and
// each data byte one more that does not wait for the register: an image is
// megabytes long, and this is several times quicker than a byte at a time.
using Table = std::array<uint32_t, 256>;

struct StepTables {
    std::array<Table, 4> byteSteps;   // T, for each of the register's four bytes
    std::array<Table, 4> eightBytes;  // T^8, likewise
    std::array<Table, 8> data;        // data[k] = T^(8 - k), for data byte k of eight
    uint32_t constant8 = 0;           // the constant part of eight steps
};

constexpr uint32_t apply(const std::array<Table, 4>& lanes, uint32_t value)
{
    return lanes[0][value & 0xFF] ^ lanes[1][(value >> 8) & 0xFF] ^ lanes[2][(value >> 16) & 0xFF] ^
           lanes[3][value >> 24];
}

constexpr StepTables buildStepTables()
{
    StepTables tables{};
    for (int lane = 0; lane < 4; ++lane)
        for (uint32_t value = 0; value < 256; ++value) tables.byteSteps[lane][value] = eightSteps(value << (8 * lane));
    // powers[n] holds T^n of every lane value, built up one T at a time.
    std::array<Table, 4> power = tables.byteSteps;
    for (int n = 1; n <= 8; ++n) {
        if (n > 1) {
            for (int lane = 0; lane < 4; ++lane)
                for (uint32_t value = 0; value < 256; ++value)
                    power[lane][value] = apply(tables.byteSteps, power[lane][value]);
        }
        tables.data[8 - n] = power[0];
    }
    tables.eightBytes = power;
    const uint32_t c = ~apply(tables.byteSteps, 0xFFFFFFFFu);
    uint32_t sum = 0;
    for (int n = 0; n < 8; ++n) sum = apply(tables.byteSteps, sum) ^ c;
    tables.constant8 = sum;
    return tables;
}

constexpr StepTables kStepTables = buildStepTables();

}  // namespace

uint32_t udiChecksum(const uint8_t* data, std::size_t size)
{
    const StepTables& tables = kStepTables;
    uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint8_t* b = data + i;
        crc = apply(tables.eightBytes, crc) ^ tables.constant8 ^ tables.data[0][b[0]] ^ tables.data[1][b[1]] ^
              tables.data[2][b[2]] ^ tables.data[3][b[3]] ^ tables.data[4][b[4]] ^ tables.data[5][b[5]] ^
              tables.data[6][b[6]] ^ tables.data[7][b[7]];
    }
    for (; i < size; ++i) {
        const uint32_t mixed = crc ^ 0xFFFFFFFFu ^ data[i];
        crc = ~apply(tables.byteSteps, mixed);
    }
    return crc;
}
