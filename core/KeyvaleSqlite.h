#pragma once

#include "KeyvaleSecretText.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstddef>
#include <optional>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over the sqlite3 C API: a connection, prepared statements with bound
// parameters, a transaction guard and a row buffer for inserts and updates. SQL text is
// always fixed program text; every value travels as a bound parameter, and table and column
// names are checked to be plain identifiers before they are put into a statement.

// An error of the engine (or of this layer), with the engine's extended result code. A write
// refused because the file is read-only (SQLITE_READONLY) carries KeyvaleVaultReadOnlyMessage
// as its text, not the engine's.
class TKeyvaleSqlError : public std::runtime_error
{
public:
    TKeyvaleSqlError(int code, const std::string& message);
    int Code() const noexcept { return FCode; }
    // The primary result code (SQLITE_CORRUPT, SQLITE_NOTADB, ...).
    int PrimaryCode() const noexcept { return FCode & 0xff; }
    // True for a write refused because the vault can only be read (SQLITE_READONLY).
    bool ReadOnly() const noexcept;

private:
    int FCode;
};

// One value of a column or parameter: NULL, integer, floating point, text or blob.
using TKeyvaleSqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

// True for a name that may be put into SQL text as a table or column name: an ASCII letter
// followed by letters, digits or underscores, at most 64 characters, and not one of the
// engine's reserved "sqlite_" names.
bool IsPlainSqlIdentifier(const QString& name);
// Throws std::invalid_argument unless IsPlainSqlIdentifier(name).
void CheckPlainSqlIdentifier(const QString& name);

// How long a connection waits for a lock that another program holds on its file before the
// engine gives up with SQLITE_BUSY: a vault that a backup tool or a second copy of the program
// holds for a moment opens once it is free.
inline constexpr int KeyvaleBusyTimeoutMs = 5000;
// The wait that connections connected from now on get (KeyvaleBusyTimeoutMs unless set);
// tests shorten it so that nothing waits five seconds. Returns the wait it replaces.
int SetKeyvaleBusyTimeout(int milliseconds);
int KeyvaleBusyTimeout();

// Where a call came from (function, file, line), for the message of a broken thread rule: the
// standard's type where the library has it, else the same three values from the compilers'
// builtins (a clang without __builtin_source_location leaves std::source_location out).
#if defined(__cpp_lib_source_location)
using TKeyvaleCallSite = std::source_location;
#else
class TKeyvaleCallSite
{
public:
    static constexpr TKeyvaleCallSite current(const char* function = __builtin_FUNCTION(),
                                              const char* file = __builtin_FILE(),
                                              unsigned line = __builtin_LINE()) noexcept
    {
        TKeyvaleCallSite site;
        site.FFunction = function;
        site.FFile = file;
        site.FLine = line;
        return site;
    }
    constexpr const char* function_name() const noexcept { return FFunction; }
    constexpr const char* file_name() const noexcept { return FFile; }
    constexpr unsigned line() const noexcept { return FLine; }

private:
    const char* FFunction = "";
    const char* FFile = "";
    unsigned FLine = 0;
};
#endif

// Connections are opened without the engine's own mutex, so each is used by one thread at a time
// (see TKeyvaleSqlConnection::CheckThread). Builds with assertions check every use against that
// rule and end the program at the first use from a thread that does not hold the connection;
// builds without them (NDEBUG) leave the check out unless KEYVALE_CHECK_CONNECTION_THREAD is
// defined.
#if !defined(NDEBUG) || defined(KEYVALE_CHECK_CONNECTION_THREAD)
inline constexpr bool KeyvaleConnectionThreadChecked = true;
#else
inline constexpr bool KeyvaleConnectionThreadChecked = false;
#endif

// Settings of the encryption a connection applies when it connects.
enum class TKeyvaleEncryptionAlgorithm
{
    Blowfish
};

// A connection to one database file. Set it up (DatabaseSetupLiteConnection does it for the
// program's files), then Connect. Closed when destroyed.
class TKeyvaleSqlConnection
{
public:
    TKeyvaleSqlConnection() = default;
    ~TKeyvaleSqlConnection();
    TKeyvaleSqlConnection(const TKeyvaleSqlConnection&) = delete;
    TKeyvaleSqlConnection& operator=(const TKeyvaleSqlConnection&) = delete;

    // The file that Connect opens.
    QString Database;
    // True: a missing file is created empty on connect; false: connecting to it fails.
    bool ForceCreateDatabase = false;
    // True: the file is opened for reading only (files that come from other people).
    bool ReadOnly = false;
    // The key text of the page codec; empty for a file without encryption. The connection
    // keeps its own copy, wiped when it changes and when the connection goes; EncryptionKey
    // makes a fresh QString of it, EncryptionKeyText lends the copy itself.
    void SetEncryptionKey(const QString& key);
    QString EncryptionKey() const { return FEncryptionKey.ToString(); }
    const TKeyvaleSecretText& EncryptionKeyText() const noexcept { return FEncryptionKey; }
    TKeyvaleEncryptionAlgorithm EncryptionAlgorithm = TKeyvaleEncryptionAlgorithm::Blowfish;

