/*
 * Checks the framework's block ciphers and RC4 against published test vectors. Each expected value
 * is compared as the upper-case hexadecimal text that BytesHex produces. A table of BlockVector
 * rows feeds a parameterized gtest suite: each row's factory builds a fresh cipher, EncryptECB
 * keys it, switches it to ECB and encrypts the plaintext, and the same object then decrypts the
 * expected ciphertext back. One further test checks a Blowfish chaining example with an IV. The
 * RC4 test reads key stream slices at fixed offsets out of one long encryption of zero bytes.
 */
#include "CRCipher.h"
#include "OpenSslOracle.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Published test vectors of each cipher, run through the framework in ECB mode (one block at a
// time) or, for RC4, as the key stream over zero bytes.

namespace {

using CipherFactory = std::function<std::unique_ptr<TSymmetricAlgorithm>()>;

// Each row stores a factory rather than a cipher object, so every test builds its own instance and
// no key or mode set by one vector carries over to another. Cipher must be default-constructible
// and convertible to TSymmetricAlgorithm.
template <typename Cipher> CipherFactory Make()
{
    return [] { return std::make_unique<Cipher>(); };
}

// One row of the table. Key, Plain and Cipher are hexadecimal strings whose decoded lengths set
// the key size and the number of blocks. Name labels the row in generated test names and in
// failure output.
struct BlockVector
{
    const char* Name;
    CipherFactory Factory;
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

// Keys the cipher, switches it to ECB and encrypts the by-value copy in place, so the caller's
// buffer is untouched and the ciphertext is as long as the input. The cipher keeps the key and
// mode afterwards, which lets the block test decrypt with the same object. For the 24-byte 3DES
// row this encrypts three independent 8-byte blocks.
TBytes EncryptECB(TSymmetricAlgorithm& cipher, const TBytes& key, TBytes data)
{
    cipher.SetKey(key);
    cipher.SetMode(cmECB);
    cipher.EncodeBuffer(data.data(), data.data(), data.size());
    return data;
}

// Key lengths vary within one cipher: the AES rows use 16-, 24- and 32-byte keys with the same
// TCipher_Rijndael class, and the CAST-128 rows use 16-, 10- and 5-byte keys, so these rows also
// exercise how each cipher handles the key's length.
const BlockVector kBlockVectors[] = {
    // Blowfish: the standard's table of 8-byte keys.
    {"Blowfish", Make<TCipher_Blowfish>(), "0000000000000000", "0000000000000000",
     "4EF997456198DD78"},
    {"Blowfish", Make<TCipher_Blowfish>(), "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF",
     "51866FD5B85ECB8A"},
    {"Blowfish", Make<TCipher_Blowfish>(), "3000000000000000", "1000000000000001",
     "7D856F9A613063F2"},
    {"Blowfish", Make<TCipher_Blowfish>(), "1111111111111111", "1111111111111111",
     "2466DD878B963C9D"},
    {"Blowfish", Make<TCipher_Blowfish>(), "0123456789ABCDEF", "1111111111111111",
     "61F9C3802281B096"},
    {"Blowfish", Make<TCipher_Blowfish>(), "1111111111111111", "0123456789ABCDEF",
     "7D0CC630AFDA1EC7"},
    {"Blowfish", Make<TCipher_Blowfish>(), "FEDCBA9876543210", "0123456789ABCDEF",
     "0ACEAB0FC6A0A28D"},
    {"Blowfish", Make<TCipher_Blowfish>(), "7CA110454A1A6E57", "01A1D6D039776742",
     "59C68245EB05282B"},
    {"Blowfish", Make<TCipher_Blowfish>(), "0131D9619DC1376E", "5CD54CA83DEF57DA",
     "B1B8CC0B250F09A0"},
    {"Blowfish", Make<TCipher_Blowfish>(), "07A1133E4A0B2686", "0248D43806F67172",
     "1730E5778BEA1DA4"},
    {"Blowfish", Make<TCipher_Blowfish>(), "3849674C2602319E", "51454B582DDF440A",
     "A25E7856CF2651EB"},
    {"Blowfish", Make<TCipher_Blowfish>(), "04B915BA43FEB5B6", "42FD443059577FA2",
     "353882B109CE8F1A"},
    {"Blowfish", Make<TCipher_Blowfish>(), "0113B970FD34F2CE", "059B5E0851CF143A",
     "48F4D0884C379918"},
    {"Blowfish", Make<TCipher_Blowfish>(), "0170F175468FB5E6", "0756D8E0774761D2",
     "432193B78951FC98"},
    {"Blowfish", Make<TCipher_Blowfish>(), "43297FAD38E373FE", "762514B829BF486A",
     "13F04154D69D1AE5"},
    {"Blowfish", Make<TCipher_Blowfish>(), "07A7137045DA2A16", "3BDD119049372802",
     "2EEDDA93FFD39C79"},
    {"Blowfish", Make<TCipher_Blowfish>(), "0123456789ABCDEF", "0000000000000000",
     "245946885754369A"},
    {"Blowfish", Make<TCipher_Blowfish>(), "FEDCBA9876543210", "FFFFFFFFFFFFFFFF",
     "6B5C5A9C5D9E0A5A"},
    // AES: FIPS-197 appendices B and C.
    {"AES-128", Make<TCipher_Rijndael>(), "2B7E151628AED2A6ABF7158809CF4F3C",
     "3243F6A8885A308D313198A2E0370734", "3925841D02DC09FBDC118597196A0B32"},
    {"AES-128", Make<TCipher_Rijndael>(), "000102030405060708090A0B0C0D0E0F",
     "00112233445566778899AABBCCDDEEFF", "69C4E0D86A7B0430D8CDB78070B4C55A"},
    {"AES-192", Make<TCipher_Rijndael>(), "000102030405060708090A0B0C0D0E0F1011121314151617",
     "00112233445566778899AABBCCDDEEFF", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
    {"AES-256", Make<TCipher_Rijndael>(),
     "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
    // DES: the worked example, FIPS 81's "Now is t" and a key that maps a block to zero.
    {"DES", Make<TCipher_1DES>(), "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"DES", Make<TCipher_1DES>(), "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"DES", Make<TCipher_1DES>(), "0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    // Triple DES: the three-key example of SP 800-67 ("The qufck brown fox jump").
    {"3DES", Make<TCipher_3DES>(), "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123",
     "54686520717566636B2062726F776E20666F78206A756D70",
     "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
    // CAST-128: RFC 2144 appendix B.1 with 128-, 80- and 40-bit keys.
    {"CAST-128", Make<TCipher_Cast128>(), "0123456712345678234567893456789A", "0123456789ABCDEF",
     "238B4FE5847E44B2"},
    {"CAST-128", Make<TCipher_Cast128>(), "01234567123456782345", "0123456789ABCDEF",
     "EB6A711A2C02271B"},
    {"CAST-128", Make<TCipher_Cast128>(), "0123456712", "0123456789ABCDEF", "7AC816D16E9B302E"},
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter in
// failure messages, instead of dumping the struct's raw bytes, std::function included.
void PrintTo(const BlockVector& v, std::ostream* os)
{
    *os << v.Name << " key " << v.Key;
}

class BlockCipherVectors : public ::testing::TestWithParam<BlockVector>
{
};

TEST_P(BlockCipherVectors, EncryptsAndDecryptsTheVector)
{
    const BlockVector& v = GetParam();
    const auto cipher = v.Factory();
    const TBytes key = HexBytes(v.Key);
    // The comparison is on text, so the table's hex strings must be written in the upper case that
    // BytesHex emits.
    EXPECT_EQ(BytesHex(EncryptECB(*cipher, key, HexBytes(v.Plain))), v.Cipher);

    TBytes data = HexBytes(v.Cipher);
    // No SetKey or SetMode here: decryption relies on the key and ECB mode that EncryptECB left on
    // this same object, so the encryption step must come first.
    cipher->DecodeBuffer(data.data(), data.data(), data.size());
    EXPECT_EQ(BytesHex(data), v.Plain);
}

INSTANTIATE_TEST_SUITE_P(Published, BlockCipherVectors, ::testing::ValuesIn(kBlockVectors),
                         [](const ::testing::TestParamInfo<BlockVector>& param) {
                             // Test names must be identifiers, so a '-' in a name such as AES-128
                             // becomes '_'. The row index makes names unique across the many rows
                             // that share a name: the first AES-128 row follows the 18 Blowfish
                             // rows at index 18 and becomes AES_128_18.
                             std::string name = param.param.Name;
                             for (char& c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name + "_" + std::to_string(param.index);
                         });

TEST(BlowfishVectors, CbcExampleOfTheStandardTable)
{
    // "7654321 Now is the time for " with its terminating zero, padded with zeros to 32 bytes.
    TCipher_Blowfish cipher;
    cipher.SetKey(HexBytes("0123456789ABCDEFF0E1D2C3B4A59687"));
    cipher.SetIV(HexBytes("FEDCBA9876543210"));
    TBytes data = AsciiBytes("7654321 Now is the time for ");
    // 28 characters plus four zeros give 32 bytes, exactly four 8-byte blocks, so no partial-block
    // handling is involved.
    data.resize(32, 0);
    // Unlike the table rows, no mode is set here, so the expected CBC result holds only for the
    // mode the cipher starts in when given this IV; the 16-byte key also differs from the table's
    // 8-byte keys.
    cipher.EncodeBuffer(data.data(), data.data(), data.size());
    EXPECT_EQ(BytesHex(data), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
}

// Offset is a byte position in the key stream, and Stream is the 16 bytes expected there, written
// as hex.
struct KeyStreamVector
{
    const char* Key;
    std::size_t Offset;
    const char* Stream;
};

// RFC 6229: key stream bytes at the given offsets for 40-, 64- and 128-bit keys.
const KeyStreamVector kRC4Vectors[] = {
    {"0102030405", 0, "B2396305F03DC027CCC3524A0A1118A8"},
    {"0102030405", 16, "6982944F18FC82D589C403A47A0D0919"},
    {"0102030405", 240, "28CB1132C96CE286421DCAADB8B69EAE"},
    {"0102030405", 256, "1CFCF62B03EDDB641D77DFCF7F8D8C93"},
    {"0102030405", 1536, "D8729DB41882259BEE4F825325F5A130"},
    {"0102030405", 4080, "068326A2118416D21F9D04B2CD1CA050"},
    {"0102030405", 4096, "FF25B58995996707E51FBDF08B34D875"},
    {"0102030405060708", 0, "97AB8A1BF0AFB96132F2F67258DA15A8"},
    {"0102030405060708", 768, "44173A103B6616C5D5AD1CEE40C863D0"},
    {"0102030405060708", 4096, "3FB46E2C8F0F068EDCE8CDCD7DFC5862"},
    {"0102030405060708090A0B0C0D0E0F10", 0, "9AC7CC9A609D1EF7B2932899CDE41B97"},
    {"0102030405060708090A0B0C0D0E0F10", 2048, "8A44126411EAA78BD51E8D87A8879BF5"},
};

TEST(kRC4Vectors, KeyStreamMatchesRfc6229)
{
    for (const KeyStreamVector& v : kRC4Vectors) {
        SCOPED_TRACE(std::string(v.Key) + " at " + std::to_string(v.Offset));
        // A new cipher for each row, so every key stream starts at position 0 rather than
        // continuing from the previous row.
        TCipher_RC4 cipher;
        // 4128 zero bytes are 129 whole 32-byte groups, enough for offset 4096.
        const TBytes stream = EncryptECB(cipher, HexBytes(v.Key), TBytes(4128, 0));
        // The input is all zeros, so the ciphertext equals the key stream. This takes 16 bytes at
        // Offset; for offset 4096 that is stream bytes 4096 to 4111, which fit inside the 4128
        // bytes produced.
        EXPECT_EQ(BytesHex(TBytes(stream.begin() + static_cast<std::ptrdiff_t>(v.Offset),
                                  stream.begin() + static_cast<std::ptrdiff_t>(v.Offset + 16))),
                  v.Stream);
    }
}

} // namespace
