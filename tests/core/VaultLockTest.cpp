// One writer per vault, a vault that cannot be written, and the leftovers of a killed writer:
// a vault another process has open is refused before the engine reads it, and that process's
// death frees it; a vault whose file or folder cannot be written opens for reading and refuses
// every write in our words; a cold journal left beside a vault goes once the vault opened.

#include "CutCommitSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultLock.h"
#include "KeyvaleVaultSession.h"
#include "KeyvaleVaultWrite.h"
#include "VaultHolderSupport.h"
#include "VaultTestPeer.h"
#include "VaultTestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = TKeyvaleVaultOpenResult;

qint64 AccountCount(TKeyvaleSqlConnection& connection)
{
    return QueryInt(connection, QStringLiteral("SELECT count(*) FROM accounts"));
}

int FileMode(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

TEST(VaultLock, AVaultOpenInAnotherProcessIsRefusedAndFreedWhenThatProcessDies)
{
    const QString vault = NewVault(true);
    const QString lockFile = TKeyvaleVaultLock::LockFileName(vault);
    const mode_t umaskBefore = ::umask(0);
    TVaultHolder holder(vault, TestVaultPassword());
    ::umask(umaskBefore);
    ASSERT_TRUE(holder.Holds());
    EXPECT_EQ(FileMode(lockFile), 0600) << "the lock file under umask 000";
    const QByteArray before = ReadWholeFile(vault);

    TKeyvaleVaultSession session;
    EXPECT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::OpenElsewhere);
    EXPECT_FALSE(session.Vault().Connected());
    EXPECT_TRUE(TKeyvaleVaultLock::LockedElsewhere(vault));
    // Through another spelling of its name the vault is the same one.
    const QString link = QFileInfo(vault).absolutePath() + QStringLiteral("/link.kvd");
    ASSERT_TRUE(QFile::link(vault, link));
    EXPECT_EQ(session.Vault().Open(link, QString(), TestVaultPassword()), Result::OpenElsewhere);
    // Reading is not locked against: the password check, a backup copy.
    EXPECT_EQ(DatabaseCheckVault(vault, TestVaultPassword(), true), Result::Ok);
    const QString copy = QFileInfo(vault).absolutePath() + QStringLiteral("/copy.kvd");
    EXPECT_TRUE(TzrtFiles::CopyPrivateFile(vault, copy));
    EXPECT_EQ(ReadWholeFile(vault), before);

    // A crash leaves its lock file behind, but no lock: the vault opens and can be written.
    holder.Kill();
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(vault));
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
    EXPECT_FALSE(session.Vault().ReadOnly());
    EXPECT_NO_THROW(session.Accounts().EmptyTrash());
    // While it is open here, another process is refused in turn.
    TVaultHolder second(vault, TestVaultPassword());
    EXPECT_FALSE(second.Holds());
    second.Release();
    session.Vault().Close();
    EXPECT_FALSE(QFileInfo::exists(lockFile)) << "closing removes the lock file";
    // A holder that closes the vault normally frees it as well.
    TVaultHolder third(vault, TestVaultPassword());
    ASSERT_TRUE(third.Holds());
    third.Release();
    EXPECT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
}

// Another name of the same file: a hard link in another folder, and one beside it.
QString HardLink(const QString& vault, const QString& folder, const QString& name)
{
    const QString link = folder + QLatin1Char('/') + name;
    if (::link(QFile::encodeName(vault).constData(), QFile::encodeName(link).constData()) != 0)
        return QString();
    return link;
}

TEST(VaultLock, EveryNameOfTheVaultFileIsRefusedWhileAnotherProcessHasItOpen)
{
    const QString vault = NewVault(true);
    const QString elsewhere =
        HardLink(vault, MakeTestFolder(QStringLiteral("elsewhere")), QStringLiteral("hard.kvd"));
    const QString beside =
        HardLink(vault, QFileInfo(vault).absolutePath(), QStringLiteral("beside.kvd"));
    ASSERT_FALSE(elsewhere.isEmpty());
    ASSERT_FALSE(beside.isEmpty());
    const QStringList names{vault, elsewhere, beside};

    for (const QString& held : names) {
        SCOPED_TRACE(held.toStdString());
        TVaultHolder holder(held, TestVaultPassword());
        ASSERT_TRUE(holder.Holds());
        const QByteArray before = ReadWholeFile(vault);
        for (const QString& other : names) {
            SCOPED_TRACE(other.toStdString());
            EXPECT_TRUE(TKeyvaleVaultLock::LockedElsewhere(other));
            TKeyvaleVaultSession session;
            EXPECT_EQ(session.Vault().Open(other, QString(), TestVaultPassword()),
                      Result::OpenElsewhere);
            EXPECT_FALSE(session.Vault().Connected());
        }
        EXPECT_EQ(ReadWholeFile(vault), before);
        holder.Kill(); // a crash frees every name
        for (const QString& other : names)
            EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(other)) << other.toStdString();
    }

    // Held here under one name, the file is refused to another process under the others.
    TKeyvaleVaultSession session;
    ASSERT_EQ(session.Vault().Open(elsewhere, QString(), TestVaultPassword()), Result::Ok);
    EXPECT_FALSE(session.Vault().ReadOnly());
    for (const QString& other : {vault, beside}) {
        TVaultHolder second(other, TestVaultPassword());
        EXPECT_FALSE(second.Holds()) << other.toStdString();
    }
    session.Vault().Close();
    TVaultHolder free(vault, TestVaultPassword());
    EXPECT_TRUE(free.Holds());
}

