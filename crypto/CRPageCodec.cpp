/*
 * Encrypts and decrypts database pages for SQLite with a read key and a write key, each with a
 * TCREncryptor made on first use. Key texts arrive as UTF-8 and are turned into UTF-16 for the
 * encryptor; they are also kept as given, and an empty kept text leaves pages untouched. Page 1
 * keeps a plain prefix, whose length when reading depends on its layout. DecodePages splits a
 * batch over threads, each with a codec of its own. EncodePage works on a private copy, while
 * EncodePagesInPlace overwrites the caller's pages in groups.
 */
#include "CRPageCodec.h"

#include "CRSecureMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <sqlite3.h>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The 16-bit text the encryptor derives the key from. Key texts cross the entry points as 8-bit
// text in the process's code page, which is UTF-8 here; bytes that are no UTF-8 each become
// U+FFFD. A text never has more 16-bit units than the key has bytes, so it never moves.
TSecureBuffer<char16_t> KeyToUtf16(std::string_view key)
{
    TSecureBuffer<char16_t> text;
    text.Reserve(key.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t size = key.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        char32_t code = 0xFFFD;
        std::size_t length = 1;
        std::size_t extra = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07u;
            minimum = 0x10000;
        }
        // A malformed sequence uses up only its lead byte, so the next byte is decoded afresh: E2
        // 28 A1 gives U+FFFD, '(' and U+FFFD.
        if (extra > 0) {
            bool valid = true;
            for (std::size_t k = 1; valid && k <= extra; ++k) {
                // A sequence cut off by the end of the key is malformed.
                if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    code = (code << 6) | (bytes[i + k] & 0x3Fu);
            }
            // The minimum test rejects overlong forms, and the last two tests reject values past
            // U+10FFFF and surrogate values.
            if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                length = extra + 1;
            else
                code = 0xFFFD;
        }
        // Values above 16 bits become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text.PushBack(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.PushBack(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.PushBack(static_cast<char16_t>(code));
        }
        i += length;
    }
    return text;
}

} // namespace

int KeyvaleCodecAlgorithmOfName(const char* name) noexcept
{
    if (name == nullptr)
        return KeyvaleCodecNoAlgorithm;
    static constexpr std::pair<const char*, TCREncryptionAlgorithm> kNames[] = {
        {"TRIPLEDES", eaTripleDES},
        {"BLOWFISH", eaBlowfish},
        {"AES128", eaAES128},
        {"AES192", eaAES192},
        {"AES256", eaAES256},
        {"CAST128", eaCast128},
        {"RC4", eaRC4}};
    for (const auto& [known, value] : kNames) {
        // Matching ignores case; a null or unknown name gives KeyvaleCodecNoAlgorithm.
        if (sqlite3_stricmp(name, known) == 0)
            return value;
    }
    return KeyvaleCodecNoAlgorithm;
}

TSQLiteCodec::TSQLiteCodec(std::string_view readKey, std::string_view writeKey,
                           TCREncryptionAlgorithm algorithm)
    : FEncryptionAlgorithm(algorithm)
{
    // FEncryptionAlgorithm is already set at this point, and SetKey needs it when it creates the
    // ciphers.
    SetReadEncryptionKey(readKey);
    SetWriteEncryptionKey(writeKey);
}

void TSQLiteCodec::SetKey(std::unique_ptr<TCREncryptor>& cipher, TSecureBuffer<char>& field,
                          std::string_view key, TCREncryptionAlgorithm algorithm)
{
    // The algorithm is fixed when the cipher is first made; later keys change only the password.
    if (!cipher) {
        cipher = std::make_unique<TCREncryptor>();
        cipher->SetDataHeader(ehNone);
        cipher->SetEncryptionAlgorithm(algorithm);
    }
    // An empty key keeps the cipher as it is: pages then pass unchanged.
    if (!key.empty())
        cipher->SetPassword(KeyToUtf16(key).View());
    // The text is kept even when empty, so DecodePage's emptiness test always sees the latest key.
    field.Assign(key.data(), key.size());
}

void TSQLiteCodec::SetReadEncryptionKey(std::string_view key)
{
    // One counter serves all codecs in the process, so each read-key setting gets a number that no
    // earlier setting had.
    static std::atomic<std::uint64_t> stamps{0};
    FReadKeyStamp = ++stamps;
    SetKey(FReadCipher, FReadEncryptionKey, key, FEncryptionAlgorithm);
}

void TSQLiteCodec::SetWriteEncryptionKey(std::string_view key)
{
    SetKey(FWriteCipher, FWriteEncryptionKey, key, FEncryptionAlgorithm);
}

void TSQLiteCodec::SetBufferSize(std::size_t size)
{
    if (size != FEncodeBuffer.size())
        FEncodeBuffer.resize(size);
}

