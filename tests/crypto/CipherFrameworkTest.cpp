/*
 * Checks the cipher classes' key, IV and mode state against fixed expectations and, where a
 * reference exists, against OpenSSL output through OpenSslCipher. The Encrypt and Decrypt helpers
 * work in place on a copy, so the cipher's chaining state carries from one call to the next unless
 * a test resets it with SetKey, ClearIV, SetIV or Done. Many tests depend on that carried state,
 * so the order of calls inside each test matters. ErrorOf turns a thrown exception into its
 * message, so the exact error texts can be compared.
 */
#include "CRCipher.h"
#include "OpenSslOracle.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A 32-byte key, inside Blowfish's 4-56 byte range, shared by every Blowfish test so the OpenSSL
// references use the same key.
const TBytes kBlowfishKey =
    HexBytes("00112233445566778899AABBCCDDEEFF0123456789ABCDEF0011223344556677");

// The buffer is taken by value and coded in place, so the caller's bytes stay untouched while the
// cipher's chain advances past them.
TBytes Encrypt(TSymmetricAlgorithm& cipher, TBytes data)
{
    cipher.EncodeBuffer(data.data(), data.data(), data.size());
    return data;
}

TBytes Decrypt(TSymmetricAlgorithm& cipher, TBytes data)
{
    cipher.DecodeBuffer(data.data(), data.data(), data.size());
    return data;
}

