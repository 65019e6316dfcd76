#pragma once

#include "CREncryption.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

// Page encryption of SQLite database files, done in a file layer (a VFS) registered over the
// engine's "unix" layer, since the engine on this system has no page-codec interface.
//
// File format: page 1 keeps its first 100 bytes (the engine's database header) plain and has
// the rest encrypted as one run; every other page is encrypted whole. Each run is CBC from a
// zero IV, so any page can be read alone; a run that ends in a partial block follows the
// cipher's partial-block rule, so nothing is padded and the file keeps its size. The key is
// derived from the key text by the encryptor (untagged format). Page images in the rollback
// journal are encrypted like the database page of the same number, and the journal's record
// checksums are those of the encrypted images, so a hot journal rolls back the same whatever
// key the opener holds. An older layout of page 1, with only its first 16 bytes plain, is still
// read; page 1 is always written in the current layout.
//
// A database file opened through the layer has no codec until "PRAGMA encryption=<name>" with
// a known algorithm name attaches one (with empty keys: pages pass unchanged); sqlite3_key then
// sets its key. Keys belong to one database file of one connection. Temporary files (statement
// journals, temporary databases) are refused, so nothing of a database reaches the disk plain
// through them: connections keep them in memory (PRAGMA temp_store=MEMORY). WAL is refused:
// the layer has no shared memory and keeps to the rollback journal.

// Algorithm value that stands for "no codec": unknown names, "Default", a missing name.
inline constexpr int KeyvaleCodecNoAlgorithm = 7;

// The algorithm value of a name given to "PRAGMA encryption=", compared without regard to case:
// "TripleDES", "Blowfish", "AES128", "AES192", "AES256", "Cast128", "RC4" give 0 to 6 (the
// values of TCREncryptionAlgorithm); anything else, and null, gives KeyvaleCodecNoAlgorithm.
int KeyvaleCodecAlgorithmOfName(const char* name) noexcept;

// The page transform of one database file: a read key and a write key (equal except while the
// file is re-keyed) and one encryptor for each, with the algorithm fixed at creation. An empty
// key means pages pass unchanged in that direction.
class TSQLiteCodec
{
public:
    TSQLiteCodec(const std::string& readKey, const std::string& writeKey,
                 TCREncryptionAlgorithm algorithm);
    ~TSQLiteCodec();
    TSQLiteCodec(const TSQLiteCodec&) = delete;
    TSQLiteCodec& operator=(const TSQLiteCodec&) = delete;

    TCREncryptionAlgorithm EncryptionAlgorithm() const noexcept { return FEncryptionAlgorithm; }
    const std::string& ReadEncryptionKey() const noexcept { return FReadEncryptionKey; }
    const std::string& WriteEncryptionKey() const noexcept { return FWriteEncryptionKey; }
    // Setting a key derives the cipher key at once (only when the text changes), so the page
    // path never does more than the cipher pass.
    void SetReadEncryptionKey(const std::string& key);
    void SetWriteEncryptionKey(const std::string& key);
    bool ReadsEncrypted() const noexcept { return !FReadEncryptionKey.empty(); }
    bool WritesEncrypted() const noexcept { return !FWriteEncryptionKey.empty(); }

    // Size of the output buffer: the page size of the last page encoded.
    std::size_t BufferSize() const noexcept { return FEncodeBuffer.size(); }
    void SetBufferSize(std::size_t size);

    // Decodes, in place and with the read key, a page just read from the database file or a
    // journal. Page 1 in the older layout is recognised by its bytes 21 to 23, which are plain
    // (40 20 20) in the current layout.
    void DecodePage(std::uint8_t* page, std::size_t size, std::uint32_t pageNumber);
    // Encodes a page about to be written: with the write key for the database file, with the
    // read key (withReadKey) for the journal, whose images are read back with the read key when
    // a transaction rolls back. Returns the codec's output buffer, or the page itself when the
    // key is empty; the page is never changed.
    const std::uint8_t* EncodePage(const std::uint8_t* page, std::size_t size,
                                   std::uint32_t pageNumber, bool withReadKey);
    // Decodes bytes 16 to 111 of page 1 of the older layout (the start of its encrypted run)
    // in place, so that header reads see the plain header. head holds bytes 0 to 111.
    void DecodeOlderHeader(std::uint8_t* head);

private:
    static void SetKey(std::unique_ptr<TCREncryptor>& cipher, std::string& field,
                       const std::string& key, TCREncryptionAlgorithm algorithm);

    TCREncryptionAlgorithm FEncryptionAlgorithm;
    std::unique_ptr<TCREncryptor> FReadCipher;
    std::unique_ptr<TCREncryptor> FWriteCipher;
    std::string FReadEncryptionKey;
    std::string FWriteEncryptionKey;
    std::vector<std::uint8_t> FEncodeBuffer;
};

// Name of the layer; pass it to sqlite3_open_v2 to open a file with page encryption.
inline constexpr char KeyvaleCodecVfsName[] = "keyvale-codec";

// Registers the layer (once per process; later calls return the first call's result). Returns
// SQLITE_OK or the engine's error code.
int KeyvaleRegisterCodecVfs();

// Key entry points, with the engine's usual signatures. Key texts are NUL-terminated 8-bit
// (UTF-8) text: they are read up to their first NUL and the length argument is ignored. A
// database name that is null, empty or "main" means the main database.
extern "C" {
// Sets the main database's read and write keys; returns 0. A database without a codec (no
// "PRAGMA encryption=" with a known name yet) is left as it is.
int sqlite3_key(sqlite3* db, const void* pKey, int nKey);
// As sqlite3_key for the named database; 1 (SQLITE_ERROR) when the connection has no database
// of that name.
int sqlite3_key_v2(sqlite3* db, const char* zDbName, const void* pKey, int nKey);
// Rewrites every page of the main database under the new key in one transaction (an empty key
// leaves a plain file and removes the codec). Returns 0, 1 when the database has no codec or
// the transaction cannot begin, or the engine's code of the step that failed; on failure the
// file keeps its old key and contents.
int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey);
int sqlite3_rekey_v2(sqlite3* db, const char* zDbName, const void* pKey, int nKey);
// Has no effect: every algorithm is available without activation.
void sqlite3_activate_see(const char* zPassPhrase);
}
