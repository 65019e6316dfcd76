/*
 * Computes MD4, MD5 and SHA-1 digests over 64-byte blocks. THash_MD4 holds the shared machinery:
 * HashCore buffers partial blocks in FBuffer and counts bytes in FCount, PadAndFinish adds the
 * padding and bit length, and HashFinal runs Done and copies HashSize bytes of the chaining words
 * out. MD5 and SHA-1 replace only Transform, the block compression, and the SHA branch also
 * replaces Done to store the length big-endian and pass each chaining word through SwapInteger.
 * The constructors call Initialize, and ComputeHash calls it again after each digest.
 */
#include "CRHash.h"

#include "CRByteOrder.h"
#include "CRDECUtil.h"
#include "CRSecureMemory.h"

#include <cstring>

namespace {

// Five chaining words: MD4 and MD5 use only the first four, and SHA-1 uses all five.
constexpr std::uint32_t kInitialDigest[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                             0xC3D2E1F0};

// Reads the block as sixteen little-endian words, the message-word order that MD4 and MD5 both
// use.
void LoadLittleEndianWords(const std::uint8_t* block, std::uint32_t (&x)[16]) noexcept
{
    for (std::size_t i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian32(block + 4 * i);
}

// MD5's additive constants: the integer parts of 2^32 * |sin(i)| for i = 1..64.
constexpr std::uint32_t kMD5Constants[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

// One row of rotation amounts per round, picked by step modulo 4.
constexpr unsigned kMD5Shifts[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

} // namespace

// ---- MD4 ----

THash_MD4::THash_MD4()
{
    THash_MD4::Initialize();
}

THash_MD4::~THash_MD4()
{
    // The buffered input and chaining words come from the hashed data, so both are wiped before
    // the memory goes.
    SecureWipe(FBuffer, sizeof FBuffer);
    SecureWipe(FDigest, sizeof FDigest);
    FCount = 0;
}

void THash_MD4::Initialize()
{
    std::memset(FBuffer, 0, sizeof FBuffer);
    FCount = 0;
    // Words past the fifth stay zero; FDigest has room for eight.
    std::memset(FDigest, 0, sizeof FDigest);
    std::memcpy(FDigest, kInitialDigest, sizeof kInitialDigest);
}

void THash_MD4::HashCore(const std::uint8_t* buffer, std::size_t offset, std::size_t count)
{
    if (buffer == nullptr || count == 0)
        return;
    const std::uint8_t* data = buffer + offset;
    // waiting counts the bytes of an unfinished block already in FBuffer. Example: FCount 60 and
    // count 10 fill the last 4 bytes, compress, and leave 6 bytes buffered, with FCount 70 and 70
    // % 64 = 6.
    std::size_t waiting = FCount % 64;
    FCount += static_cast<std::uint32_t>(count);
    if (waiting > 0) {
        const std::size_t room = 64 - waiting;
        if (count < room) {
            std::memcpy(FBuffer + waiting, data, count);
            return;
        }
        std::memcpy(FBuffer + waiting, data, room);
        Transform(FBuffer);
        data += room;
        count -= room;
    }
    // Whole blocks are compressed straight from the caller's buffer.
    for (; count >= 64; count -= 64, data += 64)
        Transform(data);
    // A tail shorter than a block starts FBuffer again at offset 0.
    if (count > 0)
        std::memcpy(FBuffer, data, count);
}

void THash_MD4::PadAndFinish(bool bigEndianLength)
{
    std::size_t waiting = FCount % 64;
    // The 0x80 marker always fits, because waiting is at most 63. If fewer than eight bytes are
    // left after it, the length needs another block: FCount 56 puts 0x80 at 56 and leaves 7 bytes,
    // so one extra padded block is compressed, while FCount 55 leaves exactly 8 and needs none.
    FBuffer[waiting++] = 0x80;
    if (64 - waiting < 8) {
        std::memset(FBuffer + waiting, 0, 64 - waiting);
        Transform(FBuffer);
        waiting = 0;
    }
    std::memset(FBuffer + waiting, 0, 56 - waiting);
    // Widened to 64 bits before multiplying, so a count near 2^32 bytes times 8 still fits.
    const std::uint64_t bits = std::uint64_t{FCount} * 8;
    // Big-endian puts the high word first at offset 56; little-endian puts the low word first.
    if (bigEndianLength) {
        StoreBigEndian32(FBuffer + 56, static_cast<std::uint32_t>(bits >> 32));
        StoreBigEndian32(FBuffer + 60, static_cast<std::uint32_t>(bits));
    } else {
        StoreLittleEndian32(FBuffer + 56, static_cast<std::uint32_t>(bits));
        StoreLittleEndian32(FBuffer + 60, static_cast<std::uint32_t>(bits >> 32));
    }
    Transform(FBuffer);
}

void THash_MD4::Done()
{
    PadAndFinish(false);
}

TBytes THash_MD4::HashFinal()
{
    Done();
    // HashSize decides how many bytes of FDigest are copied out: 16 take four words and 20 take
    // five, as the words lie in memory.
    TBytes digest(HashSize());
    std::memcpy(digest.data(), FDigest, digest.size());
    return digest;
}

void THash_MD4::Transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    LoadLittleEndianWords(block, x);
    std::uint32_t a = FDigest[0];
    std::uint32_t b = FDigest[1];
    std::uint32_t c = FDigest[2];
    std::uint32_t d = FDigest[3];

    constexpr unsigned kShifts1[4] = {3, 7, 11, 19};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t f = (b & c) | (~b & d);
        const std::uint32_t t = ROL(a + f + x[i], kShifts1[i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    constexpr unsigned kShifts2[4] = {3, 5, 9, 13};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t g = (b & c) | (b & d) | (c & d);
        // Round two reads the words column by column: i = 1 gives k = 4 and i = 4 gives k = 1, so
        // the order is 0, 4, 8, 12, 1, 5, ...
        const std::size_t k = (i % 4) * 4 + i / 4;
        const std::uint32_t t = ROL(a + g + x[k] + 0x5A827999, kShifts2[i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    constexpr unsigned kShifts3[4] = {3, 9, 11, 15};
    constexpr std::size_t kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t h = b ^ c ^ d;
        const std::uint32_t t = ROL(a + h + x[kOrder3[i]] + 0x6ED9EBA1, kShifts3[i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    // x held message words, so it is wiped before the function returns.
    SecureWipe(x, sizeof x);
}

// ---- MD5 ----

void THash_MD5::Transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    LoadLittleEndianWords(block, x);
    std::uint32_t a = FDigest[0];
    std::uint32_t b = FDigest[1];
    std::uint32_t c = FDigest[2];
    std::uint32_t d = FDigest[3];
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint32_t f;
        std::size_t k;
        // Each 16-step round has its own function and word order: step 16 reads (80 + 1) % 16 = 1,
        // step 32 reads (96 + 5) % 16 = 5, and step 48 reads 336 % 16 = 0.
        switch (i / 16) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        // Unlike in MD4, the rotated sum is added to b before the registers shift.
        const std::uint32_t t = b + ROL(a + f + x[k] + kMD5Constants[i], kMD5Shifts[i / 16][i % 4]);
        a = d;
        d = c;
        c = b;
        b = t;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    SecureWipe(x, sizeof x);
}

// ---- SHA ----

void THash_SHA::Done()
{
    // After the padding, each chaining word passes through SwapInteger before HashFinal copies the
    // words out.
    PadAndFinish(true);
    for (std::uint32_t& word : FDigest)
        word = SwapInteger(word);
}

// ---- SHA-1 ----

THash_SHA1::THash_SHA1()
{
    THash_SHA1::Initialize();
}

void THash_SHA1::Initialize()
{
    // Reset on every Initialize, so each new digest uses the one-bit rotation in its schedule.
    FRotate = true;
    THash_SHA::Initialize();
}

void THash_SHA1::Transform(const std::uint8_t* block)
{
    std::uint32_t w[80];
    // The first sixteen schedule words are the block read big-endian. Each of the other 64 mixes
    // four earlier words and is rotated left by one while FRotate is set.
    for (std::size_t t = 0; t < 16; ++t)
        w[t] = LoadBigEndian32(block + 4 * t);
    for (std::size_t t = 16; t < 80; ++t) {
        const std::uint32_t mixed = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
        w[t] = FRotate ? ROL(mixed, 1) : mixed;
    }
    std::uint32_t a = FDigest[0];
    std::uint32_t b = FDigest[1];
    std::uint32_t c = FDigest[2];
    std::uint32_t d = FDigest[3];
    std::uint32_t e = FDigest[4];
    for (std::size_t t = 0; t < 80; ++t) {
        std::uint32_t f;
        std::uint32_t k;
        // Four rounds of 20 steps, each with its own function and constant; rounds two and four
        // share the parity function.
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = ROL(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = ROL(b, 30);
        b = a;
        a = temp;
    }
    FDigest[0] += a;
    FDigest[1] += b;
    FDigest[2] += c;
    FDigest[3] += d;
    FDigest[4] += e;
    SecureWipe(w, sizeof w);
}
