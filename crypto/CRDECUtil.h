#pragma once

#include <cstddef>
#include <cstdint>

// Word and XOR helpers shared by the ciphers, the digests and the random generator (loads and
// stores in a given byte order are in CRByteOrder.h).

inline std::uint32_t ROL(std::uint32_t value, unsigned count) noexcept
{
    count &= 31U;
    return count == 0 ? value : (value << count) | (value >> (32U - count));
}

inline std::uint32_t SwapInteger(std::uint32_t value) noexcept
{
    return __builtin_bswap32(value);
}

// Replaces each byte by the top byte of a linear congruential seed that the byte itself has
// been mixed into; returns the last seed. An empty buffer returns the seed unchanged.
std::uint32_t RndXORBuffer(std::uint32_t seed, void* buffer, std::ptrdiff_t size) noexcept;
