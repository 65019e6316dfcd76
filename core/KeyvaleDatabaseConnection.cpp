#include "CRCodecVfs.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <exception>
#include <sqlite3.h>

namespace {

// The tables a vault must hold: the ones the main window opens right after connecting.
const std::array<const char*, 3> kVaultTables = {"accounts", "groups", "files"};

// True when the connected file holds every table of a vault, each a table of its own pages:
// not a view, and not a virtual table, whose module would run when it is read.
bool HasVaultTables(TKeyvaleSqlConnection& connection)
{
    for (const char* table : kVaultTables) {
        if (!DatabaseIsStoredTable(connection, QLatin1String(table)))
            return false;
    }
    return true;
}

// What the vault file's header and size tell now, read through the connection's own file
// under the shared lock of a read transaction: no writer can be half-way through a commit
// meanwhile, and no other handle of the file is opened and closed in this process, which would
// drop the engine's locks.
TKeyvaleVaultOpenResult JudgeConnectedVaultFile(TKeyvaleSqlConnection& connection)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(connection.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return TKeyvaleVaultOpenResult::Damaged;
    sqlite3_int64 size = 0;
    QByteArray header(KeyvaleVaultHeaderSize, '\0');
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK ||
        file->pMethods->xRead(file, header.data(), KeyvaleVaultHeaderSize, 0) != SQLITE_OK)
        return TKeyvaleVaultOpenResult::Damaged;
    return JudgeKeyvaleVaultFile(header, size);
}

// A file larger than this is checked through a small cache, its pages one by one: holding all
// of them, in the cache or read ahead, would cost memory of the file's size (a vault of a large
// attachment), where the loading that follows reads only the accounts' pages.
constexpr qint64 kWholeFileCheckBytes = qint64{128} << 20;
constexpr int kSmallCheckCacheKiB = 8192;

// The engine's own check of every page: each b-tree's structure, the free list and the
// record headers, without comparing indexes to their tables. It only reads. In a vault of
// ordinary size the pages it decrypts stay in the connection's cache for the reads that follow,
// and, unless reads before it left most of them there, the file layer reads them all at once
// and decrypts them on several threads. A larger file goes through a small cache whose memory
// is given back afterwards.
TKeyvaleVaultOpenResult RunQuickCheck(TKeyvaleSqlConnection& connection, bool pagesCached)
{
    const bool wholeFile = QFileInfo(connection.Database).size() <= kWholeFileCheckBytes;
    TKeyvaleVaultOpenResult result = TKeyvaleVaultOpenResult::Damaged;
    qint64 cacheSize = 0;
    try {
        if (!wholeFile) {
            TKeyvaleSqlStatement size(connection, QStringLiteral("PRAGMA cache_size"));
            cacheSize = size.Step() ? size.Int(0) : 0;
            connection.Execute(QStringLiteral("PRAGMA cache_size=-%1").arg(kSmallCheckCacheKiB));
        } else if (!pagesCached) {
            sqlite3_file_control(connection.Handle(), "main", KeyvaleFcntlReadAhead, nullptr);
        }
        TKeyvaleSqlStatement check(connection, QStringLiteral("PRAGMA quick_check(1)"));
        const bool sound = check.Step() && check.Text(0) == QLatin1String("ok");
        result = sound ? TKeyvaleVaultOpenResult::Ok : TKeyvaleVaultOpenResult::Damaged;
    } catch (const TKeyvaleSqlError& error) {
        result = error.PrimaryCode() == SQLITE_BUSY ? TKeyvaleVaultOpenResult::InUse
                                                    : TKeyvaleVaultOpenResult::Damaged;
    }
    if (cacheSize != 0) {
        try {
            connection.Execute(QStringLiteral("PRAGMA cache_size=%1").arg(cacheSize));
        } catch (const TKeyvaleSqlError&) {
            // The connection keeps the small cache: slower reads, nothing wrong.
        }
        connection.ReleaseUnusedPages();
    }
    return result;
}

// Why the engine refused to open the file. Without an authentication tag in the pages, a wrong
// key shows only as the first read of the schema failing, as a malformed image or "not a
// database": the same answers a damaged first page would give, so both count as a wrong key
// here, until the file's other pages tell them apart (DatabaseConnectVaultReadOnly). A lock shows
// as the engine giving up after its wait. A connection that may not write cannot roll back a hot
// journal: the file stays as the interrupted commit left it.
TKeyvaleVaultOpenResult RefusalOfError(const TKeyvaleSqlError& error)
{
    switch (error.PrimaryCode()) {
    case SQLITE_BUSY:
        return TKeyvaleVaultOpenResult::InUse;
    case SQLITE_READONLY:
        return TKeyvaleVaultOpenResult::Damaged;
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        // Memory or reads failing say nothing about the key.
        qWarning().noquote() << "The vault could not be checked:" << error.what();
        return TKeyvaleVaultOpenResult::Unreadable;
    default:
        return TKeyvaleVaultOpenResult::InvalidPassword;
    }
}

} // namespace

bool DatabaseIsStoredTable(TKeyvaleSqlConnection& connection, const QString& name)
{
    // The engine's own kind of each table; the text of its statement could name anything.
    TKeyvaleSqlStatement kind(connection,
                              QStringLiteral("SELECT type FROM pragma_table_list(?) WHERE "
                                             "schema='main'"));
    kind.BindText(1, name);
    return kind.Step() && kind.Text(0) == QLatin1String("table");
}

// --- connection and password check --------------------------------------------------------

