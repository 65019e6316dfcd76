/*
 * Implements DES and triple DES on 8-byte big-endian blocks. The permutation and S-box tables are
 * built at compile time from the bit lists below: the initial and final permutations become
 * byte-indexed lookup tables, and each S-box is merged with the round permutation. MakeSubkeys
 * turns an 8-byte key into sixteen packed subkeys for encryption and the same sixteen reversed for
 * decryption. CryptBlock applies the initial permutation, one or three sets of sixteen rounds, and
 * the final permutation; each Init calls InitBegin, writes its subkey sets into User, then
 * InitEnd.
 */
#include "CRByteOrder.h"
#include "CRCipher.h"
#include "CRCipherTables.h"
#include "CRDECUtil.h"

#include <array>
#include <cassert>
#include <utility>

namespace {

// Bit positions count from 1 at the most significant bit, as the standard numbers them.
constexpr std::array<std::uint8_t, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

// Output bit i + 1 of the round function takes S-box output bit kRoundPermutation[i];
// kPermutedChoice1 picks 56 of the 64 key bits and kPermutedChoice2 picks 48 of those 56 for each
// subkey.
constexpr std::array<std::uint8_t, 32> kRoundPermutation = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<std::uint8_t, 56> kPermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<std::uint8_t, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Each round rotates both 28-bit key halves left by this many places; the sixteen amounts add up
// to 28, so the halves end where they began.
constexpr std::array<std::uint8_t, 16> kKeyShifts = {1, 1, 2, 2, 2, 2, 2, 2,
                                                     1, 2, 2, 2, 2, 2, 2, 1};

// DES: the eight S-boxes, each four rows of sixteen.
constexpr std::uint8_t kSBoxes[8][64] = {
    {
        14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
        13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
        3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13,
    },
    {
        15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
        8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
        9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9,
    },
    {
        10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9,  3, 4,
        6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1,  2, 12,
        5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12,
    },
    {
        7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5,  6, 15,
        0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3, 14,
        5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14,
    },
    {
        2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
        13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
        6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3,
    },
    {
        12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2,  7, 12,
        9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0,  4, 10,
        1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13,
    },
    {
        4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
        1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
        0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12,
    },
    {
        13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
        7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
        15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11,
    },
};

// Byte-wise tables of the initial and final permutations: the permuted block is the OR of the
// entries of its eight bytes.
using TPermutationTable = std::array<std::array<std::uint64_t, 256>, 8>;

// For the forward table, output bit i + 1 takes input bit kInitialPermutation[i]; for the inverse
// the list is inverted, so kInitialPermutation[0] = 58 sets from[57] = 1 and output bit 58 takes
// input bit 1.
constexpr TPermutationTable MakePermutationTable(bool inverse) noexcept
{
    std::array<std::uint8_t, 64> from{}; // output bit i takes input bit from[i]
    for (std::size_t i = 0; i < 64; ++i) {
        if (inverse)
            from[kInitialPermutation[i] - 1U] = static_cast<std::uint8_t>(i + 1);
        else
            from[i] = kInitialPermutation[i];
    }
    TPermutationTable table{};
    for (std::size_t out = 0; out < 64; ++out) {
        // Input bit in lives in byte in / 8 at bit 7 - in % 8 of that byte; every value of that
        // byte with the bit set gets output bit out in its entry, so one lookup per byte places
        // all eight of its bits.
        const std::size_t in = from[out] - 1U;
        for (std::size_t value = 0; value < 256; ++value) {
            if (((value >> (7 - in % 8)) & 1U) != 0)
                table[in / 8][value] |= std::uint64_t{1} << (63 - out);
        }
    }
    return table;
}

// The eight S-boxes combined with the round permutation, indexed by the raw six input bits.
using TSPTable = std::array<std::array<std::uint32_t, 64>, 8>;

constexpr TSPTable MakeSPTable() noexcept
{
    TSPTable table{};
    for (std::size_t box = 0; box < 8; ++box) {
        for (std::size_t v = 0; v < 64; ++v) {
            // The outer bits of the six (bits 5 and 0) choose the row and the middle four the
            // column; for example v = 33 gives row 3 and column 0.
            const std::size_t row = ((v >> 4) & 2U) | (v & 1U);
            const std::size_t column = (v >> 1) & 0xFU;
            // The four-bit result goes into the nibble that box holds among the eight S-box
            // outputs, box 0 at the top, so the round permutation applies to it alone and the
            // eight lookups can simply be XORed together.
            const std::uint32_t raw = std::uint32_t{kSBoxes[box][row * 16 + column]}
                                      << (28 - 4 * box);
            std::uint32_t permuted = 0;
            for (std::size_t i = 0; i < 32; ++i) {
                if (((raw >> (32 - kRoundPermutation[i])) & 1U) != 0)
                    permuted |= 1U << (31 - i);
            }
            table[box][v] = permuted;
        }
    }
    return table;
}

} // namespace

