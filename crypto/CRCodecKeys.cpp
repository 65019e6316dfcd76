// The key entry points of page encryption: sqlite3_key, sqlite3_rekey and their pragmas, the
// "ENCRYPTION" pragma that gives a database file its codec, and the re-key that rewrites a whole
// file under a new key. How keys and files go together is described in CRCodecVfs.h.

#include "CRCodecFile.h"
#include "CRCodecVfs.h"
#include "CRIgnoredFailure.h"
#include "CRSecureMemory.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {

// A key text as the entry points take it: up to its first NUL, in storage that is wiped when
// it goes out of scope.
class TKeyText
{
public:
    explicit TKeyText(const void* text)
        : FText(std::string_view(text != nullptr ? static_cast<const char*>(text) : ""))
    {}
    explicit TKeyText(const TSecureBuffer<char>& bytes)
        : FText(std::string_view(bytes.Data(), std::strlen(bytes.Data())))
    {}
    std::string_view Text() const noexcept { return FText.View(); }

private:
    TSecureBuffer<char> FText;
};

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

// ---- key routines -------------------------------------------------------------------------------

// The layer's file of the connection's database at that index; null when there is no such
// database or it is not a file of the layer. The engine tells a database file its connection
// when it opens it; recording it here as well covers an engine that does not.
TCodecFile* FileOfIndex(sqlite3* db, int index)
{
    const char* name = sqlite3_db_name(db, index);
    if (name == nullptr)
        return nullptr;
    sqlite3_file* engineFile = nullptr;
    if (sqlite3_file_control(db, name, SQLITE_FCNTL_FILE_POINTER, &engineFile) != SQLITE_OK)
        return nullptr;
    TCodecFile* file = CodecFileOf(engineFile);
    if (file != nullptr)
        file->Connection = db;
    return file;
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
    TCodecFile* File = nullptr;
    TSQLiteCodec* MainCodec = nullptr;
};

TCodecTarget TargetOf(sqlite3* db, int index)
{
    TCodecTarget target;
    target.Connection = db;
    target.Index = index;
    target.File = FileOfIndex(db, index);
    if (index >= 2) {
        const TCodecFile* main = FileOfIndex(db, 0);
        target.MainCodec = main != nullptr ? main->Codec.get() : nullptr;
    }
    return target;
}

// The target of a pragma that reached a file.
TCodecTarget TargetOfFile(TCodecFile& file)
{
    sqlite3* db = file.Connection;
    if (db != nullptr) {
        for (int i = 0; sqlite3_db_name(db, i) != nullptr; ++i) {
            if (FileOfIndex(db, i) == &file)
                return TargetOf(db, i);
        }
    }
    TCodecTarget target;
    target.File = &file;
    return target;
}

// Creates the codec of a database that has none: 0 when done or when the algorithm stands for
// none, 1 when the database is not a file of the layer or already has a codec.
int CodecAttach(const TCodecTarget& target, std::string_view key, int algorithm)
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

void CodecSetKey(const TCodecTarget& target, std::string_view key, bool isRead, int algorithm)
{
    if (algorithm == KeyvaleCodecNoAlgorithm || target.File == nullptr)
        return;
    if (!target.File->Codec)
        CodecAttach(target, {}, algorithm);
    if (TSQLiteCodec* codec = target.File->Codec.get()) {
        // Pages written under the old key reach the file under it.
        CodecFlushHeldPages(*target.File);
        if (isRead)
            codec->SetReadEncryptionKey(key);
        else
            codec->SetWriteEncryptionKey(key);
    }
}

int DoSQLite3Key(const TCodecTarget& target, std::string_view key)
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
    CodecSetKey(target, {}, true, algorithm);
    CodecSetKey(target, {}, false, algorithm);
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

