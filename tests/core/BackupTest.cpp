// Backups of a vault file: names, the rule for when one is due, the copy and the purge.

#include "FileModeSupport.h"
#include "FileTimeSupport.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleStoredDate.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <gtest/gtest.h>

namespace {

// One fixed now shared by every test, so that names, ages and stamps all derive from the same
// known time.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26));

QStringList FilesIn(const QString& folder)
{
    // Also lists system entries such as links and FIFOs, sorted by name, so a leftover of any kind
    // shows up.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

TEST(BackupNames, NameOfABackupCarriesTheVaultNameAndTheTime)
{
    struct Case
    {
        const char* Vault;
        QDateTime At;
        const char* Expected;
    };
    // The name is the base name with only the last suffix cut, then an underscore and the time as
    // zero-padded yyyy-MM-dd_HH-mm-ss, then the suffix again if the vault had one; My.Vault.kvd
    // therefore keeps its inner dot and ends in .kvd.
    const Case cases[] = {
        {"/data/Personal.kvd", QDateTime(QDate(2015, 8, 3), QTime(14, 5, 9)),
         "Personal_2015-08-03_14-05-09.kvd"},
        {"/data/My.Vault.kvd", QDateTime(QDate(2015, 8, 3), QTime(14, 5, 9)),
         "My.Vault_2015-08-03_14-05-09.kvd"},
        {"/data/Night.kvd", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)),
         "Night_2024-12-31_23-59-59.kvd"},
        {"/data/Midnight.kvd", QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0)),
         "Midnight_2024-01-02_00-00-00.kvd"},
        {"/data/plain", QDateTime(QDate(2024, 1, 2), QTime(9, 8, 7)), "plain_2024-01-02_09-08-07"},
    };
    for (const Case& c : cases) {
        const QString name = KeyvaleBackupFileName(QString::fromUtf8(c.Vault), c.At);
        EXPECT_EQ(name, QString::fromUtf8(c.Expected)) << c.Vault;
        EXPECT_TRUE(KeyvaleIsBackupFileNameOf(name, QString::fromUtf8(c.Vault))) << c.Vault;
    }
}

TEST(BackupNames, OnlyTheVaultsOwnBackupNamesAreRecognised)
{
    struct Case
    {
        const char* Name;
        bool Expected;
    };
    // A name matches only if it is exactly the vault's base name, an underscore, a zero-padded
    // stamp and the vault's suffix. Any folder part in front is ignored.
    const Case cases[] = {
        {"My.Vault_2015-08-03_14-05-09.kvd", true},
        {"/any/folder/My.Vault_2015-08-03_14-05-09.kvd", true},
        {"My.Vault.kvd", false},                         // the vault itself
        {"MyXVault_2015-08-03_14-05-09.kvd", false},     // the dot is no wildcard
        {"Other_2015-08-03_14-05-09.kvd", false},        // another vault
        {"My.Vault_x_2015-08-03_14-05-09.kvd", false},   // the backup of "My.Vault_x"
        {"My.Vault_2015-08-03_14-05-09.kvd.bak", false}, // something else
        {"My.Vault_2015-08-03_14-05-09.txt", false},
        {"My.Vault_2015-8-3_14-5-9.kvd", false},
        {"notes.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyvaleIsBackupFileNameOf(QString::fromUtf8(c.Name),
                                            QStringLiteral("/vaults/My.Vault.kvd")),
                  c.Expected)
            << c.Name;
}