    // Opens Database with the settings above, applies the key, keeps temporary tables and
    // statement journals in memory and reads the schema once, so that a wrong key or a file
    // that is no database fails here. Throws TKeyvaleSqlError; on failure the connection
    // stays closed. Connecting an open connection closes it first.
    void Connect();
    // Rewrites every page of the open database file under newKey in one transaction (an empty
    // key leaves a plain file) and keeps newKey as the connection's key. Throws
    // TKeyvaleSqlError with the engine's message when the database is not connected or the
    // re-key fails; the file then keeps its old key and contents. No statement of the
    // connection may be running.
    void EncryptDatabase(const QString& newKey);
    // Closes the file (harmless when closed). Statements of this connection must be gone.
    void Close() noexcept;
    // Closes this connection, then takes the other's open file, settings and key; the other is
    // left closed, without a key. A connection opened on one thread is taken over on another
    // this way, once the first has let go of it: the calling thread holds it from then on.
    void TakeOver(TKeyvaleSqlConnection& other) noexcept;
    bool Connected() const noexcept { return FHandle != nullptr; }
    // True when the engine opened the file for reading only: asked to (ReadOnly), or because
    // the file cannot be written.
    bool FileReadOnly() const;
    // Gives the memory of every cached page no statement is using back to the system (harmless
    // when closed): for after work that filled the cache with pages the reads that follow do not
    // need, such as a large attachment written. Later reads take their pages from the file again.
    void ReleaseUnusedPages() noexcept;

    // Runs one statement of fixed text, with optional bound parameters (numbered from 1).
    void Execute(const QString& sql, const std::vector<TKeyvaleSqlValue>& parameters = {});
    // The row id of the last successful insert on this connection.
    qint64 LastInsertRowId() const;
    // Rows changed by the last insert, update or delete.
    int Changes() const;
    // True while a transaction is open.
    bool InTransaction() const;

    // The engine's handle; null while closed. Only for the thread that holds the connection.
    sqlite3* Handle(TKeyvaleCallSite call = TKeyvaleCallSite::current()) const noexcept
    {
        if (FHandle != nullptr)
            CheckThread(call);
        return FHandle;
    }
    // The handle, or TKeyvaleSqlError when the connection is closed.
    sqlite3* CheckedHandle(TKeyvaleCallSite call = TKeyvaleCallSite::current()) const;