// Yields "(no error)" when nothing throws, so an EXPECT_EQ against an expected message also fails
// when the call wrongly succeeds.
template <typename Function> std::string ErrorOf(Function&& function)
{
    try {
        function();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Loops over a's length only, so b must be at least as long; a four-byte tail XORed with an
// eight-byte encrypted block uses just its first four bytes.
TBytes Xor(TBytes a, const TBytes& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] ^= b[i];
    return a;
}

// All 53 lengths go through one object, so each SetKey also re-keys an already keyed cipher.
TEST(KeySizes, BlowfishAcceptsEveryLengthFrom4To56Bytes)
{
    TCipher_Blowfish cipher;
    for (std::size_t length = 4; length <= 56; ++length) {
        SCOPED_TRACE(length);
        EXPECT_NO_THROW(cipher.SetKey(TBytes(length, 0x5A)));
        EXPECT_TRUE(cipher.Initialized());
        EXPECT_EQ(cipher.KeySize(), length);
    }
}

// Each illegal length must give the full message naming the class and its legal range, including
// the zero and over-long lengths for RC4.
TEST(KeySizes, IllegalLengthsNameTheLegalRange)
{
    struct Case
    {
        std::function<std::unique_ptr<TSymmetricAlgorithm>()> Make;
        std::size_t Length;
        const char* Message;
    };
    const Case cases[] = {
        {[] { return std::make_unique<TCipher_Blowfish>(); }, 3,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_Blowfish must be 4-56 "
         "bytes"},
        {[] { return std::make_unique<TCipher_Blowfish>(); }, 57,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_Blowfish must be 4-56 "
         "bytes"},
        {[] { return std::make_unique<TCipher_Rijndael>(); }, 20,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 "
         "bytes"},
        {[] { return std::make_unique<TCipher_1DES>(); }, 7,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_1DES must be 8-8 bytes"},
        {[] { return std::make_unique<TCipher_3DES>(); }, 8,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_3DES must be 16-24 bytes"},
        {[] { return std::make_unique<TCipher_Cast128>(); }, 4,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_Cast128 must be 5-16 "
         "bytes"},
        {[] { return std::make_unique<TCipher_RC4>(); }, 257,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_RC4 must be 5-256 bytes"},
        {[] { return std::make_unique<TCipher_RC4>(); }, 0,
         "Length from Encryption key is invalid.\r\nKeysize for TCipher_RC4 must be 5-256 bytes"},
    };
    for (const Case& c : cases) {
        const auto cipher = c.Make();
        SCOPED_TRACE(std::string(cipher->ClassName()) + " " + std::to_string(c.Length));
        // Before any key, KeySize reports the largest legal size, as the AES test below shows, so
        // this gives each cipher a valid key that the failing SetKey then has to wipe.
        cipher->SetKey(TBytes(cipher->KeySize(), 1));
        ASSERT_TRUE(cipher->Initialized());
        EXPECT_EQ(ErrorOf([&] { cipher->SetKey(TBytes(c.Length, 7)); }), c.Message);
        // A failed key leaves the object wiped and unkeyed.
        EXPECT_FALSE(cipher->Initialized());
    }
}

TEST(KeySizes, SingleDesTakesItsOneKeySize)
{
    // A cipher with one legal size has no step between sizes; it must still accept that size.
    TCipher_1DES cipher;
    // ValidKeySize counts bits: 64 bits is the 8 bytes SetKey accepts below, while 56 and 72 bits
    // are refused.
    EXPECT_TRUE(cipher.ValidKeySize(64));
    EXPECT_FALSE(cipher.ValidKeySize(56));
    EXPECT_FALSE(cipher.ValidKeySize(72));
    EXPECT_NO_THROW(cipher.SetKey(TBytes(8, 1)));
}

// The legal sizes are 128, 192 and 256 bits, that is 16, 24 and 32 bytes; 160 lies between two
// steps and 320 lies above the range.
TEST(KeySizes, AesTakesStepsOf64Bits)
{
    TCipher_Rijndael cipher;
    EXPECT_TRUE(cipher.ValidKeySize(128));
    EXPECT_TRUE(cipher.ValidKeySize(192));
    EXPECT_TRUE(cipher.ValidKeySize(256));
    EXPECT_FALSE(cipher.ValidKeySize(160));
    EXPECT_FALSE(cipher.ValidKeySize(320));
    EXPECT_EQ(cipher.KeySize(), 32U); // largest size until a key is set
}

TEST(CipherState, UsingACipherBeforeItsKeyIsRefused)
{
    TCipher_Blowfish cipher;
    TBytes data(8, 0);
    EXPECT_EQ(ErrorOf([&] { cipher.EncodeBuffer(data.data(), data.data(), 8); }),
              "TCipher_Blowfish is not initialized. Set Key first");
    EXPECT_EQ(ErrorOf([&] { cipher.DecodeBuffer(data.data(), data.data(), 8); }),
              "TCipher_Blowfish is not initialized. Set Key first");
}

TEST(CipherState, InvalidInitializationVectors)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    // Empty and longer-than-block IVs are refused; Blowfish's block is 8 bytes, so 9 bytes is too
    // long.
    EXPECT_EQ(ErrorOf([&] { cipher.SetIV(TBytes{}); }), "Invalid Initialization Vector");
    EXPECT_EQ(ErrorOf([&] { cipher.SetIV(TBytes(9, 0)); }), "Invalid Initialization Vector");
    // The ranged form is refused both for an empty range and for a range that reaches past a
    // 4-byte array.
    EXPECT_EQ(ErrorOf([&] { cipher.SetIV(TBytes(16, 0), 4, 0); }), "Invalid Initialization Vector");
    EXPECT_EQ(ErrorOf([&] { cipher.SetIV(TBytes(4, 0), 0, 8); }), "Invalid Initialization Vector");
    // A stream cipher takes an empty IV as no IV at all.
    TCipher_RC4 rc4;
    rc4.SetKey(TBytes(16, 3));
    EXPECT_NO_THROW(rc4.SetIV(TBytes{}));
}

TEST(CipherState, ShortIvKeepsTheRestOfTheVector)
{
    // On a 16-byte cipher, 8 IV bytes replace only the first half of the vector.
    const TBytes key = HexBytes("000102030405060708090A0B0C0D0E0F");
    const TBytes first = HexBytes("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    const TBytes second = HexBytes("B0B1B2B3B4B5B6B7");
    TCipher_Rijndael cipher;
    cipher.SetKey(key);
    cipher.SetIV(first);
    cipher.SetIV(second, 0, 8);
    const TBytes plain(16, 0x42);
    // The expected IV is second's eight bytes followed by the last eight bytes of first, which the
    // ranged SetIV left in place.
    const TBytes expected = OpenSslCipher("AES-128-CBC", true, key,
                                          HexBytes("B0B1B2B3B4B5B6B7A8A9AAABACADAEAF"), plain);
    EXPECT_EQ(Encrypt(cipher, plain), expected);
}

// The second SetKey drops the IV that was set, so the output must equal OpenSSL's CBC from an
// all-zero IV.
TEST(CipherState, ANewKeyClearsTheIV)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    cipher.SetIV(HexBytes("0102030405060708"));
    cipher.SetKey(kBlowfishKey);
    const TBytes plain(16, 0x33);
    EXPECT_EQ(Encrypt(cipher, plain),
              OpenSslCipher("BF-CBC", true, kBlowfishKey, TBytes(8, 0), plain));
}

// 24 bytes are three Blowfish blocks; coding them as 8 and then 16 bytes must give the same output
// as one call, because the chain carries between calls.
TEST(CbcMode, SuccessiveCallsContinueOneChainUntilDoneOrClearIV)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    const TBytes plain = HexBytes("000102030405060708090A0B0C0D0E0F1011121314151617");
    const TBytes whole = Encrypt(cipher, plain);

    // whole was coded right after SetKey, from the zero IV, so ClearIV puts the chain back to that
    // same start.
    cipher.ClearIV();
    TBytes pieces = Encrypt(cipher, TBytes(plain.begin(), plain.begin() + 8));
    const TBytes rest = Encrypt(cipher, TBytes(plain.begin() + 8, plain.end()));
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, whole);

    // Done returns the chain to the IV, so the same data encrypts the same way again.
    cipher.Done();
    EXPECT_EQ(Encrypt(cipher, plain), whole);
    cipher.ClearIV();
    EXPECT_EQ(Encrypt(cipher, plain), whole);

    // CodeBuffer encrypts and restarts the chain by itself.
    cipher.ClearIV();
    // Two rounds show that CodeBuffer leaves the chain at the IV after it finishes, so both rounds
    // give the same bytes without any reset in between.
    for (int round = 0; round < 2; ++round) {
        TBytes again = plain;
        cipher.CodeBuffer(again.data(), again.size());
        EXPECT_EQ(again, whole);
    }
}

// A tail shorter than a block is XORed with the encryption of the last chaining value: the IV when
// there is no whole block, otherwise the last ciphertext block.
TEST(CbcMode, PartialBlocksAreXoredWithTheEncryptedChainingValue)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    const TBytes zeroBlock(8, 0);
    const TBytes encryptedIV = OpenSslCipher("BF-ECB", true, kBlowfishKey, {}, zeroBlock);

    // Four bytes: only the tail rule applies, against the encryption of the (zero) IV.
    const TBytes four = HexBytes("DEADBEEF");
    cipher.ClearIV();
    EXPECT_EQ(Encrypt(cipher, four), Xor(four, encryptedIV));

    // Twelve bytes: one CBC block, then four bytes against the encryption of that block.
    const TBytes twelve = HexBytes("0102030405060708090A0B0C");
    cipher.ClearIV();
    const TBytes encrypted = Encrypt(cipher, twelve);
    ASSERT_EQ(encrypted.size(), 12U);
    const TBytes firstBlock(encrypted.begin(), encrypted.begin() + 8);
    EXPECT_EQ(firstBlock, OpenSslCipher("BF-CBC", true, kBlowfishKey, zeroBlock,
                                        TBytes(twelve.begin(), twelve.begin() + 8)));
    const TBytes stream = OpenSslCipher("BF-ECB", true, kBlowfishKey, {}, firstBlock);
    EXPECT_EQ(TBytes(encrypted.begin() + 8, encrypted.end()),
              Xor(TBytes(twelve.begin() + 8, twelve.end()), stream));
    cipher.ClearIV();
    // Decoding from the same cleared IV reverses both the CBC block and the tail.
    EXPECT_EQ(Decrypt(cipher, encrypted), twelve);
}