TEST(BackupRule, ABackupIsDueWhenWriteAndLastBackupAreMoreThan3540SecondsApart)
{
    const TDateTime write = DateTimeFromQDateTime(kNow);
    // TDateTime counts days, so one second is 1/86400 of a day.
    constexpr double kSecond = 1.0 / 86400.0;
    struct Case
    {
        const char* Name;
        TDateTime LastBackup;
        bool Due;
    };
    // Only whole seconds count, and the order of the two times does not matter. So 3540.9 seconds
    // truncate to 3540 and are not due, while 3541 in either direction are. A last backup of 0.0
    // counts as none at all.
    const Case cases[] = {
        {"same time", write, false},
        {"20 minutes apart", write - 1200 * kSecond, false},
        {"3540 seconds", write - 3540 * kSecond, false},
        {"3540.9 seconds are 3540 whole seconds", write - 3540.9 * kSecond, false},
        {"3541 seconds", write - 3541 * kSecond, true},
        {"61 minutes", write - 61 * 60 * kSecond, true},
        {"last backup 3541 seconds after the write", write + 3541 * kSecond, true},
        {"last backup 3540 seconds after the write", write + 3540 * kSecond, false},
        {"no backup yet (the zero date)", 0.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyvaleBackupDue(write, c.LastBackup), c.Due) << c.Name;
}

TEST(BackupRule, AnEmptyOrUnreadableLastBackupTimeMeansNoBackupYet)
{
    const TDateTime write = DateTimeFromQDateTime(kNow);
    // The parser falls back to the given 0.0 for empty or unreadable text, and the rule treats
    // that as no backup yet.
    for (const QString& text : {QString(), QStringLiteral("not a date")})
        EXPECT_TRUE(KeyvaleBackupDue(write, DatabaseSQLDateTimeToDateTime(text, 0.0)))
            << text.toStdString();
}

class BackupCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = NewVault(true);
        connection = OpenVault(vault);
        target = MakeTestFolder(QStringLiteral("backups")) + QStringLiteral("/copy.kvd");
    }

    QString LastBackupIn(const QString& path)
    {
        // Opens a separate connection, so the value read is what reached the file and not state
        // held by the test connection.
        return DatabaseGetLastBackupTime(*OpenVault(path));
    }

    QString vault;
    std::unique_ptr<TKeyvaleSqlConnection> connection;
    QString target;
    // The stamp a backup records: kNow in the vault's SQL text form.
    const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kNow));
};

TEST_F(BackupCopy, TheCopyOpensWithTheVaultsPasswordAndHoldsTheSameRowsAndItsOwnTime)
{
    // Changed before the copy, so finding Changed in the copy shows it holds the current rows.
    connection->Execute(QStringLiteral("UPDATE accounts SET Title='Changed' WHERE rowid=1"));
    ASSERT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Copied);

    // The copy is readable and writable by its owner only.
    EXPECT_EQ(FileMode(target), 0600);
    EXPECT_TRUE(DatabaseCheckPassword(target, TestVaultPassword()));
    EXPECT_FALSE(DatabaseCheckPassword(target, QStringLiteral("wrong")));
    const auto copy = OpenVault(target);
    const QString rows = QStringLiteral("SELECT group_concat(AccountID || ':' || Title, ',') FROM "
                                        "(SELECT * FROM accounts ORDER BY AccountID)");
    EXPECT_EQ(QueryText(*copy, rows), QueryText(*connection, rows));
    EXPECT_TRUE(QueryText(*copy, rows).contains(QStringLiteral("Changed")));
    // Copy and source both hold the stamp, so the time is written to the vault no later than the
    // copy is taken.
    EXPECT_EQ(DatabaseGetLastBackupTime(*copy), stamp);
    EXPECT_EQ(DatabaseGetLastBackupTime(*connection), stamp);
    EXPECT_FALSE(connection->InTransaction());
}