namespace {

constexpr TPermutationTable kIPTable = MakePermutationTable(false);
constexpr TPermutationTable FPTable = MakePermutationTable(true);
constexpr TSPTable kSPTable = MakeSPTable();

// One set of round keys: 16 subkeys, each eight 6-bit groups packed into two words.
constexpr std::size_t kSubkeyWords = 32;

inline std::uint64_t Permute(const TPermutationTable& table, std::uint64_t block) noexcept
{
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < 8; ++i)
        result |= table[i][(block >> (56 - 8 * i)) & 0xFF];
    return result;
}

inline std::uint64_t LoadBlock(const std::uint8_t* block) noexcept
{
    return (std::uint64_t{LoadBigEndian32(block)} << 32) | LoadBigEndian32(block + 4);
}

inline void StoreBlock(std::uint8_t* block, std::uint64_t value) noexcept
{
    StoreBigEndian32(block, static_cast<std::uint32_t>(value >> 32));
    StoreBigEndian32(block + 4, static_cast<std::uint32_t>(value));
}

inline std::uint32_t RoundFunction(std::uint32_t r, const std::uint32_t* subkey) noexcept
{
    std::uint32_t result = 0;
    // For box 0 the rotation is by 31, which brings bit 32 and bits 1 to 5 into the top six places
    // before the shift by 26.
    for (unsigned box = 0; box < 8; ++box) {
        // The expansion hands box i the bits 4i to 4i+5 of r, counted from 1 with 0 as 32.
        const std::uint32_t bits = ROL(r, (4 * box + 31) % 32) >> 26;
        // Group box of the subkey sits in the low six bits of byte box % 4, counted from the top,
        // of word box / 4, the layout MakeSubkeys writes.
        const std::uint32_t key = (subkey[box / 4] >> (24 - 8 * (box % 4))) & 0x3F;
        result ^= kSPTable[box][bits ^ key];
    }
    return result;
}

// Sixteen rounds on the permuted halves; leaves them swapped as the final permutation wants.
inline void Rounds(const std::uint32_t* subkeys, std::uint32_t& left, std::uint32_t& right) noexcept
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    for (std::size_t round = 0; round < 16; ++round) {
        const std::uint32_t next = l ^ RoundFunction(r, subkeys + 2 * round);
        l = r;
        r = next;
    }
    // Storing r as left and l as right undoes the exchange of the last round.
    left = r;
    right = l;
}

// Choice numbers bits from 1 at the most significant bit of a sourceBits-wide value; the picked
// bits are packed, first pick highest, into a count-bit result.
std::uint64_t PermutedBits(std::uint64_t source, unsigned sourceBits, const std::uint8_t* choice,
                           std::size_t count) noexcept
{
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < count; ++i)
        result = (result << 1) | ((source >> (sourceBits - choice[i])) & 1U);
    return result;
}

void MakeSubkeys(const std::uint8_t* key, std::uint32_t* encrypt, std::uint32_t* decrypt) noexcept
{
    // Cd holds the 56 chosen key bits; its top 28 become c and its low 28 become d.
    const std::uint64_t cd = PermutedBits(LoadBlock(key), 64, kPermutedChoice1.data(), 56);
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0FFFFFFF;
    std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFF;
    for (std::size_t round = 0; round < 16; ++round) {
        const unsigned shift = kKeyShifts[round];
        // A rotation within 28 bits: with shift 2, the two bits pushed past bit 27 come back in at
        // bits 0 and 1, and the mask drops what went beyond.
        c = ((c << shift) | (c >> (28 - shift))) & 0x0FFFFFFF;
        d = ((d << shift) | (d >> (28 - shift))) & 0x0FFFFFFF;
        const std::uint64_t k =
            PermutedBits((std::uint64_t{c} << 28) | d, 56, kPermutedChoice2.data(), 48);
        std::uint32_t words[2] = {0, 0};
        // The 48 subkey bits split into eight groups of six from the top; groups 0 to 3 fill the
        // bytes of words[0] and groups 4 to 7 those of words[1], each in the low six bits of its
        // byte.
        for (unsigned group = 0; group < 8; ++group) {
            const auto bits = static_cast<std::uint32_t>((k >> (42 - 6 * group)) & 0x3F);
            words[group / 4] |= bits << (24 - 8 * (group % 4));
        }
        encrypt[2 * round] = words[0];
        encrypt[2 * round + 1] = words[1];
        // Round 0's subkey is stored as the last decryption subkey, so decryption walks the same
        // subkeys in reverse order.
        decrypt[2 * (15 - round)] = words[0];
        decrypt[2 * (15 - round) + 1] = words[1];
    }
}