void DatabaseSetupLiteConnection(TKeyvaleSqlConnection& connection, const QString& databaseFile,
                                 const QString& keyPart1, const QString& keyPart2, bool forceCreate)
{
    connection.Database = databaseFile;
    connection.ForceCreateDatabase = forceCreate;
    QString key = keyPart1 + keyPart2;
    const TKeyvaleWipeOnExit wipeKey(key);
    connection.SetEncryptionKey(key);
    connection.EncryptionAlgorithm = TKeyvaleEncryptionAlgorithm::Blowfish;
}

TKeyvaleVaultOpenResult DatabaseConnectVaultReadOnly(TKeyvaleSqlConnection& connection)
{
    connection.Close();
    // Whatever the plain header rules out is never handed to the engine, which could write to
    // it (a file shorter than a page would be taken for an empty database). While a hot journal
    // waits, the size belongs to a commit cut short: the engine rolls the journal back when it
    // first reads the file, and only then is the size judged.
    const bool journalWaits = KeyvaleVaultJournalWaits(connection.Database);
    TKeyvaleVaultOpenResult result = journalWaits ? CheckKeyvaleVaultHeader(connection.Database)
                                                  : CheckKeyvaleVaultFile(connection.Database);
    if (result != TKeyvaleVaultOpenResult::Ok)
        return result;
    try {
        connection.Connect();
        // Until the vault is known to be sound, no statement of this connection may write.
        connection.Execute(QStringLiteral("PRAGMA query_only=1"));
        // A read of the schema takes the shared lock the file's judgement needs. A key that
        // reads the schema is the right one, so a file without a vault's tables is damaged,
        // or another program's file, whatever password is tried on it.
        const TKeyvaleSqlReadTransaction reading(connection);
        TKeyvaleSqlStatement(connection, QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"))
            .Step();
        if (!HasVaultTables(connection))
            result = TKeyvaleVaultOpenResult::Damaged;
        else
            result = JudgeConnectedVaultFile(connection);
    } catch (const TKeyvaleSqlError& error) {
        result = RefusalOfError(error);
    }
    if (result != TKeyvaleVaultOpenResult::Ok)
        connection.Close();
    // The engine refuses a file that lost pages as it refuses a wrong key. Once it let go of
    // the file (and rolled back any journal), the file's size tells the two apart.
    if (result == TKeyvaleVaultOpenResult::InvalidPassword &&
        CheckKeyvaleVaultFile(connection.Database) == TKeyvaleVaultOpenResult::Damaged)
        result = TKeyvaleVaultOpenResult::Damaged;
    // So does it a damaged first page: the schema read fails on page 1 before any other page
    // is read. Those others tell: under the right key they decode to the engine's pages, under
    // any other to noise. Only a refused key pays for this read.
    if (result == TKeyvaleVaultOpenResult::InvalidPassword &&
        KeyvaleKeyReadsLaterPages(connection.Database, connection.EncryptionKeyText()))
        result = TKeyvaleVaultOpenResult::Damaged;
    return result;
}

TKeyvaleVaultOpenResult DatabaseAcceptVault(TKeyvaleSqlConnection& connection, bool quickCheck,
                                            bool pagesCached)
{
    TKeyvaleVaultOpenResult result = TKeyvaleVaultOpenResult::Ok;
    if (quickCheck)
        result = RunQuickCheck(connection, pagesCached);
    try {
        if (result == TKeyvaleVaultOpenResult::Ok)
            connection.Execute(QStringLiteral("PRAGMA query_only=0"));
    } catch (const TKeyvaleSqlError& error) {
        result = RefusalOfError(error);
    }
    return result;
}

TKeyvaleVaultOpenResult DatabaseConnectVault(TKeyvaleSqlConnection& connection, bool quickCheck)
{
    TKeyvaleVaultOpenResult result = DatabaseConnectVaultReadOnly(connection);
    if (result != TKeyvaleVaultOpenResult::Ok)
        return result;
    result = DatabaseAcceptVault(connection, quickCheck);
    if (result != TKeyvaleVaultOpenResult::Ok)
        connection.Close();
    return result;
}

TKeyvaleVaultOpenResult DatabaseCheckVault(const QString& databaseFile, const QString& password,
                                           bool quickCheck)
{
    try {
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, databaseFile, QString(), password, false);
        return DatabaseConnectVault(connection, quickCheck);
    } catch (const std::exception& error) {
        // Out of memory, for one: nothing here is the key's doing.
        qWarning().noquote() << "The vault could not be checked:" << error.what();
        return TKeyvaleVaultOpenResult::Unreadable;
    }
}

bool DatabaseCheckPassword(const QString& databaseFile, const QString& password)
{
    return DatabaseCheckVault(databaseFile, password, false) == TKeyvaleVaultOpenResult::Ok;
}

QString DatabaseDefaultBackupFolder()
{
    return GetKeyvaleDataFolder() + QStringLiteral("Backups/");
}

bool DatabaseRemoveColdJournal(TKeyvaleSqlConnection& connection)
{
    const QString journal = connection.Database + QStringLiteral("-journal");
    if (!connection.Connected() || !QFileInfo::exists(journal))
        return false;
    const auto cold = [&journal] {
        QFile file(journal);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray first = file.read(1);
        return first.isEmpty() || first.at(0) == '\0';
    };
    bool removed = false;
    try {
        // The guard's write lock makes no journal of its own until a page is written.
        TKeyvaleSqlTransaction reserved(connection);
        removed = cold() && QFile::remove(journal);
        reserved.Commit();
    } catch (const std::exception& error) {
        qWarning().noquote() << "A leftover journal was not removed:" << error.what();
    }
    return removed;
}
