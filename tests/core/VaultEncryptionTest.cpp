// Encrypted vaults as the program uses them: changing the key of an open vault, and no text of
// an account or attachment ever reaching the disk in plain: not in the vault file, not in its
// journal, not in the temporary folder.

#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "TestIsolation.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <utility>

namespace {

// Every row of every table, as text, to compare a vault's content before and after.
QString VaultContent(TKeyvaleSqlConnection& vault)
{
    QString content;
    std::vector<QString> tables;
    {
        TKeyvaleSqlStatement names(vault, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                         "type='table' ORDER BY name"));
        while (names.Step())
            tables.push_back(names.Text(0));
    }
    for (const QString& table : tables) {
        CheckPlainSqlIdentifier(table);
        content += table + QLatin1Char('\n');
        TKeyvaleSqlStatement rows(vault, QStringLiteral("SELECT * FROM ") + table +
                                             QStringLiteral(" ORDER BY rowid"));
        while (rows.Step()) {
            for (int i = 0; i < rows.ColumnCount(); ++i) {
                const TKeyvaleSqlValue value = rows.Value(i);
                if (const auto* blob = std::get_if<QByteArray>(&value))
                    content += QString::fromLatin1(blob->toHex());
                else
                    content += rows.Text(i);
                content += QLatin1Char('|');
            }
            content += QLatin1Char('\n');
        }
    }
    return content;
}

qint64 InsertAccount(TKeyvaleSqlConnection& vault, const QString& title, const QString& secret)
{
    TKeyvaleAccount account;
    account.Title = title;
    account.Username = title + QStringLiteral(" user");
    account.Password = secret;
    account.Note = secret + QStringLiteral(" in the note");
    account.Custom[0] = secret + QStringLiteral(" in a custom field");
    TKeyvaleSqlRecord record;
    DatabaseAssignAccountToRecord(record, account);
    return SqlInsertRecord(vault, QStringLiteral("accounts"), record);
}

// A new vault with count accounts "account <i>" holding secret(i), in one transaction.
QString VaultWithAccounts(int count, const std::function<QString(int)>& secret)
{
    const QString path = NewVault(true);
    auto vault = OpenVault(path);
    TKeyvaleSqlTransaction transaction(*vault);
    for (int i = 0; i < count; ++i)
        InsertAccount(*vault, QStringLiteral("account %1").arg(i), secret(i));
    transaction.Commit();
    return path;
}

