/*
 * Tests the password-based value encryptor TCREncryptor, mostly by rebuilding its output from
 * OpenSSL primitives through the OpenSslOracle helpers. MakeEncryptor configures each encryptor
 * with a header format, cipher, digest and password. With ehNone the ciphertext is as long as the
 * input and every call starts from a zero IV. With ehTag and ehTagAndHash the value holds a
 * 16-byte tag, an 8-byte IV and an encrypted run of marker, length, data and padding; ehTagAndHash
 * also appends a plain digest of the data. Encrypt and Decrypt take the length by reference and
 * rewrite it, and Decrypt returns false for values it does not recognize.
 */
#include "CRCipher.h"
#include "CREncryption.h"
#include "OpenSslOracle.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Sixteen bytes that open every tagged value. The layout test compares each value's first 16 bytes
// against them, and values without them are left undecrypted.
const TBytes FormatTag = HexBytes("C544E5292C9C42A5B94FE27912702901");

// Writes each UTF-16 code unit low byte first, and the key material is derived from these bytes;
// for example the euro sign, unit 0x20AC, becomes the bytes AC 20.
TBytes Utf16Le(const std::u16string& text)
{
    TBytes bytes;
    for (const char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// The key material of a password: its SHA-1 digest followed by its MD5 digest.
TBytes KeyMaterial(const std::u16string& password, std::size_t size)
{
    TBytes material = OpenSslDigest("SHA1", Utf16Le(password));
    const TBytes md5 = OpenSslDigest("MD5", Utf16Le(password));
    material.insert(material.end(), md5.begin(), md5.end());
    // SHA-1 gives 20 bytes and MD5 gives 16, 36 in all. resize keeps the leading size bytes, so a
    // 32-byte key is all of SHA-1 plus the first 12 MD5 bytes, and a 16-byte key is SHA-1's first
    // 16 bytes.
    material.resize(size);
    return material;
}

// Runs the call and returns the message of any std::exception it throws, or "(no error)" when
// nothing is thrown, so tests can compare exact error texts. Exceptions not derived from
// std::exception pass through.
template <typename Function> std::string ErrorOf(Function&& function)
{
    try {
        function();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The length is passed as a variable because EncryptBytes may rewrite it; comparing it with the
// result's size asserts that the two agree.
TBytes EncryptRaw(TCREncryptor& encryptor, const TBytes& data)
{
    std::uint32_t length = static_cast<std::uint32_t>(data.size());
    TBytes result = encryptor.EncryptBytes(data.data(), length);
    EXPECT_EQ(length, result.size());
    return result;
}

// Decrypts a raw value in place; returns the result and leaves the plaintext in value.
bool DecryptRaw(TCREncryptor& encryptor, TBytes& value)
{
    std::uint32_t length = static_cast<std::uint32_t>(value.size());
    const bool ok = encryptor.Decrypt(value.data(), CRDataKindBytes, length);
    // Decrypt rewrites length to the plaintext's size, or 0 when the data is skipped. Taking the
    // minimum means the vector only ever shrinks: a 64-byte tagged value holding 10 bytes is cut
    // to those 10.
    value.resize(std::min<std::size_t>(length, value.size()));
    return ok;
}

// Sets the header, algorithm, hash and password in that order. The defaults are Blowfish, SHA-1
// and a fixed nonempty password, so a test that varies only the header format passes just that.
std::unique_ptr<TCREncryptor> MakeEncryptor(TCREncDataHeader header,
                                            TCREncryptionAlgorithm algorithm = eaBlowfish,
                                            TCRHashAlgorithm hash = haSHA1,
                                            const std::u16string& password = u"correct horse")
{
    auto encryptor = std::make_unique<TCREncryptor>();
    encryptor->SetDataHeader(header);
    encryptor->SetEncryptionAlgorithm(algorithm);
    encryptor->SetHashAlgorithm(hash);
    encryptor->SetPassword(password);
    return encryptor;
}

TEST(Encryptor, DefaultsAreTheTaggedBlowfishFormatWithSha1)
{
    const TCREncryptor encryptor;
    EXPECT_EQ(encryptor.DataHeader(), ehTagAndHash);
    EXPECT_EQ(encryptor.EncryptionAlgorithm(), eaBlowfish);
    EXPECT_EQ(encryptor.HashAlgorithm(), haSHA1);
    // ihFail is the action under which a digest mismatch throws EInvalidHash, as the InvalidHash
    // tests show.
    EXPECT_EQ(encryptor.InvalidHashAction(), ihFail);
    EXPECT_TRUE(encryptor.Password().empty());
}

// One cipher: its OpenSSL CBC name and the number of leading key-material bytes it is expected to
// use.
struct DerivationCase
{
    TCREncryptionAlgorithm Algorithm;
    const char* OpenSslCbc;
    std::size_t KeySize;
};

TEST(KeyDerivation, EachCipherTakesTheLeadingBytesOfSha1ThenMd5)
{
    const DerivationCase cases[] = {
        {eaBlowfish, "BF-CBC", 32},        {eaAES128, "AES-128-CBC", 16},
        {eaAES192, "AES-192-CBC", 24},     {eaAES256, "AES-256-CBC", 32},
        {eaTripleDES, "DES-EDE3-CBC", 24}, {eaCast128, "CAST5-CBC", 16},
    };
    // Characters beyond Latin-1 make sure the text is taken as UTF-16LE.
    const std::u16string password = u"P\u00e4ssw\u00f6rd \u20ac\u4e2d";
    std::mt19937 random(103);
    // 48 bytes are whole blocks for both 8- and 16-byte ciphers, so no tail handling enters the
    // comparison with OpenSSL's CBC output.
    const TBytes plain = RandomBytes(random, 48);
    for (const DerivationCase& c : cases) {
        SCOPED_TRACE(c.OpenSslCbc);
        // ehNone gives bare ciphertext from a zero IV, which is what lets plain OpenSSL CBC
        // reproduce it.
        const auto encryptor = MakeEncryptor(ehNone, c.Algorithm, haSHA1, password);
        const TBytes key = KeyMaterial(password, c.KeySize);
        // AES takes a 16-byte IV and the other ciphers 8. The range test depends on eaAES128,
        // eaAES192 and eaAES256 being consecutive enumerators.
        const TBytes zeroIV(c.Algorithm >= eaAES128 && c.Algorithm <= eaAES256 ? 16 : 8, 0);
        EXPECT_EQ(EncryptRaw(*encryptor, plain),
                  OpenSslCipher(c.OpenSslCbc, true, key, zeroIV, plain));
    }

    // RC4 takes 32 bytes; one 32-byte group from a zero chain is plain RC4.
    const auto rc4 = MakeEncryptor(ehNone, eaRC4, haSHA1, password);
    const TBytes group(plain.begin(), plain.begin() + 32);
    EXPECT_EQ(EncryptRaw(*rc4, group),
              OpenSslCipher("RC4", true, KeyMaterial(password, 32), {}, group));
}

TEST(Untagged, EmptyInputGivesAnEmptyResult)
{
    const auto encryptor = MakeEncryptor(ehNone);
    std::uint32_t length = 0;
    // A null buffer is accepted with length 0: the result is empty and length stays 0, and
    // decrypting an empty buffer still reports success.
    EXPECT_TRUE(encryptor->EncryptBytes(nullptr, length).empty());
    EXPECT_EQ(length, 0U);
    TBytes empty;
    EXPECT_TRUE(DecryptRaw(*encryptor, empty));
}

TEST(Untagged, TwelveBytesKeepTheirLengthAndTheTailRule)
{
    const std::u16string password = u"page key";
    const auto encryptor = MakeEncryptor(ehNone, eaBlowfish, haSHA1, password);
    const TBytes plain = HexBytes("000102030405060708090A0B");
    // Twelve bytes are one whole Blowfish block plus a 4-byte tail, and no padding is added.
    const TBytes encrypted = EncryptRaw(*encryptor, plain);
    ASSERT_EQ(encrypted.size(), 12U);

    const TBytes key = KeyMaterial(password, 32);
    const TBytes first(encrypted.begin(), encrypted.begin() + 8);
    // The whole block is ordinary CBC from a zero IV.
    EXPECT_EQ(first, OpenSslCipher("BF-CBC", true, key, TBytes(8, 0),
                                   TBytes(plain.begin(), plain.begin() + 8)));
    // The tail is XORed with the first 4 bytes of the block cipher applied once more to the last
    // whole ciphertext block; for example, encrypted[8] is plain[8] XOR stream[0].
    const TBytes stream = OpenSslCipher("BF-ECB", true, key, {}, first);
    for (std::size_t i = 8; i < 12; ++i)
        EXPECT_EQ(encrypted[i], plain[i] ^ stream[i - 8]);

    TBytes value = encrypted;
    EXPECT_TRUE(DecryptRaw(*encryptor, value));
    EXPECT_EQ(value, plain);
}

TEST(Untagged, EveryCallStartsFromAZeroIV)
{
    // Pages must be readable one by one: equal contents give equal ciphertext, in any order.
    const auto encryptor = MakeEncryptor(ehNone);
    std::mt19937 random(4096);
    const TBytes page = RandomBytes(random, 4096);
    // 924 is not a multiple of 8, so the value encrypted in between also goes through the tail
    // path.
    const TBytes other = RandomBytes(random, 924);
    const TBytes first = EncryptRaw(*encryptor, page);
    EncryptRaw(*encryptor, other);
    // This matches the first result only if nothing from the calls in between carried over.
    EXPECT_EQ(EncryptRaw(*encryptor, page), first);

    TBytes inPlace = page;
    // The in-place form writes the same bytes over its input, which works because ehNone output is
    // as long as the input.
    encryptor->EncryptBytesInPlace(inPlace.data(), static_cast<std::uint32_t>(inPlace.size()));
    EXPECT_EQ(inPlace, first);
    EXPECT_TRUE(DecryptRaw(*encryptor, inPlace));
    EXPECT_EQ(inPlace, page);
}

TEST(Untagged, AWrongKeyDecryptsToNoiseWithoutAnError)
{
    const auto writer = MakeEncryptor(ehNone, eaBlowfish, haSHA1, u"right");
    const auto reader = MakeEncryptor(ehNone, eaBlowfish, haSHA1, u"wrong");
    const TBytes plain(64, 0x20);
    TBytes value = EncryptRaw(*writer, plain);
    // ehNone carries no tag, marker or digest, so a wrong key cannot be detected: Decrypt reports
    // success and returns noise of the same length.
    EXPECT_TRUE(DecryptRaw(*reader, value));
    EXPECT_EQ(value.size(), plain.size());
    EXPECT_NE(value, plain);
}

TEST(Untagged, RC4RestartsItsKeyStreamForEveryCall)
{
    const auto encryptor = MakeEncryptor(ehNone, eaRC4);
    const TBytes plain(100, 0x61);
    const TBytes first = EncryptRaw(*encryptor, plain);
    // The same ciphertext comes out twice, so the RC4 key stream restarts for each call rather
    // than continuing.
    EXPECT_EQ(EncryptRaw(*encryptor, plain), first);
    TBytes value = first;
    EXPECT_TRUE(DecryptRaw(*encryptor, value));
    EXPECT_EQ(value, plain);
}

TEST(Untagged, InPlaceEncryptionIsOnlyForTheUntaggedFormat)
{
    const auto encryptor = MakeEncryptor(ehTag);
    TBytes data(8, 0);
    // Tagged output is at least 40 bytes longer than its input (0 bytes of data become 40 with
    // ehTag), so it cannot be written over the input buffer, and the call throws std::logic_error.
    EXPECT_THROW(encryptor->EncryptBytesInPlace(data.data(), 8), std::logic_error);
}

// The expected total size of one encrypted value for an algorithm, header format, hash and
// plaintext length.
struct LayoutCase
{
    TCREncryptionAlgorithm Algorithm;
    TCREncDataHeader Header;
    TCRHashAlgorithm Hash;
    std::size_t DataLength;
    std::size_t Total;
};

TEST(Tagged, LayoutOfTagIVMarkerLengthDataPaddingAndDigest)
{
    // Worked example for the first row: 64 bytes minus the 24 of tag and IV leaves T = 40, which
    // is 8 marker and length bytes, 10 data bytes, 2 padding bytes and a 20-byte digest. In the
    // third row, 12 data bytes would leave no padding at T = 40, so a whole 8-byte block is added
    // and T = 48.
    const LayoutCase cases[] = {
        {eaBlowfish, ehTagAndHash, haSHA1, 10, 64}, // T = 40
        {eaBlowfish, ehTagAndHash, haSHA1, 0, 56},  // T = 32
        {eaBlowfish, ehTagAndHash, haSHA1, 12, 72}, // padding of a whole block
        {eaBlowfish, ehTagAndHash, haMD5, 10, 64},  // T = 40
        {eaBlowfish, ehTagAndHash, haMD5, 0, 56},   {eaBlowfish, ehTag, haSHA1, 10, 48},
        {eaBlowfish, ehTag, haSHA1, 0, 40},         {eaAES128, ehTagAndHash, haSHA1, 10, 72},
        {eaAES256, ehTagAndHash, haSHA1, 0, 56},    {eaAES192, ehTagAndHash, haMD5, 23, 72},
    };
    const std::u16string password = u"layout";
    std::mt19937 random(2103);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE("algorithm " + std::to_string(c.Algorithm) + ", header " +
                     std::to_string(c.Header) + ", hash " + std::to_string(c.Hash) + ", " +
                     std::to_string(c.DataLength) + " bytes");
        const auto encryptor = MakeEncryptor(c.Header, c.Algorithm, c.Hash, password);
        const TBytes plain = RandomBytes(random, c.DataLength);
        const TBytes value = EncryptRaw(*encryptor, plain);
        ASSERT_EQ(value.size(), c.Total);

        // Only Blowfish and AES rows appear in the table, so anything that is not Blowfish is AES,
        // with 16-byte blocks.
        const bool aes = c.Algorithm != eaBlowfish;
        const std::size_t b = aes ? 16 : 8;
        const std::size_t h = c.Header == ehTag ? 0 : (c.Hash == haSHA1 ? 20 : 16);
        // T counts everything after the IV, the encrypted run plus the digest. It fills whole
        // blocks, and the padding left after data, marker, length and digest is 1 to b bytes,
        // never 0.
        const std::size_t t = value.size() - 24;
        EXPECT_EQ(t % b, 0U);
        EXPECT_GE(t - c.DataLength - 8 - h, 1U);
        EXPECT_LE(t - c.DataLength - 8 - h, b);
        EXPECT_EQ(TBytes(value.begin(), value.begin() + 16), FormatTag);

        // The encrypted run: marker, length, data, padding.
        std::unique_ptr<TSymmetricAlgorithm> cipher;
        if (aes)
            cipher = std::make_unique<TCipher_Rijndael>();
        else
            cipher = std::make_unique<TCipher_Blowfish>();
        // Blowfish shares the 32-byte case with AES-256, matching the size used in the derivation
        // test.
        const std::size_t keySize = c.Algorithm == eaAES128   ? 16
                                    : c.Algorithm == eaAES192 ? 24
                                                              : 32;
        cipher->SetKey(KeyMaterial(password, keySize));
        // The value stores only 8 IV bytes, for AES too; they are handed over as bytes 0 to 7.
        cipher->SetIV(TBytes(value.begin() + 16, value.begin() + 24), 0, 8);
        // The run excludes the trailing digest, so it need not be a whole number of blocks: in the
        // first row it is 20 bytes.
        TBytes run(value.begin() + 24, value.end() - static_cast<std::ptrdiff_t>(h));
        cipher->DecodeBuffer(run.data(), run.data(), run.size());
        EXPECT_EQ(BytesHex(TBytes(run.begin(), run.begin() + 4)), "0DF0ADBA");
        // The length takes four bytes, low byte first. Every case is under 256 bytes, so the
        // length sits in run[4] alone and the other three bytes must be zero.
        EXPECT_EQ(run[4], c.DataLength);
        EXPECT_EQ(run[5] | run[6] | run[7], 0);
        EXPECT_EQ(
            TBytes(run.begin() + 8, run.begin() + 8 + static_cast<std::ptrdiff_t>(c.DataLength)),
            plain);

        // The digest of the data follows in plain.
        if (h > 0) {
            // The digest is taken over the plaintext, not the ciphertext, and is stored
            // unencrypted.
            EXPECT_EQ(TBytes(value.end() - static_cast<std::ptrdiff_t>(h), value.end()),
                      OpenSslDigest(c.Hash == haSHA1 ? "SHA1" : "MD5", plain));
        }
    }
}

TEST(Tagged, RunLengthAgainstTheBlockSize)
{
    // With SHA-1 the run is 4 bytes past a whole number of blocks; with MD5 it is whole blocks.
    for (const std::size_t n : {0, 5, 10, 31}) {
        SCOPED_TRACE(n);
        const TBytes plain(n, 1);
        const auto sha1 = MakeEncryptor(ehTagAndHash, eaBlowfish, haSHA1);
        // SHA-1's 20 bytes leave 4 over a whole number of 8-byte blocks, so the run fills the
        // other 4 of that block. MD5's 16 bytes are two whole blocks.
        EXPECT_EQ((EncryptRaw(*sha1, plain).size() - 24 - 20) % 8, 4U);
        const auto md5 = MakeEncryptor(ehTagAndHash, eaBlowfish, haMD5);
        EXPECT_EQ((EncryptRaw(*md5, plain).size() - 24 - 16) % 8, 0U);
    }
}

TEST(Tagged, IVsAndPaddingAreFreshForEveryValue)
{
    const auto encryptor = MakeEncryptor(ehTagAndHash);
    const TBytes plain(20, 7);
    const TBytes a = EncryptRaw(*encryptor, plain);
    const TBytes b = EncryptRaw(*encryptor, plain);
    // Bytes 16 to 23 are the IV. Two encryptions of the same plaintext must differ there, and so
    // as whole values too.
    EXPECT_NE(TBytes(a.begin() + 16, a.begin() + 24), TBytes(b.begin() + 16, b.begin() + 24));
    EXPECT_NE(a, b);
}

// A header format and hash to combine with each algorithm. ehTag and ehNone are tried only with
// SHA-1 because neither stores a digest.
struct RoundTripFormat
{
    TCREncDataHeader Header;
    TCRHashAlgorithm Hash;
};

// Builds the SCOPED_TRACE text that identifies a failing run among the 672 combinations (7
// algorithms, 4 formats, 3 kinds, 8 lengths).
std::string Trace(TCREncryptionAlgorithm algorithm, RoundTripFormat format, std::uint16_t kind,
                  std::size_t length)
{
    return "algorithm " + std::to_string(algorithm) + ", header " + std::to_string(format.Header) +
           ", hash " + std::to_string(format.Hash) + ", kind " + std::to_string(kind) + ", " +
           std::to_string(length) + " bytes";
}

TEST(RoundTrip, EveryAlgorithmFormatKindAndLength)
{
    const TCREncryptionAlgorithm algorithms[] = {eaTripleDES, eaBlowfish, eaAES128, eaAES192,
                                                 eaAES256,    eaCast128,  eaRC4};
    const RoundTripFormat formats[] = {
        {ehTagAndHash, haSHA1}, {ehTagAndHash, haMD5}, {ehTag, haSHA1}, {ehNone, haSHA1}};
    const std::uint16_t kinds[] = {CRDataKindString, CRDataKindWideString, CRDataKindBytes};
    std::mt19937 random(27);
    for (const TCREncryptionAlgorithm algorithm : algorithms) {
        for (const RoundTripFormat format : formats) {
            const auto encryptor = MakeEncryptor(format.Header, algorithm, format.Hash);
            for (const std::uint16_t kind : kinds) {
                // The lengths cover empty input, tails shorter than a block, exact blocks, and
                // values on both sides of 32 bytes.
                for (const std::size_t n : {0, 1, 7, 8, 9, 31, 33, 100}) {
                    SCOPED_TRACE(Trace(algorithm, format, kind, n));
                    const TBytes plain = RandomBytes(random, n);
                    std::uint32_t length = static_cast<std::uint32_t>(n);
                    // Every kind takes raw bytes in; the kind picks only the result's form
                    // (hexadecimal std::string, hexadecimal std::u16string or TBytes), and length
                    // becomes that form's size in elements.
                    const TCREncryptedValue value = encryptor->Encrypt(plain.data(), kind, length);
                    bool ok = false;
                    TBytes decrypted;
                    if (kind == CRDataKindString) {
                        std::string text = std::get<std::string>(value);
                        ASSERT_EQ(text.size(), length);
                        length = static_cast<std::uint32_t>(text.size());
                        // Decrypt works in place on the text's buffer. It writes the plaintext
                        // bytes over the buffer's start and sets length to their count, so only
                        // the first length bytes are compared.
                        ok = encryptor->Decrypt(text.data(), kind, length);
                        decrypted.assign(text.data(), text.data() + length);
                    } else if (kind == CRDataKindWideString) {
                        std::u16string text = std::get<std::u16string>(value);
                        ASSERT_EQ(text.size(), length);
                        length = static_cast<std::uint32_t>(text.size());
                        ok = encryptor->Decrypt(text.data(), kind, length);
                        // After decryption, length counts bytes rather than characters, so the
                        // plaintext is read through a byte pointer.
                        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
                        decrypted.assign(bytes, bytes + length);
                    } else {
                        TBytes bytes = std::get<TBytes>(value);
                        ASSERT_EQ(bytes.size(), length);
                        ok = DecryptRaw(*encryptor, bytes);
                        decrypted = bytes;
                    }
                    ASSERT_TRUE(ok);
                    ASSERT_EQ(decrypted, plain);
                }
            }
        }
    }
}

TEST(HexForms, UpperCaseDigitsOnTheWayOutAnyCaseOnTheWayIn)
{
    const auto encryptor = MakeEncryptor(ehNone);
    const TBytes plain = AsciiBytes("hexadecimal form");
    // ehNone output is deterministic, so the text forms can be checked against the hex of a raw
    // encryption.
    const std::string expected = BytesHex(EncryptRaw(*encryptor, plain));

    std::uint32_t length = static_cast<std::uint32_t>(plain.size());
    EXPECT_EQ(std::get<std::string>(encryptor->Encrypt(plain.data(), CRDataKindString, length)),
              expected);
    // Each byte becomes two digits, so the 16 bytes give a length of 32.
    EXPECT_EQ(length, 2 * plain.size());
    length = static_cast<std::uint32_t>(plain.size());
    const std::u16string wide =
        std::get<std::u16string>(encryptor->Encrypt(plain.data(), CRDataKindWideString, length));
    // The wide form holds the same digits, widened one per character.
    EXPECT_EQ(wide, std::u16string(expected.begin(), expected.end()));
    EXPECT_EQ(length, 2 * plain.size());

    std::string lower = expected;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    length = static_cast<std::uint32_t>(lower.size());
    // Lower-case digits decode too, and the plaintext is written over the start of the text
    // buffer.
    EXPECT_TRUE(encryptor->Decrypt(lower.data(), CRDataKindString, length));
    EXPECT_EQ(TBytes(lower.data(), lower.data() + length), plain);
}

TEST(HexForms, DecodingStopsAtTheFirstPairThatIsNotHexadecimal)
{
    const auto encryptor = MakeEncryptor(ehNone);
    // "0G" is inside the range from '0' to 'f' yet no digit; nothing from it on is decoded.
    for (const char* text : {"00112233440G5566", "0011223344zz5566", "0011223344"}) {
        SCOPED_TRACE(text);
        std::string buffer = text;
        std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        EXPECT_TRUE(encryptor->Decrypt(buffer.data(), CRDataKindString, length));
        EXPECT_EQ(length, 5U);
    }
}

TEST(HexForms, TextEndsAtItsTerminatorOrTheGivenRoom)
{
    const auto encryptor = MakeEncryptor(ehNone);
    std::string buffer = "0011223344";
    // The terminator at index 6 ends the text after three pairs, though the buffer holds ten
    // characters.
    buffer[6] = '\0';
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    EXPECT_TRUE(encryptor->Decrypt(buffer.data(), CRDataKindString, length));
    EXPECT_EQ(length, 3U);

    // No terminator within the room: the text stops there, never reading past it.
    std::string unterminated = "00112233445566778899";
    // A room of 4 characters means only the first two pairs are read, giving 2 bytes.
    length = 4;
    EXPECT_TRUE(encryptor->Decrypt(unterminated.data(), CRDataKindString, length));
    EXPECT_EQ(length, 2U);
}

TEST(Recognition, ValuesWithoutTheTagAreLeftAlone)
{
    const auto encryptor = MakeEncryptor(ehTagAndHash);
    TBytes raw = AsciiBytes("plain value that was never encrypted");
    const TBytes before = raw;
    std::uint32_t length = static_cast<std::uint32_t>(raw.size());
    // Without the tag, Decrypt returns false and leaves both the bytes and the length as given.
    EXPECT_FALSE(encryptor->Decrypt(raw.data(), CRDataKindBytes, length));
    EXPECT_EQ(raw, before);
    EXPECT_EQ(length, before.size());

    TBytes shortTag(FormatTag.begin(), FormatTag.begin() + 15);
    length = 15;
    // Fifteen bytes that match the tag's start are still too short to hold it, so this value is
    // not recognized either.
    EXPECT_FALSE(encryptor->Decrypt(shortTag.data(), CRDataKindBytes, length));

    // Text kinds: too short or not starting with the tag's digits; the length becomes the text's.
    for (std::string text : {std::string("C544E5292C9C42A5B94FE279127029"),
                             std::string("not hexadecimal at all, just some longer text"),
                             BytesHex(FormatTag).replace(0, 2, "C6") + "00000000"}) {
        SCOPED_TRACE(text);
        const std::string original = text;
        // The length starts as a room of 1000 characters and the pushed terminator ends the text
        // first. An unrecognized text keeps its characters, and length is set to its text length.
        // The third text differs from the tag's digits only in its first pair.
        length = 1000;
        text.push_back('\0');
        EXPECT_FALSE(encryptor->Decrypt(text.data(), CRDataKindString, length));
        EXPECT_EQ(length, original.size());
        EXPECT_EQ(text.substr(0, original.size()), original);
    }
}

TEST(Recognition, RawValuePaddedWithZerosByItsStorageDecrypts)
{
    for (const TCRHashAlgorithm hash : {haSHA1, haMD5}) {
        const auto encryptor = MakeEncryptor(ehTagAndHash, eaBlowfish, hash);
        for (const std::size_t zeros : {1, 5, 8, 20}) {
            SCOPED_TRACE(zeros);
            const TBytes plain = AsciiBytes("stored in a fixed-size column");
            TBytes value = EncryptRaw(*encryptor, plain);
            // Appended zeros, up to 20 of them, are dropped before the value is checked, so the
            // plaintext comes back as if nothing had been added.
            value.resize(value.size() + zeros, 0);
            EXPECT_TRUE(DecryptRaw(*encryptor, value));
            EXPECT_EQ(value, plain);
        }
    }
}

TEST(SizeChecks, ShortMisalignedOrTruncatedValuesAreRefused)
{
    const auto encryptor = MakeEncryptor(ehTagAndHash);
    const TBytes value = EncryptRaw(*encryptor, AsciiBytes("0123456789"));
    ASSERT_EQ(value.size(), 64U);

    // Shorter than tag, IV, marker, length and digest.
    TBytes tooShort(value.begin(), value.begin() + 51);
    EXPECT_EQ(ErrorOf([&] { DecryptRaw(*encryptor, tooShort); }), "Invalid encrypted data size");

    // A raw value cut short: its run would reach past the end of the buffer.
    TBytes truncated(value.begin(), value.end() - 1);
    EXPECT_EQ(ErrorOf([&] { DecryptRaw(*encryptor, truncated); }), "Invalid encrypted data size");

    // The tag followed by zeros only: nothing is left once the zeros are dropped.
    TBytes zeros = FormatTag;
    // The tag followed by 48 zeros.
    zeros.resize(64, 0);
    EXPECT_EQ(ErrorOf([&] { DecryptRaw(*encryptor, zeros); }), "Invalid encrypted data size");

    // Hexadecimal text with a byte missing is no whole number of blocks.
    std::string text = BytesHex(value);
    // Removing two digits leaves 126 characters, which is 63 bytes.
    text.resize(text.size() - 2);
    std::uint32_t length = static_cast<std::uint32_t>(text.size());
    EXPECT_EQ(ErrorOf([&] { encryptor->Decrypt(text.data(), CRDataKindString, length); }),
              "Invalid encrypted data size");
}

TEST(WrongKey, CorruptLengthOrDigestIsReported)
{
    const auto writer = MakeEncryptor(ehTagAndHash, eaBlowfish, haSHA1, u"the right one");
    const TBytes plain = AsciiBytes("secret field value");
    const TBytes value = EncryptRaw(*writer, plain);
    int invalidData = 0;
    int invalidHash = 0;
    // Forty distinct wrong passwords, each of which must be refused by one of the two checks. At
    // least one must fail as EInvalidEncData rather than as a digest mismatch.
    for (int i = 0; i < 40; ++i) {
        const auto reader = MakeEncryptor(ehTagAndHash, eaBlowfish, haSHA1,
                                          u"wrong " + std::u16string(1, u'a' + i));
        TBytes copy = value;
        try {
            DecryptRaw(*reader, copy);
            // Reached only if Decrypt returned without throwing.
            ADD_FAILURE() << "a wrong key was accepted";
        } catch (const EInvalidEncData& e) {
            EXPECT_STREQ(e.what(), "Encrypted data is corrupt - Invalid encrypted data");
            ++invalidData;
        } catch (const EInvalidHash& e) {
            EXPECT_STREQ(e.what(), "Encrypted data is corrupt - Invalid hash");
            ++invalidHash;
        }
    }
    EXPECT_GT(invalidData, 0);
    EXPECT_EQ(invalidData + invalidHash, 40);
}

class InvalidHash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Encryptor = MakeEncryptor(ehTagAndHash);
        Value = EncryptRaw(*Encryptor, kPlain);
        Value.back() ^= 0x01; // the digest is the plain tail of the value
    }

    // A member initializer, so it is set at construction, before SetUp runs and uses it.
    const TBytes kPlain = AsciiBytes("digest will not match");
    std::unique_ptr<TCREncryptor> Encryptor;
    TBytes Value;
};

TEST_F(InvalidHash, FailRaises)
{
    EXPECT_THROW(
        {
            try {
                DecryptRaw(*Encryptor, Value);
            } catch (const EInvalidHash& e) {
                EXPECT_STREQ(e.what(), "Encrypted data is corrupt - Invalid hash");
                // Rethrown after the message check so that EXPECT_THROW sees the exception type.
                throw;
            }
        },
        EInvalidHash);
}

TEST_F(InvalidHash, SkipDataReportsNoDataAndLengthZero)
{
    Encryptor->SetInvalidHashAction(ihSkipData);
    std::uint32_t length = static_cast<std::uint32_t>(Value.size());
    // Under ihSkipData a mismatch returns false and sets length to 0 instead of throwing.
    EXPECT_FALSE(Encryptor->Decrypt(Value.data(), CRDataKindBytes, length));
    EXPECT_EQ(length, 0U);
}

TEST_F(InvalidHash, IgnoreErrorAcceptsTheData)
{
    Encryptor->SetInvalidHashAction(ihIgnoreError);
    // Only the digest byte was flipped, so the decrypted data is the original plaintext.
    EXPECT_TRUE(DecryptRaw(*Encryptor, Value));
    EXPECT_EQ(Value, kPlain);
}

TEST_F(InvalidHash, ACorruptedDataByteFailsTheDigestToo)
{
    // Flipping the last byte again restores the digest, so the only damage is in the data.
    Value.back() ^= 0x01;
    // 40 minus the 24 bytes of tag and IV is 16 bytes into the run. Run bytes 0 to 7 are the
    // marker and length, so this hits data byte 8 and the mismatch shows up only in the digest.
    Value[40] ^= 0x80; // inside the encrypted data, after the first block
    EXPECT_THROW(DecryptRaw(*Encryptor, Value), EInvalidHash);
}

TEST(Keys, NoKeyOrAnEmptyPasswordIsRefused)
{
    TCREncryptor encryptor;
    const TBytes data(8, 1);
    // A new encryptor has no password, so encryption is refused.
    EXPECT_EQ(ErrorOf([&] { EncryptRaw(encryptor, data); }),
              "Key is invalid. Set Key or Password first");
    encryptor.SetPassword(u"abc");
    // An empty password is refused, and afterwards the encryptor has no usable key, as the next
    // call shows.
    EXPECT_EQ(ErrorOf([&] { encryptor.SetPassword(u""); }),
              "Key is invalid. Set Key or Password first");
    EXPECT_EQ(ErrorOf([&] { EncryptRaw(encryptor, data); }),
              "Key is invalid. Set Key or Password first");
}

TEST(Keys, ExplicitKeyReplacesThePasswordAndBack)
{
    TCREncryptor encryptor;
    encryptor.SetDataHeader(ehNone);
    encryptor.SetPassword(u"first");
    const TBytes plain(16, 0x55);
    const TBytes key = HexBytes("FFFF00112233445566778899AABBCCDDEEFF");
    // Uses the 16 bytes starting at offset 2 as the key and clears the password.
    encryptor.SetKey(key, 2, 16);
    EXPECT_TRUE(encryptor.Password().empty());
    EXPECT_EQ(
        EncryptRaw(encryptor, plain),
        OpenSslCipher("BF-CBC", true, TBytes(key.begin() + 2, key.end()), TBytes(8, 0), plain));

    // Setting the password it already has (empty) changes nothing: the key stays in use.
    EXPECT_NO_THROW(encryptor.SetPassword(u""));
    EXPECT_EQ(
        EncryptRaw(encryptor, plain),
        OpenSslCipher("BF-CBC", true, TBytes(key.begin() + 2, key.end()), TBytes(8, 0), plain));

    // A nonempty password replaces the explicit key with derived key material.
    encryptor.SetPassword(u"second");
    EXPECT_EQ(EncryptRaw(encryptor, plain),
              OpenSslCipher("BF-CBC", true, KeyMaterial(u"second", 32), TBytes(8, 0), plain));

    EXPECT_EQ(ErrorOf([&] { encryptor.SetKey(key, 3); }),
              "Length from Encryption key is invalid.\r\nKeysize for TCipher_Blowfish must be 4-56 "
              "bytes");
    // Offset 10 plus 16 bytes would end at 26, past the key's 18 bytes.
    EXPECT_THROW(encryptor.SetKey(key, 10, 16), std::out_of_range);
}

TEST(Keys, ChangingTheAlgorithmRebuildsTheCipher)
{
    const auto encryptor = MakeEncryptor(ehTagAndHash);
    const TBytes plain(10, 3);
    EXPECT_EQ(EncryptRaw(*encryptor, plain).size(), 64U);
    encryptor->SetEncryptionAlgorithm(eaAES128);
    // Blowfish gives 64 bytes for 10 bytes of data and AES-128 gives 72, as in the layout table,
    // so the new algorithm takes effect while the password is kept.
    EXPECT_EQ(EncryptRaw(*encryptor, plain).size(), 72U);
    TBytes value = EncryptRaw(*encryptor, plain);
    encryptor->SetEncryptionAlgorithm(eaBlowfish);
    // A value made with AES-128 is refused under Blowfish.
    EXPECT_ANY_THROW(DecryptRaw(*encryptor, value));
    encryptor->SetEncryptionAlgorithm(eaAES128);
    // Switching back decrypts the same value.
    EXPECT_TRUE(DecryptRaw(*encryptor, value));
    EXPECT_EQ(value, plain);
}

TEST(DataKinds, OnlyTextAndBytesCanBeEncrypted)
{
    for (const TCREncDataHeader header : {ehTagAndHash, ehNone}) {
        SCOPED_TRACE(header);
        const auto encryptor = MakeEncryptor(header);
        TBytes data(40, 0);
        std::uint32_t length = 40;
        // 30 and 2 are not among the accepted kinds. The message carries the kind's number, and
        // Decrypt checks the kind just as Encrypt does, in both header formats.
        EXPECT_EQ(ErrorOf([&] { encryptor->Encrypt(data.data(), 30, length); }),
                  "Data type cannot be encrypted: 30");
        EXPECT_EQ(ErrorOf([&] { encryptor->Decrypt(data.data(), 30, length); }),
                  "Data type cannot be encrypted: 30");
        EXPECT_EQ(ErrorOf([&] { encryptor->Decrypt(data.data(), 2, length); }),
                  "Data type cannot be encrypted: 2");
    }
}

} // namespace