    // --- the thread that holds it ------------------------------------------------------------
    // The engine runs without its mutex, so two threads on one connection would corrupt its
    // state, and with it the vault. A connection is held by the thread that made it, connected
    // it (Connect) or took it over (TakeOver); its holder may lend it to work on another thread:
    // Lend, then a TKeyvaleSqlBorrow on the worker for the length of the work, then TakeBack on
    // the lender's thread once the work has ended. Between Lend and the borrow, and between the
    // borrow's end and TakeBack, no thread holds it. Every use of the engine through the
    // connection, its statements, transactions and blob copies checks the calling thread; a use
    // from a thread that does not hold it ends the program with a message naming the call
    // (KeyvaleConnectionThreadChecked).
    //
    // Checks that the calling thread holds the connection; call names the caller.
    void CheckThread(TKeyvaleCallSite call = TKeyvaleCallSite::current()) const noexcept
    {
        if constexpr (KeyvaleConnectionThreadChecked) {
            if (FHolder.load(std::memory_order_relaxed) != std::this_thread::get_id())
                ThreadRuleBroken(call, "used the connection");
        }
    }
    // Lends the connection out (see above); the calling thread must hold it.
    void Lend(TKeyvaleCallSite call = TKeyvaleCallSite::current()) noexcept;
    // Takes a lent connection back on the calling thread, once the borrowing work has ended.
    void TakeBack(TKeyvaleCallSite call = TKeyvaleCallSite::current()) noexcept;
    // True from Lend until TakeBack.
    bool Lent() const noexcept { return FLent.load(std::memory_order_relaxed); }
    // The calling thread takes the connection over in place, as TakeOver does from another
    // object: for an object that owns a connection and is used phase by phase from different
    // threads, each phase beginning once the one before has ended (its thread joined, or its
    // outcome handed over by a queued call). A lent connection stays its borrower's.
    void Adopt(TKeyvaleCallSite call = TKeyvaleCallSite::current()) noexcept
    {
        if (Lent())
            CheckThread(call);
        else
            FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

private:
    friend class TKeyvaleSqlStatement;
    // Statements kept prepared for their next run (see TKeyvaleSqlStatement::KeepPrepared),
    // reset and without bindings, the most recently used last; finalized when the connection
    // closes.
    sqlite3_stmt* TakeKeptStatement(const QByteArray& sql) noexcept;
    void KeepStatement(QByteArray sql, sqlite3_stmt* statement) noexcept;
    void FinalizeKeptStatements() noexcept;
    // Closes without the thread check: for the destructor, which may run on any thread once
    // the holder has let go (the outcome of work dropped on the thread that started it).
    void CloseHandle() noexcept;
    // For a change of the open file or its key: while the connection is closed and not lent,
    // any thread may set it up (and Connect makes it that thread's); otherwise only its holder.
    void CheckSetUp(const TKeyvaleCallSite& call) const noexcept
    {
        if (FHandle != nullptr || Lent())
            CheckThread(call);
    }
    // Ends the program: call did what (a use, a lend, ...) from a thread out of turn.
    [[noreturn]] void ThreadRuleBroken(const TKeyvaleCallSite& call,
                                       const char* what) const noexcept;

    friend class TKeyvaleSqlBorrow;
    // The thread that may use the connection; no thread's id while it is lent and not borrowed.
    std::atomic<std::thread::id> FHolder{std::this_thread::get_id()};
    std::atomic<bool> FLent{false};

    sqlite3* FHandle = nullptr;
    TKeyvaleSecretText FEncryptionKey;
    std::vector<std::pair<QByteArray, sqlite3_stmt*>> FKeptStatements;
};

// Work on another thread that a connection was lent to (TKeyvaleSqlConnection::Lend) holds it
// through one of these for as long as it runs: the connection is this thread's from the
// object's construction to its end, and nobody's again afterwards until the lender takes it
// back. A connection that is not lent, or that another borrow holds, ends the program.
class TKeyvaleSqlBorrow
{
public:
    explicit TKeyvaleSqlBorrow(TKeyvaleSqlConnection& connection,
                               TKeyvaleCallSite call = TKeyvaleCallSite::current());
    ~TKeyvaleSqlBorrow();
    TKeyvaleSqlBorrow(const TKeyvaleSqlBorrow&) = delete;
    TKeyvaleSqlBorrow& operator=(const TKeyvaleSqlBorrow&) = delete;

private:
    TKeyvaleSqlConnection& FConnection;
};

// A prepared statement of one connection. Parameters are numbered from 1, columns from 0.
class TKeyvaleSqlStatement
{
public:
    TKeyvaleSqlStatement(TKeyvaleSqlConnection& connection, const QString& sql);
    // A statement run many times with the same text (an insert or update per row): prepared
    // once and kept by the connection between runs, reset and its bindings cleared when this
    // object goes. The connection must outlive the object.
    struct KeepPrepared
    {
    };
    TKeyvaleSqlStatement(TKeyvaleSqlConnection& connection, const QString& sql, KeepPrepared);
    ~TKeyvaleSqlStatement();
    TKeyvaleSqlStatement(const TKeyvaleSqlStatement&) = delete;
    TKeyvaleSqlStatement& operator=(const TKeyvaleSqlStatement&) = delete;

    void BindNull(int index);
    void BindInt(int index, qint64 value);
    void BindDouble(int index, double value);
    // A null QString binds the empty text, never NULL: use BindNull for NULL.
    void BindText(int index, const QString& value);
    // A null QByteArray binds an empty blob, never NULL.
    void BindBlob(int index, const QByteArray& value);
    // Binds UTF-8 bytes as text without copying them: they must stay as they are until the
    // statement has run or the parameter is bound again. Empty bytes bind the empty text.
    void BindUtf8(int index, std::string_view utf8);
    void Bind(int index, const TKeyvaleSqlValue& value);
    // Binds the values to the parameters firstIndex, firstIndex + 1, ...
    void BindAll(const std::vector<TKeyvaleSqlValue>& values, int firstIndex = 1);

    // Runs the statement to its next row: true on a row, false when done. Throws on error
    // (the statement is then reset).
    bool Step();
    // Runs the statement to its end, ignoring rows.
    void Execute();
    // Makes the statement ready to run again; bindings are kept.
    void Reset() noexcept;

    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The index of the column of that name, compared without regard to case; -1 when none.
    int ColumnIndex(const QString& name) const;
    // As ColumnIndex, but a missing column throws TKeyvaleSqlError ("Field 'X' not found").
    int FieldIndex(const QString& name) const;

