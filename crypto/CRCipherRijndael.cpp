/*
 * Implements AES with 16-byte blocks, using lookup tables that are computed at compile time from
 * GF(2^8) arithmetic. Init expands the key into encryption round keys at the start of User() and
 * derives equivalent-inverse-cipher keys at word offset 60. Encode and Decode each add an initial
 * round key, run FRounds - 1 table rounds and finish with an S-box-only round. Both hold the state
 * as four big-endian words and rely on FRounds and the keys that Init set.
 */
#include "CRByteOrder.h"
#include "CRCipher.h"
#include "CRDECUtil.h"

#include <array>
#include <cassert>

namespace {

constexpr std::uint8_t Times2(std::uint8_t x) noexcept
{
    // Multiplies by x modulo 0x11B; for example, 0x80 becomes 0x00 ^ 0x1B = 0x1B.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0x00));
}

constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) noexcept
{
    std::uint8_t product = 0;
    // Shift-and-add multiplication: 0x57 * 3 = 0x57 ^ Times2(0x57) = 0x57 ^ 0xAE = 0xF9.
    while (b != 0) {
        if ((b & 1) != 0)
            product ^= a;
        a = Times2(a);
        b >>= 1;
    }
    return product;
}

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                             std::uint8_t b3) noexcept
{
    return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) |
           std::uint32_t{b3};
}

constexpr std::uint32_t RotateRight(std::uint32_t x, unsigned n) noexcept
{
    // Called only with n of 8, 16 or 24.
    return (x >> n) | (x << (32 - n));
}

// The S-box and the four combined round tables of each direction, derived from the field
// arithmetic of the standard when the program is compiled.
struct TAesTables
{
    std::array<std::uint8_t, 256> S{};
    std::array<std::uint8_t, 256> InvS{};
    std::array<std::array<std::uint32_t, 256>, 4> Te{};
    std::array<std::array<std::uint32_t, 256>, 4> Td{};
};

constexpr TAesTables MakeTables() noexcept
{
    TAesTables t;
    // Powers and logarithms of the generator 3 give the multiplicative inverses.
    std::array<std::uint8_t, 256> power{};
    std::array<std::uint8_t, 256> log{};
    std::uint8_t x = 1;
    // 3 generates all 255 nonzero bytes, so power lists each one once and log inverts power.
    for (int i = 0; i < 255; ++i) {
        power[static_cast<std::size_t>(i)] = x;
        log[x] = static_cast<std::uint8_t>(i);
        x = Multiply(x, 3);
    }
    for (int v = 0; v < 256; ++v) {
        // The inverse of v is 3^(255 - log v), and zero maps to zero; for v = 1, log is 0, (255 -
        // 0) % 255 = 0 and power[0] = 1.
        const std::uint8_t inverse =
            v == 0
                ? 0
                : power[static_cast<std::size_t>((255 - log[static_cast<std::size_t>(v)]) % 255)];
        std::uint8_t s = inverse;
        std::uint8_t rotated = inverse;
        // The affine step XORs the inverse with its four left rotations and then adds 0x63; v = 0
        // gives S[0] = 0x63.
        for (int k = 0; k < 4; ++k) {
            rotated = static_cast<std::uint8_t>((rotated << 1) | (rotated >> 7));
            s ^= rotated;
        }
        s ^= 0x63;
        t.S[static_cast<std::size_t>(v)] = s;
        t.InvS[s] = static_cast<std::uint8_t>(v);
    }
    for (std::size_t v = 0; v < 256; ++v) {
        const std::uint8_t s = t.S[v];
        // A Te entry is the MixColumns column (2s, s, s, 3s), and a Td entry is (14i, 9i, 13i,
        // 11i) over the inverse S-box. Table k is rotated right by 8k bits, so each input byte
        // position has its own table.
        const std::uint32_t te = Word(Multiply(s, 2), s, s, Multiply(s, 3));
        const std::uint8_t i = t.InvS[v];
        const std::uint32_t td =
            Word(Multiply(i, 14), Multiply(i, 9), Multiply(i, 13), Multiply(i, 11));
        for (unsigned k = 0; k < 4; ++k) {
            t.Te[k][v] = k == 0 ? te : RotateRight(te, 8 * k);
            t.Td[k][v] = k == 0 ? td : RotateRight(td, 8 * k);
        }
    }
    return t;
}

constexpr TAesTables kTables = MakeTables();
// 15 round keys of 4 words cover the 14 rounds of a 32-byte key.
constexpr std::size_t kDecryptionKeyOffset = 60; // words: room for 15 round keys each way

inline std::uint32_t SubWord(std::uint32_t w) noexcept
{
    return Word(kTables.S[w >> 24], kTables.S[(w >> 16) & 0xFF], kTables.S[(w >> 8) & 0xFF],
                kTables.S[w & 0xFF]);
}

inline std::uint32_t InvMixColumn(std::uint32_t w) noexcept
{
    // The decryption tables include the inverse S-box; the forward S-box cancels it.
    return kTables.Td[0][kTables.S[w >> 24]] ^ kTables.Td[1][kTables.S[(w >> 16) & 0xFF]] ^
           kTables.Td[2][kTables.S[(w >> 8) & 0xFF]] ^ kTables.Td[3][kTables.S[w & 0xFF]];
}

// One full round for one output column: the a, b, c, d byte choice performs ShiftRows, and the
// tables perform SubBytes and MixColumns.
inline std::uint32_t EncRound(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              std::uint32_t key) noexcept
{
    return kTables.Te[0][a >> 24] ^ kTables.Te[1][(b >> 16) & 0xFF] ^
           kTables.Te[2][(c >> 8) & 0xFF] ^ kTables.Te[3][d & 0xFF] ^ key;
}

