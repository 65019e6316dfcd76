#include "CRByteOrder.h"
#include "CRCipher.h"
#include "CRCipherTables.h"
#include "CRDECUtil.h"

#include <cassert>
#include <cstring>
#include <utility>

// Every vault page goes through this cipher, so the block loops below keep both halves in
// registers, unroll the sixteen rounds and work on four blocks at once where the blocks do not
// depend on each other: when decrypting in CBC mode, and when encrypting several pages, whose
// chains are independent.

namespace {

constexpr std::size_t kPArrayOffset = 1024; // in words, after the four S-boxes

inline std::uint32_t F(const std::uint32_t* s, std::uint32_t x) noexcept
{
    return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFF)]) ^ s[512 + ((x >> 8) & 0xFF)]) +
           s[768 + (x & 0xFF)];
}

// Keeps the compiler from folding a value back into a longer XOR chain: the value is ready
// early, and XORing it in last would put it on the critical path.
inline void Settle(std::uint32_t& value) noexcept
{
    __asm__("" : "+r"(value));
}

// The sixteen rounds on N independent blocks side by side, their steps interleaved so that the
// table lookups of one block overlap those of the others. l must already hold the left halves
// XOR P[0] and r the right halves XOR P[1]; on return l holds the right output halves and r the
// left ones before their final XOR with P[17].
template <std::size_t... K>
[[gnu::always_inline]] inline void EncryptLaneRounds(const std::uint32_t* s, const std::uint32_t* p,
                                                     std::uint32_t* l, std::uint32_t* r,
                                                     std::index_sequence<K...>) noexcept
{
    ((r[K] ^= F(s, l[K])), ...);
    ((l[K] ^= F(s, r[K]) ^ p[2]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[3]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[4]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[5]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[6]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[7]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[8]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[9]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[10]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[11]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[12]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[13]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[14]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[15]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[16]), ...);
}

[[gnu::always_inline]] inline void Rounds(const std::uint32_t* s, const std::uint32_t* p,
                                          std::uint32_t& l, std::uint32_t& r) noexcept
{
    EncryptLaneRounds(s, p, &l, &r, std::index_sequence<0>{});
}

// Steps N independent CBC chains (one per buffer) through the same number of blocks together,
// each starting from the same IV. A chain alone is one long dependency; N of them keep the
// core's load and ALU units busy.
template <std::size_t... K>
inline void EncryptChainLanes(const std::uint32_t* s, const std::uint32_t* p,
                              std::uint8_t* const* data, std::size_t blocks, std::uint32_t ivL,
                              std::uint32_t ivR, std::index_sequence<K...> lanes) noexcept
{
    std::uint32_t chainL[] = {((void)K, ivL)...};
    std::uint32_t chainR[] = {((void)K, ivR)...};
    for (std::size_t offset = 0; blocks > 0; --blocks, offset += 8) {
        std::uint32_t l[] = {(LoadBigEndian32(data[K] + offset) ^ chainL[K] ^ p[0])...};
        std::uint32_t r[] = {(LoadBigEndian32(data[K] + offset + 4) ^ chainR[K] ^ p[1])...};
        EncryptLaneRounds(s, p, l, r, lanes);
        ((chainL[K] = r[K] ^ p[17]), ...);
        ((chainR[K] = l[K]), ...);
        (StoreBigEndian32(data[K] + offset, chainL[K]), ...);
        (StoreBigEndian32(data[K] + offset + 4, chainR[K]), ...);
    }
}

// (left, right) is the block as read; on return it is the block to write.
inline void EncryptWords(const std::uint32_t* s, const std::uint32_t* p, std::uint32_t& left,
                         std::uint32_t& right) noexcept
{
    std::uint32_t l = left ^ p[0];
    std::uint32_t r = right ^ p[1];
    Rounds(s, p, l, r);
    left = r ^ p[17];
    right = l;
}

// Decrypts N independent blocks side by side; the rounds of different blocks interleave, so the
// table lookups of one block overlap those of the others.
template <std::size_t... K>
inline void DecryptLanes(const std::uint32_t* s, const std::uint32_t* p, std::uint32_t* left,
                         std::uint32_t* right, std::index_sequence<K...>) noexcept
{
    std::uint32_t l[] = {(left[K] ^ p[17])...};
    std::uint32_t r[] = {right[K]...};
    ((r[K] ^= F(s, l[K]) ^ p[16]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[15]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[14]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[13]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[12]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[11]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[10]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[9]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[8]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[7]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[6]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[5]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[4]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[3]), ...);
    ((r[K] ^= F(s, l[K]) ^ p[2]), ...);
    ((l[K] ^= F(s, r[K]) ^ p[1]), ...);
    ((left[K] = r[K] ^ p[0]), ...);
    ((right[K] = l[K]), ...);
}

inline void DecryptWords(const std::uint32_t* s, const std::uint32_t* p, std::uint32_t& left,
                         std::uint32_t& right) noexcept
{
    DecryptLanes(s, p, &left, &right, std::index_sequence<0>{});
}

} // namespace

TCipher_Blowfish::TCipher_Blowfish() : TSymmetricAlgorithm(GetContext()) {}

TCipherContext TCipher_Blowfish::GetContext() noexcept
{
    return {8, 4168, {448, 32, 8}};
}

