#include "CRVfsCodec.h"

#include "CRSecureMemory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Page 1 keeps the engine's database header plain; the older layout kept only its magic text.
constexpr std::size_t PlainHeaderSize = 100;
constexpr std::size_t OlderPlainHeaderSize = 16;
// Bytes 0 to 111 of page 1: in the older layout bytes 16 to 111 are the first 96 bytes of the
// encrypted run, a whole number of blocks for every cipher (8, 16 or 32 bytes).
constexpr std::size_t OlderHeadSize = OlderPlainHeaderSize + 96;
// The engine never writes the page that holds this file offset (its lock byte range).
constexpr std::uint32_t PendingByte = 0x40000000;
constexpr std::uint32_t MinPageSize = 512;
constexpr std::uint32_t MaxPageSize = 65536;

// ---------------------------------------------------------------------------------------------
// Small helpers

bool IsCurrentLayout(const std::uint8_t* page) noexcept
{
    // The payload fractions 64, 32, 32: fixed in every database the engine writes.
    return page[21] == 0x40 && page[22] == 0x20 && page[23] == 0x20;
}

std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) noexcept
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void StoreBigEndian32(std::uint8_t* bytes, std::uint32_t value) noexcept
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

bool IsPageSize(int amount) noexcept
{
    return amount >= static_cast<int>(MinPageSize) && amount <= static_cast<int>(MaxPageSize) &&
           (amount & (amount - 1)) == 0;
}

// The page size that a page-1 image declares (bytes 16 and 17; 1 stands for 65536).
std::uint32_t DeclaredPageSize(const std::uint8_t* page) noexcept
{
    const std::uint32_t value = (std::uint32_t{page[16]} << 8) | page[17];
    return value == 1 ? MaxPageSize : value;
}

// The sum the engine's journal checksum adds up: every 200th byte from the page's end.
std::uint32_t JournalSampleSum(const std::uint8_t* page, int size) noexcept
{
    std::uint32_t sum = 0;
    for (int i = size - 200; i > 0; i -= 200)
        sum += page[i];
    return sum;
}

