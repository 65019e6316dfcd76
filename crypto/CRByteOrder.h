#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Loading and storing fixed-size integers in a given byte order, for the ciphers and digests
// (whose words are big- or little-endian by definition) and for the engine's file formats
// (big-endian throughout). The memcpy keeps unaligned addresses legal; compilers turn each of
// these into a single load or store, plus a byte swap where the orders differ.

namespace CRByteOrderDetail {

inline std::uint32_t FromBig32(std::uint32_t value) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(value);
    else
        return value;
}

inline std::uint32_t FromLittle32(std::uint32_t value) noexcept
{
    if constexpr (std::endian::native == std::endian::big)
        return __builtin_bswap32(value);
    else
        return value;
}

} // namespace CRByteOrderDetail

inline std::uint16_t LoadBigEndian16(const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return CRByteOrderDetail::FromBig32(value);
}

inline void StoreBigEndian32(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    value = CRByteOrderDetail::FromBig32(value);
    std::memcpy(bytes, &value, sizeof value);
}

inline std::uint32_t LoadLittleEndian32(const std::uint8_t* bytes) noexcept
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return CRByteOrderDetail::FromLittle32(value);
}

inline void StoreLittleEndian32(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    value = CRByteOrderDetail::FromLittle32(value);
    std::memcpy(bytes, &value, sizeof value);
}
