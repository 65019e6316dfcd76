#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"

#include <QDir>

#include <array>
#include <sqlite3.h>

namespace {

// The tables a vault must hold: the ones the main window opens right after connecting.
const std::array<const char*, 3> kVaultTables = {"accounts", "groups", "files"};

// True when the connected file holds every table of a vault. A file that opens but holds
// none (an empty database opens under any key) is no proof of the key.
bool HasVaultTables(TKeyvaleSqlConnection& Connection)
{
    TKeyvaleSqlStatement tables(
        Connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                   "AND name COLLATE NOCASE IN (?, ?, ?)"));
    int index = 1;
    for (const char* table : kVaultTables)
        tables.BindText(index++, QLatin1String(table));
    return tables.Step() && tables.Int(0) == static_cast<qint64>(kVaultTables.size());
}

// The engine's own check of every page: each b-tree's structure, the free list and the
// record headers, without comparing indexes to their tables. It only reads; the pages it
// decrypts stay in the connection's cache for the reads that follow.
TKeyvaleVaultOpenResult RunQuickCheck(TKeyvaleSqlConnection& Connection)
{
    try {
        TKeyvaleSqlStatement check(Connection, QStringLiteral("PRAGMA quick_check(1)"));
        const bool sound = check.Step() && check.Text(0) == QLatin1String("ok");
        return sound ? TKeyvaleVaultOpenResult::Ok : TKeyvaleVaultOpenResult::Damaged;
    } catch (const TKeyvaleSqlError& error) {
        return error.PrimaryCode() == SQLITE_BUSY ? TKeyvaleVaultOpenResult::InUse
                                                  : TKeyvaleVaultOpenResult::Damaged;
    }
}

} // namespace

// --- connection and password check --------------------------------------------------------

void DatabaseSetupLiteConnection(TKeyvaleSqlConnection& Connection, const QString& DatabaseFile,
                                 const QString& KeyPart1, const QString& KeyPart2, bool ForceCreate)
{
    Connection.Database = DatabaseFile;
    Connection.ForceCreateDatabase = ForceCreate;
    QString key = KeyPart1 + KeyPart2;
    const TKeyvaleWipeOnExit wipeKey(key);
    Connection.SetEncryptionKey(key);
    Connection.EncryptionAlgorithm = TKeyvaleEncryptionAlgorithm::Blowfish;
}

TKeyvaleVaultOpenResult DatabaseConnectVault(TKeyvaleSqlConnection& Connection, bool QuickCheck)
{
    Connection.Close();
    // Whatever the plain header rules out is never handed to the engine, which could write to
    // it (a file shorter than a page would be taken for an empty database).
    TKeyvaleVaultOpenResult result = CheckKeyvaleVaultFile(Connection.Database);
    if (result != TKeyvaleVaultOpenResult::Ok)
        return result;
    try {
        Connection.Connect();
        // Until the vault is known to be sound, no statement of this connection may write.
        Connection.Execute(QStringLiteral("PRAGMA query_only=1"));
        if (!HasVaultTables(Connection))
            result = TKeyvaleVaultOpenResult::InvalidPassword;
        else if (QuickCheck)
            result = RunQuickCheck(Connection);
        if (result == TKeyvaleVaultOpenResult::Ok)
            Connection.Execute(QStringLiteral("PRAGMA query_only=0"));
    } catch (const TKeyvaleSqlError& error) {
        // Without an authentication tag in the pages, a wrong key shows only as the first
        // read of the schema failing, as a malformed image or "not a database": the same
        // answers a damaged first page would give, so both count as a wrong key here. A lock
        // shows as the engine giving up after its wait.
        result = error.PrimaryCode() == SQLITE_BUSY ? TKeyvaleVaultOpenResult::InUse
                                                    : TKeyvaleVaultOpenResult::InvalidPassword;
    }
    if (result != TKeyvaleVaultOpenResult::Ok)
        Connection.Close();
    return result;
}

TKeyvaleVaultOpenResult DatabaseCheckVault(const QString& DatabaseFile, const QString& Password,
                                           bool QuickCheck)
{
    try {
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, DatabaseFile, QString(), Password, false);
        return DatabaseConnectVault(connection, QuickCheck);
    } catch (...) {
        return TKeyvaleVaultOpenResult::InvalidPassword;
    }
}

bool DatabaseCheckPassword(const QString& DatabaseFile, const QString& Password)
{
    return DatabaseCheckVault(DatabaseFile, Password, false) == TKeyvaleVaultOpenResult::Ok;
}

QString DatabaseDefaultBackupFolder()
{
    return GetKeyvaleDataFolder() + QStringLiteral("Backups/");
}
