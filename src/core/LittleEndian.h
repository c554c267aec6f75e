#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Dump formats store their numbers least significant byte first, whatever
// the machine reading them does.

inline uint16_t readLe16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline uint32_t readLe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// At offset of bytes, which the caller has checked holds the whole number.
inline uint16_t readLe16(std::span<const uint8_t> bytes, std::size_t offset) { return readLe16(bytes.data() + offset); }
inline uint32_t readLe32(std::span<const uint8_t> bytes, std::size_t offset) { return readLe32(bytes.data() + offset); }