// The 16-bit text the encryptor derives the key from. Key texts cross the entry points as 8-bit
// text in the process's code page, which is UTF-8 here; bytes that are no UTF-8 each become
// U+FFFD.
std::u16string KeyToUtf16(const std::string& key)
{
    std::u16string text;
    text.reserve(key.size());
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
        if (extra > 0) {
            bool valid = true;
            for (std::size_t k = 1; valid && k <= extra; ++k) {
                if (i + k >= size || (bytes[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    code = (code << 6) | (bytes[i + k] & 0x3Fu);
            }
            if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                length = extra + 1;
            else
                code = 0xFFFD;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return text;
}

// A key text that is wiped when it goes out of scope.
class TKeyText
{
public:
    explicit TKeyText(const void* text)
        : FText(text != nullptr ? static_cast<const char*>(text) : "")
    {}
    TKeyText(const char* data, std::size_t size) : FText(data, size)
    {
        // Up to the first NUL, as every key text.
        FText.resize(std::strlen(FText.c_str()));
    }
    ~TKeyText() { SecureWipe(FText.data(), FText.size()); }
    TKeyText(const TKeyText&) = delete;
    TKeyText& operator=(const TKeyText&) = delete;
    const std::string& Text() const noexcept { return FText; }

private:
    std::string FText;
};

void AssignKeyText(std::string& field, const std::string& value)
{
    SecureWipe(field.data(), field.size());
    field = value;
}

// Holds the connection's mutex (when it has one) for the life of the object, so that key changes
// never meet a page transform of the same connection on another thread.
class TConnectionLock
{
public:
    explicit TConnectionLock(sqlite3* db) : FMutex(sqlite3_db_mutex(db))
    {
        sqlite3_mutex_enter(FMutex);
    }
    ~TConnectionLock() { sqlite3_mutex_leave(FMutex); }
    TConnectionLock(const TConnectionLock&) = delete;
    TConnectionLock& operator=(const TConnectionLock&) = delete;

private:
    sqlite3_mutex* FMutex;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The page transform

int KeyvaleCodecAlgorithmOfName(const char* name) noexcept
{
    if (name == nullptr)
        return KeyvaleCodecNoAlgorithm;
    static constexpr std::pair<const char*, TCREncryptionAlgorithm> Names[] = {
        {"TRIPLEDES", eaTripleDES},
        {"BLOWFISH", eaBlowfish},
        {"AES128", eaAES128},
        {"AES192", eaAES192},
        {"AES256", eaAES256},
        {"CAST128", eaCast128},
        {"RC4", eaRC4}};
    for (const auto& [known, value] : Names) {
        if (sqlite3_stricmp(name, known) == 0)
            return value;
    }
    return KeyvaleCodecNoAlgorithm;
}

TSQLiteCodec::TSQLiteCodec(const std::string& readKey, const std::string& writeKey,
                           TCREncryptionAlgorithm algorithm)
    : FEncryptionAlgorithm(algorithm)
{
    SetReadEncryptionKey(readKey);
    SetWriteEncryptionKey(writeKey);
}

TSQLiteCodec::~TSQLiteCodec()
{
    SecureWipe(FReadEncryptionKey.data(), FReadEncryptionKey.size());
    SecureWipe(FWriteEncryptionKey.data(), FWriteEncryptionKey.size());
}

void TSQLiteCodec::SetKey(std::unique_ptr<TCREncryptor>& cipher, std::string& field,
                          const std::string& key, TCREncryptionAlgorithm algorithm)
{
    if (!cipher) {
        cipher = std::make_unique<TCREncryptor>();
        cipher->SetDataHeader(ehNone);
        cipher->SetEncryptionAlgorithm(algorithm);
    }
    // An empty key keeps the cipher as it is: pages then pass unchanged.
    if (!key.empty()) {
        std::u16string password = KeyToUtf16(key);
        try {
            cipher->SetPassword(password);
        } catch (...) {
            SecureWipe(password.data(), password.size() * sizeof(char16_t));
            throw;
        }
        SecureWipe(password.data(), password.size() * sizeof(char16_t));
    }
    AssignKeyText(field, key);
}

void TSQLiteCodec::SetReadEncryptionKey(const std::string& key)
{
    SetKey(FReadCipher, FReadEncryptionKey, key, FEncryptionAlgorithm);
}

void TSQLiteCodec::SetWriteEncryptionKey(const std::string& key)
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
    if (!FReadCipher || FReadEncryptionKey.empty())
        return;
    std::size_t skip = 0;
    if (pageNumber == 1)
        skip = IsCurrentLayout(page) ? PlainHeaderSize : OlderPlainHeaderSize;
    if (size <= skip)
        return;
    auto length = static_cast<std::uint32_t>(size - skip);
    FReadCipher->Decrypt(page + skip, CRDataKindBytes, length);
}

const std::uint8_t* TSQLiteCodec::EncodePage(const std::uint8_t* page, std::size_t size,
                                             std::uint32_t pageNumber, bool withReadKey)
{
    TCREncryptor* cipher = withReadKey ? FReadCipher.get() : FWriteCipher.get();
    const std::string& key = withReadKey ? FReadEncryptionKey : FWriteEncryptionKey;
    if (cipher == nullptr || key.empty())
        return page;
    SetBufferSize(size);
    std::memcpy(FEncodeBuffer.data(), page, size);
    const std::size_t skip = pageNumber == 1 ? PlainHeaderSize : 0;
    if (size > skip)
        cipher->EncryptBytesInPlace(FEncodeBuffer.data() + skip,
                                    static_cast<std::uint32_t>(size - skip));
    return FEncodeBuffer.data();
}

void TSQLiteCodec::DecodeOlderHeader(std::uint8_t* head)
{
    if (!FReadCipher || FReadEncryptionKey.empty())
        return;
    auto length = static_cast<std::uint32_t>(OlderHeadSize - OlderPlainHeaderSize);
    FReadCipher->Decrypt(head + OlderPlainHeaderSize, CRDataKindBytes, length);
}

// ---------------------------------------------------------------------------------------------
// The file layer

namespace {

enum class TFileKind
{
    Database,
    Journal,
    Other
};

// What the layer keeps for one open file.
struct TCodecFileState
{
    TFileKind Kind = TFileKind::Other;
    sqlite3_file* Real = nullptr;
    const char* Name = nullptr;

    // Database files: the codec (none until an "ENCRYPTION" pragma with a known name), the
    // connection the file belongs to once known, and the page size of the last page access.
    std::unique_ptr<TSQLiteCodec> Codec;
    sqlite3* Connection = nullptr;
    std::uint32_t PageSize = 0;
    // The layout of page 1 as last read or written: -1 unknown, 0 current, 1 older.
    int OlderLayout = -1;

    // Journals: their database file, the last page number the engine wrote or read (each page
    // image follows its 4-byte number), and the checksum sums of the last image.
    TCodecFileState* Database = nullptr;
    sqlite3_int64 PageNumberOffset = -1;
    std::uint32_t PageNumber = 0;
    sqlite3_int64 ImageEnd = -1;
    std::uint32_t PlainSum = 0;
    std::uint32_t CipherSum = 0;
};

// The memory the engine allocates for a file of the layer: the engine's file object, our
// state, then the "unix" layer's file object.
struct TCodecFile
{
    sqlite3_file Base;
    TCodecFileState* State;
};
constexpr std::size_t RealFileOffset = (sizeof(TCodecFile) + 15) / 16 * 16;

sqlite3_file* RealFileOf(sqlite3_file* file) noexcept
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + RealFileOffset);
}

TCodecFileState& StateOf(sqlite3_file* file) noexcept
{
    return *reinterpret_cast<TCodecFile*>(file)->State;
}

// Database files by the name pointer the engine opened them with: a journal's name leads back
// to that same pointer (sqlite3_filename_database), which tells apart two connections to one
// file.
struct TRegistry
{
    std::mutex Mutex;
    std::unordered_map<const char*, TCodecFileState*> Databases;
};

TRegistry& Registry()
{
    // Never destroyed: files may still close while the process exits.
    static TRegistry* const registry = new TRegistry;
    return *registry;
}

TCodecFileState* FindDatabase(const char* name)
{
    if (name == nullptr)
        return nullptr;
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    const auto found = registry.Databases.find(name);
    return found != registry.Databases.end() ? found->second : nullptr;
}

extern const sqlite3_io_methods CodecIoMethods;

sqlite3_vfs* UnixOf(sqlite3_vfs* vfs) noexcept
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// ---- database file ----------------------------------------------------------------------------

bool IsPageAccess(int amount, sqlite3_int64 offset) noexcept
{
    return IsPageSize(amount) && offset >= 0 && offset % amount == 0;
}

std::uint32_t PageNumberAt(int amount, sqlite3_int64 offset) noexcept
{
    return static_cast<std::uint32_t>(offset / amount) + 1;
}

int DatabaseRead(TCodecFileState& state, std::uint8_t* bytes, int amount, sqlite3_int64 offset,
                 int readResult)
{
    TSQLiteCodec* codec = state.Codec.get();
    if (IsPageAccess(amount, offset)) {
        state.PageSize = static_cast<std::uint32_t>(amount);
        const std::uint32_t number = PageNumberAt(amount, offset);
        if (number == 1)
            state.OlderLayout = IsCurrentLayout(bytes) ? 0 : 1;
        if (codec != nullptr)
            codec->DecodePage(bytes, static_cast<std::size_t>(amount), number);
        return readResult;
    }
    if (codec == nullptr || !codec->ReadsEncrypted())
        return readResult;
    // Besides whole pages the engine reads only inside the plain header of page 1.
    if (offset < 0 || offset + amount > static_cast<sqlite3_int64>(PlainHeaderSize))
        return SQLITE_IOERR_READ;
    if (readResult != SQLITE_OK ||
        offset + amount <= static_cast<sqlite3_int64>(OlderPlainHeaderSize))
        return readResult;
    // The request itself may show the current layout's plain payload fractions; else page 1
    // as last seen tells. (Were the file replaced meanwhile, the engine would see a changed
    // header, read page 1 again and so correct the layout.)
    if (offset <= 21 && offset + amount >= 24) {
        if (bytes[21 - offset] == 0x40 && bytes[22 - offset] == 0x20 && bytes[23 - offset] == 0x20)
            return readResult;
    } else if (state.OlderLayout == 0) {
        return readResult;
    }
    // A file in the older layout has its header encrypted from byte 16 on: decode the start of
    // the run so that the engine sees the plain page size and change counter.
    std::array<std::uint8_t, OlderHeadSize> head{};
    const int rc =
        state.Real->pMethods->xRead(state.Real, head.data(), static_cast<int>(head.size()), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    if (!IsCurrentLayout(head.data())) {
        codec->DecodeOlderHeader(head.data());
        const sqlite3_int64 from = std::max<sqlite3_int64>(offset, OlderPlainHeaderSize);
        std::memcpy(bytes + (from - offset), head.data() + from,
                    static_cast<std::size_t>(offset + amount - from));
    }
    return readResult;
}

// Reads the database file as the engine sees it through the layer.
int ReadDatabase(TCodecFileState& state, std::uint8_t* bytes, int amount, sqlite3_int64 offset)
{
    const int rc = state.Real->pMethods->xRead(state.Real, bytes, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    return DatabaseRead(state, bytes, amount, offset, rc);
}

int DatabaseWrite(TCodecFileState& state, const std::uint8_t* bytes, int amount,
                  sqlite3_int64 offset)
{
    sqlite3_file* real = state.Real;
    TSQLiteCodec* codec = state.Codec.get();
    const bool page = IsPageAccess(amount, offset);
    if (page)
        state.PageSize = static_cast<std::uint32_t>(amount);
    if (codec == nullptr || !codec->WritesEncrypted())
        return real->pMethods->xWrite(real, bytes, amount, offset);
    // Only whole pages can be encrypted: never let anything else reach the file plain.
    if (!page)
        return SQLITE_IOERR_WRITE;
    const std::uint32_t number = PageNumberAt(amount, offset);
    // A copy that changes the page size (VACUUM after "PRAGMA page_size") writes pages of the
    // new size in chunks of the old one, which no reader could decode page by page.
    if (number == 1 && DeclaredPageSize(bytes) != static_cast<std::uint32_t>(amount))
        return SQLITE_READONLY;
    if (number == 1)
        state.OlderLayout = 0;
    const std::uint8_t* encoded =
        codec->EncodePage(bytes, static_cast<std::size_t>(amount), number, false);
    return real->pMethods->xWrite(real, encoded, amount, offset);
}

// ---- journal ------------------------------------------------------------------------------------

// Journal records are a 4-byte page number, the page image and a 4-byte checksum, behind a header
// whose size is a multiple of 8; the page sizes are multiples of 8 too, so images, and only
// images and checksums, start 4 bytes past a multiple of 8. The engine's own records that follow
// the same pattern (the name of a multi-database super-journal) carry the pending-byte page's
// number, which is never a page of the file.
bool JournalImagePage(TCodecFileState& state, int amount, sqlite3_int64 offset,
                      std::uint32_t& number)
{
    if (!IsPageSize(amount) || offset < 4 || offset % 8 != 4)
        return false;
    const std::uint32_t pageSize = state.Database->PageSize;
    if (pageSize != 0 && pageSize != static_cast<std::uint32_t>(amount))
        return false;
    if (state.PageNumberOffset == offset - 4) {
        number = state.PageNumber;
    } else {
        std::uint8_t raw[4] = {};
        if (state.Real->pMethods->xRead(state.Real, raw, 4, offset - 4) != SQLITE_OK)
            return false;
        number = LoadBigEndian32(raw);
    }
    return number != 0 && number != PendingByte / static_cast<std::uint32_t>(amount) + 1;
}

TSQLiteCodec* JournalCodec(const TCodecFileState& state) noexcept
{
    TSQLiteCodec* codec = state.Database->Codec.get();
    // Images are written and read back with the read key: during a re-key that is the old key,
    // which the rollback of a failed re-key needs.
    return codec != nullptr && codec->ReadsEncrypted() ? codec : nullptr;
}

int JournalRead(TCodecFileState& state, std::uint8_t* bytes, int amount, sqlite3_int64 offset,
                int readResult)
{
    TSQLiteCodec* codec = JournalCodec(state);
    if (amount == 4) {
        if (offset % 8 == 0) {
            state.PageNumberOffset = offset;
            state.PageNumber = LoadBigEndian32(bytes);
        } else if (codec != nullptr && offset == state.ImageEnd && readResult == SQLITE_OK) {
            // The stored checksum covers the encrypted image; the engine checks it against the
            // image it was given, the decoded one.
            StoreBigEndian32(bytes, LoadBigEndian32(bytes) - state.CipherSum + state.PlainSum);
            state.ImageEnd = -1;
        }
        return readResult;
    }
    std::uint32_t number = 0;
    if (codec != nullptr && JournalImagePage(state, amount, offset, number)) {
        state.CipherSum = JournalSampleSum(bytes, amount);
        codec->DecodePage(bytes, static_cast<std::size_t>(amount), number);
        state.PlainSum = JournalSampleSum(bytes, amount);
        state.ImageEnd = offset + amount;
    }
    return readResult;
}

int JournalWrite(TCodecFileState& state, const std::uint8_t* bytes, int amount,
                 sqlite3_int64 offset)
{
    sqlite3_file* real = state.Real;
    TSQLiteCodec* codec = JournalCodec(state);
    if (amount == 4) {
        if (offset % 8 == 0) {
            state.PageNumberOffset = offset;
            state.PageNumber = LoadBigEndian32(bytes);
        } else if (codec != nullptr && offset == state.ImageEnd) {
            // The checksum of the image as it lies in the file, as a page codec inside the
            // engine would have computed it: a hot journal then rolls back the same whatever key
            // the opener holds, and it says nothing about the plain page.
            std::uint8_t stored[4];
            StoreBigEndian32(stored, LoadBigEndian32(bytes) - state.PlainSum + state.CipherSum);
            state.ImageEnd = -1;
            return real->pMethods->xWrite(real, stored, 4, offset);
        }
        return real->pMethods->xWrite(real, bytes, amount, offset);
    }
    std::uint32_t number = 0;
    if (codec != nullptr && JournalImagePage(state, amount, offset, number)) {
        const std::uint8_t* encoded =
            codec->EncodePage(bytes, static_cast<std::size_t>(amount), number, true);
        state.PlainSum = JournalSampleSum(bytes, amount);
        state.CipherSum = JournalSampleSum(encoded, amount);
        state.ImageEnd = offset + amount;
        return real->pMethods->xWrite(real, encoded, amount, offset);
    }
    return real->pMethods->xWrite(real, bytes, amount, offset);
}

// ---- key routines -------------------------------------------------------------------------------

// The layer's state of the connection's database at that index; null when there is no such
// database or it is not a file of the layer. Binds the file to the connection.
TCodecFileState* FileOfIndex(sqlite3* db, int index)
{
    const char* name = sqlite3_db_name(db, index);
    if (name == nullptr)
        return nullptr;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods != &CodecIoMethods)
        return nullptr;
    TCodecFileState& state = StateOf(file);
    state.Connection = db;
    return &state;
}

// The index of a database name: null, empty and "main" are the main database; -1 for a name the
// connection does not have.
int IndexOfName(sqlite3* db, const char* name)
{
    if (name == nullptr || *name == '\0' || sqlite3_stricmp(name, "main") == 0)
        return 0;
    for (int i = 0; const char* known = sqlite3_db_name(db, i); ++i) {
        if (sqlite3_stricmp(known, name) == 0)
            return i;
    }
    return -1;
}

// A database the key routines work on: its file (null when it is not one of the layer's), and
// for an attached database (index 2 or more) the main database's codec, whose algorithm an
// attached database takes.
struct TCodecTarget
{
    sqlite3* Connection = nullptr;
    int Index = -1;
    TCodecFileState* File = nullptr;
    TSQLiteCodec* MainCodec = nullptr;
};

TCodecTarget TargetOf(sqlite3* db, int index)
{
    TCodecTarget target;
    target.Connection = db;
    target.Index = index;
    target.File = FileOfIndex(db, index);
    if (index >= 2) {
        const TCodecFileState* main = FileOfIndex(db, 0);
        target.MainCodec = main != nullptr ? main->Codec.get() : nullptr;
    }
    return target;
}

// The connection of a database file that has not been bound yet (an attached database that no
// key routine has seen), looked for among the connections of the layer's bound files: the
// engine names a database by the very name pointer it opened the file with. Connections are
// used by one thread at a time, and the program keeps to one thread for its databases.
sqlite3* FindConnectionOf(const TCodecFileState& state)
{
    TRegistry& registry = Registry();
    const std::lock_guard lock(registry.Mutex);
    for (const auto& [name, database] : registry.Databases) {
        sqlite3* db = database->Connection;
        if (db == nullptr)
            continue;
        for (int i = 0; const char* schema = sqlite3_db_name(db, i); ++i) {
            if (sqlite3_db_filename(db, schema) == state.Name)
                return db;
        }
    }
    return nullptr;
}

// The target of a pragma that reached a file.
TCodecTarget TargetOfFile(TCodecFileState& state)
{
    sqlite3* db = state.Connection != nullptr ? state.Connection : FindConnectionOf(state);
    if (db != nullptr) {
        for (int i = 0; sqlite3_db_name(db, i) != nullptr; ++i) {
            if (FileOfIndex(db, i) == &state)
                return TargetOf(db, i);
        }
    }
    TCodecTarget target;
    target.File = &state;
    return target;
}

// Creates the codec of a database that has none: 0 when done or when the algorithm stands for
// none, 1 when the database is not a file of the layer or already has a codec.
int CodecAttach(const TCodecTarget& target, const std::string& key, int algorithm)
{
    if (target.Index >= 2 && target.MainCodec != nullptr)
        algorithm = target.MainCodec->EncryptionAlgorithm();
    if (algorithm < 0 || algorithm >= KeyvaleCodecNoAlgorithm)
        return SQLITE_OK;
    if (target.File == nullptr || target.File->Codec)
        return SQLITE_ERROR;
    target.File->Codec =
        std::make_unique<TSQLiteCodec>(key, key, static_cast<TCREncryptionAlgorithm>(algorithm));
    return SQLITE_OK;
}

void CodecSetKey(const TCodecTarget& target, const std::string& key, bool isRead, int algorithm)
{
    if (algorithm == KeyvaleCodecNoAlgorithm || target.File == nullptr)
        return;
    if (!target.File->Codec)
        CodecAttach(target, std::string(), algorithm);
    if (TSQLiteCodec* codec = target.File->Codec.get()) {
        if (isRead)
            codec->SetReadEncryptionKey(key);
        else
            codec->SetWriteEncryptionKey(key);
    }
}

int DoSQLite3Key(const TCodecTarget& target, const std::string& key)
{
    const TSQLiteCodec* codec = target.File != nullptr ? target.File->Codec.get() : nullptr;
    const int algorithm = codec != nullptr ? codec->EncryptionAlgorithm() : KeyvaleCodecNoAlgorithm;
    CodecSetKey(target, key, true, algorithm);
    CodecSetKey(target, key, false, algorithm);
    return SQLITE_OK;
}

void CustomPragma(const TCodecTarget& target, const char* value)
{
    const int algorithm = KeyvaleCodecAlgorithmOfName(value);
    CodecSetKey(target, std::string(), true, algorithm);
    CodecSetKey(target, std::string(), false, algorithm);
}

// Runs fixed SQL text, ignoring rows.
int ExecuteFixed(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Keeps the pager from writing dirty pages out before the commit while it lives: during a re-key
// a page written early (under the new key) and read back later (under the old key) would be
// lost.
class TNoCacheSpill
{
public:
    explicit TNoCacheSpill(sqlite3* db) : FDatabase(db)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cache_spill", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            FWasOn = sqlite3_column_int(statement, 0) != 0;
        sqlite3_finalize(statement);
        if (FWasOn)
            ExecuteFixed(db, "PRAGMA cache_spill=OFF");
    }
    ~TNoCacheSpill()
    {
        if (FWasOn)
            ExecuteFixed(FDatabase, "PRAGMA cache_spill=ON");
    }
    TNoCacheSpill(const TNoCacheSpill&) = delete;
    TNoCacheSpill& operator=(const TNoCacheSpill&) = delete;

private:
    sqlite3* FDatabase;
    bool FWasOn = false;
};

// A serialized copy of a database: plain pages, wiped before they are freed.
class TPlainImage
{
public:
    TPlainImage(sqlite3* db, const char* schema) : FData(sqlite3_serialize(db, schema, &FSize, 0))
    {}
    ~TPlainImage()
    {
        if (FData != nullptr) {
            SecureWipe(FData, static_cast<std::size_t>(FSize));
            sqlite3_free(FData);
        }
    }
    TPlainImage(const TPlainImage&) = delete;
    TPlainImage& operator=(const TPlainImage&) = delete;
    unsigned char* Data() const noexcept { return FData; }
    sqlite3_int64 Size() const noexcept { return FSize; }

private:
    sqlite3_int64 FSize = 0;
    unsigned char* FData;
};

class TMemoryConnection
{
public:
    TMemoryConnection() = default;
    ~TMemoryConnection() { sqlite3_close_v2(FHandle); }
    TMemoryConnection(const TMemoryConnection&) = delete;
    TMemoryConnection& operator=(const TMemoryConnection&) = delete;
    int Open() { return sqlite3_open_v2(":memory:", &FHandle, SQLITE_OPEN_READWRITE, nullptr); }
    sqlite3* Handle() const noexcept { return FHandle; }

private:
    sqlite3* FHandle = nullptr;
};

void ApplyNewKey(TCodecFileState& file, const std::string& key)
{
    file.Codec->SetWriteEncryptionKey(key);
    file.Codec->SetReadEncryptionKey(key);
    // Without a key the file is a plain database from now on.
    if (key.empty())
        file.Codec.reset();
}

// Rewrites every page of the database under the new key as one transaction of the engine: the
// pages are read (old key) into a plain copy, which the backup API copies back over the file in
// one write transaction with the write key switched to the new key. The journal keeps the old
// page images under the old key (the read key), so a failure, or a crash, rolls back to the old
// file; the read key follows only after the commit.
int RewriteWithKey(sqlite3* db, const char* schema, TCodecFileState& file, const std::string& key)
{
    if (sqlite3_get_autocommit(db) == 0)
        return SQLITE_ERROR; // a transaction of this connection is open
    const TPlainImage image(db, schema);
    if (image.Data() == nullptr) {
        sqlite3_int64 size = 0;
        const int rc = file.Real->pMethods->xFileSize(file.Real, &size);
        if (rc != SQLITE_OK)
            return rc;
        if (size != 0) {
            const int error = sqlite3_errcode(db);
            return error != SQLITE_OK ? error : SQLITE_NOMEM;
        }
        // Nothing written yet: the first page written will carry the new key.
        ApplyNewKey(file, key);
        return SQLITE_OK;
    }

    TMemoryConnection copy;
    int rc = copy.Open();
    if (rc == SQLITE_OK)
        rc = sqlite3_deserialize(copy.Handle(), "main", image.Data(), image.Size(), image.Size(),
                                 SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_backup* backup = sqlite3_backup_init(db, schema, copy.Handle(), "main");
    if (backup == nullptr)
        return SQLITE_ERROR; // the database is in use: no write transaction can begin

    const TNoCacheSpill noSpill(db);
    TSQLiteCodec& codec = *file.Codec;
    codec.SetWriteEncryptionKey(key);
    // Copying no page yet begins the transaction and locks the file exclusively: a reader of
    // another connection keeps the re-key from beginning.
    rc = sqlite3_backup_step(backup, 0);
    bool began = rc == SQLITE_OK;
    if (began) {
        // Another connection may have committed between the copy and the lock: copying the
        // older pages back would lose its change.
        std::uint8_t counter[4] = {};
        if (ReadDatabase(file, counter, 4, 24) != SQLITE_OK ||
            std::memcmp(counter, image.Data() + 24, 4) != 0)
            rc = SQLITE_BUSY;
        else
            rc = sqlite3_backup_step(backup, -1);
    }
    if (rc != SQLITE_DONE) {
        // Pages that the rollback puts back, and pages written later, carry the old key.
        try {
            codec.SetWriteEncryptionKey(codec.ReadEncryptionKey());
        } catch (...) {
            sqlite3_backup_finish(backup);
            throw;
        }
        sqlite3_backup_finish(backup);
        return began ? rc : SQLITE_ERROR;
    }
    rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_OK)
        return rc;
    ApplyNewKey(file, key);
    return SQLITE_OK;
}

int DoSQLite3ReKey(const TCodecTarget& base, const std::string& key)
{
    TCodecTarget target = base;
    if (target.File == nullptr || target.Connection == nullptr || target.Index < 0)
        return SQLITE_ERROR;
    if (!target.File->Codec)
        CodecAttach(target, std::string(), KeyvaleCodecNoAlgorithm);
    if (!target.File->Codec)
        return SQLITE_ERROR;
    const char* schema = sqlite3_db_name(target.Connection, target.Index);
    if (schema == nullptr)
        return SQLITE_ERROR;
    return RewriteWithKey(target.Connection, schema, *target.File, key);
}

// Runs a key routine, turning exceptions (out of memory while deriving a key) into codes.
template <typename Routine> int Guarded(Routine&& routine) noexcept
{
    try {
        return routine();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

// ---- pragmas ------------------------------------------------------------------------------------

// Up to 80 hexadecimal digits as bytes, as the engine's hexkey pragmas read them.
std::string HexKeyBytes(const char* value)
{
    std::string bytes;
    unsigned byte = 0;
    for (int i = 0; i < 80; ++i) {
        const char c = value[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        byte = (byte << 4) | digit;
        if (i % 2 == 1) {
            bytes.push_back(static_cast<char>(byte & 0xFF));
            byte = 0;
        }
    }
    return bytes;
}

void SetPragmaMessage(char** arguments, const char* message)
{
    arguments[0] = sqlite3_mprintf("%s", message);
}

int HandlePragma(TCodecFileState& state, char** arguments)
{
    const char* name = arguments[1];
    const char* value = arguments[2];
    if (name == nullptr)
        return SQLITE_NOTFOUND;

    if (sqlite3_stricmp(name, "encryption") == 0) {
        const int rc = Guarded([&] {
            CustomPragma(TargetOfFile(state), value);
            return SQLITE_OK;
        });
        if (rc != SQLITE_OK)
            SetPragmaMessage(arguments, sqlite3_errstr(rc));
        return rc;
    }

    const bool key = sqlite3_stricmp(name, "key") == 0;
    const bool rekey = sqlite3_stricmp(name, "rekey") == 0;
    const bool hexKey = sqlite3_stricmp(name, "hexkey") == 0;
    const bool hexRekey = sqlite3_stricmp(name, "hexrekey") == 0;
    if (key || rekey || hexKey || hexRekey) {
        if (value == nullptr)
            return SQLITE_OK;
        int rc = SQLITE_OK;
        if (hexKey || hexRekey) {
            std::string bytes = HexKeyBytes(value);
            const TKeyText text(bytes.data(), bytes.size());
            SecureWipe(bytes.data(), bytes.size());
            rc = Guarded([&] {
                return hexKey ? DoSQLite3Key(TargetOfFile(state), text.Text())
                              : DoSQLite3ReKey(TargetOfFile(state), text.Text());
            });
        } else {
            const TKeyText text(value);
            rc = Guarded([&] {
                return key ? DoSQLite3Key(TargetOfFile(state), text.Text())
                           : DoSQLite3ReKey(TargetOfFile(state), text.Text());
            });
        }
        // A failed re-key fails the statement: the file still has its old key.
        if (rc != SQLITE_OK) {
            sqlite3* db = state.Connection;
            SetPragmaMessage(arguments, db != nullptr && sqlite3_errcode(db) == rc
                                            ? sqlite3_errmsg(db)
                                            : sqlite3_errstr(rc));
        }
        return rc;
    }

    if (sqlite3_stricmp(name, "activate_extensions") == 0 && value != nullptr &&
        sqlite3_strnicmp(value, "see-", 4) == 0) {
        sqlite3_activate_see(value + 4);
        return SQLITE_OK;
    }

    // Without shared memory the engine could use WAL only with exclusive locking, and would
    // then mark the file as a WAL database that no later connection of this layer can open.
    if (sqlite3_stricmp(name, "journal_mode") == 0 && value != nullptr &&
        sqlite3_stricmp(value, "wal") == 0) {
        SetPragmaMessage(arguments, "WAL is not available: this file keeps a rollback journal");
        return SQLITE_ERROR;
    }
    return SQLITE_NOTFOUND;
}

// ---- io methods -----------------------------------------------------------------------------

int CodecClose(sqlite3_file* file)
{
    auto* codecFile = reinterpret_cast<TCodecFile*>(file);
    TCodecFileState* state = codecFile->State;
    if (state->Kind == TFileKind::Database) {
        TRegistry& registry = Registry();
        const std::lock_guard lock(registry.Mutex);
        const auto found = registry.Databases.find(state->Name);
        if (found != registry.Databases.end() && found->second == state)
            registry.Databases.erase(found);
    }
    const int rc = state->Real->pMethods->xClose(state->Real);
    delete state;
    codecFile->State = nullptr;
    return rc;
}

int CodecRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    TCodecFileState& state = StateOf(file);
    sqlite3_file* real = state.Real;
    const int rc = real->pMethods->xRead(real, buffer, amount, offset);
    if ((rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) || state.Kind == TFileKind::Other)
        return rc;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    try {
        return state.Kind == TFileKind::Database ? DatabaseRead(state, bytes, amount, offset, rc)
                                                 : JournalRead(state, bytes, amount, offset, rc);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_IOERR_READ;
    }
}

int CodecWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    TCodecFileState& state = StateOf(file);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    try {
        switch (state.Kind) {
        case TFileKind::Database:
            return DatabaseWrite(state, bytes, amount, offset);
        case TFileKind::Journal:
            return JournalWrite(state, bytes, amount, offset);
        case TFileKind::Other:
            break;
        }
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_IOERR_WRITE;
    }
    return state.Real->pMethods->xWrite(state.Real, buffer, amount, offset);
}

int CodecTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xTruncate(real, size);
}

int CodecSync(sqlite3_file* file, int flags)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xSync(real, flags);
}

int CodecFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xFileSize(real, size);
}

int CodecLock(sqlite3_file* file, int level)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xLock(real, level);
}

int CodecUnlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xUnlock(real, level);
}