// Worked through: the IV is zero, so after the 3-byte tail the chain is 0 XOR E(0) = E(0), and the
// next block must match OpenSSL's CBC with encryptedIV as its IV.
TEST(CbcMode, AChainAfterATailMixesTheTailKeyIntoIt)
{
    // After a tail the chaining value becomes itself XOR its encryption, on both sides alike.
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    const TBytes encryptedIV = OpenSslCipher("BF-ECB", true, kBlowfishKey, {}, TBytes(8, 0));
    cipher.ClearIV();
    Encrypt(cipher, TBytes(3, 0));
    const TBytes block(8, 0x11);
    EXPECT_EQ(Encrypt(cipher, block),
              OpenSslCipher("BF-CBC", true, kBlowfishKey, encryptedIV, block));
}

// 924 bytes are 115 eight-byte blocks (920 bytes) plus a 4-byte tail, so whole blocks and the tail
// rule both run in one call.
TEST(CbcMode, PageOneSizedRunRoundTrips)
{
    // 924 bytes: 115 blocks and a 4-byte tail, from a zero IV.
    std::mt19937 random(924);
    const TBytes plain = RandomBytes(random, 924);
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    cipher.ClearIV();
    const TBytes encrypted = Encrypt(cipher, plain);
    EXPECT_NE(encrypted, plain);
    cipher.ClearIV();
    EXPECT_EQ(Decrypt(cipher, encrypted), plain);
}

// With an all-ones IV the counters are FF…FF, then 00…00, then 00…01; 40 bytes need three 16-byte
// counters, so 48 bytes of ECB output are cut back to 40.
TEST(CtrMode, CounterWrapsFromAllOnesToZero)
{
    const TBytes key = HexBytes("000102030405060708090A0B0C0D0E0F");
    TCipher_Rijndael cipher;
    cipher.SetKey(key);
    cipher.SetMode(cmCTR);
    cipher.SetIV(TBytes(16, 0xFF));
    const TBytes stream = Encrypt(cipher, TBytes(40, 0));
    TBytes counters(16, 0xFF);
    counters.resize(48, 0);
    counters[47] = 1;
    TBytes expected = OpenSslCipher("AES-128-ECB", true, key, {}, counters);
    expected.resize(40);
    EXPECT_EQ(stream, expected);
}