    // Values of the current row. NULL reads as 0, empty text or an empty blob.
    bool IsNull(int column) const;
    qint64 Int(int column) const;
    double Double(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    TKeyvaleSqlValue Value(int column) const;

    // The engine's storage class of the value: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT,
    // SQLITE_BLOB or SQLITE_NULL.
    int Type(int column) const;
    // The bytes of a text (UTF-8) or blob value as stored, valid until the next Step or Reset.
    std::string_view Bytes(int column) const;
    // The same, or none for NULL: one call into the engine where IsNull and Bytes take three,
    // for loops over every column of many rows.
    std::optional<std::string_view> BytesOrNull(int column) const;

    // The same by column name (FieldIndex).
    bool IsNull(const QString& name) const { return IsNull(FieldIndex(name)); }
    qint64 Int(const QString& name) const { return Int(FieldIndex(name)); }
    double Double(const QString& name) const { return Double(FieldIndex(name)); }
    QString Text(const QString& name) const { return Text(FieldIndex(name)); }
    QByteArray Blob(const QString& name) const { return Blob(FieldIndex(name)); }

private:
    void CheckBind(int result, TKeyvaleCallSite call = TKeyvaleCallSite::current()) const;

    void Prepare(const QByteArray& text);

    sqlite3* FDatabase = nullptr;
    sqlite3_stmt* FStatement = nullptr;
    const TKeyvaleSqlConnection* FConnection; // whose thread rule the statement follows
    TKeyvaleSqlConnection* FKeeper = nullptr; // gets the statement back when kept
    QByteArray FKeptText;
    mutable QHash<QString, int> FColumnsByName; // lower-case name -> index, built on first use
};

// Opens a transaction on construction; rolls it back on destruction unless Commit was
// called. Inside an open transaction the guard works on a savepoint instead, so guards nest.
class TKeyvaleSqlTransaction
{
public:
    explicit TKeyvaleSqlTransaction(TKeyvaleSqlConnection& connection);
    ~TKeyvaleSqlTransaction();
    TKeyvaleSqlTransaction(const TKeyvaleSqlTransaction&) = delete;
    TKeyvaleSqlTransaction& operator=(const TKeyvaleSqlTransaction&) = delete;

    // Makes the changes permanent. On failure throws, and the destructor rolls back.
    void Commit();

private:
    TKeyvaleSqlConnection& FConnection;
    bool FNested = false;
    bool FOpen = false;
};

// Holds one read transaction across many small reads, so the engine takes its lock and checks
// the file once instead of for every statement run. Inside an open transaction, or without a
// connection, it does nothing. Only for reading: the transaction ends with COMMIT.
class TKeyvaleSqlReadTransaction
{
public:
    explicit TKeyvaleSqlReadTransaction(TKeyvaleSqlConnection& connection);
    ~TKeyvaleSqlReadTransaction();
    TKeyvaleSqlReadTransaction(const TKeyvaleSqlReadTransaction&) = delete;
    TKeyvaleSqlReadTransaction& operator=(const TKeyvaleSqlReadTransaction&) = delete;

private:
    TKeyvaleSqlConnection* FConnection = nullptr; // set while this object owns the transaction
};

// The values of one row about to be inserted or updated, in the order they were set. Column
// names are compared without regard to case.
class TKeyvaleSqlRecord
{
public:
    using Field = std::pair<QString, TKeyvaleSqlValue>;

    // Sets the column's value, appending the column when it is not there yet.
    void SetValue(const QString& column, TKeyvaleSqlValue value);
    // Takes the column out: an update then leaves it as it is.
    void Remove(const QString& column);
    bool Contains(const QString& column) const { return Find(column) != nullptr; }
    // The column's value, or null when the column is not set.
    const TKeyvaleSqlValue* Find(const QString& column) const;
    const std::vector<Field>& Fields() const { return FFields; }
    bool IsEmpty() const { return FFields.empty(); }

private:
    // Column names are matched without regard to case; the index keeps a row of seventy
    // columns from costing seventy comparisons per column set. A name is its own key: it is
    // compared and hashed case-folded, without a lower-case copy made per column set.
    struct TColumnKey
    {
        QString Name;
        friend bool operator==(const TColumnKey& a, const TColumnKey& b) noexcept
        {
            return a.Name.compare(b.Name, Qt::CaseInsensitive) == 0;
        }
        friend std::size_t qHash(const TColumnKey& key, std::size_t seed) noexcept
        {
            return Hash(key.Name, seed);
        }
        static std::size_t Hash(const QString& name, std::size_t seed) noexcept;
    };
    void Reindex();

    std::vector<Field> FFields;
    QHash<TColumnKey, std::size_t> FIndex; // name -> position in FFields
};

// Inserts the record as a new row of the table; returns the row id the engine gave it.
qint64 SqlInsertRecord(TKeyvaleSqlConnection& connection, const QString& table,
                       const TKeyvaleSqlRecord& record);
// Writes the record into the rows whose keyColumn equals key; returns the number of rows.
int SqlUpdateRecord(TKeyvaleSqlConnection& connection, const QString& table,
                    const TKeyvaleSqlRecord& record, const QString& keyColumn, qint64 key);