int CodecCheckReservedLock(sqlite3_file* file, int* result)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xCheckReservedLock(real, result);
}

int CodecFileControl(sqlite3_file* file, int op, void* argument)
{
    TCodecFileState& state = StateOf(file);
    if (op == SQLITE_FCNTL_PRAGMA && state.Kind == TFileKind::Database) {
        const int rc = HandlePragma(state, static_cast<char**>(argument));
        if (rc != SQLITE_NOTFOUND)
            return rc;
    }
    return state.Real->pMethods->xFileControl(state.Real, op, argument);
}

int CodecSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xSectorSize(real);
}

int CodecDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = StateOf(file).Real;
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory (so no WAL) and no memory-mapped pages, which would hand the
// engine encrypted bytes.
const sqlite3_io_methods CodecIoMethods = {
    1,
    CodecClose,
    CodecRead,
    CodecWrite,
    CodecTruncate,
    CodecSync,
    CodecFileSize,
    CodecLock,
    CodecUnlock,
    CodecCheckReservedLock,
    CodecFileControl,
    CodecSectorSize,
    CodecDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- vfs ------------------------------------------------------------------------------------

int CodecOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* codecFile = reinterpret_cast<TCodecFile*>(file);
    codecFile->Base.pMethods = nullptr;
    codecFile->State = nullptr;
    // Temporary files would hold plain pages (connections keep them in memory instead), and WAL
    // is not supported.
    constexpr int TemporaryFiles = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                                   SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;
    if (name == nullptr || (flags & (TemporaryFiles | SQLITE_OPEN_WAL)) != 0)
        return SQLITE_CANTOPEN;

    TCodecFileState* state = nullptr;
    try {
        state = new TCodecFileState;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    }
    std::unique_ptr<TCodecFileState> owner(state);
    state->Real = RealFileOf(file);
    state->Name = name;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
        state->Kind = TFileKind::Database;
    } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
        state->Kind = TFileKind::Journal;
        state->Database = FindDatabase(sqlite3_filename_database(name));
        if (state->Database == nullptr)
            return SQLITE_CANTOPEN;
    }

    sqlite3_vfs* base = UnixOf(vfs);
    const int rc = base->xOpen(base, name, state->Real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (state->Real->pMethods != nullptr)
            state->Real->pMethods->xClose(state->Real);
        return rc;
    }
    if (state->Kind == TFileKind::Database) {
        try {
            TRegistry& registry = Registry();
            const std::lock_guard lock(registry.Mutex);
            registry.Databases[name] = state;
        } catch (const std::exception&) {
            state->Real->pMethods->xClose(state->Real);
            return SQLITE_NOMEM;
        }
    }
    codecFile->State = owner.release();
    codecFile->Base.pMethods = &CodecIoMethods;
    return SQLITE_OK;
}

int CodecDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return UnixOf(vfs)->xDelete(UnixOf(vfs), name, syncDir);
}

int CodecAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return UnixOf(vfs)->xAccess(UnixOf(vfs), name, flags, result);
}

int CodecFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return UnixOf(vfs)->xFullPathname(UnixOf(vfs), name, size, out);
}

void* CodecDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return UnixOf(vfs)->xDlOpen(UnixOf(vfs), name);
}

void CodecDlError(sqlite3_vfs* vfs, int size, char* message)
{
    UnixOf(vfs)->xDlError(UnixOf(vfs), size, message);
}

void (*CodecDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return UnixOf(vfs)->xDlSym(UnixOf(vfs), handle, symbol);
}

void CodecDlClose(sqlite3_vfs* vfs, void* handle)
{
    UnixOf(vfs)->xDlClose(UnixOf(vfs), handle);
}

int CodecRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return UnixOf(vfs)->xRandomness(UnixOf(vfs), size, out);
}

int CodecSleep(sqlite3_vfs* vfs, int microseconds)
{
    return UnixOf(vfs)->xSleep(UnixOf(vfs), microseconds);
}

int CodecCurrentTime(sqlite3_vfs* vfs, double* now)
{
    return UnixOf(vfs)->xCurrentTime(UnixOf(vfs), now);
}

int CodecGetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return UnixOf(vfs)->xGetLastError(UnixOf(vfs), size, message);
}

int CodecCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return UnixOf(vfs)->xCurrentTimeInt64(UnixOf(vfs), now);
}

// Every new connection whose main database is a file of the layer is bound to it, so that
// pragmas reaching the file know their connection.
int BindConnection(sqlite3* db, const char** /*error*/, const sqlite3_api_routines* /*api*/)
{
    FileOfIndex(db, 0);
    return SQLITE_OK;
}

int RegisterOnce()
{
    int rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_vfs* base = sqlite3_vfs_find("unix");
    if (base == nullptr)
        return SQLITE_ERROR;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(RealFileOffset) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = KeyvaleCodecVfsName;
    vfs.pAppData = base;
    vfs.xOpen = CodecOpen;
    vfs.xDelete = CodecDelete;
    vfs.xAccess = CodecAccess;
    vfs.xFullPathname = CodecFullPathname;
    vfs.xDlOpen = base->xDlOpen != nullptr ? CodecDlOpen : nullptr;
    vfs.xDlError = base->xDlError != nullptr ? CodecDlError : nullptr;
    vfs.xDlSym = base->xDlSym != nullptr ? CodecDlSym : nullptr;
    vfs.xDlClose = base->xDlClose != nullptr ? CodecDlClose : nullptr;
    vfs.xRandomness = CodecRandomness;
    vfs.xSleep = CodecSleep;
    vfs.xCurrentTime = CodecCurrentTime;
    vfs.xGetLastError = CodecGetLastError;
    vfs.xCurrentTimeInt64 =
        base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr ? CodecCurrentTimeInt64 : nullptr;
    rc = sqlite3_vfs_register(&vfs, 0);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&BindConnection));
}

} // namespace

