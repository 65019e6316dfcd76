/*
 * Scrambles a buffer in place by chaining each byte through a 32-bit linear congruential seed.
 */
#include "CRDECUtil.h"

std::uint32_t RndXORBuffer(std::uint32_t seed, void* buffer, std::ptrdiff_t size) noexcept
{
    if (buffer == nullptr || size <= 0)
        return seed;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::ptrdiff_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps modulo 2^32.
        seed = (seed ^ bytes[i]) * 134775813U + 1U;
        bytes[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return seed;
}
