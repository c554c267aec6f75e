#include "core/LittleEndian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// High bytes must not sign-extend into the bytes below them.
TEST(LittleEndianTest, LowByteFirstAndNoSignExtension)
{
    const std::vector<uint8_t> bytes = {0x00, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x80, 0xFE, 0xFF};
    EXPECT_EQ(readLe16(bytes.data() + 1), 0x5678u);
    EXPECT_EQ(readLe32(bytes.data() + 1), 0x12345678u);
    EXPECT_EQ(readLe16(bytes, 5), 0x80FFu);
    EXPECT_EQ(readLe32(bytes, 5), 0xFFFE80FFu);
}

}  // namespace
