/*
 * Drives the digest subclasses through HashCore and HashFinal and keeps the last finished digest
 * in FHashBlock. Each kept digest is wiped before it is replaced or released. ComputeHash resets
 * the object with Initialize after finishing, while TransformFinalBlock leaves that to the caller.
 */
#include "CRHashAlgorithm.h"

#include "CRSecureMemory.h"

#include <cstring>
#include <utility>

THashAlgorithm::~THashAlgorithm()
{
    // The digest of a password is key material.
    SecureWipe(FHashBlock.data(), FHashBlock.size());
}

std::size_t THashAlgorithm::HashSize() const
{
    // The base reports no size; each digest overrides this.
    return 0;
}

void THashAlgorithm::TransformBlock(const std::uint8_t* buffer, std::size_t offset,
                                    std::size_t count)
{
    FState = 1;
    HashCore(buffer, offset, count);
}

std::size_t THashAlgorithm::TransformBlock(const std::uint8_t* input, std::size_t inputOffset,
                                           std::size_t count, std::uint8_t* output,
                                           std::size_t outputOffset)
{
    TransformBlock(input, inputOffset, count);
    // The input is also copied to output, using memmove because the ranges may overlap. A null
    // output, zero bytes or an output at the same address skips the copy, and count is returned in
    // every case.
    if (output != nullptr && count > 0 && output + outputOffset != input + inputOffset)
        std::memmove(output + outputOffset, input + inputOffset, count);
    return count;
}

void THashAlgorithm::TransformFinalBlock(const std::uint8_t* input, std::size_t offset,
                                         std::size_t count)
{
    HashCore(input, offset, count);
    KeepDigest(HashFinal());
    FState = 0;
}

TBytes THashAlgorithm::ComputeHash(const TBytes& data)
{
    return ComputeHash(data.data(), 0, data.size());
}

TBytes THashAlgorithm::ComputeHash(const std::uint8_t* buffer, std::size_t offset,
                                   std::size_t count)
{
    HashCore(buffer, offset, count);
    KeepDigest(HashFinal());
    Initialize();
    FState = 0;
    return FHashBlock;
}

void THashAlgorithm::KeepDigest(TBytes digest)
{
    // The previous digest is wiped before the move replaces it.
    SecureWipe(FHashBlock.data(), FHashBlock.size());
    FHashBlock = std::move(digest);
}

void THashAlgorithm::ForgetHash() noexcept
{
    SecureWipe(FHashBlock.data(), FHashBlock.size());
    FHashBlock.clear();
}