// 12 bytes is one and a half Blowfish blocks; the unchanged buffer afterwards shows the refusal
// comes before any byte is written.
TEST(EcbMode, PartialBlocksAreRefused)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    cipher.SetMode(cmECB);
    TBytes data(12, 1);
    const TBytes before = data;
    EXPECT_EQ(ErrorOf([&] { cipher.EncodeBuffer(data.data(), data.data(), data.size()); }),
              "TCipher_Blowfish cannot process a partial block in ECB mode");
    EXPECT_EQ(ErrorOf([&] { cipher.DecodeBuffer(data.data(), data.data(), data.size()); }),
              "TCipher_Blowfish cannot process a partial block in ECB mode");
    EXPECT_EQ(data, before);
}

// A 16-byte key must act as K1, K2, K1, so it has to match the 24-byte key built by appending K1.
TEST(TripleDes, SixteenByteKeyReusesK1AsK3)
{
    const TBytes k1k2 = HexBytes("0123456789ABCDEF23456789ABCDEF01");
    TBytes k1k2k1 = k1k2;
    k1k2k1.insert(k1k2k1.end(), k1k2.begin(), k1k2.begin() + 8);
    const TBytes plain = HexBytes("54686520717566636B2062726F776E20");
    TCipher_3DES two;
    TCipher_3DES three;
    two.SetKey(k1k2);
    three.SetKey(k1k2k1);
    EXPECT_EQ(Encrypt(two, plain), Encrypt(three, plain));
}

// In ECB mode RC4 keeps its stream running between calls, so the second call differs; Done rewinds
// the stream to the key's start.
TEST(RC4, DoneRestartsTheKeyStream)
{
    TCipher_RC4 cipher;
    cipher.SetKey(HexBytes("0102030405"));
    cipher.SetMode(cmECB);
    const TBytes zeros(64, 0);
    const TBytes first = Encrypt(cipher, zeros);
    const TBytes next = Encrypt(cipher, zeros);
    EXPECT_NE(first, next);
    cipher.Done();
    EXPECT_EQ(Encrypt(cipher, zeros), first);
    EXPECT_EQ(cipher.OutputBlockSize(), 1U);
    // RC4 outputs byte by byte but reports 32-byte blocks, the group size its CBC chaining uses in
    // the RC4 oracle test.
    EXPECT_EQ(cipher.BlockSize(), 32U);
}

// The transforms share the cipher's chain state, so ClearIV is needed before each use for the
// results to be comparable with a fresh Encrypt.
TEST(Transforms, EncryptorAndDecryptorRunTheirDirection)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    const TBytes plain = HexBytes("00112233445566778899");
    ICryptoTransform& encryptor = cipher.CreateEncryptor();
    cipher.ClearIV();
    const TBytes encrypted = encryptor.TransformFinalBlock(plain.data(), 0, plain.size());
    cipher.ClearIV();
    EXPECT_EQ(encrypted, Encrypt(cipher, plain));

    ICryptoTransform& decryptor = cipher.CreateDecryptor();
    cipher.ClearIV();
    TBytes out(plain.size() + 2, 0);
    // 10 bytes are one block and a 2-byte tail; TransformBlock writes from offset 2 of out and
    // must report all 10 bytes processed.
    EXPECT_EQ(decryptor.TransformBlock(encrypted.data(), 0, encrypted.size(), out.data(), 2),
              encrypted.size());
    EXPECT_EQ(TBytes(out.begin() + 2, out.end()), plain);
    EXPECT_EQ(decryptor.OutputBlockSize(), 8U);
}

// The vector overloads check their ranges: 16 bytes do not fit an 8-byte destination, and 8 bytes
// from offset 12 run past a 16-byte source.
TEST(Transforms, ArrayRangesOutsideTheArrayAreRefused)
{
    TCipher_Blowfish cipher;
    cipher.SetKey(kBlowfishKey);
    const TBytes source(16, 0);
    TBytes destination(8, 0);
    EXPECT_THROW(cipher.EncodeBuffer(source, 0, destination, 0, 16), std::out_of_range);
    EXPECT_THROW(cipher.DecodeBuffer(source, 12, destination, 0, 8), std::out_of_range);
}

// GenerateKey uses Blowfish's largest size of 56 bytes; two independently generated key and IV
// pairs should give different output for the same zeros.
TEST(Transforms, GeneratedKeyAndIVAreRandomAndFullSize)
{
    TCipher_Blowfish a;
    TCipher_Blowfish b;
    a.GenerateKey();
    b.GenerateKey();
    EXPECT_EQ(a.KeySize(), 56U);
    a.GenerateIV();
    b.GenerateIV();
    const TBytes zeros(32, 0);
    EXPECT_NE(Encrypt(a, zeros), Encrypt(b, zeros));
}

} // namespace
