// Opens arbitrary bytes as a vault file and reads it the way the program does: the password
// check, every account through the row mapping, every category, view and check count, and
// every attachment. Each input is read twice: as a plain file and as a vault encrypted under
// the key of the encrypted seeds, so the page codec decodes every mutated page. A damaged file
// may only give errors, never a crash, and it is never written to.

#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// One scratch folder per process, removed again at exit.
class TScratchFolder
{
public:
    TScratchFolder()
    {
        QByteArray folder = QDir::tempPath().toLocal8Bit() + "/keyvale-fuzz-vault-XXXXXX";
        Check(mkdtemp(folder.data()) != nullptr);
        FFolder = QString::fromLocal8Bit(folder);
    }
    ~TScratchFolder() { QDir(FFolder).removeRecursively(); }
    QString VaultPath() const { return FFolder + QStringLiteral("/vault.kvd"); }

private:
    QString FFolder;
};

const QString& VaultPath()
{
    static const TScratchFolder folder;
    static const QString path = folder.VaultPath();
    return path;
}

// The key of the encrypted seed vaults in the corpus.
const QString& FuzzVaultKey()
{
    static const QString key = QStringLiteral("fuzz vault key");
    return key;
}

void ReadEverything(const QString& path, const QString& key)
{
    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, path, QString(), key, false);
    connection.Connect();

    TKeyvaleSqlStatement accounts(connection, QStringLiteral("SELECT * FROM accounts"));
    for (int rows = 0; rows < 10'000 && accounts.Step(); ++rows) {
        TKeyvaleAccount account;
        DatabaseAssignRecordToAccount(accounts, account);
    }
    for (const int id : {kcAllItems, kcTrash, kcFavorites, kcOlderThanYear, kcSixToTwelveMonths,
                         kcWeak, kcVeryWeak, kcUnspecified})
        Check(DatabaseGroupGetCount(connection, id) >= -1);

    TKeyvaleSqlStatement groups(connection, QStringLiteral("SELECT * FROM groups"));
    for (int rows = 0; rows < 10'000 && groups.Step(); ++rows) {
        groups.Text(QStringLiteral("GroupName"));
        groups.Int(QStringLiteral("GroupParent"));
    }
    TKeyvaleSqlStatement files(connection, QStringLiteral("SELECT * FROM files"));
    for (int rows = 0; rows < 10'000 && files.Step(); ++rows) {
        files.Blob(QStringLiteral("File"));
        DatabaseSQLDateTimeToDateTime(files.Text(QStringLiteral("AttachedDate")), 0.0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString& path = VaultPath();
    for (const char* tail : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(tail));
    {
        QFile file(path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(input) == input.size());
    }

    for (const QString& key : {QString(), FuzzVaultKey()}) {
        DatabaseCheckPassword(path, key);
        try {
            ReadEverything(path, key);
        } catch (const std::exception&) {
            // Damaged files give errors; that is all they may give.
        }
    }

    QFile file(path);
    Check(file.open(QIODevice::ReadOnly));
    Check(file.readAll() == input); // reading never writes
    return 0;
}
