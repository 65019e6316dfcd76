#pragma once

#include "CRHashAlgorithm.h"

#include <cstdint>

// MD4 (RFC 1320) and the base of the other digests: 64-byte blocks, a 32-bit byte count (so one
// digest covers less than 4 GiB of input) and up to eight words of chaining state.
class THash_MD4 : public THashAlgorithm
{
public:
    THash_MD4();
    ~THash_MD4() override;

    std::size_t HashSize() const override { return 16; }
    void Initialize() override;

protected:
    void HashCore(const std::uint8_t* buffer, std::size_t offset, std::size_t count) override;
    TBytes HashFinal() override;
    // The compression function over one 64-byte block.
    virtual void Transform(const std::uint8_t* block);
    // Padding and length, then the last compressions.
    virtual void Done();
    // The 0x80 byte, zeros and the bit length in the last eight bytes of a block, compressed.
    void PadAndFinish(bool bigEndianLength);

    std::uint32_t FCount = 0;
    std::uint8_t FBuffer[64] = {};
    std::uint32_t FDigest[8] = {};
};

// MD5 (RFC 1321).
class THash_MD5 : public THash_MD4
{
public:
    THash_MD5() = default;
    ~THash_MD5() override = default;

protected:
    void Transform(const std::uint8_t* block) override;
};

// Base of the SHA family: the length goes in big-endian and the digest comes out big-endian.
class THash_SHA : public THash_MD4
{
public:
    ~THash_SHA() override = default;

protected:
    THash_SHA() = default;
    void Done() override;
};

// SHA-1 (FIPS 180-1).
class THash_SHA1 : public THash_SHA
{
public:
    THash_SHA1();
    ~THash_SHA1() override = default;

    std::size_t HashSize() const override { return 20; }
    void Initialize() override;

protected:
    void Transform(const std::uint8_t* block) override;

private:
    bool FRotate = true;
};
