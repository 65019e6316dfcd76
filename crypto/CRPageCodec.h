#pragma once

#include "CRByteOrder.h"
#include "CREncryption.h"
#include "CRSecureMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The page transform of encrypted database files: what happens to one page on its way to the
// file and back. Where pages come from, and which file they belong to, is the file layer's
// business (CRCodecVfs.h, which also describes the file format as a whole).

// Algorithm value that stands for "no codec": unknown names, "Default", a missing name.
inline constexpr int KeyvaleCodecNoAlgorithm = 7;

// The algorithm value of a name given to "PRAGMA encryption=", compared without regard to case:
// "TripleDES", "Blowfish", "AES128", "AES192", "AES256", "Cast128", "RC4" give 0 to 6 (the
// values of TCREncryptionAlgorithm); anything else, and null, gives KeyvaleCodecNoAlgorithm.
int KeyvaleCodecAlgorithmOfName(const char* name) noexcept;

// Page 1 keeps the engine's 100-byte database header plain; the older layout kept only the
// 16-byte magic text plain.
inline constexpr std::size_t KeyvalePageOnePlainSize = 100;
inline constexpr std::size_t KeyvaleOlderPageOnePlainSize = 16;
// Bytes 0 to 111 of page 1: in the older layout bytes 16 to 111 are the first 96 bytes of the
// encrypted run, a whole number of blocks for every cipher (8, 16 or 32 bytes), so they can be
// decoded without the rest of the page.
inline constexpr std::size_t KeyvaleOlderPageOneHeadSize = KeyvaleOlderPageOnePlainSize + 96;

// The page size a database header declares (bytes 16 and 17, big-endian; 1 stands for 65536),
// or 0 when that is no page size the engine writes (a power of two from 512 to 65536).
inline std::uint32_t KeyvaleDeclaredPageSize(const std::uint8_t* header) noexcept
{
    const std::uint32_t stored = LoadBigEndian16(header + 16);
    const std::uint32_t size = stored == 1 ? 65536 : stored;
    const bool powerOfTwo = (size & (size - 1)) == 0;
    return size >= 512 && size <= 65536 && powerOfTwo ? size : 0;
}

// Whether a page-1 image (at least 24 bytes) is in the current layout: the payload fractions
// 64, 32, 32 at bytes 21 to 23 are fixed in every database the engine writes, and plain only
// in the current layout.
inline bool KeyvaleIsCurrentPageOneLayout(const std::uint8_t* page) noexcept
{
    return page[21] == 0x40 && page[22] == 0x20 && page[23] == 0x20;
}

// The page transform of one database file: a read key and a write key (equal except while the
// file is re-keyed) and one encryptor for each, with the algorithm fixed at creation. An empty
// key means pages pass unchanged in that direction. The key texts, the keys derived from them
// and the ciphers' key schedules are the codec's own copies, wiped when a key changes and when
// the codec is destroyed.
class TSQLiteCodec
{
public:
    TSQLiteCodec(std::string_view readKey, std::string_view writeKey,
                 TCREncryptionAlgorithm algorithm);
    ~TSQLiteCodec() = default;
    TSQLiteCodec(const TSQLiteCodec&) = delete;
    TSQLiteCodec& operator=(const TSQLiteCodec&) = delete;

    TCREncryptionAlgorithm EncryptionAlgorithm() const noexcept { return FEncryptionAlgorithm; }
    std::string_view ReadEncryptionKey() const noexcept { return FReadEncryptionKey.View(); }
    std::string_view WriteEncryptionKey() const noexcept { return FWriteEncryptionKey.View(); }
    // Setting a key derives the cipher key at once (only when the text changes), so the page
    // path never does more than the cipher pass.
    void SetReadEncryptionKey(std::string_view key);
    void SetWriteEncryptionKey(std::string_view key);
    bool ReadsEncrypted() const noexcept { return !FReadEncryptionKey.IsEmpty(); }
    // A number that changes whenever the read key may have changed, unique in the process
    // across codecs: what was decoded under one read key is known by it.
    std::uint64_t ReadKeyStamp() const noexcept { return FReadKeyStamp; }
    bool WritesEncrypted() const noexcept { return !FWriteEncryptionKey.IsEmpty(); }

    // Size of the output buffer: the page size of the last page encoded.
    std::size_t BufferSize() const noexcept { return FEncodeBuffer.size(); }
    void SetBufferSize(std::size_t size);

    // Decodes, in place and with the read key, a page just read from the database file or a
    // journal. Page 1 in the older layout is recognised by its bytes 21 to 23, which are plain
    // (40 20 20) in the current layout.
    void DecodePage(std::uint8_t* page, std::size_t size, std::uint32_t pageNumber);
    // Decodes count whole pages of pageSize bytes lying one after the other, the first of them
    // page firstPageNumber, as DecodePage does each, shared among up to threads threads. Each
    // thread has a cipher of its own under the read key: the codec itself is not changed, so
    // nothing else may change its keys meanwhile. Errors of any thread are thrown here.
    void DecodePages(std::uint8_t* pages, std::size_t count, std::size_t pageSize,
                     std::uint32_t firstPageNumber, unsigned threads) const;
    // Encodes a page about to be written: with the write key for the database file, with the
    // read key (withReadKey) for the journal, whose images are read back with the read key when
    // a transaction rolls back. Returns the codec's output buffer, or the page itself when the
    // key is empty; the page is never changed.
    const std::uint8_t* EncodePage(const std::uint8_t* page, std::size_t size,
                                   std::uint32_t pageNumber, bool withReadKey);
    // Encodes count pages of size bytes each in place with the write key, as EncodePage would
    // each: pages[i] is page numbers[i]. Their chains are independent, so the cipher steps
    // several together. Does nothing when the write key is empty.
    void EncodePagesInPlace(std::uint8_t* const* pages, const std::uint32_t* numbers,
                            std::size_t count, std::size_t size);
    // Decodes bytes 16 to 111 of page 1 of the older layout (the start of its encrypted run)
    // in place, so that header reads see the plain header. head holds bytes 0 to 111.
    void DecodeOlderHeader(std::uint8_t* head);

private:
    static void SetKey(std::unique_ptr<TCREncryptor>& cipher, TSecureBuffer<char>& field,
                       std::string_view key, TCREncryptionAlgorithm algorithm);

    TCREncryptionAlgorithm FEncryptionAlgorithm;
    std::unique_ptr<TCREncryptor> FReadCipher;
    std::unique_ptr<TCREncryptor> FWriteCipher;
    TSecureBuffer<char> FReadEncryptionKey;
    TSecureBuffer<char> FWriteEncryptionKey;
    std::uint64_t FReadKeyStamp = 0;
    // Holds only encrypted pages: the plain page is encrypted in place after the copy.
    std::vector<std::uint8_t> FEncodeBuffer;
};
