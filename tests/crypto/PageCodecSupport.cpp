/*
 * Provides reference implementations of the encrypted page format on OpenSSL primitives, plus file
 * and raw-connection helpers for tests. OracleCipher supplies OpenSSL names and sizes and
 * OracleKey derives the key. The run functions code one byte run, and CodeFile and
 * OracleDecodePage apply them page by page, leaving a plain prefix of page 1. TRawDb holds one
 * sqlite3 handle that Open replaces and Close releases; Rows renders results as text, and Text and
 * Dump build on it so databases can be compared as strings.
 */
#include "PageCodecSupport.h"

#include "OpenSslOracle.h"

#include <QFile>

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Reads the big-endian 16-bit page size at header offset 16; the stored value 1 stands for 65536,
// which two bytes cannot hold.
std::uint32_t PageSizeOf(const TBytes& file)
{
    if (file.size() < 100)
        throw std::runtime_error("file too short for a database header");
    const std::uint32_t value = (std::uint32_t{file[16]} << 8) | file[17];
    return value == 1 ? 65536 : value;
}

// Codes every page on its own with the same key, and only page 1 keeps its first page1Plain bytes.
// For example, page size 4096 with page1Plain 100 codes page 1 as a 3996-byte run, which for AES
// is 249 whole blocks and a 12-byte tail.
TBytes CodeFile(const TBytes& in, const std::string& cipherName, const std::string& keyText,
                bool encode, std::size_t page1Plain)
{
    const TOracleCipher& cipher = OracleCipher(cipherName);
    const TBytes key = OracleKey(cipher, keyText);
    // Encoding reads the page size from the plain file; decoding from the current layout's
    // plain header.
    const std::uint32_t pageSize = PageSizeOf(in);
    // A trailing partial page would make the loop read past the input, so it is rejected first.
    if (in.size() % pageSize != 0)
        throw std::runtime_error("file is not a whole number of pages");
    TBytes out(in.size());
    for (std::size_t offset = 0; offset < in.size(); offset += pageSize) {
        const std::size_t skip = offset == 0 ? page1Plain : 0;
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(offset), skip,
                    out.begin() + static_cast<std::ptrdiff_t>(offset));
        const TBytes run =
            encode ? OracleEncryptRun(cipher, key, in.data() + offset + skip, pageSize - skip)
                   : OracleDecryptRun(cipher, key, in.data() + offset + skip, pageSize - skip);
        std::copy(run.begin(), run.end(), out.begin() + static_cast<std::ptrdiff_t>(offset + skip));
    }
    return out;
}

} // namespace

const TOracleCipher& OracleCipher(const std::string& name)
{
    // Key and block sizes are in bytes; TripleDES's 24 covers three 8-byte DES keys.
    static const std::vector<TOracleCipher> ciphers = {
        {"Blowfish", "BF-CBC", "BF-ECB", 32, 8},
        {"TripleDES", "DES-EDE3-CBC", "DES-EDE3-ECB", 24, 8},
        {"AES128", "AES-128-CBC", "AES-128-ECB", 16, 16},
        {"AES192", "AES-192-CBC", "AES-192-ECB", 24, 16},
        {"AES256", "AES-256-CBC", "AES-256-ECB", 32, 16},
        {"Cast128", "CAST5-CBC", "CAST5-ECB", 16, 8},
    };
    for (const TOracleCipher& cipher : ciphers) {
        if (cipher.Name == name)
            return cipher;
    }
    // An unknown name throws rather than falling back to some cipher.
    throw std::invalid_argument("no oracle for " + name);
}

