#include "CRCodecVfs.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"

#include <QDebug>
#include <QDir>

#include <array>
#include <exception>
#include <sqlite3.h>

namespace {

// The tables a vault must hold: the ones the main window opens right after connecting.
const std::array<const char*, 3> kVaultTables = {"accounts", "groups", "files"};

// True when the connected file holds every table of a vault. A file that opens but holds
// none (an empty database opens under any key) is no proof of the key.
bool HasVaultTables(TKeyvaleSqlConnection& connection)
{
    TKeyvaleSqlStatement tables(
        connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                   "AND name COLLATE NOCASE IN (?, ?, ?)"));
    int index = 1;
    for (const char* table : kVaultTables)
        tables.BindText(index++, QLatin1String(table));
    return tables.Step() && tables.Int(0) == static_cast<qint64>(kVaultTables.size());
}

// The engine's own check of every page: each b-tree's structure, the free list and the
// record headers, without comparing indexes to their tables. It only reads; the pages it
// decrypts stay in the connection's cache for the reads that follow. As it reads every page,
// the file layer reads them all at once and decrypts them on several threads.
TKeyvaleVaultOpenResult RunQuickCheck(TKeyvaleSqlConnection& connection)
{
    try {
        sqlite3_file_control(connection.Handle(), "main", KeyvaleFcntlReadAhead, nullptr);
        TKeyvaleSqlStatement check(connection, QStringLiteral("PRAGMA quick_check(1)"));
        const bool sound = check.Step() && check.Text(0) == QLatin1String("ok");
        return sound ? TKeyvaleVaultOpenResult::Ok : TKeyvaleVaultOpenResult::Damaged;
    } catch (const TKeyvaleSqlError& error) {
        return error.PrimaryCode() == SQLITE_BUSY ? TKeyvaleVaultOpenResult::InUse
                                                  : TKeyvaleVaultOpenResult::Damaged;
    }
}

// What an error of the engine while the schema is first read says about the vault.
TKeyvaleVaultOpenResult ResultOfEngineError(const TKeyvaleSqlError& error)
{
    switch (error.PrimaryCode()) {
    case SQLITE_BUSY:
        return TKeyvaleVaultOpenResult::InUse;
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        qWarning().noquote() << "The vault could not be checked:" << error.what();
        return TKeyvaleVaultOpenResult::Unreadable;
    default:
        return TKeyvaleVaultOpenResult::InvalidPassword;
    }
}

} // namespace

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

TKeyvaleVaultOpenResult DatabaseConnectVault(TKeyvaleSqlConnection& connection, bool quickCheck)
{
    connection.Close();
    // Whatever the plain header rules out is never handed to the engine, which could write to
    // it (a file shorter than a page would be taken for an empty database).
    TKeyvaleVaultOpenResult result = CheckKeyvaleVaultFile(connection.Database);
    if (result != TKeyvaleVaultOpenResult::Ok)
        return result;
    try {
        connection.Connect();
        // Until the vault is known to be sound, no statement of this connection may write.
        connection.Execute(QStringLiteral("PRAGMA query_only=1"));
        if (!HasVaultTables(connection))
            result = TKeyvaleVaultOpenResult::InvalidPassword;
        else if (quickCheck)
            result = RunQuickCheck(connection);
        if (result == TKeyvaleVaultOpenResult::Ok)
            connection.Execute(QStringLiteral("PRAGMA query_only=0"));
    } catch (const TKeyvaleSqlError& error) {
        // Without an authentication tag in the pages, a wrong key shows only as the first
        // read of the schema failing, as a malformed image or "not a database": the same
        // answers a damaged first page would give, so both count as a wrong key here. A lock
        // shows as the engine giving up after its wait; memory or reads failing say nothing
        // about the key.
        result = ResultOfEngineError(error);
    }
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
