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

// Reverses the bytes of count 32-bit words; source and destination may be the same.
void SwapIntegerBuffer(const void* source, void* destination, std::size_t count) noexcept;

// XORs size bytes of source into target + 4 * index.
void XORBuffers(void* target, std::size_t index, const void* source, std::size_t size) noexcept;

// Replaces each byte by the top byte of a linear congruential seed that the byte itself has
// been mixed into; returns the last seed. An empty buffer returns the seed unchanged.
std::uint32_t RndXORBuffer(std::uint32_t seed, void* buffer, std::ptrdiff_t size) noexcept;

// 0 when the buffers are equal, else the first differing byte of the first minus that of the
// second.
int MemCompare(const void* first, const void* second, std::size_t size) noexcept;