TEST_F(BackupCopy, AFailedCopyLeavesNoFileAndPutsThePreviousTimeBack)
{
    const QString earlier = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kNow.addDays(-2)));
    // Both an empty previous time and an earlier one must come back after a failure.
    for (const QString& previous : {QString(), earlier}) {
        DatabaseSetLastBackupTime(*connection, previous);
        // A folder in the way of the backup's name: the copy cannot be renamed into place.
        ASSERT_TRUE(QDir().mkpath(target));
        EXPECT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Failed);
        EXPECT_TRUE(QFileInfo(target).isDir());
        // Only the blocking folder is left, which shows the temporary copy was removed on failure.
        EXPECT_EQ(FilesIn(QFileInfo(target).absolutePath()),
                  QStringList{QStringLiteral("copy.kvd")})
            << "no temporary file is left behind";
        EXPECT_EQ(DatabaseGetLastBackupTime(*connection), previous);
        // Also checked through a fresh connection, so the restored time reached the file on disk.
        EXPECT_EQ(LastBackupIn(vault), previous);
        ASSERT_TRUE(QDir(target).removeRecursively());
    }
}

TEST_F(BackupCopy, ABackupInsideAnOpenTransactionWaitsAndChangesNothing)
{
    const QByteArray before = ReadWholeFile(vault);
    // Leaves this connection inside a write transaction. The backup must answer Waiting rather
    // than copy the half-done change or commit it.
    connection->Execute(QStringLiteral("BEGIN IMMEDIATE"));
    connection->Execute(QStringLiteral("UPDATE accounts SET Title='Half done' WHERE rowid=1"));
    EXPECT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Waiting);
    EXPECT_FALSE(QFileInfo::exists(target));
    connection->Execute(QStringLiteral("ROLLBACK"));
    // After the rollback the file matches byte for byte, so the backup wrote nothing, not even its
    // time.
    EXPECT_EQ(ReadWholeFile(vault), before);
    EXPECT_EQ(DatabaseGetLastBackupTime(*connection), QString());
}

TEST_F(BackupCopy, ABackupWaitsWhileAnotherProgramHoldsTheVault)
{
    // A 50 ms busy wait for this scope, so the locked-out backup returns quickly instead of
    // waiting at length.
    const TBusyTimeout shortWait(50);
    connection = OpenVault(vault); // with the short wait
    // Another process opens the vault with the test password and holds its lock until Release is
    // called.
    TLockingProcess other(vault, TestVaultPassword(), std::chrono::milliseconds(0));
    ASSERT_TRUE(other.Holding());
    EXPECT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Waiting);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(connection->InTransaction());
    ASSERT_TRUE(other.Release());
    // A backup that waited records no time, so the next attempt is still due.
    EXPECT_EQ(DatabaseGetLastBackupTime(*connection), QString());
    EXPECT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Copied);
}

TEST_F(BackupCopy, ACopyOfAVaultGetsABackupFolderOfItsOwn)
{
    const QString base = MakeTestFolder(QStringLiteral("base"));
    // A byte copy carries the same backup folder setting as its source; DatabaseNewBackupFolder
    // then gives the copy a new existing folder that is stored only in the copy.
    const QString original = DatabaseGetBackupFolder(*connection, base);
    ASSERT_EQ(DatabaseBackupVault(*connection, target, stamp), TKeyvaleBackupResult::Copied);
    const auto copy = OpenVault(target);
    ASSERT_EQ(DatabaseGetBackupFolder(*copy, base), original); // a byte copy shares it
    const QString own = DatabaseNewBackupFolder(*copy, base);
    EXPECT_NE(own, original);
    EXPECT_TRUE(QFileInfo(own).isDir());
    EXPECT_EQ(DatabaseGetBackupFolder(*copy, base), own);
    EXPECT_EQ(DatabaseGetBackupFolder(*connection, base), original);
}

