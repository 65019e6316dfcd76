/*
 * Two generators share one pattern: a state is seeded, stepped to produce bytes, and both the
 * reseeded state and every output pass through FProtection, a cipher given its key and IV once
 * from the system generator in TScRandom's constructor. TScRandom keeps a 32-bit register that
 * RndXORBuffer advances while filling a zeroed buffer. TScRandomLFSR keeps a 16-byte shift
 * register stepped through a 256-entry table built by SetSize. Reseeding and output both run under
 * FLock, and FCount totals the bytes handed out, which a clock reseed mixes in.
 */
#include "CRRNG.h"

#include "CRCipher.h"
#include "CRDECUtil.h"
#include "CRSecureMemory.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// Mixed into the state at every reseed.
constexpr std::uint32_t kBasicSeed = 0x9E3779B9;

// Sixteen bytes, so the shift register uses FRegister[0] to [15] (FLast 15) of its 256.
constexpr std::uint32_t kRegisterBits = 128;
constexpr std::uint8_t FeedbackPolynomial = 0xE1;

// Mirrors the bit order: bit 0 of value becomes bit 7 of the result, so 0x01 gives 0x80 and 0x03
// gives 0xC0.
std::uint8_t ReverseBits(std::uint8_t value) noexcept
{
    std::uint8_t result = 0;
    for (int i = 0; i < 8; ++i) {
        result = static_cast<std::uint8_t>((result << 1) | (value & 1));
        value >>= 1;
    }
    return result;
}

// Compared by subtraction so offset plus count cannot wrap: available 10, offset 8, count 5 gives
// 5 > 2 and throws.
void CheckRange(std::size_t available, std::size_t offset, std::size_t count)
{
    if (offset > available || count > available - offset)
        throw std::out_of_range("Buffer range is outside the array");
}

} // namespace

// ---- TScRandom ----

TScRandom::TScRandom() : FProtection(std::make_unique<TCipher_Blowfish>()), FBasicSeed(kBasicSeed)
{
    // The protection key and IV are drawn from the system's cryptographic generator.
    FProtection->GenerateKey();
    FProtection->GenerateIV();
    TScRandom::SetSize();
    // A size of -1 picks the clock branch, so each generator starts from the tick count combined
    // with FCount.
    TScRandom::Randomize(nullptr, 0, -1);
}

TScRandom::~TScRandom()
{
    SecureWipe(&FRegister, sizeof FRegister);
}

void TScRandom::SetSize()
{
    FSize = 32;
}

void TScRandom::Randomize(const std::uint8_t* buffer, std::size_t offset, std::ptrdiff_t size)
{
    const std::lock_guard lock(FLock);
    // Seed bytes are summed into the register at shifts 0, 8, 16, 24 in turn, so byte 4 lands on
    // the low byte again: seed 01 02 03 04 05 gives 0x04030201 + 5 = 0x04030206.
    if (size > 0 && buffer != nullptr) {
        FRegister = 0;
        for (std::ptrdiff_t i = 0; i < size; ++i)
            FRegister += std::uint32_t{buffer[offset + static_cast<std::size_t>(i)]}
                         << (8 * (i % 4));
    } else if (size < 0) {
        FRegister = TickCount() + FCount + 1;
    } else {
        FRegister = FBasicSeed;
    }
    // Whichever branch ran, the register is then encrypted in place under the protection key.
    FProtection->CodeBuffer(&FRegister, sizeof FRegister);
}

void TScRandom::Randomize(const TBytes& seed)
{
    Randomize(seed.data(), 0, static_cast<std::ptrdiff_t>(seed.size()));
}

void TScRandom::Random(std::uint8_t* buffer, std::ptrdiff_t size)
{
    if (buffer == nullptr || size <= 0)
        return;
    const std::lock_guard lock(FLock);
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    // The register is replaced by what RndXORBuffer returns, so the next call continues from it.
    FRegister = RndXORBuffer(FRegister, buffer, size);
    FCount += static_cast<std::uint32_t>(size);
    // FCount wraps modulo 2^32.
    FProtection->CodeBuffer(buffer, static_cast<std::size_t>(size));
}