// The final round has no MixColumns, so it substitutes through S alone.
inline std::uint32_t EncLast(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t key) noexcept
{
    return Word(kTables.S[a >> 24], kTables.S[(b >> 16) & 0xFF], kTables.S[(c >> 8) & 0xFF],
                kTables.S[d & 0xFF]) ^
           key;
}

inline std::uint32_t DecRound(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                              std::uint32_t key) noexcept
{
    return kTables.Td[0][a >> 24] ^ kTables.Td[1][(b >> 16) & 0xFF] ^
           kTables.Td[2][(c >> 8) & 0xFF] ^ kTables.Td[3][d & 0xFF] ^ key;
}

inline std::uint32_t DecLast(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             std::uint32_t key) noexcept
{
    return Word(kTables.InvS[a >> 24], kTables.InvS[(b >> 16) & 0xFF],
                kTables.InvS[(c >> 8) & 0xFF], kTables.InvS[d & 0xFF]) ^
           key;
}

} // namespace

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(GetContext()) {}

TCipherContext TCipher_Rijndael::GetContext() noexcept
{
    return {16, 480, {256, 128, 64}};
}

void TCipher_Rijndael::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    assert(keyLength <= 32);
    // Keys of 16, 24 or 32 bytes give nk = 4, 6 or 8, rounds 10, 12 or 14, and 44, 52 or 60 key
    // words.
    const std::size_t nk = keyLength / 4;
    FRounds = static_cast<std::uint32_t>(nk + 6);
    const std::size_t words = 4 * (FRounds + 1);
    std::uint32_t* rk = User();
    for (std::size_t i = 0; i < nk; ++i)
        rk[i] = LoadBigEndian32(key + 4 * i);
    std::uint8_t rcon = 1;
    for (std::size_t i = nk; i < words; ++i) {
        std::uint32_t temp = rk[i - 1];
        // Every nk-th word is rotated, substituted and XORed with rcon, which doubles in the
        // field: 1, 2, 4, ..., 0x80, 0x1B, 0x36.
        if (i % nk == 0) {
            temp = SubWord(ROL(temp, 8)) ^ (std::uint32_t{rcon} << 24);
            rcon = Times2(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        rk[i] = rk[i - nk] ^ temp;
    }

    // Round keys of the equivalent inverse cipher: reversed, inner ones through InvMixColumns.
    std::uint32_t* dk = rk + kDecryptionKeyOffset;
    for (std::size_t round = 0; round <= FRounds; ++round) {
        for (std::size_t k = 0; k < 4; ++k) {
            // The decryption schedule is reversed: with 10 rounds, dk[0..3] = rk[40..43].
            const std::uint32_t w = rk[4 * (FRounds - round) + k];
            // Inner keys pass through InvMixColumns because the equivalent inverse cipher mixes
            // columns before adding the key.
            dk[4 * round + k] = (round == 0 || round == FRounds) ? w : InvMixColumn(w);
        }
    }
    InitEnd(iv);
}

// Always transforms exactly one 16-byte block, whatever the size.
void TCipher_Rijndael::Encode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* rk = User();
    std::uint32_t s0 = LoadBigEndian32(block) ^ rk[0];
    std::uint32_t s1 = LoadBigEndian32(block + 4) ^ rk[1];
    std::uint32_t s2 = LoadBigEndian32(block + 8) ^ rk[2];
    std::uint32_t s3 = LoadBigEndian32(block + 12) ^ rk[3];
    for (std::uint32_t round = 1; round < FRounds; ++round) {
        rk += 4;
        const std::uint32_t t0 = EncRound(s0, s1, s2, s3, rk[0]);
        const std::uint32_t t1 = EncRound(s1, s2, s3, s0, rk[1]);
        const std::uint32_t t2 = EncRound(s2, s3, s0, s1, rk[2]);
        const std::uint32_t t3 = EncRound(s3, s0, s1, s2, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    StoreBigEndian32(block, EncLast(s0, s1, s2, s3, rk[0]));
    StoreBigEndian32(block + 4, EncLast(s1, s2, s3, s0, rk[1]));
    StoreBigEndian32(block + 8, EncLast(s2, s3, s0, s1, rk[2]));
    StoreBigEndian32(block + 12, EncLast(s3, s0, s1, s2, rk[3]));
}

void TCipher_Rijndael::Decode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* rk = User() + kDecryptionKeyOffset;
    std::uint32_t s0 = LoadBigEndian32(block) ^ rk[0];
    std::uint32_t s1 = LoadBigEndian32(block + 4) ^ rk[1];
    std::uint32_t s2 = LoadBigEndian32(block + 8) ^ rk[2];
    std::uint32_t s3 = LoadBigEndian32(block + 12) ^ rk[3];
    for (std::uint32_t round = 1; round < FRounds; ++round) {
        rk += 4;
        // The reversed operand order (s0, s3, s2, s1) performs InvShiftRows, which shifts rows the
        // opposite way to Encode.
        const std::uint32_t t0 = DecRound(s0, s3, s2, s1, rk[0]);
        const std::uint32_t t1 = DecRound(s1, s0, s3, s2, rk[1]);
        const std::uint32_t t2 = DecRound(s2, s1, s0, s3, rk[2]);
        const std::uint32_t t3 = DecRound(s3, s2, s1, s0, rk[3]);
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    StoreBigEndian32(block, DecLast(s0, s3, s2, s1, rk[0]));
    StoreBigEndian32(block + 4, DecLast(s1, s0, s3, s2, rk[1]));
    StoreBigEndian32(block + 8, DecLast(s2, s1, s0, s3, rk[2]));
    StoreBigEndian32(block + 12, DecLast(s3, s2, s1, s0, rk[3]));
}
