/*
 * Implements the RC4 stream cipher over bytes 0 to 511 of User(). Init runs the key schedule into
 * the first 256 bytes and copies them, with the indices, into the second 256 bytes. Encode
 * advances the keystream and XORs it into the data, and Decode is the same call. Done rewinds to
 * the saved copy, so the keystream starts again from its first byte.
 */
#include "CRCipher.h"
#include "CRSecureMemory.h"

#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kSavedStateOffset = 256; // bytes: the saved copy follows the working state

} // namespace

TCipher_RC4::TCipher_RC4() : TSymmetricAlgorithm(GetContext()) {}

TCipher_RC4::~TCipher_RC4()
{
    TCipher_RC4::Protect();
}

TCipherContext TCipher_RC4::GetContext() noexcept
{
    return {32, 512, {2048, 40, 8}};
}

void TCipher_RC4::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    auto* state = reinterpret_cast<std::uint8_t*>(User());
    for (std::size_t i = 0; i < 256; ++i)
        state[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // j wraps modulo 256 through the cast, and the key repeats cyclically: with a 5-byte key,
        // byte i % 5 is mixed in at step i.
        j = static_cast<std::uint8_t>(j + state[i] + key[i % keyLength]);
        std::swap(state[i], state[j]);
    }
    FI = FJ = 0;
    std::memcpy(state + kSavedStateOffset, state, 256);
    FSI = FI;
    FSJ = FJ;
    InitEnd(iv);
}

void TCipher_RC4::Done()
{
    TSymmetricAlgorithm::Done();
    auto* state = reinterpret_cast<std::uint8_t*>(User());
    // Restoring the snapshot taken in Init makes the next message get the same keystream as the
    // first.
    std::memcpy(state, state + kSavedStateOffset, 256);
    FI = FSI;
    FJ = FSJ;
}

void TCipher_RC4::Encode(std::uint8_t* block, std::size_t size)
{
    auto* state = reinterpret_cast<std::uint8_t*>(User());
    // A size of 0 stands for one 32-byte block.
    if (size == 0)
        size = 32;
    std::uint8_t i = FI;
    std::uint8_t j = FJ;
    for (std::size_t n = 0; n < size; ++n) {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + state[i]);
        std::swap(state[i], state[j]);
        // The output byte is state[(state[i] + state[j]) mod 256], so XORing it twice restores the
        // data.
        block[n] ^= state[static_cast<std::uint8_t>(state[i] + state[j])];
    }
    FI = i;
    FJ = j;
}

void TCipher_RC4::Decode(std::uint8_t* block, std::size_t size)
{
    Encode(block, size);
}

void TCipher_RC4::Protect() noexcept
{
    TSymmetricAlgorithm::Protect();
    // Clears the saved indices as well as the working ones.
    FI = FJ = FSI = FSJ = 0;
}