void TSQLiteCodec::DecodePage(std::uint8_t* page, std::size_t size, std::uint32_t pageNumber)
{
    if (!FReadCipher || FReadEncryptionKey.IsEmpty())
        return;
    std::size_t skip = 0;
    // The plain part of page 1 depends on its layout. A page no longer than that part has nothing
    // to decrypt.
    if (pageNumber == 1)
        skip = KeyvaleIsCurrentPageOneLayout(page) ? KeyvalePageOnePlainSize
                                                   : KeyvaleOlderPageOnePlainSize;
    if (size <= skip)
        return;
    auto length = static_cast<std::uint32_t>(size - skip);
    FReadCipher->Decrypt(page + skip, CRDataKindBytes, length);
}

void TSQLiteCodec::DecodePages(std::uint8_t* pages, std::size_t count, std::size_t pageSize,
                               std::uint32_t firstPageNumber, unsigned threads) const
{
    if (!ReadsEncrypted() || count == 0)
        return;
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto decode = [&](std::size_t first, std::size_t last) {
        try {
            // Each share builds its own codec from the read key, so no cipher is used by two
            // threads and this method stays const.
            TSQLiteCodec own(ReadEncryptionKey(), {}, FEncryptionAlgorithm);
            for (std::size_t i = first; i < last; ++i)
                own.DecodePage(pages + i * pageSize, pageSize,
                               firstPageNumber + static_cast<std::uint32_t>(i));
        } catch (...) {
            const std::lock_guard<std::mutex> guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Each share holds ceil(count / shares) pages. Example: count 10 and threads 4 give share 3,
    // with workers on indexes 3-5, 6-8 and 9 and the calling thread on 0-2. A threads value of 0
    // counts as 1.
    const std::size_t shares = std::clamp<std::size_t>(threads, 1, count);
    const std::size_t share = (count + shares - 1) / shares;
    std::vector<std::thread> workers;
    workers.reserve(shares - 1);
    for (std::size_t first = share; first < count; first += share) {
        const std::size_t last = std::min(count, first + share);
        try {
            workers.emplace_back(decode, first, last);
        } catch (const std::system_error&) {
            decode(first, last); // no thread to be had: this one does the share
        }
    }
    decode(0, std::min(count, share));
    for (std::thread& worker : workers)
        worker.join();
    // Only the first failure is kept. It is rethrown only after every worker has joined, because
    // the workers use this frame's locals.
    if (failure)
        std::rethrow_exception(failure);
}

const std::uint8_t* TSQLiteCodec::EncodePage(const std::uint8_t* page, std::size_t size,
                                             std::uint32_t pageNumber, bool withReadKey)
{
    TCREncryptor* cipher = withReadKey ? FReadCipher.get() : FWriteCipher.get();
    const bool keyed = withReadKey ? ReadsEncrypted() : WritesEncrypted();
    if (cipher == nullptr || !keyed)
        return page;
    SetBufferSize(size);
    // The caller's page stays plain. The returned pointer is FEncodeBuffer, which the next call
    // overwrites.
    std::memcpy(FEncodeBuffer.data(), page, size);
    // Encoding always uses the plain size of the current page-1 layout.
    const std::size_t skip = pageNumber == 1 ? KeyvalePageOnePlainSize : 0;
    if (size > skip)
        cipher->EncryptBytesInPlace(FEncodeBuffer.data() + skip,
                                    static_cast<std::uint32_t>(size - skip));
    return FEncodeBuffer.data();
}

void TSQLiteCodec::EncodePagesInPlace(std::uint8_t* const* pages, const std::uint32_t* numbers,
                                      std::size_t count, std::size_t size)
{
    if (!FWriteCipher || !WritesEncrypted() || count == 0)
        return;
    // Page 1 keeps its plain header and so has a shorter run: it goes alone.
    constexpr std::size_t kGroup = 16;
    std::uint8_t* group[kGroup];
    std::size_t grouped = 0;
    const auto encodeGroup = [&] {
        FWriteCipher->EncryptBuffersInPlace(group, grouped, static_cast<std::uint32_t>(size));
        grouped = 0;
    };
    // Example: pages 1 to 20 put page 1 alone, pages 2 to 17 in one full group, and pages 18 to 20
    // in the final call.
    for (std::size_t i = 0; i < count; ++i) {
        if (numbers[i] == 1) {
            if (size > KeyvalePageOnePlainSize)
                FWriteCipher->EncryptBytesInPlace(
                    pages[i] + KeyvalePageOnePlainSize,
                    static_cast<std::uint32_t>(size - KeyvalePageOnePlainSize));
            continue;
        }
        group[grouped++] = pages[i];
        if (grouped == kGroup)
            encodeGroup();
    }
    if (grouped > 0)
        encodeGroup();
}

void TSQLiteCodec::DecodeOlderHeader(std::uint8_t* head)
{
    if (!FReadCipher || FReadEncryptionKey.IsEmpty())
        return;
    auto length =
        static_cast<std::uint32_t>(KeyvaleOlderPageOneHeadSize - KeyvaleOlderPageOnePlainSize);
    // Decrypts only the span of the older header between its plain prefix and its end.
    FReadCipher->Decrypt(head + KeyvaleOlderPageOnePlainSize, CRDataKindBytes, length);
}
