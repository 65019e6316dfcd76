#pragma once

// OpenSSL's bf-cbc over as many pages as a vault file holds, each from a zero IV as the vault's
// pages are: the bare cipher work of reading (or writing) that file once, the yardstick the
// vault and unlock benchmarks set their figures against in the same run.

#include <benchmark/benchmark.h>
#include <cstdint>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <vector>

namespace VaultBench {

inline void OpenSslBlowfishOverPages(benchmark::State& state, std::int64_t pageCount, int pageSize,
                                     bool encrypt)
{
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const unsigned char key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const unsigned char zeroIV[8] = {};
    const int direction = encrypt ? 1 : 0;
    if (legacy == nullptr || standard == nullptr || cipher == nullptr || context == nullptr ||
        pageSize <= 0 ||
        EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, direction, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context, 32) != 1 ||
        EVP_CipherInit_ex2(context, nullptr, key, zeroIV, direction, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        state.SkipWithError("OpenSSL's bf-cbc is not available");
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
        return;
    }
    const auto pages = static_cast<std::size_t>(pageCount);
    std::vector<unsigned char> data(pages * static_cast<std::size_t>(pageSize));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 13 + 7);
    for (auto _ : state) {
        for (std::size_t page = 0; page < pages; ++page) {
            unsigned char* bytes = data.data() + page * static_cast<std::size_t>(pageSize);
            int written = 0;
            EVP_CipherInit_ex2(context, nullptr, nullptr, zeroIV, direction, nullptr);
            EVP_CipherUpdate(context, bytes, &written, bytes, pageSize);
        }
        benchmark::ClobberMemory();
    }
    state.counters["pages"] = static_cast<double>(pages);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}

} // namespace VaultBench
