/*
 * Checks the block ciphers against OpenSSL over seeded random keys, IVs and data lengths. Specs
 * lists each cipher with its factory, its legal key sizes, a builder for OpenSSL's cipher name and
 * a case count, and every parameterized test runs once for each entry. MakeCase draws one case,
 * and ExpectOpenSslCbc checks an encrypted buffer: whole blocks must equal OpenSSL's CBC and the
 * tail must follow the partial-block rule. RC4 has its own test, because its 32-byte groups and
 * key stream do not fit the block-cipher shape.
 */
#include "CRCipher.h"
#include "OpenSslOracle.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Thousands of random keys, IVs and lengths against OpenSSL: the whole blocks must equal
// OpenSSL's CBC, ECB or counter-mode output, the tail must follow the partial-block rule, and
// decryption must give the input back.

namespace {

// Cases sets the work per cipher: the CBC test runs Cases cases, the CTR and ECB tests a quarter
// of them, and the batch test a tenth.
struct CipherSpec
{
    const char* Name;
    std::function<std::unique_ptr<TSymmetricAlgorithm>()> Make;
    std::vector<std::size_t> KeySizes;
    // OpenSSL's name for a key size and mode ("ECB" or "CBC").
    std::function<std::string(std::size_t keySize, const char* mode)> OpenSslName;
    int Cases;
};

// Both ends are included: Range(4, 56) yields 53 sizes.
std::vector<std::size_t> Range(std::size_t from, std::size_t to)
{
    std::vector<std::size_t> sizes;
    for (std::size_t s = from; s <= to; ++s)
        sizes.push_back(s);
    return sizes;
}

const std::vector<CipherSpec>& Specs()
{
    static const std::vector<CipherSpec> specs = {
        {"Blowfish", [] { return std::make_unique<TCipher_Blowfish>(); }, Range(4, 56),
         [](std::size_t, const char* mode) { return std::string("BF-") + mode; }, 1200},
        {"AES",
         [] { return std::make_unique<TCipher_Rijndael>(); },
         {16, 24, 32},
         [](std::size_t keySize, const char* mode) {
             // A 24-byte key in CBC mode, for example, gives "AES-192-CBC".
             return "AES-" + std::to_string(keySize * 8) + "-" + mode;
         },
         600},
        {"DES",
         [] { return std::make_unique<TCipher_1DES>(); },
         {8},
         [](std::size_t, const char* mode) { return std::string("DES-") + mode; },
         200},
        {"3DES",
         [] { return std::make_unique<TCipher_3DES>(); },
         {16, 24},
         [](std::size_t keySize, const char* mode) {
             // A 16-byte key selects OpenSSL's two-key EDE, matching the K1, K2, K1 behaviour
             // tested in the framework tests.
             return std::string(keySize == 16 ? "DES-EDE-" : "DES-EDE3-") + mode;
         },
         200},
        {"CAST-128", [] { return std::make_unique<TCipher_Cast128>(); }, Range(5, 16),
         [](std::size_t, const char* mode) { return std::string("CAST5-") + mode; }, 600},
    };
    return specs;
}

struct RandomCase
{
    TBytes Key;
    TBytes IV;
    TBytes Plain;
};

// Lengths from 0 to a few KiB, with every tail length equally likely.
RandomCase MakeCase(std::mt19937& random, const CipherSpec& algo, std::size_t blockSize,
                    std::size_t maxBlocks)
{
    // KeySizes must not be empty, or size() - 1 wraps around to the largest size_t.
    std::uniform_int_distribution<std::size_t> keyIndex(0, algo.KeySizes.size() - 1);
    std::uniform_int_distribution<std::size_t> blocks(0, maxBlocks);
    std::uniform_int_distribution<std::size_t> tail(0, blockSize - 1);
    RandomCase c;
    c.Key = RandomBytes(random, algo.KeySizes[keyIndex(random)]);
    c.IV = RandomBytes(random, blockSize);
    // The block count and the tail are drawn independently; for Blowfish, with b = 8 and maxBlocks
    // = 4096 / 8 / 2 = 256, lengths run from 0 to 2055 bytes.
    c.Plain = RandomBytes(random, blocks(random) * blockSize + tail(random));
    return c;
}

TBytes Slice(const TBytes& bytes, std::size_t from, std::size_t to)
{
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// The counter is treated as one big-endian number: the last byte is raised and a wrap to zero
// carries into the byte before it, so all-FF becomes all zeros.
void IncrementBigEndian(TBytes& counter)
{
    for (std::size_t i = counter.size(); i-- > 0;) {
        if (++counter[i] != 0)
            break;
    }
}

// Lets gtest print the parameter as the cipher's name instead of raw bytes.
void PrintTo(const CipherSpec& algo, std::ostream* os)
{
    *os << algo.Name;
}

// The whole blocks of encrypted as OpenSSL's CBC gives them, the tail by the partial-block rule.
void ExpectOpenSslCbc(const CipherSpec& algo, std::size_t b, const RandomCase& c,
                      const TBytes& encrypted)
{
    // whole is the number of bytes in complete blocks; 21 bytes with b = 8 gives 16, leaving a
    // 5-byte tail.
    const std::size_t whole = c.Plain.size() / b * b;
    const std::string cbc = algo.OpenSslName(c.Key.size(), "CBC");
    const std::string ecb = algo.OpenSslName(c.Key.size(), "ECB");
    const TBytes expectedWhole = OpenSslCipher(cbc, true, c.Key, c.IV, Slice(c.Plain, 0, whole));
    ASSERT_EQ(Slice(encrypted, 0, whole), expectedWhole);
    if (whole < c.Plain.size()) {
        // The tail's chaining value is the IV when there is no complete block, otherwise the last
        // ciphertext block.
        const TBytes chain = whole == 0 ? c.IV : Slice(encrypted, whole - b, whole);
        const TBytes stream = OpenSslCipher(ecb, true, c.Key, {}, chain);
        for (std::size_t k = whole; k < c.Plain.size(); ++k)
            ASSERT_EQ(encrypted[k], c.Plain[k] ^ stream[k - whole]) << "tail byte " << k;
    }
}

class CipherOracle : public ::testing::TestWithParam<CipherSpec>
{
protected:
    // Each test gets a fresh fixture with the same seed, so every test draws a repeatable sequence
    // of cases.
    std::mt19937 Random{20240501};
};

// Several buffers of one length encrypted in one call, as the page codec encrypts a batch of
// pages: each must be the CBC encryption of its own bytes from the IV, whatever the number of
// buffers (the cipher may step four or two chains together and the rest alone), and the next
// buffer encrypted alone starts from the IV again.
TEST_P(CipherOracle, BuffersEncryptedTogetherEachMatchOpenSsl)
{
    const CipherSpec& algo = GetParam();
    const auto cipher = algo.Make();
    const std::size_t b = cipher->BlockSize();
    std::uniform_int_distribution<std::size_t> counts(1, 11);
    for (int i = 0; i < algo.Cases / 10; ++i) {
        const RandomCase shape = MakeCase(Random, algo, b, 4096 / b / 2);
        const std::size_t count = counts(Random);
        SCOPED_TRACE("case " + std::to_string(i) + ", " + std::to_string(count) + " buffers of " +
                     std::to_string(shape.Plain.size()) + " bytes");
        // All count + 1 cases copy shape's key, IV and length and then get their own plaintext;
        // the extra last one is coded alone afterwards.
        std::vector<RandomCase> cases(count + 1, shape);
        std::vector<TBytes> data;
        std::vector<std::uint8_t*> buffers;
        for (RandomCase& c : cases) {
            c.Plain = RandomBytes(Random, shape.Plain.size());
            data.push_back(c.Plain);
        }
        // buffers points into data, which is not resized after this, so the pointers stay valid
        // for EncodeBuffersFromIV.
        for (std::size_t k = 0; k < count; ++k)
            buffers.push_back(data[k].data());
        cipher->SetKey(shape.Key);
        cipher->SetIV(shape.IV);
        cipher->EncodeBuffersFromIV(buffers.data(), count, shape.Plain.size());
        // Coded after the batch without resetting the IV, this buffer must still match CBC from
        // shape's IV, which shows the batch left the chain at the IV.
        cipher->EncodeBuffer(data[count].data(), data[count].data(), data[count].size());
        for (std::size_t k = 0; k <= count; ++k) {
            SCOPED_TRACE("buffer " + std::to_string(k));
            ExpectOpenSslCbc(algo, b, cases[k], data[k]);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_P(CipherOracle, CbcMatchesOpenSslAndFollowsTheTailRule)
{
    const CipherSpec& algo = GetParam();
    const auto cipher = algo.Make();
    const std::size_t b = cipher->BlockSize();
    for (int i = 0; i < algo.Cases; ++i) {
        const RandomCase c = MakeCase(Random, algo, b, 4096 / b / 2);
        SCOPED_TRACE("case " + std::to_string(i) + ", key " + std::to_string(c.Key.size()) +
                     " bytes, data " + std::to_string(c.Plain.size()) + " bytes");
        // Key and IV are set again for each case, so no chain state carries over from the previous
        // case.
        cipher->SetKey(c.Key);
        cipher->SetIV(c.IV);
        TBytes data = c.Plain;
        cipher->EncodeBuffer(data.data(), data.data(), data.size());
        ExpectOpenSslCbc(algo, b, c, data);
        if (HasFatalFailure())
            return;

        // Encryption moved the chain on, so the IV has to be set again before decoding.
        cipher->SetIV(c.IV);
        cipher->DecodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data, c.Plain);
    }
}

TEST_P(CipherOracle, CtrMatchesEncryptedCounters)
{
    const CipherSpec& algo = GetParam();
    const auto cipher = algo.Make();
    cipher->SetMode(cmCTR);
    const std::size_t b = cipher->BlockSize();
    for (int i = 0; i < algo.Cases / 4; ++i) {
        RandomCase c = MakeCase(Random, algo, b, 4096 / b / 2);
        // Some counters start just below a carry over several bytes.
        if (i % 3 == 0)
            std::fill(c.IV.end() - 3, c.IV.end(), 0xFF);
        SCOPED_TRACE("case " + std::to_string(i) + ", data " + std::to_string(c.Plain.size()));
        cipher->SetKey(c.Key);
        cipher->SetIV(c.IV);
        TBytes data = c.Plain;
        cipher->EncodeBuffer(data.data(), data.data(), data.size());

        TBytes counters;
        TBytes counter = c.IV;
        // One counter per started block, so a 5-byte tail still takes a whole counter; the loop
        // below uses only as many stream bytes as the data has.
        for (std::size_t done = 0; done < c.Plain.size(); done += b) {
            counters.insert(counters.end(), counter.begin(), counter.end());
            IncrementBigEndian(counter);
        }
        const TBytes stream =
            OpenSslCipher(algo.OpenSslName(c.Key.size(), "ECB"), true, c.Key, {}, counters);
        for (std::size_t k = 0; k < c.Plain.size(); ++k)
            ASSERT_EQ(data[k], c.Plain[k] ^ stream[k]) << "byte " << k;

        cipher->SetIV(c.IV);
        cipher->DecodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data, c.Plain);
    }
}

TEST_P(CipherOracle, EcbMatchesOpenSslOnWholeBlocks)
{
    const CipherSpec& algo = GetParam();
    const auto cipher = algo.Make();
    cipher->SetMode(cmECB);
    const std::size_t b = cipher->BlockSize();
    for (int i = 0; i < algo.Cases / 4; ++i) {
        RandomCase c = MakeCase(Random, algo, b, 64);
        // The length is cut to whole blocks, because ECB refuses a partial block.
        c.Plain.resize(c.Plain.size() / b * b);
        cipher->SetKey(c.Key);
        TBytes data = c.Plain;
        cipher->EncodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data,
                  OpenSslCipher(algo.OpenSslName(c.Key.size(), "ECB"), true, c.Key, {}, c.Plain));
        cipher->DecodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data, c.Plain);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBlockCiphers, CipherOracle, ::testing::ValuesIn(Specs()),
                         [](const ::testing::TestParamInfo<CipherSpec>& param) {
                             // Test names may not contain '-', so "CAST-128" becomes "CAST128".
                             std::string name = param.param.Name;
                             std::erase(name, '-');
                             return name;
                         });

TEST(RC4Oracle, KeyStreamAndCbcChainingMatchOpenSsl)
{
    std::mt19937 random(6229);
    std::uniform_int_distribution<std::size_t> keySize(5, 256);
    std::uniform_int_distribution<std::size_t> length(0, 3000);
    TCipher_RC4 cipher;
    for (int i = 0; i < 600; ++i) {
        const TBytes key = RandomBytes(random, keySize(random));
        const TBytes plain = RandomBytes(random, length(random));
        SCOPED_TRACE("case " + std::to_string(i) + ", data " + std::to_string(plain.size()));
        // The key stream that the cipher XORs in, 32 bytes a group, one group more for a tail.
        const TBytes stream = OpenSslCipher("RC4", true, key, {}, TBytes(plain.size() + 32, 0));

        // ECB on whole groups is plain RC4.
        const std::size_t whole = plain.size() / 32 * 32;
        cipher.SetMode(cmECB);
        // SetKey restarts RC4's stream, so each mode is compared from the start of the same
        // OpenSSL stream.
        cipher.SetKey(key);
        TBytes data = Slice(plain, 0, whole);
        cipher.EncodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data, OpenSslCipher("RC4", true, key, {}, Slice(plain, 0, whole)));

        // CBC XORs each group with the previous output group before the key stream.
        cipher.SetMode(cmCBC);
        cipher.SetKey(key);
        data = plain;
        cipher.EncodeBuffer(data.data(), data.data(), data.size());
        // The chain starts at zero, so the first group is just plain XOR stream, and each later
        // group also XORs in the previous output group.
        TBytes chain(32, 0);
        for (std::size_t g = 0; g < whole; g += 32) {
            for (std::size_t k = 0; k < 32; ++k)
                chain[k] = plain[g + k] ^ chain[k] ^ stream[g + k];
            ASSERT_EQ(Slice(data, g, g + 32), chain) << "group " << g / 32;
        }
        for (std::size_t k = whole; k < plain.size(); ++k)
            ASSERT_EQ(data[k], plain[k] ^ chain[k - whole] ^ stream[k]) << "tail byte " << k;

        // SetKey restarts both the stream and the chain before decoding, just as it did before
        // encoding.
        cipher.SetKey(key);
        cipher.DecodeBuffer(data.data(), data.data(), data.size());
        ASSERT_EQ(data, plain);
    }
}

} // namespace