void TCipher_Blowfish::Init(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* iv)
{
    InitBegin(keyLength);
    assert(keyLength >= 4 && keyLength <= 56);
    std::uint32_t* s = User();
    std::uint32_t* p = s + kPArrayOffset;
    std::memcpy(s, BlowfishInitialS, sizeof BlowfishInitialS);
    std::memcpy(p, BlowfishInitialP, sizeof BlowfishInitialP);

    // The key is a cyclic stream of big-endian words.
    std::size_t j = 0;
    for (std::size_t i = 0; i < 18; ++i) {
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | key[j];
            j = j + 1 == keyLength ? 0 : j + 1;
        }
        p[i] ^= word;
    }

    std::uint32_t l = 0;
    std::uint32_t r = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        EncryptWords(s, p, l, r);
        p[i] = l;
        p[i + 1] = r;
    }
    for (std::size_t i = 0; i < 1024; i += 2) {
        EncryptWords(s, p, l, r);
        s[i] = l;
        s[i + 1] = r;
    }
    InitEnd(iv);
}

void TCipher_Blowfish::Encode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* s = User();
    std::uint32_t l = LoadBigEndian32(block);
    std::uint32_t r = LoadBigEndian32(block + 4);
    EncryptWords(s, s + kPArrayOffset, l, r);
    StoreBigEndian32(block, l);
    StoreBigEndian32(block + 4, r);
}

void TCipher_Blowfish::Decode(std::uint8_t* block, std::size_t /*size*/)
{
    const std::uint32_t* s = User();
    std::uint32_t l = LoadBigEndian32(block);
    std::uint32_t r = LoadBigEndian32(block + 4);
    DecryptWords(s, s + kPArrayOffset, l, r);
    StoreBigEndian32(block, l);
    StoreBigEndian32(block + 4, r);
}

void TCipher_Blowfish::EncodeBlocksCBC(std::uint8_t* data, std::size_t blocks)
{
    // CBC encryption is one long dependency chain. The chain carries the left half before its
    // final XOR with P[17], so that XOR, the next plaintext and P[0] fold into one value that
    // is ready before the previous block is.
    const std::uint32_t* s = User();
    const std::uint32_t* p = s + kPArrayOffset;
    const std::uint32_t whitening = p[17] ^ p[0];
    std::uint8_t* feedback = Feedback();
    std::uint32_t raw = LoadBigEndian32(feedback) ^ p[17];
    std::uint32_t right = LoadBigEndian32(feedback + 4);
    for (; blocks > 0; --blocks, data += 8) {
        std::uint32_t l = raw ^ (whitening ^ LoadBigEndian32(data));
        std::uint32_t r = right ^ p[1] ^ LoadBigEndian32(data + 4);
        Settle(r);
        Rounds(s, p, l, r);
        raw = r;
        right = l;
        StoreBigEndian32(data, raw ^ p[17]);
        StoreBigEndian32(data + 4, right);
    }
    StoreBigEndian32(feedback, raw ^ p[17]);
    StoreBigEndian32(feedback + 4, right);
}

void TCipher_Blowfish::EncodeChainsCBC(std::uint8_t* const* data, std::size_t count,
                                       std::size_t blocks)
{
    const std::uint32_t* s = User();
    const std::uint32_t* p = s + kPArrayOffset;
    const std::uint32_t ivL = LoadBigEndian32(IV());
    const std::uint32_t ivR = LoadBigEndian32(IV() + 4);
    constexpr std::size_t kLanes = 4;
    for (; count >= kLanes; count -= kLanes, data += kLanes)
        EncryptChainLanes(s, p, data, blocks, ivL, ivR, std::make_index_sequence<kLanes>{});
    for (; count >= 2; count -= 2, data += 2)
        EncryptChainLanes(s, p, data, blocks, ivL, ivR, std::make_index_sequence<2>{});
    if (count > 0)
        EncryptChainLanes(s, p, data, blocks, ivL, ivR, std::make_index_sequence<1>{});
}

void TCipher_Blowfish::DecodeBlocksCBC(std::uint8_t* data, std::size_t blocks)
{
    const std::uint32_t* s = User();
    const std::uint32_t* p = s + kPArrayOffset;
    std::uint8_t* feedback = Feedback();
    std::uint32_t chainL = LoadBigEndian32(feedback);
    std::uint32_t chainR = LoadBigEndian32(feedback + 4);

    constexpr std::size_t kLanes = 4;
    for (; blocks >= kLanes; blocks -= kLanes, data += 8 * kLanes) {
        std::uint32_t cl[kLanes];
        std::uint32_t cr[kLanes];
        std::uint32_t l[kLanes];
        std::uint32_t r[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) {
            cl[k] = l[k] = LoadBigEndian32(data + 8 * k);
            cr[k] = r[k] = LoadBigEndian32(data + 8 * k + 4);
        }
        DecryptLanes(s, p, l, r, std::make_index_sequence<kLanes>{});
        StoreBigEndian32(data, l[0] ^ chainL);
        StoreBigEndian32(data + 4, r[0] ^ chainR);
        for (std::size_t k = 1; k < kLanes; ++k) {
            StoreBigEndian32(data + 8 * k, l[k] ^ cl[k - 1]);
            StoreBigEndian32(data + 8 * k + 4, r[k] ^ cr[k - 1]);
        }
        chainL = cl[kLanes - 1];
        chainR = cr[kLanes - 1];
    }
    for (; blocks > 0; --blocks, data += 8) {
        const std::uint32_t cl = LoadBigEndian32(data);
        const std::uint32_t cr = LoadBigEndian32(data + 4);
        std::uint32_t l = cl;
        std::uint32_t r = cr;
        DecryptWords(s, p, l, r);
        StoreBigEndian32(data, l ^ chainL);
        StoreBigEndian32(data + 4, r ^ chainR);
        chainL = cl;
        chainR = cr;
    }
    StoreBigEndian32(feedback, chainL);
    StoreBigEndian32(feedback + 4, chainR);
}
