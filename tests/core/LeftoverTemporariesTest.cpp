// Hidden copies that writers killed half-way leave behind: the backup purge and the next write
// remove the program's own once stale, and nothing else.

#include "FileModeSupport.h"
#include "FileTimeSupport.h"
#include "KeyvaleBackup.h"
#include "LeftoverSupport.h"
#include "TestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace {

QStringList HiddenFilesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A backup copy killed while it copies: the writer reads the vault from a pipe, so the test
// knows it is half-way (the first bytes are in its temporary file) when it kills it.
TEST(LeftoverTemporaries, ABackupKilledMidCopyIsPurgedOnceStale)
{
    const QString folder = MakeTestFolder(QStringLiteral("killed"));
    const QString vault = folder + QStringLiteral("/My.Vault.kvd");
    WriteWholeFile(vault, "vault bytes");
    const QString pipePath = folder + QStringLiteral("/source");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipePath).constData(), 0600), 0);
    const QString backups = folder + QStringLiteral("/backups");
    ASSERT_TRUE(QDir().mkpath(backups));
    const QDateTime started = QDateTime::currentDateTime();
    const QString target = backups + QLatin1Char('/') + KeyvaleBackupFileName(vault, started);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(TzrtFiles::CopyPrivateFile(pipePath, target) ? 0 : 1);
    const int writer = ::open(QFile::encodeName(pipePath).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const QByteArray half(4096, 'v');
    ASSERT_EQ(::write(writer, half.constData(), half.size()), half.size());
    // Wait for the copy's first bytes to reach its temporary file.
    QString leftover;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (leftover.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        for (const QString& name : HiddenFilesIn(backups)) {
            if (QFileInfo(backups + QLatin1Char('/') + name).size() == half.size())
                leftover = name;
        }
        if (leftover.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(writer);
    ASSERT_FALSE(leftover.isEmpty()) << "the copy never started";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(FileMode(backups + QLatin1Char('/') + leftover), 0600);

    // A purge right away leaves it: a copy of a large vault may still be on its way.
    EXPECT_TRUE(KeyvaleBackupPurgeOld(backups, vault, QString(), started).isEmpty());
    EXPECT_EQ(HiddenFilesIn(backups), QStringList{leftover});
    const QStringList deleted =
        KeyvaleBackupPurgeOld(backups, vault, QString(), started.addSecs(12 * 60));
    EXPECT_EQ(deleted, QStringList{leftover});
    EXPECT_TRUE(HiddenFilesIn(backups).isEmpty());
    EXPECT_EQ(ReadWholeFile(vault), "vault bytes");
}

// What the purge of a backup folder does with files of the shape of a temporary copy.
TEST(LeftoverTemporaries, ThePurgeTakesOnlyTheVaultsOwnStaleCopiesThatNobodyHolds)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime old = now.addDays(-1);
    const QString folder = MakeTestFolder(QStringLiteral("shapes"));
    const QString vault = MakeTestFolder(QStringLiteral("vault")) + QStringLiteral("/My.Vault.kvd");
    WriteWholeFile(vault, "vault");
    // A name longer than a temporary name can carry, cut where a two-byte character starts.
    const QString longVault = MakeTestFolder(QStringLiteral("long")) + QStringLiteral("/a") +
                              QString(100, QChar(0x00E9)) + QStringLiteral(".kvd");
    WriteWholeFile(longVault, "vault");
    const QString backup =
        KeyvaleBackupFileName(vault, QDateTime(QDate(2026, 3, 13), QTime(10, 0)));

    // Left behind by a writer that died, as the program's writer makes them.
    const QString ours = LeaveTemporaryBehind(folder + QLatin1Char('/') + backup);
    const QString oursLong = LeaveTemporaryBehind(
        folder + QLatin1Char('/') +
        KeyvaleBackupFileName(longVault, QDateTime(QDate(2026, 3, 13), QTime(10, 0))));
    ASSERT_FALSE(ours.isEmpty());
    ASSERT_FALSE(oursLong.isEmpty());
    const QString fresh = LeaveTemporaryBehind(
        folder + QLatin1Char('/') +
        KeyvaleBackupFileName(vault, QDateTime(QDate(2026, 3, 13), QTime(10, 1))));
    ASSERT_FALSE(fresh.isEmpty());
    // Held by a live writer of another program (a lock on its own open of the file).
    const QString held = LeaveTemporaryBehind(
        folder + QLatin1Char('/') +
        KeyvaleBackupFileName(vault, QDateTime(QDate(2026, 3, 13), QTime(10, 2))));
    ASSERT_FALSE(held.isEmpty());
    const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // Being written by this very process.
    const QString live = TzrtFiles::CreatePrivateTemporaryFile(
        folder + QLatin1Char('/') +
        KeyvaleBackupFileName(vault, QDateTime(QDate(2026, 3, 13), QTime(10, 3))));
    ASSERT_FALSE(live.isEmpty());

    // Files of that shape the program did not make.
    struct Foreign
    {
        const char* Why;
        QString Name;
        int Mode;
    };
    const QString tail = QStringLiteral(".Ab12Cd");
    const Foreign foreign[] = {
        {"readable by others", QLatin1Char('.') + backup + tail, 0644},
        {"another vault's", QStringLiteral(".Other_2026-03-13_10-00-00.kvd") + tail, 0600},
        {"the vault's name, no backup's", QStringLiteral(".My.Vault_2026-03-13_10-00.kvd") + tail,
         0600},
        {"five-letter tail", QLatin1Char('.') + backup + QStringLiteral(".Ab12C"), 0600},
        {"tail not letters", QLatin1Char('.') + backup + QStringLiteral(".Ab-2Cd"), 0600},
        {"not hidden", backup + tail, 0600},
    };
    for (const Foreign& f : foreign) {
        const QString path = folder + QLatin1Char('/') + f.Name;
        WriteWholeFile(path, f.Why);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), f.Mode), 0);
    }
    // A link of that name to a stale copy elsewhere, a hard link and a folder.
    const QString elsewhere = MakeTestFolder(QStringLiteral("elsewhere")) + QStringLiteral("/x");
    WriteWholeFile(elsewhere, "elsewhere");
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0600), 0);
    SetWriteTime(elsewhere, old);
    const QString symlink = folder + QStringLiteral("/.") + backup + QStringLiteral(".Lnk001");
    ASSERT_TRUE(QFile::link(elsewhere, symlink));
    const QString hardLink = folder + QStringLiteral("/.") + backup + QStringLiteral(".Hrd001");
    ASSERT_EQ(
        ::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(hardLink).constData()),
        0);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.") + backup + QStringLiteral(".Dir001")));

    for (const QString& name : HiddenFilesIn(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!QFileInfo(path).isSymLink() && QFileInfo(path).isFile() &&
            name != QFileInfo(fresh).fileName())
            SetWriteTime(path, old);
    }

    const QStringList before = HiddenFilesIn(folder);
    const QStringList deleted = KeyvaleBackupPurgeOld(folder, vault, QString(), now);
    const QStringList deletedLong = KeyvaleBackupPurgeOld(folder, longVault, QString(), now);

    const QString oursName = QFileInfo(ours).fileName();
    const QString oursLongName = QFileInfo(oursLong).fileName();
    EXPECT_EQ(deleted, QStringList{oursName});
    EXPECT_EQ(deletedLong, QStringList{oursLongName});
    QStringList kept = before;
    kept.removeOne(oursName);
    kept.removeOne(oursLongName);
    EXPECT_EQ(HiddenFilesIn(folder), kept);
    EXPECT_EQ(ReadWholeFile(elsewhere), "elsewhere");

    // Once its writer lets go, the held one goes at the next purge.
    ::close(holder);
    EXPECT_EQ(KeyvaleBackupPurgeOld(folder, vault, QString(), now),
              QStringList{QFileInfo(held).fileName()});
    TzrtFiles::DiscardPrivateTemporaryFile(live);
    EXPECT_FALSE(QFileInfo::exists(live));
}

