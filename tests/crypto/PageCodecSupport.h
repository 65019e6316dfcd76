#pragma once

#include "CRCryptoTransformIntf.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

// An independent reading of the encrypted file format, built on OpenSSL: a key text's cipher
// key (SHA-1 then MD5 of its UTF-16LE bytes), one run of CBC from a zero IV whose last partial
// block is XORed with the encryption of the last whole ciphertext block, and the page layout
// (page 1's first 100 bytes plain, or its first 16 in the older layout).

struct TOracleCipher
{
    std::string Name;    // as "PRAGMA encryption=" takes it
    std::string CbcName; // OpenSSL's names
    std::string EcbName;
    std::size_t KeySize;
    std::size_t BlockSize;
};

// The block ciphers of the format: "Blowfish", "TripleDES", "AES128", "AES192", "AES256",
// "Cast128".
const TOracleCipher& OracleCipher(const std::string& name);

// The cipher key of a key text given as UTF-8.
TBytes OracleKey(const TOracleCipher& cipher, const std::string& keyText);

TBytes OracleDecryptRun(const TOracleCipher& cipher, const TBytes& key, const std::uint8_t* data,
                        std::size_t size);
TBytes OracleEncryptRun(const TOracleCipher& cipher, const TBytes& key, const std::uint8_t* data,
                        std::size_t size);

// A whole database file, page by page; the page size comes from the plain header of the plain
// (encode) or current-layout (decode) file.
TBytes OracleDecodeFile(const TBytes& file, const std::string& cipher, const std::string& keyText);
TBytes OracleEncodeFile(const TBytes& plain, const std::string& cipher, const std::string& keyText,
                        bool olderLayout = false);
// One page image, encrypted or decrypted like page pageNumber of a file.
TBytes OracleDecodePage(const TBytes& page, std::uint32_t pageNumber, const std::string& cipher,
                        const std::string& keyText);

TBytes ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const TBytes& bytes);
bool Contains(const TBytes& haystack, const std::string& needle);

// A raw connection for tests of the file layer. Open with the layer's name to get page
// encryption, with a null name for the engine's plain "unix" layer.
class TRawDb
{
public:
    TRawDb() = default;
    TRawDb(const QString& path, const char* vfs, bool create = true);
    ~TRawDb();
    TRawDb(const TRawDb&) = delete;
    TRawDb& operator=(const TRawDb&) = delete;

    int Open(const QString& path, const char* vfs, bool create = true);
    void Close();
    sqlite3* Handle() const { return FHandle; }
    // Runs the SQL text (several statements allowed); returns the engine's code.
    int Exec(const std::string& sql);
    // First column of the first row, "" when there is none; "<error: ...>" on failure.
    std::string Text(const std::string& sql);
    // Every row of a query, columns joined by '|', rows by '\n'.
    std::string Rows(const std::string& sql);
    std::string Error() const;

private:
    sqlite3* FHandle = nullptr;
};

// A database's content: its integrity check and every row of every table, so that two files
// can be compared by content.
std::string Dump(TRawDb& db);
// The same for a file opened as a plain database.
std::string PlainDump(const QString& path);
