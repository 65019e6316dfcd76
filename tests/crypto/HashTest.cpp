/*
 * Checks the MD4, MD5 and SHA1 objects in two ways: against published digest vectors, and against
 * OpenSSL's digests through the helpers in OpenSslOracle. Each case gets a fresh object from a
 * factory. The incremental path is Initialize, any number of TransformBlock calls, then
 * TransformFinalBlock, after which Hash() holds the digest. Other cases check that ComputeHash
 * leaves the object ready for the next message, that offsets pick the bytes to digest, and that
 * TransformBlock copies its input to an output buffer.
 */
#include "CRHash.h"
#include "OpenSslOracle.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using HashFactory = std::function<std::unique_ptr<THashAlgorithm>()>;

// One published vector: Digest is uppercase hex because BytesHex writes uppercase digits, so a
// lowercase entry would never match.
struct DigestVector
{
    const char* Name;
    HashFactory Make;
    std::string Message;
    const char* Digest;
};

// Each call builds a new object, so no test case sees another's state.
const HashFactory MD4 = [] { return std::make_unique<THash_MD4>(); };
const HashFactory MD5 = [] { return std::make_unique<THash_MD5>(); };
const HashFactory kSHA1 = [] { return std::make_unique<THash_SHA1>(); };

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 80 bytes, so the message runs past one 64-byte block.
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// RFC 1320, RFC 1321 and FIPS 180-1.
const DigestVector kPublishedDigests[] = {
    {"MD4", MD4, "", "31D6CFE0D16AE931B73C59D7E0C089C0"},
    {"MD4", MD4, "a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
    {"MD4", MD4, "abc", "A448017AAF21D8525FC10AE87AA6729D"},
    {"MD4", MD4, "message digest", "D9130A8164549FE818874806E1C7014B"},
    {"MD4", MD4, kAlphabet, "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
    {"MD4", MD4, kAlphanumeric, "043F8582F241DB351CE627E153E7F0E4"},
    {"MD4", MD4, kDigits80, "E33B4DDC9C38F2199C3E7B164FCC0536"},
    {"MD5", MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
    {"MD5", MD5, "a", "0CC175B9C0F1B6A831C399E269772661"},
    {"MD5", MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"MD5", MD5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"MD5", MD5, kAlphabet, "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"MD5", MD5, kAlphanumeric, "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"MD5", MD5, kDigits80, "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {"SHA1", kSHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {"SHA1", kSHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"SHA1", kSHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {"SHA1", kSHA1, std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
};

// gtest prints a failing parameter with this; the size stands in for the text because the
// million-byte SHA1 message would flood the output.
void PrintTo(const DigestVector& v, std::ostream* os)
{
    *os << v.Name << " of " << v.Message.size() << " bytes";
}

class DigestVectors : public ::testing::TestWithParam<DigestVector>
{
};

TEST_P(DigestVectors, ComputeHashGivesThePublishedDigest)
{
    const DigestVector& v = GetParam();
    const auto hash = v.Make();
    // ComputeHash returns the digest bytes, which are turned into hex for the comparison;
    // afterwards Hash() must hold a digest of exactly HashSize bytes.
    EXPECT_EQ(BytesHex(hash->ComputeHash(AsciiBytes(v.Message))), v.Digest);
    EXPECT_EQ(hash->Hash().size(), hash->HashSize());
}

INSTANTIATE_TEST_SUITE_P(Published, DigestVectors, ::testing::ValuesIn(kPublishedDigests),
                         [](const ::testing::TestParamInfo<DigestVector>& param) {
                             // Names repeat in the table, so the index makes each case name
                             // unique, for example "MD5_9".
                             return std::string(param.param.Name) + "_" +
                                    std::to_string(param.index);
                         });

struct HashSpec
{
    const char* Name;
    HashFactory Make;
    // The EVP digest name handed to OpenSslDigest.
    const char* OpenSslName;
    // Expected digest length in bytes.
    std::size_t Size;
};

const HashSpec kHashSpecs[] = {
    {"MD4", MD4, "MD4", 16},
    {"MD5", MD5, "MD5", 16},
    {"SHA1", kSHA1, "SHA1", 20},
};

void PrintTo(const HashSpec& algo, std::ostream* os)
{
    *os << algo.Name;
}

class HashFrame : public ::testing::TestWithParam<HashSpec>
{
};

TEST_P(HashFrame, LengthsAroundTheBlockAndPaddingBoundaries)
{
    // 56 to 63 waiting bytes leave no room for the length and force an extra padding block.
    const HashSpec& algo = GetParam();
    const auto hash = algo.Make();
    EXPECT_EQ(hash->HashSize(), algo.Size);
    // 55 bytes plus the 0x80 byte and 8 length bytes fill one block exactly (55+1+8=64), while 56
    // needs a second block; 119/120 and 127/128/129 probe the same edges one block further on.
    // Every byte equals the length, so lengths also differ in content.
    for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
        SCOPED_TRACE(length);
        const TBytes message(length, static_cast<std::uint8_t>(length));
        EXPECT_EQ(hash->ComputeHash(message), OpenSslDigest(algo.OpenSslName, message));
    }
}

TEST_P(HashFrame, RandomInputsFedInRandomPiecesMatchOpenSsl)
{
    const HashSpec& algo = GetParam();
    const auto hash = algo.Make();
    // Fixed seed, so a failing case repeats on every run.
    std::mt19937 random(1321);
    std::uniform_int_distribution<std::size_t> length(0, 2000);
    for (int i = 0; i < 500; ++i) {
        const TBytes message = RandomBytes(random, length(random));
        SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(message.size()) +
                     " bytes");
        // The same object serves all 500 messages, so it is reset before each one.
        hash->Initialize();
        std::size_t fed = 0;
        while (fed < message.size()) {
            // Pieces of 1, 63, 64 bytes and anything else.
            static constexpr std::size_t kFavourites[] = {1, 63, 64};
            // One piece in four is 1, 63 or 64 bytes; the rest are 0 to 199 bytes, so zero-length
            // pieces are fed too.
            std::size_t piece = random() % 4 == 0 ? kFavourites[random() % 3] : random() % 200;
            // Clamps the last piece to the bytes still unfed.
            piece = std::min(piece, message.size() - fed);
            hash->TransformBlock(message.data(), fed, piece);
            fed += piece;
        }
        // Finishing with a zero count at the end offset adds no bytes; ASSERT stops at the first
        // mismatch so its trace names the case.
        hash->TransformFinalBlock(message.data(), fed, 0);
        ASSERT_EQ(hash->Hash(), OpenSslDigest(algo.OpenSslName, message));
    }
}

TEST_P(HashFrame, PiecesOfOne63And64BytesEqualOneFeed)
{
    const HashSpec& algo = GetParam();
    const auto hash = algo.Make();
    std::mt19937 random(64);
    const TBytes message = RandomBytes(random, 1000);
    // The loop below then feeds the same object with no Initialize first, relying on ComputeHash
    // having reset it.
    const TBytes expected = hash->ComputeHash(message);
    for (const std::size_t piece : {1, 63, 64}) {
        SCOPED_TRACE(piece);
        for (std::size_t fed = 0; fed < message.size(); fed += piece)
            hash->TransformBlock(message.data(), fed, std::min(piece, message.size() - fed));
        hash->TransformFinalBlock(message.data(), 0, 0);
        EXPECT_EQ(hash->Hash(), expected);
        // Resets before the next piece size.
        hash->Initialize();
    }
}

TEST_P(HashFrame, ComputeHashLeavesTheObjectReadyForTheNextDigest)
{
    const HashSpec& algo = GetParam();
    const auto hash = algo.Make();
    const TBytes a = AsciiBytes("first message");
    const TBytes b = AsciiBytes("second");
    const TBytes digestA = hash->ComputeHash(a);
    // A second ComputeHash with no Initialize in between must not mix in the first message.
    const TBytes digestB = hash->ComputeHash(b);
    EXPECT_EQ(digestA, OpenSslDigest(algo.OpenSslName, a));
    EXPECT_EQ(digestB, OpenSslDigest(algo.OpenSslName, b));
    EXPECT_EQ(hash->Hash(), digestB);
    // Offsets select the bytes to digest.
    EXPECT_EQ(hash->ComputeHash(a.data(), 6, 7),
              OpenSslDigest(algo.OpenSslName, AsciiBytes("message")));
}

TEST_P(HashFrame, TransformBlockCopiesItsInputAlong)
{
    const HashSpec& algo = GetParam();
    const auto hash = algo.Make();
    const TBytes message = AsciiBytes("copied through");
    TBytes copy(message.size() + 3, 0);
    // Input is copied to the output buffer at offset 3, and the return value is the count
    // processed.
    EXPECT_EQ(hash->TransformBlock(message.data(), 0, message.size(), copy.data(), 3),
              message.size());
    EXPECT_EQ(TBytes(copy.begin() + 3, copy.end()), message);
    // A null buffer with a zero count only finishes the digest.
    hash->TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(hash->Hash(), OpenSslDigest(algo.OpenSslName, message));
}

INSTANTIATE_TEST_SUITE_P(AllDigests, HashFrame, ::testing::ValuesIn(kHashSpecs),
                         [](const ::testing::TestParamInfo<HashSpec>& param) {
                             return std::string(param.param.Name);
                         });

} // namespace
