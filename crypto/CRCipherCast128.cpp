/*
 * Implements CAST-128 on 8-byte big-endian blocks. Init pads the key with zeros to 16 bytes and
 * loads it as four words into the x half of the schedule state. It then runs MakeKeys twice: the
 * first sixteen results become the masking keys and the second sixteen the rotation amounts, cut
 * to five bits. Encode and Decode run the same Feistel step over those keys, forwards or
 * backwards, for the number of rounds Init chose from the key length.
 */
#include "CRByteOrder.h"
#include "CRCipher.h"
#include "CRCipherTables.h"
#include "CRDECUtil.h"
#include "CRSecureMemory.h"

#include <cassert>
#include <cstring>

namespace {

// Key schedule layout: 16 masking keys, then 16 rotation amounts.
constexpr std::size_t kRotationOffset = 16;

// S1 to S4 feed only the round functions, S5 to S8 only the key schedule.
const std::uint32_t (&S1)[256] = Cast128SBox[0];
const std::uint32_t (&S2)[256] = Cast128SBox[1];
const std::uint32_t (&S3)[256] = Cast128SBox[2];
const std::uint32_t (&S4)[256] = Cast128SBox[3];
const std::uint32_t (&S5)[256] = Cast128SBox[4];
const std::uint32_t (&S6)[256] = Cast128SBox[5];
const std::uint32_t (&S7)[256] = Cast128SBox[6];
const std::uint32_t (&S8)[256] = Cast128SBox[7];

// Index counts bytes from the most significant byte of words[0]; for example index 0xD selects
// words[3] shifted right by 16, its second-highest byte.
inline std::uint8_t Byte(const std::uint32_t (&words)[4], std::size_t index) noexcept
{
    return static_cast<std::uint8_t>(words[index / 4] >> (24 - 8 * (index % 4)));
}

// F1, F2 and F3 differ in how the masking key joins the data and in the order of add, XOR and
// subtract over the four S-box outputs; Init keeps only the low five bits of every rotation amount
// kr.
inline std::uint32_t F1(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept
{
    const std::uint32_t i = ROL(km + d, kr);
    return ((S1[i >> 24] ^ S2[(i >> 16) & 0xFF]) - S3[(i >> 8) & 0xFF]) + S4[i & 0xFF];
}

inline std::uint32_t F2(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept
{
    const std::uint32_t i = ROL(km ^ d, kr);
    return ((S1[i >> 24] - S2[(i >> 16) & 0xFF]) + S3[(i >> 8) & 0xFF]) ^ S4[i & 0xFF];
}

inline std::uint32_t F3(std::uint32_t d, std::uint32_t km, std::uint32_t kr) noexcept
{
    const std::uint32_t i = ROL(km - d, kr);
    return ((S1[i >> 24] + S2[(i >> 16) & 0xFF]) ^ S3[(i >> 8) & 0xFF]) - S4[i & 0xFF];
}

// Round i (from 0) uses function 1, 2 or 3 in turn.
inline std::uint32_t RoundFunction(std::size_t round, std::uint32_t d, std::uint32_t km,
                                   std::uint32_t kr) noexcept
{
    switch (round % 3) {
    case 0:
        return F1(d, km, kr);
    case 1:
        return F2(d, km, kr);
    default:
        return F3(d, km, kr);
    }
}

// The x and z halves of the schedule, as the standard names their bytes x0..xF and z0..zF.
struct TScheduleState
{
    std::uint32_t x[4];
    std::uint32_t z[4];
};

inline std::uint8_t X(const TScheduleState& s, std::size_t i) noexcept
{
    return Byte(s.x, i);
}

inline std::uint8_t Z(const TScheduleState& s, std::size_t i) noexcept
{
    return Byte(s.z, i);
}

// Each line after the first reads bytes of the z words written by the lines above it, so the four
// assignments must stay in this order; ZToX depends on x the same way.
void XToZ(TScheduleState& s) noexcept
{
    s.z[0] = s.x[0] ^ S5[X(s, 0xD)] ^ S6[X(s, 0xF)] ^ S7[X(s, 0xC)] ^ S8[X(s, 0xE)] ^ S7[X(s, 0x8)];
    s.z[1] = s.x[2] ^ S5[Z(s, 0x0)] ^ S6[Z(s, 0x2)] ^ S7[Z(s, 0x1)] ^ S8[Z(s, 0x3)] ^ S8[X(s, 0xA)];
    s.z[2] = s.x[3] ^ S5[Z(s, 0x7)] ^ S6[Z(s, 0x6)] ^ S7[Z(s, 0x5)] ^ S8[Z(s, 0x4)] ^ S5[X(s, 0x9)];
    s.z[3] = s.x[1] ^ S5[Z(s, 0xA)] ^ S6[Z(s, 0x9)] ^ S7[Z(s, 0xB)] ^ S8[Z(s, 0x8)] ^ S6[X(s, 0xB)];
}

void ZToX(TScheduleState& s) noexcept
{
    s.x[0] = s.z[2] ^ S5[Z(s, 0x5)] ^ S6[Z(s, 0x7)] ^ S7[Z(s, 0x4)] ^ S8[Z(s, 0x6)] ^ S7[Z(s, 0x0)];
    s.x[1] = s.z[0] ^ S5[X(s, 0x0)] ^ S6[X(s, 0x2)] ^ S7[X(s, 0x1)] ^ S8[X(s, 0x3)] ^ S8[Z(s, 0x2)];
    s.x[2] = s.z[1] ^ S5[X(s, 0x7)] ^ S6[X(s, 0x6)] ^ S7[X(s, 0x5)] ^ S8[X(s, 0x4)] ^ S5[Z(s, 0x1)];
    s.x[3] = s.z[3] ^ S5[X(s, 0xA)] ^ S6[X(s, 0x9)] ^ S7[X(s, 0xB)] ^ S8[X(s, 0x8)] ^ S6[Z(s, 0x3)];
}

// Sixteen subkeys from the current state, in four groups of four.
void MakeKeys(TScheduleState& s, std::uint32_t* k) noexcept
{
    // The state carries over between calls, so the second MakeKeys in Init continues from where
    // the first left x and yields different subkeys.
    XToZ(s);
    k[0] = S5[Z(s, 0x8)] ^ S6[Z(s, 0x9)] ^ S7[Z(s, 0x7)] ^ S8[Z(s, 0x6)] ^ S5[Z(s, 0x2)];
    k[1] = S5[Z(s, 0xA)] ^ S6[Z(s, 0xB)] ^ S7[Z(s, 0x5)] ^ S8[Z(s, 0x4)] ^ S6[Z(s, 0x6)];
    k[2] = S5[Z(s, 0xC)] ^ S6[Z(s, 0xD)] ^ S7[Z(s, 0x3)] ^ S8[Z(s, 0x2)] ^ S7[Z(s, 0x9)];
    k[3] = S5[Z(s, 0xE)] ^ S6[Z(s, 0xF)] ^ S7[Z(s, 0x1)] ^ S8[Z(s, 0x0)] ^ S8[Z(s, 0xC)];
    ZToX(s);
    k[4] = S5[X(s, 0x3)] ^ S6[X(s, 0x2)] ^ S7[X(s, 0xC)] ^ S8[X(s, 0xD)] ^ S5[X(s, 0x8)];
    k[5] = S5[X(s, 0x1)] ^ S6[X(s, 0x0)] ^ S7[X(s, 0xE)] ^ S8[X(s, 0xF)] ^ S6[X(s, 0xD)];
    k[6] = S5[X(s, 0x7)] ^ S6[X(s, 0x6)] ^ S7[X(s, 0x8)] ^ S8[X(s, 0x9)] ^ S7[X(s, 0x3)];
    k[7] = S5[X(s, 0x5)] ^ S6[X(s, 0x4)] ^ S7[X(s, 0xA)] ^ S8[X(s, 0xB)] ^ S8[X(s, 0x7)];
    XToZ(s);
    k[8] = S5[Z(s, 0x3)] ^ S6[Z(s, 0x2)] ^ S7[Z(s, 0xC)] ^ S8[Z(s, 0xD)] ^ S5[Z(s, 0x9)];
    k[9] = S5[Z(s, 0x1)] ^ S6[Z(s, 0x0)] ^ S7[Z(s, 0xE)] ^ S8[Z(s, 0xF)] ^ S6[Z(s, 0xC)];
    k[10] = S5[Z(s, 0x7)] ^ S6[Z(s, 0x6)] ^ S7[Z(s, 0x8)] ^ S8[Z(s, 0x9)] ^ S7[Z(s, 0x2)];
    k[11] = S5[Z(s, 0x5)] ^ S6[Z(s, 0x4)] ^ S7[Z(s, 0xA)] ^ S8[Z(s, 0xB)] ^ S8[Z(s, 0x6)];
    ZToX(s);
    k[12] = S5[X(s, 0x8)] ^ S6[X(s, 0x9)] ^ S7[X(s, 0x7)] ^ S8[X(s, 0x6)] ^ S5[X(s, 0x3)];
    k[13] = S5[X(s, 0xA)] ^ S6[X(s, 0xB)] ^ S7[X(s, 0x5)] ^ S8[X(s, 0x4)] ^ S6[X(s, 0x7)];
    k[14] = S5[X(s, 0xC)] ^ S6[X(s, 0xD)] ^ S7[X(s, 0x3)] ^ S8[X(s, 0x2)] ^ S7[X(s, 0x8)];
    k[15] = S5[X(s, 0xE)] ^ S6[X(s, 0xF)] ^ S7[X(s, 0x1)] ^ S8[X(s, 0x0)] ^ S8[X(s, 0xD)];
}

} // namespace

TCipher_Cast128::TCipher_Cast128() : TSymmetricAlgorithm(GetContext()) {}

// The 128 matches the 32 words, four bytes each, that Init writes.
TCipherContext TCipher_Cast128::GetContext() noexcept
{
    return {8, 128, {128, 40, 8}};
}

void TCipher_Cast128::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    // Shorter keys are read as if zero-extended: padded starts zero-filled, so a 5-byte key
    // becomes those five bytes followed by eleven zeros.
    assert(keyLength <= 16);
    std::uint8_t padded[16] = {};
    std::memcpy(padded, key, keyLength);
    TScheduleState state{};
    for (std::size_t i = 0; i < 4; ++i)
        state.x[i] = LoadBigEndian32(padded + 4 * i);
    std::uint32_t* user = User();
    MakeKeys(state, user);
    MakeKeys(state, user + kRotationOffset);
    for (std::size_t i = 0; i < 16; ++i)
        user[kRotationOffset + i] &= 0x1F;
    // A 10-byte key gives 12 rounds and an 11-byte key 16; Encode and Decode loop FRounds times
    // and use only the first FRounds keys of each group.
    FRounds = keyLength <= 10 ? 12 : 16;
    // Padded and state hold key material, so they are wiped before returning; the schedule in User
    // stays for Encode and Decode.
    SecureWipe(padded, sizeof padded);
    SecureWipe(&state, sizeof state);
    InitEnd(iv);
}

void TCipher_Cast128::Encode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* user = User();
    std::uint32_t l = LoadBigEndian32(block);
    std::uint32_t r = LoadBigEndian32(block + 4);
    // Round i uses masking key i and rotation amount i; the halves are stored swapped after the
    // loop, which undoes the exchange of the last round.
    for (std::size_t round = 0; round < FRounds; ++round) {
        const std::uint32_t next =
            l ^ RoundFunction(round, r, user[round], user[kRotationOffset + round]);
        l = r;
        r = next;
    }
    StoreBigEndian32(block, r);
    StoreBigEndian32(block + 4, l);
}

void TCipher_Cast128::Decode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* user = User();
    std::uint32_t l = LoadBigEndian32(block);
    std::uint32_t r = LoadBigEndian32(block + 4);
    // Decode loads the halves in the order Encode stored them, so the same step run from the last
    // round down to round 0 reverses each round in turn.
    for (std::size_t round = FRounds; round-- > 0;) {
        const std::uint32_t next =
            l ^ RoundFunction(round, r, user[round], user[kRotationOffset + round]);
        l = r;
        r = next;
    }
    StoreBigEndian32(block, r);
    StoreBigEndian32(block + 4, l);
}