// The purge in a backup folder holding the open vault's backups of several ages and what
// must never go: another vault's backups, other files, links, the vault and the newest backup.
TEST(BackupPurge, DeletesOnlyTheVaultsOwnBackupsOlderThanTenMinutes)
{
    const QString folder = MakeTestFolder(QStringLiteral("purge"));
    const QString vault = folder + QStringLiteral("/My.Vault.kvd");
    WriteWholeFile(vault, "vault bytes");
    const QString elsewhere =
        MakeTestFolder(QStringLiteral("elsewhere")) + QStringLiteral("/x.kvd");
    WriteWholeFile(elsewhere, "kept");

    struct Case
    {
        const char* Name;
        int AgeSeconds; // negative: written after now
        bool Deleted;
    };
    // Ages are measured against kNow: a gap of 10 min 59 s is kept and 11 min is deleted, counted
    // in either direction. Only names of this vault's own backups are candidates, whatever their
    // age.
    const Case cases[] = {
        {"My.Vault_2026-03-14_15-09-26.kvd", 0, false},
        {"My.Vault_2026-03-14_14-58-27.kvd", 10 * 60 + 59, false},
        {"My.Vault_2026-03-14_14-58-26.kvd", 11 * 60, true},
        {"My.Vault_2026-03-13_10-00-00.kvd", 86400, true},
        {"My.Vault_2026-03-14_15-20-26.kvd", -11 * 60, true}, // minutes apart in either order
        {"Other_2026-03-13_10-00-00.kvd", 86400, false},
        {"My.Vault_x_2026-03-13_10-00-00.kvd", 86400, false},
        {"notes.kvd", 86400, false},
        {"readme.txt", 86400, false},
    };
    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(c.Name);
        WriteWholeFile(path, c.Name);
        SetWriteTime(path, kNow.addSecs(-c.AgeSeconds));
    }
    // The vault is three days old but does not carry a backup name, so age alone never selects it.
    SetWriteTime(vault, kNow.addDays(-3));
    // The file just written is kept even when its time says otherwise.
    const QString newest = folder + QStringLiteral("/My.Vault_2026-03-14_15-09-25.kvd");
    WriteWholeFile(newest, "newest");
    // Its day-old write time would qualify it by age, but passing it as the just-written file
    // keeps it.
    SetWriteTime(newest, kNow.addDays(-1));
    // Links named as backups: one to the open vault, one to a file elsewhere; and a hard link
    // to the vault under a backup's name.
    const QString linkToVault = folder + QStringLiteral("/My.Vault_2026-01-01_00-00-00.kvd");
    ASSERT_TRUE(QFile::link(vault, linkToVault));
    const QString linkElsewhere = folder + QStringLiteral("/My.Vault_2026-01-01_00-00-01.kvd");
    ASSERT_TRUE(QFile::link(elsewhere, linkElsewhere));
    // The symlink's target is dated three days back, so a purge that judged by the target's time
    // would see an old backup; the link must stay all the same.
    SetWriteTime(elsewhere, kNow.addDays(-3));
    const QString hardLink = folder + QStringLiteral("/My.Vault_2026-01-01_00-00-02.kvd");
    ASSERT_EQ(::link(QFile::encodeName(vault).constData(), QFile::encodeName(hardLink).constData()),
              0);
    // A folder under a backup's name.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/My.Vault_2026-01-01_00-00-03.kvd")));

    // Returns the deleted entries as bare names, as the comparisons below show.
    const QStringList deleted = KeyvaleBackupPurgeOld(folder, vault, newest, kNow);

    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(c.Name);
        EXPECT_EQ(!QFileInfo::exists(path), c.Deleted) << c.Name;
        EXPECT_EQ(deleted.contains(QString::fromUtf8(c.Name)), c.Deleted) << c.Name;
    }
    for (const QString& kept : {vault, newest, linkToVault, linkElsewhere, hardLink, elsewhere})
        EXPECT_TRUE(QFileInfo(kept).exists() || QFileInfo(kept).isSymLink()) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(linkToVault).isSymLink());
    EXPECT_EQ(ReadWholeFile(vault), "vault bytes");
    EXPECT_EQ(ReadWholeFile(elsewhere), "kept");
    // A folder carrying a backup name is left in place, even though its name matches.
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/My.Vault_2026-01-01_00-00-03.kvd")).isDir());
}

} // namespace
