#include "CRDECUtil.h"

#include "CRByteOrder.h"

void SwapIntegerBuffer(const void* source, void* destination, std::size_t count) noexcept
{
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i < count; ++i)
        StoreBigEndian32(to + 4 * i, LoadLittleEndian32(from + 4 * i));
}

void XORBuffers(void* target, std::size_t index, const void* source, std::size_t size) noexcept
{
    auto* to = static_cast<std::uint8_t*>(target) + 4 * index;
    const auto* from = static_cast<const std::uint8_t*>(source);
    for (std::size_t i = 0; i < size; ++i)
        to[i] ^= from[i];
}

std::uint32_t RndXORBuffer(std::uint32_t seed, void* buffer, std::ptrdiff_t size) noexcept
{
    if (buffer == nullptr || size <= 0)
        return seed;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::ptrdiff_t i = 0; i < size; ++i) {
        seed = (seed ^ bytes[i]) * 134775813U + 1U;
        bytes[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return seed;
}

int MemCompare(const void* first, const void* second, std::size_t size) noexcept
{
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return int{a[i]} - int{b[i]};
    }
    return 0;
}
