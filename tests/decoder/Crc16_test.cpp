#include <gtest/gtest.h>

#include <cstring>

#include "decoder/Crc16.h"
#include "decoder/SectorField.h"

namespace {

TEST(Crc16, MatchesTheCatalogueCheckValue)
{
    buildCrcTable();
    const char* check = "123456789";
    EXPECT_EQ(crc16Update(reinterpret_cast<const uint8_t*>(check), 9, 0xFFFF), 0x29B1);
    EXPECT_EQ(crcTable[1], 0x1021);
}

TEST(Crc16, EmptyBufferKeepsTheRegister)
{
    buildCrcTable();
    EXPECT_EQ(crc16Update(nullptr, 0, 0x1234), 0x1234);
}

TEST(Crc16, PresetsAreTheRegisterAfterThreeSyncBytesAndTheMark)
{
    buildCrcTable();
    const uint8_t syncs[3] = {0xA1, 0xA1, 0xA1};
    const uint16_t afterSyncs = crc16Update(syncs, 3, 0xFFFF);
    EXPECT_EQ(afterSyncs, 0xCDB4);

    const struct {
        uint8_t mark;
        uint16_t preset;
    } cases[] = {{kIdMark, kIdMarkPreset}, {kDataMark, kDataMarkPreset}, {kDeletedDataMark, kDeletedDataMarkPreset}};
    for (const auto& c : cases) {
        EXPECT_EQ(crc16Update(&c.mark, 1, afterSyncs), c.preset) << int(c.mark);
        EXPECT_EQ(crc16Step(afterSyncs, c.mark), uint16_t(crcTable[0xCD ^ c.mark] ^ 0xB400)) << int(c.mark);
    }
    EXPECT_EQ(kIdMarkPreset, 0xB230);
    EXPECT_EQ(kDataMarkPreset, 0xE295);
    EXPECT_EQ(kDeletedDataMarkPreset, 0xD2F6);
}

} // namespace
