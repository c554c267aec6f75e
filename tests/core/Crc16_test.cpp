#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "core/Crc16.h"
#include "decoder/SectorField.h"

namespace {

uint16_t crcOf(std::span<const uint8_t> bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) crc = crc16Step(crc, byte);
    return crc;
}

TEST(Crc16, MatchesTheCatalogueCheckValue)
{
    const std::string_view check = "123456789";
    EXPECT_EQ(crcOf({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0x29B1);
    // The table is built by the compiler, so nothing has to be set up first.
    static_assert(crc16Step(0xFFFF, '1') == 0xC782);
}

// The four-byte form must agree with the byte steps on every length's
// remainder and across many values, where a wrong table entry would show.
TEST(Crc16, UpdateOverManyBytesAgreesWithTheSteps)
{
    std::vector<uint8_t> bytes(1031);
    uint32_t state = 7;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 258, 1031}) {
        const std::span<const uint8_t> part(bytes.data(), n);
        EXPECT_EQ(crc16Update(0xFFFF, part.data(), n), crcOf(part)) << n;
        EXPECT_EQ(crc16Update(0x1D0F, part.data(), n), [&] {
            uint16_t crc = 0x1D0F;
            for (uint8_t byte : part) crc = crc16Step(crc, byte);
            return crc;
        }()) << n;
    }
}

TEST(Crc16, PresetsAreTheRegisterAfterThreeSyncBytesAndTheMark)
{
    const struct {
        uint8_t mark;
        uint16_t preset;
    } cases[] = {{kIdMark, kIdMarkPreset}, {kDataMark, kDataMarkPreset}, {kDeletedDataMark, kDeletedDataMarkPreset}};
    for (const auto& c : cases) {
        const uint8_t field[] = {kSyncByte, kSyncByte, kSyncByte, c.mark};
        EXPECT_EQ(crcOf(field), c.preset) << int(c.mark);
    }
}

} // namespace