int KeyvaleRegisterCodecVfs()
{
    static const int result = RegisterOnce();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Entry points

extern "C" int sqlite3_key(sqlite3* db, const void* pKey, int nKey)
{
    return sqlite3_key_v2(db, nullptr, pKey, nKey);
}

extern "C" int sqlite3_key_v2(sqlite3* db, const char* zDbName, const void* pKey, int /*nKey*/)
{
    if (db == nullptr)
        return SQLITE_MISUSE;
    const TConnectionLock lock(db);
    const int index = IndexOfName(db, zDbName);
    if (index < 0)
        return SQLITE_ERROR;
    const TKeyText key(pKey);
    return Guarded([&] { return DoSQLite3Key(TargetOf(db, index), key.Text()); });
}

extern "C" int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey)
{
    return sqlite3_rekey_v2(db, nullptr, pKey, nKey);
}

extern "C" int sqlite3_rekey_v2(sqlite3* db, const char* zDbName, const void* pKey, int /*nKey*/)
{
    if (db == nullptr)
        return SQLITE_MISUSE;
    const TConnectionLock lock(db);
    const int index = IndexOfName(db, zDbName);
    if (index < 0)
        return SQLITE_ERROR;
    const TKeyText key(pKey);
    return Guarded([&] { return DoSQLite3ReKey(TargetOf(db, index), key.Text()); });
}

extern "C" void sqlite3_activate_see(const char* /*zPassPhrase*/) {}