TEST(VaultJournal, ACommitCutShortUnderOneNameIsRolledBackWhenTheFileOpensUnderAnother)
{
    const QString vault = NewVault(true);
    const QString elsewhere =
        HardLink(vault, MakeTestFolder(QStringLiteral("elsewhere")), QStringLiteral("hard.kvd"));
    ASSERT_FALSE(elsewhere.isEmpty());
    const QString journal = vault + QStringLiteral("-journal");
    const auto deleteAll = [](TKeyvaleSqlConnection& connection) {
        connection.Execute(QStringLiteral("DELETE FROM accounts"));
    };
    const auto accountsNow = [&vault] { return AccountCount(*OpenVault(vault)); };
    // The program that had the vault open under its first name dies in the middle of a
    // commit, at its first page or half-way through its last one.
    const auto interrupt = [&](bool last) {
        TVaultHolder holder(vault, TestVaultPassword());
        ASSERT_TRUE(holder.Holds());
        holder.Kill();
        int page = 1;
        if (last) {
            const QString copy = QFileInfo(elsewhere).absolutePath() + QStringLiteral("/copy.kvd");
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(vault, copy));
            page = CutCommit(copy, TestVaultPassword(), 0, TCommitCut::BeforePage, deleteAll).Pages;
        }
        const TCommitCut cut = last ? TCommitCut::HalfWay : TCommitCut::BeforePage;
        ASSERT_TRUE(CutCommit(vault, TestVaultPassword(), page, cut, deleteAll).Cut);
        ASSERT_TRUE(KeyvaleVaultJournalWaits(vault));
    };

    // A wrong password changes nothing of that: the journal goes, the vault stays whole.
    qint64 accounts = accountsNow();
    interrupt(true);
    TKeyvaleVaultSession session;
    EXPECT_EQ(session.Vault().Open(elsewhere, QString(), QStringLiteral("not the password")),
              Result::InvalidPassword);
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(accountsNow(), accounts);

    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "cut in the last page" : "cut before the first page");
        accounts = accountsNow();
        ASSERT_GT(accounts, 0);
        interrupt(last);
        ASSERT_EQ(session.Vault().Open(elsewhere, QString(), TestVaultPassword()), Result::Ok);
        EXPECT_FALSE(session.Vault().ReadOnly());
        EXPECT_FALSE(QFileInfo::exists(journal)) << "the journal beside the first name stayed";
        EXPECT_EQ(AccountCount(TKeyvaleVaultTestPeer::Connection(session)), accounts);
        // A change saved under the second name stays, also once the first name opens again.
        TKeyvaleVaultTestPeer::Connection(session).Execute(
            QStringLiteral("DELETE FROM accounts WHERE rowid IN "
                           "(SELECT rowid FROM accounts LIMIT 1)"));
        session.Vault().Close();
        ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
        EXPECT_EQ(AccountCount(TKeyvaleVaultTestPeer::Connection(session)), accounts - 1);
        session.Vault().Close();
    }
}

