#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 that closes a UDI image, computed the way image readers verify
// it: reflected polynomial 0xEDB88320, register preset to all ones, each
// byte XORed in complemented, the register complemented after every byte,
// and every right shift arithmetic (the top bit keeps its value), because
// readers hold the register in a signed 32-bit integer.
uint32_t udiChecksum(const uint8_t* data, std::size_t size);
