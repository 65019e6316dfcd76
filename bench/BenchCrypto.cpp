/*
 * Times Blowfish-CBC page encryption and decryption through TCREncryptor against OpenSSL's BF-CBC
 * on the same 4096-byte page and 32-byte key, and also times setting a password. Each benchmark
 * builds its cipher once from FixedKey and Page, then repeats the in-place operation on one
 * buffer, so each round works on the previous round's output. Throughput is iterations times
 * range(0) bytes, or times the page count for the multi-page case. OpenSslBlowfish keeps one
 * context with its key schedule and resets only the IV per run.
 */
#include "CREncryption.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdexcept>
#include <vector>

// Blowfish-CBC over one vault page, the way the page codec drives it (untagged format: IV
// cleared, CBC, in place), next to OpenSSL's bf-cbc on the same data.

namespace {

constexpr std::size_t PageSize = 4096;

const TBytes& FixedKey()
{
    // Built once, on the first call. Byte i is 0x3C + 7*i truncated to 8 bits: i=0 gives 0x3C,
    // i=31 gives 0x115, stored as 0x15.
    static const TBytes key = [] {
        TBytes bytes(32);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(0x3C + 7 * i);
        return bytes;
    }();
    return key;
}

TBytes Page()
{
    TBytes page(PageSize);
    // Byte i is (i*31 + 5) mod 256; for example i=9 gives 284, stored as 28.
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 31 + 5);
    return page;
}

std::unique_ptr<TCREncryptor> PageEncryptor()
{
    auto encryptor = std::make_unique<TCREncryptor>();
    encryptor->SetDataHeader(ehNone);
    encryptor->SetKey(FixedKey(), FixedKey().size());
    return encryptor;
}

void BM_BlowfishCBC_Encrypt(benchmark::State& state)
{
    const auto encryptor = PageEncryptor();
    TBytes page = Page();
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // Encrypting in place feeds each round the last round's ciphertext; DoNotOptimize and
        // ClobberMemory keep those writes from being dropped.
        encryptor->EncryptBytesInPlace(page.data(), size);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Pages encrypted the way a commit's held pages are: range(0) pages of 4 KiB in one call, each
// its own chain from a cleared IV. Bytes per second compare with the one-page loop above.
void BM_BlowfishCBC_EncryptPages(benchmark::State& state)
{
    const auto encryptor = PageEncryptor();
    const auto count = static_cast<std::size_t>(state.range(0));
    // count copies of one page; buffers holds raw pointers into pages, so pages must not be
    // resized afterwards.
    std::vector<TBytes> pages(count, Page());
    std::vector<std::uint8_t*> buffers;
    for (TBytes& page : pages)
        buffers.push_back(page.data());
    for (auto _ : state) {
        encryptor->EncryptBuffersInPlace(buffers.data(), count, PageSize);
        benchmark::DoNotOptimize(buffers.data());
        benchmark::ClobberMemory();
    }
    // With range(0)=16 this is 16*4096 = 65536 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * PageSize));
}

void BM_BlowfishCBC_Decrypt(benchmark::State& state)
{
    const auto encryptor = PageEncryptor();
    TBytes page = Page();
    const auto size = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // A fresh copy of size each round, so whatever Decrypt does with length does not carry
        // into the next round.
        std::uint32_t length = size;
        encryptor->Decrypt(page.data(), CRDataKindBytes, length);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

class OpenSslBlowfish
{
public:
    explicit OpenSslBlowfish(bool encrypt) : FEncrypt(encrypt ? 1 : 0)
    {
        // Static locals load each provider once per process. BF-CBC lives in OpenSSL's legacy
        // provider, and default is loaded explicitly because loading any provider turns off the
        // automatic default.
        static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
        if (legacy == nullptr || standard == nullptr)
            throw std::runtime_error("OpenSSL's legacy provider is missing");
        FCipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
        FContext = EVP_CIPHER_CTX_new();
        // Order matters: choose the cipher and direction, set the 32-byte key length (it must
        // precede the key), install key and zero IV, then turn padding off so Update emits exactly
        // size bytes for whole 8-byte blocks.
        if (FCipher == nullptr || FContext == nullptr ||
            EVP_CipherInit_ex2(FContext, FCipher, nullptr, nullptr, FEncrypt, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_key_length(FContext, static_cast<int>(FixedKey().size())) != 1 ||
            EVP_CipherInit_ex2(FContext, nullptr, FixedKey().data(), FZeroIV, FEncrypt, nullptr) !=
                1 ||
            EVP_CIPHER_CTX_set_padding(FContext, 0) != 1)
            throw std::runtime_error("OpenSSL's bf-cbc cannot be set up");
    }
    ~OpenSslBlowfish()
    {
        EVP_CIPHER_CTX_free(FContext);
        EVP_CIPHER_free(FCipher);
    }
    OpenSslBlowfish(const OpenSslBlowfish&) = delete;
    OpenSslBlowfish& operator=(const OpenSslBlowfish&) = delete;

    // A page from a zero IV, in place, the key schedule kept.
    void Run(std::uint8_t* data, int size)
    {
        int written = 0;
        // A null cipher and key keep the existing schedule; only the IV returns to zero, so each
        // run starts its own chain.
        if (EVP_CipherInit_ex2(FContext, nullptr, nullptr, FZeroIV, FEncrypt, nullptr) != 1 ||
            EVP_CipherUpdate(FContext, data, &written, data, size) != 1)
            throw std::runtime_error("OpenSSL's bf-cbc failed");
    }

private:
    int FEncrypt;
    // One Blowfish block of zeros.
    const unsigned char FZeroIV[8] = {};
    EVP_CIPHER* FCipher = nullptr;
    EVP_CIPHER_CTX* FContext = nullptr;
};

void RunOpenSsl(benchmark::State& state, bool encrypt)
{
    OpenSslBlowfish cipher(encrypt);
    TBytes page = Page();
    const auto size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        cipher.Run(page.data(), size);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSSL_BlowfishCBC_Encrypt(benchmark::State& state)
{
    RunOpenSsl(state, true);
}

void BM_OpenSSL_BlowfishCBC_Decrypt(benchmark::State& state)
{
    RunOpenSsl(state, false);
}

// Opening a vault: SHA-1 and MD5 of a 12-character password, then the Blowfish key schedule.
void BM_KeyDerivation(benchmark::State& state)
{
    TCREncryptor encryptor;
    encryptor.SetDataHeader(ehNone);
    // Setting the password it already has does nothing, so two passwords take turns.
    const std::u16string passwords[2] = {u"Tr0ub4dor&3x", u"correcthorse"};
    std::size_t turn = 0;
    for (auto _ : state) {
        encryptor.SetPassword(passwords[turn]);
        // Alternates 0, 1, 0, ... so every call sets a password that differs from the current one.
        turn ^= 1U;
    }
    // 24 bytes is one 12-character password as UTF-16: 12 units of 2 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 24);
}

} // namespace

BENCHMARK(BM_BlowfishCBC_Encrypt)->Arg(PageSize);
BENCHMARK(BM_OpenSSL_BlowfishCBC_Encrypt)->Arg(PageSize);
// Four or sixteen pages per call: 16 KiB or 64 KiB.
BENCHMARK(BM_BlowfishCBC_EncryptPages)->Arg(4)->Arg(16);
BENCHMARK(BM_BlowfishCBC_Decrypt)->Arg(PageSize);
BENCHMARK(BM_OpenSSL_BlowfishCBC_Decrypt)->Arg(PageSize);
BENCHMARK(BM_KeyDerivation);

BENCHMARK_MAIN();