// The next write of a file removes what an earlier, killed write of it left beside it: the
// temporary file and the engine's journal of it, or such a journal alone.
TEST(LeftoverTemporaries, TheNextWriteOfAFileRemovesItsStaleTemporaries)
{
    const QString folder = MakeTestFolder(QStringLiteral("next"));
    const QString target = folder + QStringLiteral("/list.txt");
    const QString other = folder + QStringLiteral("/other.txt");
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);

    const QString leftover = LeaveTemporaryBehind(target);
    const QString otherLeftover = LeaveTemporaryBehind(other);
    const QString fresh = LeaveTemporaryBehind(target);
    ASSERT_FALSE(leftover.isEmpty());
    ASSERT_FALSE(otherLeftover.isEmpty());
    ASSERT_FALSE(fresh.isEmpty());
    const QString orphanJournal =
        folder + QStringLiteral("/.list.txt.Zz9Zz9-journal"); // its file is gone already
    for (const QString& journal : {leftover + QStringLiteral("-journal"), orphanJournal}) {
        WriteWholeFile(journal, "journal");
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), 0600), 0);
    }
    for (const QString& path :
         {leftover, leftover + QStringLiteral("-journal"), orphanJournal, otherLeftover})
        SetWriteTime(path, old);

    ASSERT_TRUE(TzrtFiles::WritePrivateFile(target, "new contents"));

    EXPECT_EQ(ReadWholeFile(target), "new contents");
    QStringList expected{QStringLiteral("list.txt"), QFileInfo(fresh).fileName(),
                         QFileInfo(otherLeftover).fileName()};
    QStringList left = HiddenFilesIn(folder);
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected) << "only the stale leftovers of list.txt go";
}

} // namespace
