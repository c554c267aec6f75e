#include "savers/UdiChecksum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t checksumOf(const std::string& text)
{
    return udiChecksum(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The values image readers compute: their right shifts copy the top bit.
TEST(UdiChecksum, MatchesTheReadersCheckValues)
{
    EXPECT_EQ(checksumOf(""), 0xFFFFFFFFu);
    EXPECT_EQ(checksumOf("abc"), 0xEB52592Fu);
    EXPECT_EQ(checksumOf("123456789"), 0x1628D64Du);
}

}  // namespace
