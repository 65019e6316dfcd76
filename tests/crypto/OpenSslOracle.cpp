/*
 * Uses OpenSSL's EVP interface as a reference implementation. The legacy and default providers are
 * loaded once and kept for the process. Ciphers and digests are fetched by name and run in one
 * shot, unique_ptr deleters free every fetched object, and any failure throws std::runtime_error.
 * Small helpers convert hex, random and ASCII data to and from TBytes.
 */
#include "OpenSslOracle.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdexcept>

namespace {

// Blowfish, CAST5, RC4, MD4 and single DES live in the legacy provider. The providers stay
// loaded until the process ends.
class Providers
{
public:
    // Both go into the default library context; either load may return null, which Loaded reports.
    Providers()
        : FLegacy(OSSL_PROVIDER_load(nullptr, "legacy")),
          FDefault(OSSL_PROVIDER_load(nullptr, "default"))
    {}
    // Unloads in the reverse order of loading.
    ~Providers()
    {
        if (FDefault != nullptr)
            OSSL_PROVIDER_unload(FDefault);
        if (FLegacy != nullptr)
            OSSL_PROVIDER_unload(FLegacy);
    }
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;
    bool Loaded() const { return FLegacy != nullptr && FDefault != nullptr; }

private:
    OSSL_PROVIDER* FLegacy;
    OSSL_PROVIDER* FDefault;
};

void LoadProviders()
{
    // Loaded on the first call only; if a provider failed, every later call throws again without
    // retrying.
    static const Providers providers;
    if (!providers.Loaded())
        throw std::runtime_error("OpenSSL providers are missing");
}

struct CipherDeleter
{
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct DigestDeleter
{
    void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};

void Check(int result, const char* what)
{
    if (result != 1)
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

} // namespace

TBytes OpenSslCipher(const std::string& name, bool encrypt, const TBytes& key, const TBytes& iv,
                     const TBytes& data)
{
    LoadProviders();
    const std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(
        EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (!cipher)
        throw std::runtime_error("OpenSSL has no cipher " + name);
    const std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
    const int direction = encrypt ? 1 : 0;
    // The first init sets only the cipher, so the key length can be changed before the key itself
    // arrives in the second init; giving the key first would key it at the cipher's default
    // length.
    Check(EVP_CipherInit_ex2(context.get(), cipher.get(), nullptr, nullptr, direction, nullptr),
          "init");
    Check(EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.size())), "key length");
    // An empty IV becomes null, as ECB and stream ciphers take none.
    Check(EVP_CipherInit_ex2(context.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                             direction, nullptr),
          "key");
    // With padding off, block modes need whole blocks of data, otherwise the final step fails and
    // throws.
    Check(EVP_CIPHER_CTX_set_padding(context.get(), 0), "padding");
    // Room beyond the input for any block the update or final step may emit.
    TBytes out(data.size() + 64);
    int written = 0;
    Check(EVP_CipherUpdate(context.get(), out.data(), &written, data.data(),
                           static_cast<int>(data.size())),
          "update");
    int final = 0;
    Check(EVP_CipherFinal_ex(context.get(), out.data() + written, &final), "final");
    // Trims the buffer to the bytes actually written.
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

TBytes OpenSslDigest(const std::string& name, const TBytes& data)
{
    LoadProviders();
    const std::unique_ptr<EVP_MD, DigestDeleter> digest(
        EVP_MD_fetch(nullptr, name.c_str(), nullptr));
    if (!digest)
        throw std::runtime_error("OpenSSL has no digest " + name);
    // Sized for the largest digest, then cut to the digest's real size.
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    Check(EVP_Digest(data.data(), data.size(), out.data(), &size, digest.get(), nullptr), "digest");
    out.resize(size);
    return out;
}

TBytes HexBytes(const std::string& hex)
{
    TBytes bytes;
    // Reads two hex digits per byte; an odd trailing digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string BytesHex(const TBytes& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        // High nibble first, so 0xA5 becomes "A5".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

TBytes RandomBytes(std::mt19937& random, std::size_t size)
{
    // Drawn as int because uniform_int_distribution does not accept a byte type, then narrowed.
    std::uniform_int_distribution<int> byte(0, 255);
    TBytes bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(byte(random));
    return bytes;
}

TBytes AsciiBytes(const std::string& text)
{
    // Copies the string's bytes unchanged, so multi-byte UTF-8 characters stay as several bytes.
    return TBytes(text.begin(), text.end());
}
