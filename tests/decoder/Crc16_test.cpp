#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "decoder/Crc16.h"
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
