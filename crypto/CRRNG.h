#pragma once

#include "CRCryptoTransformIntf.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class TSymmetricAlgorithm;

// Base of the random generators. Everything a generator hands out, and every state it is
// reseeded to, passes through a Blowfish object keyed once from the system's cryptographic
// generator. Output and reseeding are serialised, so several threads may share one generator.
class TScRandom
{
public:
    TScRandom();
    virtual ~TScRandom();
    TScRandom(const TScRandom&) = delete;
    TScRandom& operator=(const TScRandom&) = delete;

    virtual void SetSize();
    // Reseeds: from size bytes of buffer at offset when size > 0, from the clock when size < 0,
    // otherwise to the fixed state.
    virtual void Randomize(const std::uint8_t* buffer, std::size_t offset, std::ptrdiff_t size);
    void Randomize(const TBytes& seed);
    // Fills size bytes; nothing for a size of 0 or less.
    virtual void Random(std::uint8_t* buffer, std::ptrdiff_t size);
    void Random(TBytes& buffer, std::size_t offset, std::size_t count);

    // Bytes produced so far.
    std::uint32_t Count() const;

protected:
    // Milliseconds of a monotonic clock, the time-based part of a reseed.
    static std::uint32_t TickCount() noexcept;

    std::unique_ptr<TSymmetricAlgorithm> FProtection;
    std::uint32_t FCount = 0;
    std::uint32_t FSize = 0;
    std::uint32_t FBasicSeed = 0;
    mutable std::mutex FLock;

private:
    std::uint32_t FRegister = 0;
};

// Byte-wise linear feedback shift register of 128 bits (feedback polynomial E1 hex), read out
// from the last byte of a buffer towards its first.
class TScRandomLFSR : public TScRandom
{
public:
    TScRandomLFSR();
    ~TScRandomLFSR() override;

    void SetSize() override;
    void Randomize(const std::uint8_t* buffer, std::size_t offset, std::ptrdiff_t size) override;
    void Random(std::uint8_t* buffer, std::ptrdiff_t size) override;
    using TScRandom::Random;
    using TScRandom::Randomize;

private:
    void Generate(std::uint8_t* buffer, std::size_t size) noexcept;

    std::uint32_t FPtr = 0;
    std::uint32_t FLast = 0;
    std::uint16_t FTable[256] = {};
    std::uint8_t FRegister[256] = {};
};
