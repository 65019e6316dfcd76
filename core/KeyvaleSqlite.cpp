#include "KeyvaleSqlite.h"

#include "CRCodecVfs.h"
#include "CREngineMemory.h"
#include "CRSecureMemory.h"
#include "KeyvaleVaultFileCheck.h"

#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <sqlite3.h>

namespace {

std::atomic<int> gBusyTimeout{KeyvaleBusyTimeoutMs};

[[noreturn]] void ThrowEngineError(sqlite3* db, int code)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // Prefer the connection's extended code: the caller's code may be the primary one only.
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    throw TKeyvaleSqlError((extended & 0xff) == (code & 0xff) ? extended : code,
                           message != nullptr ? message : "unknown database error");
}

// Runs fixed SQL text on a raw handle (used while connecting, before the object owns it).
void ExecuteOnHandle(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc);
    do {
        rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        ThrowEngineError(db, rc);
}

const char* AlgorithmName(TKeyvaleEncryptionAlgorithm algorithm)
{
    switch (algorithm) {
    case TKeyvaleEncryptionAlgorithm::Blowfish:
        break;
    }
    return "Blowfish";
}

// The single place where a connection's key text reaches its database file. The page codec
// keys the file here, before the engine reads anything beyond the plain file header: first the
// algorithm, which gives the file its codec, then the key, so that the schema read that follows
// decrypts page 1. An empty key sends neither: the file is read as a plain database.
void ApplyDatabaseKey(sqlite3* db, TKeyvaleEncryptionAlgorithm algorithm,
                      const TKeyvaleSecretText& keyText)
{
    if (keyText.IsEmpty())
        return;
    ExecuteOnHandle(db, (QByteArray("PRAGMA encryption=") + AlgorithmName(algorithm)).constData());
    const int rc = sqlite3_key(db, keyText.Utf8(), static_cast<int>(keyText.Utf8Size()));
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc);
}

QString ColumnList(const TKeyvaleSqlRecord& record, const QString& joiner, const QString& suffix)
{
    QString text;
    for (const auto& [column, value] : record.Fields()) {
        CheckPlainSqlIdentifier(column);
        if (!text.isEmpty())
            text += joiner;
        text += column + suffix;
    }
    return text;
}

} // namespace

int SetKeyvaleBusyTimeout(int milliseconds)
{
    return gBusyTimeout.exchange(milliseconds);
}

int KeyvaleBusyTimeout()
{
    return gBusyTimeout.load();
}

namespace {

// The engine's "attempt to write a readonly database" means nothing to a user; every write to
// a file opened for reading only, or that cannot be written, is told in our words.
std::string UserText(int code, const std::string& message)
{
    if ((code & 0xff) == SQLITE_READONLY)
        return KeyvaleVaultReadOnlyMessage().toStdString();
    return message;
}

} // namespace

TKeyvaleSqlError::TKeyvaleSqlError(int code, const std::string& message)
    : std::runtime_error(UserText(code, message)), FCode(code)
{}

bool TKeyvaleSqlError::ReadOnly() const noexcept
{
    return PrimaryCode() == SQLITE_READONLY;
}

bool IsPlainSqlIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && (digit || c == u'_'))))
            return false;
    }
    return true;
}

void CheckPlainSqlIdentifier(const QString& name)
{
    if (!IsPlainSqlIdentifier(name))
        throw std::invalid_argument("not a plain table or column name");
}

// --- connection ---------------------------------------------------------------------------

TKeyvaleSqlConnection::~TKeyvaleSqlConnection()
{
    CloseHandle();
}

void TKeyvaleSqlConnection::SetEncryptionKey(const QString& key)
{
    CheckSetUp(TKeyvaleCallSite::current());
    FEncryptionKey.Assign(key);
}