void ApplyNewKey(TCodecFile& file, std::string_view key)
{
    CodecFlushHeldPages(file);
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
int RewriteWithKey(sqlite3* db, const char* schema, TCodecFile& file, std::string_view key)
{
    if (sqlite3_get_autocommit(db) == 0)
        return SQLITE_ERROR; // a transaction of this connection is open
    const TPlainImage image(db, schema);
    if (image.Data() == nullptr) {
        sqlite3_int64 size = 0;
        const int rc = file.Lower()->pMethods->xFileSize(file.Lower(), &size);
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
    CodecFlushHeldPages(file);
    codec.SetWriteEncryptionKey(key);
    // Copying no page yet begins the transaction and locks the file exclusively: a reader of
    // another connection keeps the re-key from beginning.
    rc = sqlite3_backup_step(backup, 0);
    bool began = rc == SQLITE_OK;
    if (began) {
        // Another connection may have committed between the copy and the lock: copying the
        // older pages back would lose its change.
        std::uint8_t counter[4] = {};
        if (CodecReadDatabase(file, counter, 4, 24) != SQLITE_OK ||
            std::memcmp(counter, image.Data() + 24, 4) != 0)
            rc = SQLITE_BUSY;
        else
            rc = sqlite3_backup_step(backup, -1);
    }
    if (rc != SQLITE_DONE) {
        // Pages that the rollback puts back, and pages written later, carry the old key.
        try {
            CodecFlushHeldPages(file);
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

int DoSQLite3ReKey(const TCodecTarget& base, std::string_view key)
{
    TCodecTarget target = base;
    if (target.File == nullptr || target.Connection == nullptr || target.Index < 0)
        return SQLITE_ERROR;
    if (!target.File->Codec)
        CodecAttach(target, {}, KeyvaleCodecNoAlgorithm);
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
        CRLogIgnoredFailure("a key routine");
        return SQLITE_ERROR;
    }
}

// ---- pragmas ------------------------------------------------------------------------------------

// Up to 80 hexadecimal digits as bytes, as the engine's hexkey pragmas read them.
TSecureBuffer<char> HexKeyBytes(const char* value)
{
    TSecureBuffer<char> bytes;
    bytes.Reserve(40);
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
            bytes.PushBack(static_cast<char>(byte & 0xFF));
            byte = 0;
        }
    }
    return bytes;
}

void SetPragmaMessage(char** arguments, const char* message)
{
    arguments[0] = sqlite3_mprintf("%s", message);
}

} // namespace

int CodecHandlePragma(TCodecFile& file, char** arguments)
{
    const char* name = arguments[1];
    const char* value = arguments[2];
    if (name == nullptr)
        return SQLITE_NOTFOUND;

    if (sqlite3_stricmp(name, "encryption") == 0) {
        const int rc = Guarded([&] {
            CustomPragma(TargetOfFile(file), value);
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
            const TKeyText text(HexKeyBytes(value));
            rc = Guarded([&] {
                return hexKey ? DoSQLite3Key(TargetOfFile(file), text.Text())
                              : DoSQLite3ReKey(TargetOfFile(file), text.Text());
            });
        } else {
            const TKeyText text(value);
            rc = Guarded([&] {
                return key ? DoSQLite3Key(TargetOfFile(file), text.Text())
                           : DoSQLite3ReKey(TargetOfFile(file), text.Text());
            });
        }
        // A failed re-key fails the statement: the file still has its old key.
        if (rc != SQLITE_OK) {
            sqlite3* db = file.Connection;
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

    return SQLITE_NOTFOUND;
}

namespace {

// What the key entry points share: the connection's lock, the named database file and the key
// text, with every exception turned into an engine result.
template <typename Routine>
int WithKeyTarget(sqlite3* db, const char* zDbName, const void* pKey, Routine routine)
{
    if (db == nullptr)
        return SQLITE_MISUSE;
    const TConnectionLock lock(db);
    const int index = IndexOfName(db, zDbName);
    if (index < 0)
        return SQLITE_ERROR;
    const TKeyText key(pKey);
    return Guarded([&] { return routine(TargetOf(db, index), key.Text()); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

extern "C" int sqlite3_key(sqlite3* db, const void* pKey, int nKey)
{
    return sqlite3_key_v2(db, nullptr, pKey, nKey);
}

extern "C" int sqlite3_key_v2(sqlite3* db, const char* zDbName, const void* pKey, int /*nKey*/)
{
    return WithKeyTarget(db, zDbName, pKey, DoSQLite3Key);
}

extern "C" int sqlite3_rekey(sqlite3* db, const void* pKey, int nKey)
{
    return sqlite3_rekey_v2(db, nullptr, pKey, nKey);
}

extern "C" int sqlite3_rekey_v2(sqlite3* db, const char* zDbName, const void* pKey, int /*nKey*/)
{
    return WithKeyTarget(db, zDbName, pKey, DoSQLite3ReKey);
}

extern "C" void sqlite3_activate_see(const char* /*zPassPhrase*/) {}