bool FileContains(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// --- changing the key --------------------------------------------------------------------------

struct TRekeyCase
{
    const char* Name;
    QString From;
    QString To;
};

TEST(VaultRekey, TheVaultOpensWithTheNewKeyOnlyAndKeepsItsContent)
{
    const QString keyA = TestVaultPassword();
    const QString keyB = QStringLiteral("neues Passwort ✓");
    const TRekeyCase cases[] = {
        {"new key", keyA, keyB},
        {"no key", keyA, QString()},
        {"from no key", QString(), keyB},
        {"same key", keyA, keyA},
    };
    const QByteArray marker = "REKEY-MARKER-4411";
    for (const TRekeyCase& rekey : cases) {
        SCOPED_TRACE(rekey.Name);
        const QString path = NewVaultPath();
        ASSERT_TRUE(DatabaseCreateNew(path, QString(), rekey.From, true));
        QString content;
        {
            auto vault = OpenVault(path, rekey.From);
            const qint64 id =
                InsertAccount(*vault, QString::fromLatin1(marker), QStringLiteral("s"));
            WriteWholeFile(path + QStringLiteral(".attachment"), marker + " attached");
            DatabaseAddFileAttachment(*vault, path + QStringLiteral(".attachment"),
                                      static_cast<int>(id));
            QFile::remove(path + QStringLiteral(".attachment"));
            content = VaultContent(*vault);
            vault->EncryptDatabase(rekey.To);
            EXPECT_EQ(vault->EncryptionKey(), rekey.To);
            EXPECT_EQ(VaultContent(*vault), content);
        }
        EXPECT_TRUE(DatabaseCheckPassword(path, rekey.To));
        if (rekey.From != rekey.To) {
            EXPECT_FALSE(DatabaseCheckPassword(path, rekey.From));
        }
        EXPECT_EQ(VaultContent(*OpenVault(path, rekey.To)), content);

        const QByteArray file = ReadWholeFile(path);
        EXPECT_EQ(file.left(16), QByteArray("SQLite format 3\0", 16));
        EXPECT_EQ(file.mid(21, 3), QByteArray("\x40\x20\x20"));
        EXPECT_EQ(file.contains(marker), rekey.To.isEmpty());
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
    }
}

TEST(VaultRekey, AFailedRekeyThrowsAndTheVaultKeepsItsKey)
{
    const QString keyA = TestVaultPassword();
    const QString keyB = QStringLiteral("other key");
    const QString path = NewVault(true);
    auto vault = OpenVault(path);
    const QString content = VaultContent(*vault);
    {
        // Another connection that is reading keeps the vault from being rewritten.
        auto reader = OpenVault(path);
        TKeyvaleSqlStatement reading(*reader, QStringLiteral("SELECT * FROM accounts"));
        ASSERT_TRUE(reading.Step());
        try {
            vault->EncryptDatabase(keyB);
            FAIL() << "the re-key succeeded while another connection read the file";
        } catch (const TKeyvaleSqlError& error) {
            EXPECT_NE(error.Code(), SQLITE_OK);
            EXPECT_STRNE(error.what(), "");
        }
    }
    EXPECT_EQ(vault->EncryptionKey(), keyA);
    EXPECT_EQ(VaultContent(*vault), content);
    // The vault is still whole and written under its key.
    InsertAccount(*vault, QStringLiteral("after the failure"), QStringLiteral("s"));
    const QString changed = VaultContent(*vault);
    vault.reset();
    EXPECT_TRUE(DatabaseCheckPassword(path, keyA));
    EXPECT_FALSE(DatabaseCheckPassword(path, keyB));
    EXPECT_EQ(VaultContent(*OpenVault(path)), changed);

    TKeyvaleSqlConnection closed;
    EXPECT_THROW(closed.EncryptDatabase(keyB), TKeyvaleSqlError);
}

// --- pages are read and decrypted once ---------------------------------------------------------

// Bytes this process has read from files so far (every read and pread counts).
qint64 BytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The connection's page cache holds a whole vault, so pages that were read (and decrypted) once
// are never read again while the vault stays open and unchanged.
TEST(VaultPageCache, AnOpenVaultReadsEachPageFromTheFileOnce)
{
    const QString path =
        VaultWithAccounts(2000, [](int) { return QString(1500, QLatin1Char('n')); });
    const qint64 fileSize = QFileInfo(path).size();
    // Larger than the engine's default page cache (2000 KiB).
    ASSERT_GT(fileSize, 3 * 1024 * 1024);
    ASSERT_GE(BytesReadSoFar(), 0) << "no read accounting in /proc/self/io";

    auto vault = OpenVault(path);
    const auto readAll = [&vault] {
        TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT * FROM accounts"));
        int count = 0;
        while (rows.Step()) {
            TKeyvaleAccount account;
            DatabaseAssignRecordToAccount(rows, account);
            ++count;
        }
        for (const int id : {kcAllItems, kcFavorites, kcTrash, kcOlderThanYear, kcSixToTwelveMonths,
                             kcWeak, kcVeryWeak, kcUnspecified})
            DatabaseGroupGetCount(*vault, id);
        return count;
    };
    qint64 before = BytesReadSoFar();
    EXPECT_EQ(readAll(), 2004);
    const qint64 firstRead = BytesReadSoFar() - before;
    EXPECT_GT(firstRead, fileSize / 2);
    EXPECT_LT(firstRead, fileSize + 64 * 1024);

    // Again, twice: only the engine's small header reads that tell it nothing has changed.
    before = BytesReadSoFar();
    EXPECT_EQ(readAll(), 2004);
    EXPECT_EQ(readAll(), 2004);
    EXPECT_LT(BytesReadSoFar() - before, 4096);
}

// A transaction larger than the page cache spills changed pages into the file; its rollback
// restores them from the journal. The journal's images must be the pages as they were, also
// after another connection changed the file in between and for pages read long before.
TEST(VaultRollback, ATransactionLargerThanTheCacheRollsBackToEveryRowAsItWas)
{
    const QString path = VaultWithAccounts(
        1500, [](int i) { return QStringLiteral("secret %1 ").arg(i).repeated(20); });
    auto vault = OpenVault(path);
    const QString original = VaultContent(*vault); // every page read
    {
        // Another writer changes some rows: the vault's pages as last read are not all current.
        auto other = OpenVault(path);
        other->Execute(QStringLiteral("UPDATE accounts SET Title=Title || ' changed' WHERE "
                                      "AccountID % 7 = 0"));
    }
    const QString changed = VaultContent(*vault);
    ASSERT_NE(changed, original);

    for (const char* statement : {"UPDATE accounts SET Note=Note || ' more', Title='x'",
                                  "DELETE FROM accounts WHERE AccountID % 3 <> 0"}) {
        SCOPED_TRACE(statement);
        vault->Execute(QStringLiteral("PRAGMA cache_size=16"));
        vault->Execute(QStringLiteral("BEGIN"));
        vault->Execute(QString::fromLatin1(statement));
        vault->Execute(QStringLiteral("ROLLBACK"));
        vault->Execute(QStringLiteral("PRAGMA cache_size=-262144"));
        EXPECT_EQ(VaultContent(*vault), changed);
        auto fresh = OpenVault(path);
        EXPECT_EQ(VaultContent(*fresh), changed);
        EXPECT_EQ(QueryValue(*fresh, QStringLiteral("PRAGMA integrity_check")),
                  TKeyvaleSqlValue(QStringLiteral("ok")));
    }
}

// --- no plain text on the disk -----------------------------------------------------------------

// The engine's temporary folder for the length of a scope (no connection may be open meanwhile
// in another thread). The text is the scope's own: asking the engine for memory would start
// it before the program has set up its allocator.
class TEngineTemporaryFolder
{
public:
    explicit TEngineTemporaryFolder(const QString& folder)
        : FFolder(QFile::encodeName(folder)),
          FPrevious(std::exchange(sqlite3_temp_directory, FFolder.data()))
    {}
    TEngineTemporaryFolder(const TEngineTemporaryFolder&) = delete;
    TEngineTemporaryFolder& operator=(const TEngineTemporaryFolder&) = delete;
    ~TEngineTemporaryFolder() { sqlite3_temp_directory = FPrevious; }

private:
    QByteArray FFolder;
    char* FPrevious;
};

// Everything the engine might spill runs against a vault holding the markers: transactions that
// journal many pages and roll back, statement journals, large sorts, an index build, VACUUM.
TEST(VaultPlaintext, MarkersReachNeitherTheVaultNorItsJournalNorTheTemporaryFolder)
{
    // The engine reads its temporary folder from these variables once, when it starts, which
    // may have been before this test; its own setting, read whenever a file is made, comes first.
    const QString temporary = MakeTestFolder(QStringLiteral("tmp"));
    const TEnvironmentScope engineTemporary("SQLITE_TMPDIR", temporary);
    const TEnvironmentScope processTemporary("TMPDIR", temporary);
    const TEngineTemporaryFolder engineFolder(temporary);

    const QByteArray accountMarker = "ACCOUNT-MARKER-51c2";
    const QByteArray fileMarker = "ATTACHMENT-MARKER-7d08";
    const QByteArray pendingMarker = "PENDING-MARKER-e390";
    const QString path = NewVault(true);
    const QString journal = path + QStringLiteral("-journal");
    const QString source = MakeTestFolder(QStringLiteral("source")) + QStringLiteral("/doc.txt");
    WriteWholeFile(source, fileMarker + QByteArray(50000, 'z') + fileMarker);

    auto vault = OpenVault(path);
    {
        TKeyvaleSqlTransaction transaction(*vault);
        for (int i = 0; i < 300; ++i) {
            const qint64 id = InsertAccount(*vault, QStringLiteral("account %1").arg(i),
                                            QString::fromLatin1(accountMarker));
            if (i % 50 == 0)
                DatabaseAddFileAttachment(*vault, source, static_cast<int>(id));
        }
        transaction.Commit();
    }
    QFile::remove(source);

    const auto checkFiles = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QByteArray& marker : {accountMarker, fileMarker, pendingMarker}) {
            EXPECT_FALSE(FileContains(path, marker)) << marker.constData();
            EXPECT_FALSE(FileContains(journal, marker)) << marker.constData();
        }
        QDirIterator files(temporary, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            for (const QByteArray& marker : {accountMarker, fileMarker, pendingMarker})
                EXPECT_FALSE(FileContains(file, marker)) << file.toStdString();
        }
    };
    checkFiles("after the commit");

    const auto rewriteMany = [&] {
        vault->Execute(QStringLiteral("UPDATE accounts SET Note = Note || ?"),
                       {QString::fromLatin1(pendingMarker)});
    };
    {
        TKeyvaleSqlTransaction transaction(*vault);
        rewriteMany();
        ASSERT_TRUE(QFile::exists(journal));
        checkFiles("while a transaction is open");
    }
    checkFiles("after a rollback");

    // A journal that outlives its transaction keeps what the rollback put back.
    vault->Execute(QStringLiteral("PRAGMA journal_mode=PERSIST"));
    {
        TKeyvaleSqlTransaction transaction(*vault);
        rewriteMany();
    }
    ASSERT_TRUE(QFile::exists(journal));
    checkFiles("in a persisted journal after a rollback");
    vault->Execute(QStringLiteral("PRAGMA journal_mode=DELETE"));

    // Statement journals (a nested savepoint that fails), sorting, an index build, VACUUM.
    {
        TKeyvaleSqlTransaction transaction(*vault);
        rewriteMany();
        EXPECT_THROW(vault->Execute(QStringLiteral("INSERT INTO accounts(AccountID, Title) "
                                                   "SELECT AccountID, Title FROM accounts")),
                     TKeyvaleSqlError);
        checkFiles("after a statement rolled back inside a transaction");
    }
    EXPECT_GT(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM (SELECT Note FROM accounts "
                                              "ORDER BY Note || Title DESC)")),
              0);
    vault->Execute(QStringLiteral("CREATE INDEX notes ON accounts(Note)"));
    vault->Execute(QStringLiteral("VACUUM"));
    EXPECT_EQ(QueryText(*vault, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    checkFiles("after sorting, an index and VACUUM");
    vault.reset();
    checkFiles("after the vault closed");
    EXPECT_TRUE(DatabaseCheckPassword(path, TestVaultPassword()));
}

} // namespace