TEST(VaultLock, AVaultThatCannotBeWrittenOpensForReadingAndRefusesWritesInOurWords)
{
    struct Case
    {
        const char* Name;
        bool Folder; // the folder is made read-only; otherwise the file opens read-only
    };
    for (const Case c : {Case{"file opened read-only", false}, Case{"read-only folder", true}}) {
        SCOPED_TRACE(c.Name);
        if (c.Folder && ::geteuid() == 0) {
            // File modes do not stop the superuser: the file's case injects the condition.
            continue;
        }
        const QString vault = NewVault(true);
        const QString folder = QFileInfo(vault).absolutePath();
        qint64 accounts = 0;
        {
            const auto writable = OpenVault(vault);
            accounts = AccountCount(*writable);
        }
        const QByteArray before = ReadWholeFile(vault);
        std::unique_ptr<TReadOnlyVaultFile> readOnlyFile;
        if (c.Folder)
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        else
            readOnlyFile = std::make_unique<TReadOnlyVaultFile>(vault);

        TKeyvaleVaultSession session;
        ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
        EXPECT_TRUE(session.Vault().ReadOnly());
        EXPECT_EQ(AccountCount(TKeyvaleVaultTestPeer::Connection(session)), accounts);
        const auto expectRefused = [](const std::function<void()>& write) {
            try {
                write();
                ADD_FAILURE() << "the write was not refused";
            } catch (const TKeyvaleSqlError& error) {
                EXPECT_STREQ(error.what(), "This vault is read-only.");
            }
        };
        expectRefused([&] { session.Accounts().EmptyTrash(); });
        session.Categories().LoadGroups();
        const int category = session.Categories().Groups().front()->GroupID;
        expectRefused([&] { session.Categories().AddGroup(QStringLiteral("New"), -1); });
        expectRefused(
            [&] { session.Categories().EditGroup(category, QStringLiteral("Renamed"), -1); });
        expectRefused([&] { session.Categories().DeleteGroup(category); });
        expectRefused([&] { session.Vault().ChangeLogin(QString(), QStringLiteral("another")); });
        // The dialogs' writes: refused before anything is written or made.
        expectRefused([&] { const TKeyvaleVaultWrite write(session); });
        const QString backups = MakeTestFolder(QStringLiteral("backups"));
        expectRefused([&] { session.Backup().NewBackupFolder(backups); });
        EXPECT_TRUE(QDir(backups).isEmpty());
        // A write that reaches the engine on another road says the same.
        expectRefused([&] {
            TKeyvaleVaultTestPeer::Connection(session).Execute(
                QStringLiteral("DELETE FROM accounts"));
        });
        session.Vault().Close();
        EXPECT_EQ(ReadWholeFile(vault), before);
        if (c.Folder)
            ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // A vault that can be written is not read-only.
    TKeyvaleVaultSession session;
    ASSERT_EQ(session.Vault().Open(NewVault(false), QString(), TestVaultPassword()), Result::Ok);
    EXPECT_FALSE(session.Vault().ReadOnly());
}

TEST(VaultJournal, AColdJournalGoesOnceTheVaultOpensAHotOneIsRolledBackALiveOneStays)
{
    const QString vault = NewVault(true);
    const QString journal = vault + QStringLiteral("-journal");
    qint64 accounts = 0;
    {
        const auto connection = OpenVault(vault);
        accounts = AccountCount(*connection);
    }
    ASSERT_GT(accounts, 0);
    const auto deleteAll = [](TKeyvaleSqlConnection& connection) {
        connection.Execute(QStringLiteral("DELETE FROM accounts"));
    };

    // Cold: a writer killed before its journal's header was synced leaves zeros there.
    {
        QFile cold(journal);
        ASSERT_TRUE(cold.open(QIODevice::WriteOnly));
        cold.write(QByteArray(512, '\0') + QByteArray(1024, 'x'));
    }
    TKeyvaleVaultSession session;
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
    EXPECT_FALSE(QFileInfo::exists(journal)) << "the cold journal stayed";
    EXPECT_EQ(AccountCount(TKeyvaleVaultTestPeer::Connection(session)), accounts);
    session.Vault().Close();

    // Hot: a writer killed half-way through its commit; the engine rolls it back.
    const TCutCommitRun run =
        CutCommit(vault, TestVaultPassword(), 1, TCommitCut::BeforePage, deleteAll);
    ASSERT_TRUE(run.Cut);
    ASSERT_TRUE(KeyvaleVaultJournalWaits(vault));
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_EQ(AccountCount(TKeyvaleVaultTestPeer::Connection(session)), accounts);
    session.Vault().Close();

    // Live: another program's transaction has written its journal's zeroed header and not
    // yet synced it. That journal is not leftover: the vault opens and the commit stands.
    const int oldWait = SetKeyvaleBusyTimeout(20);
    const auto writer = OpenVault(vault);
    writer->Execute(QStringLiteral("BEGIN"));
    deleteAll(*writer);
    ASSERT_TRUE(QFileInfo::exists(journal));
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()), Result::Ok);
    EXPECT_TRUE(QFileInfo::exists(journal)) << "a live writer's journal was removed";
    session.Vault().Close();
    writer->Execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(AccountCount(*writer), 0);
    SetKeyvaleBusyTimeout(oldWait);
}

} // namespace