void TScRandom::Random(TBytes& buffer, std::size_t offset, std::size_t count)
{
    // Checked before the lock is taken, so an out-of-range request throws and counts nothing.
    CheckRange(buffer.size(), offset, count);
    Random(buffer.data() + offset, static_cast<std::ptrdiff_t>(count));
}

std::uint32_t TScRandom::Count() const
{
    const std::lock_guard lock(FLock);
    return FCount;
}

std::uint32_t TScRandom::TickCount() noexcept
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// ---- TScRandomLFSR ----

TScRandomLFSR::TScRandomLFSR()
{
    // Called by class name after the base constructor has run its own SetSize and clock reseed;
    // these set FSize to 128, build the table and reseed the 16-byte register from the clock.
    TScRandomLFSR::SetSize();
    TScRandomLFSR::Randomize(nullptr, 0, -1);
}

TScRandomLFSR::~TScRandomLFSR()
{
    SecureWipe(FRegister, sizeof FRegister);
    FPtr = 0;
}

void TScRandomLFSR::SetSize()
{
    // The table depends only on the fixed polynomial, so a repeat call returns without resetting
    // the state.
    if (FSize == kRegisterBits)
        return;
    FSize = kRegisterBits;
    FLast = kRegisterBits / 8 - 1;
    // Entry i is the carry-less product of i and the bit-reversed polynomial.
    const std::uint8_t reversed = ReverseBits(FeedbackPolynomial);
    // Entry 1 is the reversed polynomial, entry 2 is it shifted left once, entry 3 those two
    // XORed; the high byte holds bits shifted past bit 7.
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t t = 0;
        for (int bit = 7; bit >= 0; --bit) {
            t = static_cast<std::uint16_t>(t << 1);
            if (((i >> bit) & 1U) != 0)
                t ^= reversed;
        }
        FTable[i] = t;
    }
    Randomize(nullptr, 0, 0);
}

void TScRandomLFSR::Randomize(const std::uint8_t* buffer, std::size_t offset, std::ptrdiff_t size)
{
    const std::lock_guard lock(FLock);
    FPtr = 0;
    const std::size_t length = FLast + 1;
    if (size > 0 && buffer != nullptr) {
        std::memset(FRegister, 0, sizeof FRegister);
        // Seed bytes past the register's length are added onto the first ones again.
        for (std::ptrdiff_t i = 0; i < size; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // With 20 seed bytes, bytes 16 to 19 are added onto register bytes 0 to 3.
            FRegister[index % length] =
                static_cast<std::uint8_t>(FRegister[index % length] + buffer[offset + index]);
        }
    } else if (size < 0) {
        RndXORBuffer(TickCount() + FCount + 1, FRegister, sizeof FRegister);
    } else {
        std::memset(FRegister, 0, sizeof FRegister);
    }
    // Every branch ends here, with FPtr back at 0, so output restarts at register byte 0.
    RndXORBuffer(FBasicSeed, FRegister, sizeof FRegister);
    FProtection->CodeBuffer(FRegister, sizeof FRegister);
}

void TScRandomLFSR::Random(std::uint8_t* buffer, std::ptrdiff_t size)
{
    if (buffer == nullptr || size <= 0)
        return;
    const std::lock_guard lock(FLock);
    Generate(buffer, static_cast<std::size_t>(size));
    FProtection->CodeBuffer(buffer, static_cast<std::size_t>(size));
    FCount += static_cast<std::uint32_t>(size);
}

void TScRandomLFSR::Generate(std::uint8_t* buffer, std::size_t size) noexcept
{
    const std::uint32_t length = FLast + 1;
    std::uint32_t p = FPtr;
    // Output runs from buffer[size-1] down to buffer[0]. Each step reads byte p, writes the low
    // byte of its table entry back at p, XORs the high byte into the byte before p (byte 15 when p
    // is 0), and moves p on modulo 16.
    for (std::size_t i = size; i-- > 0;) {
        const std::uint8_t b = FRegister[p];
        buffer[i] = b;
        const std::uint16_t w = FTable[b];
        FRegister[p] = static_cast<std::uint8_t>(w);
        FRegister[(p + length - 1) % length] ^= static_cast<std::uint8_t>(w >> 8);
        p = (p + 1) % length;
    }
    // Kept across calls, so the next request continues where this one stopped.
    FPtr = p;
}
