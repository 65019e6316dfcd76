#include "KeyvaleDatabase.h"

#include <array>

namespace {

// The tables a vault must hold: the ones the main window opens right after connecting.
const std::array<const char*, 3> kVaultTables = {"accounts", "groups", "files"};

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

bool DatabaseCheckPassword(const QString& DatabaseFile, const QString& Password)
{
    try {
        TKeyvaleSqlConnection connection;
        DatabaseSetupLiteConnection(connection, DatabaseFile, QString(), Password, false);
        connection.Connect();
        // A file that opens but holds no vault (an empty file opens under any key) is no
        // proof of the password.
        TKeyvaleSqlStatement tables(
            connection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                       "AND name COLLATE NOCASE IN (?, ?, ?)"));
        int index = 1;
        for (const char* table : kVaultTables)
            tables.BindText(index++, QLatin1String(table));
        return tables.Step() && tables.Int(0) == static_cast<qint64>(kVaultTables.size());
    } catch (...) {
        return false;
    }
}
