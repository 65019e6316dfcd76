#pragma once

#include "CRCryptoTransformIntf.h"

#include <cstddef>
#include <cstdint>

// Frame of the digests: data is fed in pieces of any size and the digest delivered at the end.
class THashAlgorithm : public IHashTransform
{
public:
    ~THashAlgorithm() override;
    THashAlgorithm(const THashAlgorithm&) = delete;
    THashAlgorithm& operator=(const THashAlgorithm&) = delete;

    // Digest size in bytes.
    virtual std::size_t HashSize() const;
    // Starts a new digest.
    virtual void Initialize() = 0;

    void TransformBlock(const std::uint8_t* buffer, std::size_t offset, std::size_t count) override;
    std::size_t TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                               std::size_t count, std::uint8_t* output,
                               std::size_t outputOffset) override;
    // Feeds the last bytes and keeps the digest in Hash(); the object then needs Initialize.
    void TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                             std::size_t count) override;
    // Digest of the bytes; the object is ready for the next digest afterwards.
    TBytes ComputeHash(const TBytes& data);
    TBytes ComputeHash(const std::uint8_t* buffer, std::size_t offset, std::size_t count);

    // The last digest delivered.
    const TBytes& Hash() const noexcept { return FHashBlock; }
    // Wipes the last digest: Hash() is empty afterwards. For digests that are key material.
    void ForgetHash() noexcept;

protected:
    THashAlgorithm() = default;

    virtual void HashCore(const std::uint8_t* buffer, std::size_t offset, std::size_t count) = 0;
    virtual TBytes HashFinal() = 0;

private:
    void KeepDigest(TBytes digest);

    TBytes FHashBlock;
    std::uint32_t FState = 0;
};
