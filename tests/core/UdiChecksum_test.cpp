#include "core/UdiChecksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Readers run the steps bit by bit; the fast form must agree on every byte
// value and on long inputs, where a wrong table entry would surface.
TEST(UdiChecksum, AgreesWithTheBitwiseSteps)
{
    auto bitwise = [](const std::vector<uint8_t>& data) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t byte : data) {
            crc ^= 0xFFFFFFFFu ^ byte;
            for (int bit = 0; bit < 8; ++bit) {
                const bool low = (crc & 1u) != 0;
                crc = (crc >> 1) | (crc & 0x80000000u);
                if (low) crc ^= 0xEDB88320u;
            }
            crc = ~crc;
        }
        return crc;
    };
    std::vector<uint8_t> data;
    uint32_t state = 12345;
    for (int i = 0; i < 100'000; ++i) {
        state = state * 1103515245u + 12345u;
        data.push_back(uint8_t(state >> 16));
    }
    for (std::size_t size : {std::size_t(1), std::size_t(255), data.size()}) {
        const std::vector<uint8_t> prefix(data.begin(), data.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(udiChecksum(prefix.data(), prefix.size()), bitwise(prefix)) << size;
    }
}

}  // namespace