TBytes OracleKey(const TOracleCipher& cipher, const std::string& keyText)
{
    // Each UTF-16 code unit is written low byte first, so "A" becomes 41 00.
    const std::u16string text =
        QString::fromUtf8(keyText.data(), static_cast<qsizetype>(keyText.size())).toStdU16String();
    TBytes utf16;
    for (const char16_t c : text) {
        utf16.push_back(static_cast<std::uint8_t>(c & 0xFF));
        utf16.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    // SHA-1's 20 bytes followed by MD5's 16 give 36 bytes, cut to KeySize. AES128 uses only SHA-1
    // bytes, while 32-byte keys add 12 MD5 bytes.
    TBytes material = OpenSslDigest("SHA1", utf16);
    const TBytes md5 = OpenSslDigest("MD5", utf16);
    material.insert(material.end(), md5.begin(), md5.end());
    material.resize(cipher.KeySize);
    return material;
}

TBytes OracleDecryptRun(const TOracleCipher& cipher, const TBytes& key, const std::uint8_t* data,
                        std::size_t size)
{
    // The run splits into a block-aligned part and a tail; size 3996 with 16-byte blocks gives
    // whole 3984 and a 12-byte tail.
    const std::size_t b = cipher.BlockSize;
    const std::size_t whole = size / b * b;
    const TBytes zeroIV(b, 0);
    TBytes plain = OpenSslCipher(cipher.CbcName, false, key, zeroIV, TBytes(data, data + whole));
    if (whole < size) {
        // The tail keystream is the ECB encryption of the last whole ciphertext block, which is
        // still input data when decrypting. A run shorter than one block uses the zero IV block
        // instead. ECB runs in the encrypt direction in both functions.
        const TBytes last = whole > 0 ? TBytes(data + whole - b, data + whole) : zeroIV;
        const TBytes stream = OpenSslCipher(cipher.EcbName, true, key, {}, last);
        for (std::size_t i = whole; i < size; ++i)
            plain.push_back(static_cast<std::uint8_t>(data[i] ^ stream[i - whole]));
    }
    return plain;
}

TBytes OracleEncryptRun(const TOracleCipher& cipher, const TBytes& key, const std::uint8_t* data,
                        std::size_t size)
{
    const std::size_t b = cipher.BlockSize;
    const std::size_t whole = size / b * b;
    const TBytes zeroIV(b, 0);
    TBytes encrypted = OpenSslCipher(cipher.CbcName, true, key, zeroIV, TBytes(data, data + whole));
    if (whole < size) {
        // When encrypting, the last ciphertext block is taken from the output just produced, so
        // both directions derive the same keystream.
        const TBytes last =
            whole > 0 ? TBytes(encrypted.end() - static_cast<std::ptrdiff_t>(b), encrypted.end())
                      : zeroIV;
        const TBytes stream = OpenSslCipher(cipher.EcbName, true, key, {}, last);
        for (std::size_t i = whole; i < size; ++i)
            encrypted.push_back(static_cast<std::uint8_t>(data[i] ^ stream[i - whole]));
    }
    return encrypted;
}

TBytes OracleDecodeFile(const TBytes& file, const std::string& cipher, const std::string& keyText)
{
    // Decoding always assumes the current layout's 100 plain bytes, which also leaves the header's
    // page size readable for PageSizeOf.
    return CodeFile(file, cipher, keyText, false, 100);
}

TBytes OracleEncodeFile(const TBytes& plain, const std::string& cipher, const std::string& keyText,
                        bool olderLayout)
{
    // The page size is read from the plain input, so the older layout's encrypted header bytes
    // past 16 do not matter here.
    return CodeFile(plain, cipher, keyText, true, olderLayout ? 16 : 100);
}

TBytes OracleDecodePage(const TBytes& page, std::uint32_t pageNumber, const std::string& cipherName,
                        const std::string& keyText)
{
    const TOracleCipher& cipher = OracleCipher(cipherName);
    // Page numbers count from 1, and only page 1 keeps its first 100 bytes unchanged.
    const std::size_t skip = pageNumber == 1 ? 100 : 0;
    TBytes out(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(skip));
    const TBytes run = OracleDecryptRun(cipher, OracleKey(cipher, keyText), page.data() + skip,
                                        page.size() - skip);
    out.insert(out.end(), run.begin(), run.end());
    return out;
}

TBytes ReadFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray data = file.readAll();
    return TBytes(data.begin(), data.end());
}

void WriteFileBytes(const QString& path, const TBytes& bytes)
{
    QFile file(path);
    // A short write fails just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// An empty needle matches any non-empty haystack.
bool Contains(const TBytes& haystack, const std::string& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TRawDb::TRawDb(const QString& path, const char* vfs, bool create)
{
    // Failure throws with the engine's message attached.
    if (Open(path, vfs, create) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + Error());
}

TRawDb::~TRawDb()
{
    Close();
}

int TRawDb::Open(const QString& path, const char* vfs, bool create)
{
    // Any earlier handle is closed first, so one object can be reopened.
    Close();
    const QByteArray name = QFile::encodeName(path);
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(name.constData(), &FHandle, flags, vfs);
    if (rc == SQLITE_OK)
        Exec("PRAGMA temp_store=MEMORY");
    return rc;
}

void TRawDb::Close()
{
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
}

int TRawDb::Exec(const std::string& sql)
{
    return sqlite3_exec(FHandle, sql.c_str(), nullptr, nullptr, nullptr);
}

std::string TRawDb::Text(const std::string& sql)
{
    const std::string rows = Rows(sql);
    // An error string from Rows passes through unchanged. Otherwise the text is cut at the first
    // newline or '|', whichever comes first, so "a|b\nc" gives "a". With neither present, the
    // whole string is kept.
    if (rows.rfind("<error", 0) == 0)
        return rows;
    return rows.substr(0, std::min(rows.find('\n'), rows.find('|')));
}

std::string TRawDb::Rows(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FHandle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return "<error: " + Error() + ">";
    std::string rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!rows.empty())
            rows += '\n';
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            if (i > 0)
                rows += '|';
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // A SQL NULL prints as the text NULL, which is indistinguishable from the string
            // 'NULL'.
            rows += text != nullptr
                        ? std::string(text,
                                      static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                        : "NULL";
        }
    }
    sqlite3_finalize(statement);
    // A failing step discards the rows gathered so far and returns only the error.
    if (rc != SQLITE_DONE)
        return "<error: " + Error() + ">";
    return rows;
}

std::string TRawDb::Error() const
{
    return FHandle != nullptr ? sqlite3_errmsg(FHandle) : "not open";
}

std::string Dump(TRawDb& db)
{
    // The dump starts with the first value of the integrity check, such as "ok".
    std::string dump = db.Text("PRAGMA integrity_check") + "\n";
    const std::string tables =
        db.Rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    if (tables.rfind("<error", 0) == 0)
        return dump + tables;
    std::size_t start = 0;
    while (start < tables.size()) {
        std::size_t end = tables.find('\n', start);
        if (end == std::string::npos)
            end = tables.size();
        const std::string table = tables.substr(start, end - start);
        // Table names come from the file's own schema, quoted as identifiers.
        char* sql = sqlite3_mprintf("SELECT * FROM \"%w\" ORDER BY rowid", table.c_str());
        dump += table + ":\n" + db.Rows(sql) + "\n";
        sqlite3_free(sql);
        // Moves past the newline; after the last name, start goes beyond the size and the loop
        // ends.
        start = end + 1;
    }
    return dump;
}

std::string PlainDump(const QString& path)
{
    TRawDb db;
    // Opens with the default VFS and without create, so a missing file yields "<cannot open>"
    // rather than a new empty database.
    if (db.Open(path, nullptr, false) != SQLITE_OK)
        return "<cannot open>";
    return Dump(db);
}