void TKeyvaleSqlConnection::Connect()
{
    CheckSetUp(TKeyvaleCallSite::current());
    Close();
    if (Database.isEmpty())
        throw TKeyvaleSqlError(SQLITE_CANTOPEN, "no database file given");

    const QByteArray path = QFile::encodeName(Database);
    const int access = ReadOnly
                           ? SQLITE_OPEN_READONLY
                           : SQLITE_OPEN_READWRITE | (ForceCreateDatabase ? SQLITE_OPEN_CREATE : 0);
    const int flags =
        access | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
    // Every file goes through the page codec's file layer; without a key it passes pages
    // unchanged.
    const int registered = KeyvaleRegisterCodecVfs();
    if (registered != SQLITE_OK)
        throw TKeyvaleSqlError(registered, sqlite3_errstr(registered));
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, KeyvaleCodecVfsName);
    if (rc != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw TKeyvaleSqlError(code, message);
    }
    try {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, gBusyTimeout.load());
        // Shared vault files come from other people: their schema may not run functions with
        // side effects, and nothing may write the schema table directly.
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        ApplyDatabaseKey(db, EncryptionAlgorithm, FEncryptionKey);
        // Statement journals and temporary tables would be written to the temporary folder
        // without the page codec: keep them in memory.
        ExecuteOnHandle(db, "PRAGMA temp_store=MEMORY");
        // Room for every page of a large vault, so that an open vault's pages are read and
        // decrypted once, not on every read. The cache grows only as pages are read.
        ExecuteOnHandle(db, "PRAGMA cache_size=-262144");
        // The first read of the schema: a wrong key or a file that is no database fails here.
        ExecuteOnHandle(db, "SELECT * FROM sqlite_master");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    FHandle = db;
    // Whoever opened the file uses it; a lent connection is its borrower's already.
    FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool TKeyvaleSqlConnection::FileReadOnly() const
{
    return FHandle != nullptr && sqlite3_db_readonly(Handle(), "main") == 1;
}

void TKeyvaleSqlConnection::ReleaseUnusedPages() noexcept
{
    if (FHandle == nullptr)
        return;
    CheckThread();
    sqlite3_db_release_memory(FHandle);
    // The engine keeps slabs it emptied for the next pages; none are coming.
    KeyvaleReleaseEngineSlabs();
}