// Runs a block through one or more DES passes; the permutations between passes cancel.
template <std::size_t Passes>
void CryptBlock(std::uint8_t* block, const std::uint32_t* const (&subkeys)[Passes]) noexcept
{
    // With three passes, the halves that one pass leaves swapped are what the next pass needs, so
    // no permutation runs between passes.
    const std::uint64_t permuted = Permute(kIPTable, LoadBlock(block));
    auto l = static_cast<std::uint32_t>(permuted >> 32);
    auto r = static_cast<std::uint32_t>(permuted);
    for (std::size_t pass = 0; pass < Passes; ++pass)
        Rounds(subkeys[pass], l, r);
    StoreBlock(block, Permute(FPTable, (std::uint64_t{l} << 32) | r));
}

} // namespace

TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(GetContext()) {}

// Lets TCipher_3DES pass its own context, with its larger key schedule, through to the base.
TCipher_1DES::TCipher_1DES(const TCipherContext& context) : TSymmetricAlgorithm(context) {}

TCipherContext TCipher_1DES::GetContext() noexcept
{
    // The 256 matches the two subkey sets of 32 words, four bytes each, that Init writes.
    return {8, 256, {64, 64, 0}};
}

void TCipher_1DES::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    assert(keyLength == 8);
    // Encryption subkeys fill words 0 to 31 of the schedule and decryption subkeys words 32 to 63.
    MakeSubkeys(key, User(), User() + kSubkeyWords);
    InitEnd(iv);
}

void TCipher_1DES::Encode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* const keys[1] = {User()};
    CryptBlock(block, keys);
}

void TCipher_1DES::Decode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* const keys[1] = {User() + kSubkeyWords};
    CryptBlock(block, keys);
}

TCipher_3DES::TCipher_3DES() : TCipher_1DES(GetContext()) {}

TCipherContext TCipher_3DES::GetContext() noexcept
{
    // The 768 matches the six subkey sets Init writes, 32 words of four bytes each.
    return {8, 768, {192, 128, 64}};
}

void TCipher_3DES::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    assert(keyLength == 16 || keyLength == 24);
    const std::uint8_t* k1 = key;
    const std::uint8_t* k2 = key + 8;
    // With a 16-byte key, K3 points back at the first eight bytes, so the first and third passes
    // share a key.
    const std::uint8_t* k3 = keyLength == 24 ? key + 16 : key;
    // Encryption: E(K1), D(K2), E(K3); decryption: D(K3), E(K2), D(K1).
    std::uint32_t* user = User();
    // Each call writes one encryption set and one decryption set, placed so that sets 0, 1 and 2
    // are the passes Encode runs and sets 3, 4 and 5 those Decode runs.
    MakeSubkeys(k1, user, user + 5 * kSubkeyWords);
    MakeSubkeys(k2, user + 4 * kSubkeyWords, user + kSubkeyWords);
    MakeSubkeys(k3, user + 2 * kSubkeyWords, user + 3 * kSubkeyWords);
    InitEnd(iv);
}

void TCipher_3DES::Encode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* user = User();
    const std::uint32_t* const keys[3] = {user, user + kSubkeyWords, user + 2 * kSubkeyWords};
    CryptBlock(block, keys);
}

void TCipher_3DES::Decode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* user = User();
    const std::uint32_t* const keys[3] = {user + 3 * kSubkeyWords, user + 4 * kSubkeyWords,
                                          user + 5 * kSubkeyWords};
    CryptBlock(block, keys);
}