void TKeyvaleSqlConnection::EncryptDatabase(const QString& newKey)
{
    sqlite3* db = CheckedHandle();
    // The pragma gives the file a codec if it has none (a plain file) and empties its keys, the
    // current key is set again, then every page is rewritten under the new key.
    ExecuteOnHandle(
        db, (QByteArray("PRAGMA encryption=") + AlgorithmName(EncryptionAlgorithm)).constData());
    TKeyvaleSecretText key(newKey);
    int rc = sqlite3_key(db, FEncryptionKey.Utf8(), static_cast<int>(FEncryptionKey.Utf8Size()));
    if (rc == SQLITE_OK)
        rc = sqlite3_rekey(db, key.Utf8(), static_cast<int>(key.Utf8Size()));
    if (rc != SQLITE_OK) {
        // The engine's message when it has one for this failure, else the code's own text.
        const bool engine = sqlite3_errcode(db) == rc;
        throw TKeyvaleSqlError(rc, engine ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    }
    FEncryptionKey = std::move(key);
}

void TKeyvaleSqlConnection::Close() noexcept
{
    if (FHandle == nullptr)
        return;
    CheckThread();
    CloseHandle();
}

void TKeyvaleSqlConnection::CloseHandle() noexcept
{
    if (FHandle == nullptr)
        return;
    FinalizeKeptStatements();
    // A transaction still open here was never committed.
    if (sqlite3_get_autocommit(FHandle) == 0)
        sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(FHandle);
    FHandle = nullptr;
    // The page cache went with the connection: the slabs it leaves empty go back to the system.
    KeyvaleReleaseEngineSlabs();
}

void TKeyvaleSqlConnection::TakeOver(TKeyvaleSqlConnection& other) noexcept
{
    if (&other == this)
        return;
    CheckSetUp(TKeyvaleCallSite::current());
    Close();
    // The other's thread has let go of it: from here on it is the taker's.
    FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    FHandle = std::exchange(other.FHandle, nullptr);
    FEncryptionKey = std::move(other.FEncryptionKey);
    other.FEncryptionKey.Clear();
    FKeptStatements = std::move(other.FKeptStatements);
    other.FKeptStatements.clear();
    Database = other.Database;
    ForceCreateDatabase = other.ForceCreateDatabase;
    ReadOnly = other.ReadOnly;
    EncryptionAlgorithm = other.EncryptionAlgorithm;
}

namespace {

// Statements a connection keeps prepared: the few texts a loop runs row after row.
constexpr std::size_t kKeptStatements = 8;

} // namespace

sqlite3_stmt* TKeyvaleSqlConnection::TakeKeptStatement(const QByteArray& sql) noexcept
{
    for (auto kept = FKeptStatements.rbegin(); kept != FKeptStatements.rend(); ++kept) {
        if (kept->first == sql) {
            sqlite3_stmt* statement = kept->second;
            FKeptStatements.erase(std::next(kept).base());
            return statement;
        }
    }
    return nullptr;
}

void TKeyvaleSqlConnection::KeepStatement(QByteArray sql, sqlite3_stmt* statement) noexcept
{
    try {
        if (FKeptStatements.size() >= kKeptStatements) {
            sqlite3_finalize(FKeptStatements.front().second);
            FKeptStatements.erase(FKeptStatements.begin());
        }
        FKeptStatements.emplace_back(std::move(sql), statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

void TKeyvaleSqlConnection::FinalizeKeptStatements() noexcept
{
    for (const auto& kept : FKeptStatements)
        sqlite3_finalize(kept.second);
    FKeptStatements.clear();
}

sqlite3* TKeyvaleSqlConnection::CheckedHandle(TKeyvaleCallSite call) const
{
    if (FHandle == nullptr)
        throw TKeyvaleSqlError(SQLITE_MISUSE, "the database is not connected");
    CheckThread(call);
    return FHandle;
}

void TKeyvaleSqlConnection::Lend(TKeyvaleCallSite call) noexcept
{
    if constexpr (KeyvaleConnectionThreadChecked) {
        if (Lent() || FHolder.load(std::memory_order_relaxed) != std::this_thread::get_id())
            ThreadRuleBroken(call, "lent the connection");
    }
    FLent.store(true, std::memory_order_relaxed);
    FHolder.store(std::thread::id(), std::memory_order_relaxed);
}

void TKeyvaleSqlConnection::TakeBack(TKeyvaleCallSite call) noexcept
{
    // The borrower has ended: its thread was joined before this runs, so nothing may hold it.
    if constexpr (KeyvaleConnectionThreadChecked) {
        if (!Lent() || FHolder.load(std::memory_order_relaxed) != std::thread::id())
            ThreadRuleBroken(call, "took the connection back");
    }
    FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    FLent.store(false, std::memory_order_relaxed);
}

void TKeyvaleSqlConnection::ThreadRuleBroken(const TKeyvaleCallSite& call,
                                             const char* what) const noexcept
{
    const std::thread::id holder = FHolder.load(std::memory_order_relaxed);
    const bool mine = holder == std::this_thread::get_id();
    const char* state = nullptr;
    if (!Lent())
        state = mine ? "it is not lent" : "another thread holds it";
    else if (holder == std::thread::id())
        state = "it is lent to work on another thread, and no thread holds it now";
    else
        state =
            mine ? "this thread has borrowed it already" : "it is lent to work on another thread";
    // The file's name is safe to tell; the statement's values are not.
    qFatal("KeyVale: %s %s out of turn, on %s: %s (%s:%u)", call.function_name(), what,
           qUtf8Printable(Database.isEmpty() ? QStringLiteral("a connection without a file")
                                             : Database),
           state, call.file_name(), static_cast<unsigned>(call.line()));
}

TKeyvaleSqlBorrow::TKeyvaleSqlBorrow(TKeyvaleSqlConnection& connection, TKeyvaleCallSite call)
    : FConnection(connection)
{
    if constexpr (KeyvaleConnectionThreadChecked) {
        if (!connection.Lent() ||
            connection.FHolder.load(std::memory_order_relaxed) != std::thread::id())
            connection.ThreadRuleBroken(call, "borrowed the connection");
    }
    connection.FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

TKeyvaleSqlBorrow::~TKeyvaleSqlBorrow()
{
    FConnection.FHolder.store(std::thread::id(), std::memory_order_relaxed);
}

void TKeyvaleSqlConnection::Execute(const QString& sql,
                                    const std::vector<TKeyvaleSqlValue>& parameters)
{
    TKeyvaleSqlStatement statement(*this, sql);
    statement.BindAll(parameters);
    statement.Execute();
}

qint64 TKeyvaleSqlConnection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(CheckedHandle());
}

int TKeyvaleSqlConnection::Changes() const
{
    return sqlite3_changes(CheckedHandle());
}

bool TKeyvaleSqlConnection::InTransaction() const
{
    return FHandle != nullptr && sqlite3_get_autocommit(Handle()) == 0;
}

// --- statement ----------------------------------------------------------------------------

TKeyvaleSqlStatement::TKeyvaleSqlStatement(TKeyvaleSqlConnection& connection, const QString& sql)
    : FDatabase(connection.CheckedHandle()), FConnection(&connection)
{
    Prepare(sql.toUtf8());
}

TKeyvaleSqlStatement::TKeyvaleSqlStatement(TKeyvaleSqlConnection& connection, const QString& sql,
                                           KeepPrepared)
    : FDatabase(connection.CheckedHandle()), FConnection(&connection), FKeeper(&connection),
      FKeptText(sql.toUtf8())
{
    FStatement = connection.TakeKeptStatement(FKeptText);
    if (FStatement == nullptr)
        Prepare(FKeptText);
}

void TKeyvaleSqlStatement::Prepare(const QByteArray& text)
{
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(FDatabase, text.constData(),
                                      static_cast<int>(text.size() + 1), &FStatement, &tail);
    if (rc != SQLITE_OK)
        ThrowEngineError(FDatabase, rc);
    if (FStatement == nullptr) {
        throw TKeyvaleSqlError(SQLITE_MISUSE, "empty statement");
    }
    // One statement per object: text after it would silently never run.
    for (; tail != nullptr && *tail != '\0'; ++tail) {
        if (*tail != ' ' && *tail != '\n' && *tail != '\r' && *tail != '\t') {
            sqlite3_finalize(FStatement);
            FStatement = nullptr;
            throw TKeyvaleSqlError(SQLITE_MISUSE, "more than one statement in one text");
        }
    }
}

TKeyvaleSqlStatement::~TKeyvaleSqlStatement()
{
    FConnection->CheckThread();
    if (FKeeper != nullptr && FStatement != nullptr && FKeeper->Handle() == FDatabase) {
        // Bound values (account texts among them) are let go now, not at the next run.
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
        FKeeper->KeepStatement(std::move(FKeptText), FStatement);
        return;
    }
    sqlite3_finalize(FStatement);
}

void TKeyvaleSqlStatement::CheckBind(int result, TKeyvaleCallSite call) const
{
    FConnection->CheckThread(call);
    if (result != SQLITE_OK)
        ThrowEngineError(FDatabase, result);
}

void TKeyvaleSqlStatement::BindNull(int index)
{
    CheckBind(sqlite3_bind_null(FStatement, index));
}

void TKeyvaleSqlStatement::BindInt(int index, qint64 value)
{
    CheckBind(sqlite3_bind_int64(FStatement, index, value));
}

void TKeyvaleSqlStatement::BindDouble(int index, double value)
{
    CheckBind(sqlite3_bind_double(FStatement, index, value));
}

void TKeyvaleSqlStatement::BindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // A non-null pointer even for empty text: a null one would bind NULL.
    static const char empty[] = "";
    const char* data = utf8.isEmpty() ? empty : utf8.constData();
    CheckBind(sqlite3_bind_text64(FStatement, index, data, static_cast<sqlite3_uint64>(utf8.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
}

void TKeyvaleSqlStatement::BindUtf8(int index, std::string_view utf8)
{
    static const char empty[] = "";
    const char* data = utf8.empty() ? empty : utf8.data();
    CheckBind(sqlite3_bind_text64(FStatement, index, data, static_cast<sqlite3_uint64>(utf8.size()),
                                  SQLITE_STATIC, SQLITE_UTF8));
}

void TKeyvaleSqlStatement::BindBlob(int index, const QByteArray& value)
{
    if (value.isEmpty()) {
        CheckBind(sqlite3_bind_zeroblob(FStatement, index, 0));
        return;
    }
    CheckBind(sqlite3_bind_blob64(FStatement, index, value.constData(),
                                  static_cast<sqlite3_uint64>(value.size()), SQLITE_TRANSIENT));
}

void TKeyvaleSqlStatement::Bind(int index, const TKeyvaleSqlValue& value)
{
    std::visit(
        [this, index](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                BindNull(index);
            else if constexpr (std::is_same_v<T, qint64>)
                BindInt(index, v);
            else if constexpr (std::is_same_v<T, double>)
                BindDouble(index, v);
            else if constexpr (std::is_same_v<T, QString>)
                BindText(index, v);
            else
                BindBlob(index, v);
        },
        value);
}

void TKeyvaleSqlStatement::BindAll(const std::vector<TKeyvaleSqlValue>& values, int firstIndex)
{
    int index = firstIndex;
    for (const TKeyvaleSqlValue& value : values)
        Bind(index++, value);
}

bool TKeyvaleSqlStatement::Step()
{
    FConnection->CheckThread();
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const int extended = sqlite3_extended_errcode(FDatabase);
    const std::string message = sqlite3_errmsg(FDatabase);
    sqlite3_reset(FStatement);
    throw TKeyvaleSqlError((extended & 0xff) == (rc & 0xff) ? extended : rc, message);
}

void TKeyvaleSqlStatement::Execute()
{
    while (Step()) {
    }
    Reset();
}

void TKeyvaleSqlStatement::Reset() noexcept
{
    FConnection->CheckThread();
    sqlite3_reset(FStatement);
}

int TKeyvaleSqlStatement::ColumnCount() const
{
    return sqlite3_column_count(FStatement);
}

QString TKeyvaleSqlStatement::ColumnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(FStatement, column));
}

int TKeyvaleSqlStatement::ColumnIndex(const QString& name) const
{
    // Callers ask for the same few names row after row: remember each name as asked.
    const auto known = FColumnsByName.constFind(name);
    if (known != FColumnsByName.cend())
        return known.value();
    int found = -1;
    for (int i = 0, count = ColumnCount(); i < count; ++i) {
        if (ColumnName(i).compare(name, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    FColumnsByName.insert(name, found);
    return found;
}

int TKeyvaleSqlStatement::FieldIndex(const QString& name) const
{
    const int index = ColumnIndex(name);
    if (index < 0)
        throw TKeyvaleSqlError(SQLITE_ERROR, "Field '" + name.toStdString() + "' not found");
    return index;
}

int TKeyvaleSqlStatement::Type(int column) const
{
    return sqlite3_column_type(FStatement, column);
}

namespace {

// The bytes of a column's value as stored: the pointer first, then the size, the engine's
// documented order for a stable pair. The value is the statement's own; this connection is used
// by one thread at a time, which is all the engine asks of a caller that reads it directly.
std::string_view ValueBytes(sqlite3_value* value)
{
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    if (data == nullptr || size <= 0)
        return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

} // namespace

std::string_view TKeyvaleSqlStatement::Bytes(int column) const
{
    return ValueBytes(sqlite3_column_value(FStatement, column));
}

std::optional<std::string_view> TKeyvaleSqlStatement::BytesOrNull(int column) const
{
    sqlite3_value* value = sqlite3_column_value(FStatement, column);
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    return ValueBytes(value);
}

bool TKeyvaleSqlStatement::IsNull(int column) const
{
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

qint64 TKeyvaleSqlStatement::Int(int column) const
{
    return sqlite3_column_int64(FStatement, column);
}

double TKeyvaleSqlStatement::Double(int column) const
{
    return sqlite3_column_double(FStatement, column);
}

QString TKeyvaleSqlStatement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
    if (text == nullptr)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(FStatement, column));
}

QByteArray TKeyvaleSqlStatement::Blob(int column) const
{
    const void* data = sqlite3_column_blob(FStatement, column);
    const int size = sqlite3_column_bytes(FStatement, column);
    if (data == nullptr || size <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(data), size);
}

TKeyvaleSqlValue TKeyvaleSqlStatement::Value(int column) const
{
    switch (sqlite3_column_type(FStatement, column)) {
    case SQLITE_INTEGER:
        return Int(column);
    case SQLITE_FLOAT:
        return Double(column);
    case SQLITE_TEXT:
        return Text(column);
    case SQLITE_BLOB:
        return Blob(column);
    default:
        return nullptr;
    }
}

// --- transaction --------------------------------------------------------------------------

TKeyvaleSqlReadTransaction::TKeyvaleSqlReadTransaction(TKeyvaleSqlConnection& connection)
{
    if (!connection.Connected() || connection.InTransaction())
        return;
    connection.Execute(QStringLiteral("BEGIN"));
    FConnection = &connection;
}

TKeyvaleSqlReadTransaction::~TKeyvaleSqlReadTransaction()
{
    sqlite3* const db = FConnection != nullptr ? FConnection->Handle() : nullptr;
    // Nothing was written, so ending it cannot lose anything; a failed COMMIT still must not
    // leave the transaction open.
    if (db != nullptr && sqlite3_get_autocommit(db) == 0 &&
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

TKeyvaleSqlTransaction::TKeyvaleSqlTransaction(TKeyvaleSqlConnection& connection)
    : FConnection(connection), FNested(connection.InTransaction())
{
    // IMMEDIATE takes the write lock at once, so a transaction never fails half-way because
    // another connection started writing after it read.
    FConnection.Execute(FNested ? QStringLiteral("SAVEPOINT keyvale_nested")
                                : QStringLiteral("BEGIN IMMEDIATE"));
    FOpen = true;
}

TKeyvaleSqlTransaction::~TKeyvaleSqlTransaction()
{
    if (!FOpen)
        return;
    sqlite3* db = FConnection.Handle();
    if (db == nullptr)
        return;
    if (FNested) {
        sqlite3_exec(db, "ROLLBACK TO keyvale_nested; RELEASE keyvale_nested", nullptr, nullptr,
                     nullptr);
    } else if (sqlite3_get_autocommit(db) == 0) {
        // The engine may have rolled back by itself after an error; then nothing is left.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void TKeyvaleSqlTransaction::Commit()
{
    if (!FOpen)
        throw TKeyvaleSqlError(SQLITE_MISUSE, "the transaction is not open");
    FConnection.Execute(FNested ? QStringLiteral("RELEASE keyvale_nested")
                                : QStringLiteral("COMMIT"));
    FOpen = false;
}

// --- record -------------------------------------------------------------------------------

std::size_t TKeyvaleSqlRecord::TColumnKey::Hash(const QString& name, std::size_t seed) noexcept
{
    // Code point by code point, case-folded as QString::compare(Qt::CaseInsensitive) compares.
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ seed;
    const QChar* chars = name.constData();
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = chars[i].unicode();
        if (c < 0x80) {
            // Column names are ASCII: their case folding is a lower-casing of A-Z.
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
        } else {
            if (chars[i].isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
                ++i;
            }
            c = QChar::toCaseFolded(c);
        }
        hash = (hash ^ c) * 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(hash);
}

void TKeyvaleSqlRecord::SetValue(const QString& column, TKeyvaleSqlValue value)
{
    TColumnKey key{column};
    if (const auto position = FIndex.constFind(key); position != FIndex.cend()) {
        FFields[position.value()].second = std::move(value);
        return;
    }
    FIndex.insert(std::move(key), FFields.size());
    FFields.emplace_back(column, std::move(value));
}

void TKeyvaleSqlRecord::Remove(const QString& column)
{
    if (FIndex.remove(TColumnKey{column}) == 0)
        return;
    std::erase_if(FFields, [&column](const Field& field) {
        return field.first.compare(column, Qt::CaseInsensitive) == 0;
    });
    Reindex();
}

void TKeyvaleSqlRecord::Reindex()
{
    FIndex.clear();
    for (std::size_t i = 0; i < FFields.size(); ++i)
        FIndex.insert(TColumnKey{FFields[i].first}, i);
}

const TKeyvaleSqlValue* TKeyvaleSqlRecord::Find(const QString& column) const
{
    const auto position = FIndex.constFind(TColumnKey{column});
    return position == FIndex.cend() ? nullptr : &FFields[position.value()].second;
}

qint64 SqlInsertRecord(TKeyvaleSqlConnection& connection, const QString& table,
                       const TKeyvaleSqlRecord& record)
{
    CheckPlainSqlIdentifier(table);
    QString sql;
    if (record.IsEmpty()) {
        sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" DEFAULT VALUES");
    } else {
        QString marks = QStringLiteral("?");
        for (std::size_t i = 1; i < record.Fields().size(); ++i)
            marks += QStringLiteral(", ?");
        sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral("(") +
              ColumnList(record, QStringLiteral(", "), QString()) + QStringLiteral(") VALUES (") +
              marks + QStringLiteral(")");
    }
    TKeyvaleSqlStatement statement(connection, sql, TKeyvaleSqlStatement::KeepPrepared{});
    int index = 1;
    for (const auto& [column, value] : record.Fields())
        statement.Bind(index++, value);
    statement.Execute();
    return connection.LastInsertRowId();
}

int SqlUpdateRecord(TKeyvaleSqlConnection& connection, const QString& table,
                    const TKeyvaleSqlRecord& record, const QString& keyColumn, qint64 key)
{
    CheckPlainSqlIdentifier(table);
    CheckPlainSqlIdentifier(keyColumn);
    if (record.IsEmpty()) {
        // Nothing to write: still tell the caller whether the row is there.
        TKeyvaleSqlStatement count(connection, QStringLiteral("SELECT COUNT(*) FROM ") + table +
                                                   QStringLiteral(" WHERE ") + keyColumn +
                                                   QStringLiteral("=?"));
        count.BindInt(1, key);
        return count.Step() ? static_cast<int>(count.Int(0)) : 0;
    }
    TKeyvaleSqlStatement statement(
        connection,
        QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
            ColumnList(record, QStringLiteral(", "), QStringLiteral("=?")) +
            QStringLiteral(" WHERE ") + keyColumn + QStringLiteral("=?"),
        TKeyvaleSqlStatement::KeepPrepared{});
    int index = 1;
    for (const auto& [column, value] : record.Fields())
        statement.Bind(index++, value);
    statement.BindInt(index, key);
    statement.Execute();
    return connection.Changes();
}
