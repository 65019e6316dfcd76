// The automatic backup: the timer's ticks and phase, the rule against the last backup time,
// the copy and the purge in the vault's backup folder, and which user activity cancels it.

#include "FileTimeSupport.h"
#include "KeyvaleBackup.h"
#include "KeyvaleStoredDate.h"
#include "MainWindowTestSupport.h"
#include "VaultTestPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>

#include <functional>

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26));

QString Stamp(const QDateTime& when)
{
    return DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(when));
}

} // namespace

class AutoBackupTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The lambda captures this, so the backup code reads the fixture's now each time it asks
        // the clock, and a test that moved now would move it too.
        SetKeyvaleClock([this] { return now; });
        UnlockSampleVault();
        folder = window->VaultBackupFolder();
        ASSERT_FALSE(folder.isEmpty());
        // The name a backup made at now must have; it is computed once here, so the tests keep now
        // fixed and reuse this path across loop passes.
        expected = folder + KeyvaleBackupFileName(sampleVault, now);
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        FreeKeyValeAppSettings(); // no vault of this test is opened at the next start
    }

    // The vault's last backup time as its settings row holds it, and the file's last write.
    void SetLastBackup(const QString& stamp, const QDateTime& vaultWritten)
    {
        // The check compares the stored backup time with the file's last write time, so both
        // halves are set together to put a case exactly where it needs to be.
        DatabaseSetLastBackupTime(VaultFile(), stamp);
        SetWriteTime(sampleVault, vaultWritten);
    }

    void Tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            // The tick handler is called directly, so the test alone decides how many ticks
            // happen; none come from the event loop while the test runs.
            window->Session().Backup().BackupTimerTick();
            FinishWork(); // the copy, when the tick made one
        }
    }

    QStringList Backups() const
    {
        // Only *.kvd files, sorted by name; the purge test also puts files here that are not named
        // after this vault.
        return QDir(folder).entryList({QStringLiteral("*.kvd")}, QDir::Files, QDir::Name);
    }

    // A member rather than a local, so the clock lambda set in SetUp sees any change to it.
    QDateTime now = kNow;
    QString folder;
    QString expected;
};

TEST_F(AutoBackupTest, TheFourthTickAfterAChangeBacksTheVaultUpUnderItsStampedName)
{
    window->BackupResetTimer();
    EXPECT_TRUE(timerBackup->isActive());
    // Four ticks of 15000 ms make the minute the tests wait before a backup is due.
    EXPECT_EQ(timerBackup->interval(), 15000);
    // Three ticks only count down; the timer stays armed and no file appears until the fourth.
    Tick(3);
    EXPECT_TRUE(timerBackup->isActive());
    EXPECT_TRUE(Backups().isEmpty()) << "no backup before the minute is up";

    Tick();
    EXPECT_FALSE(timerBackup->isActive());
    ASSERT_TRUE(QFileInfo(expected).isFile());
    EXPECT_EQ(QFileInfo(expected).fileName(), QStringLiteral("Vault_2026-03-14_15-09-26.kvd"));
    // The copy opens with the vault's password, holds its rows and carries its own time.
    const auto copy = OpenVaultFile(expected, UsableVaultPassword());
    EXPECT_EQ(DatabaseGetLastBackupTime(*copy), Stamp(now));
    EXPECT_EQ(QueryInt(*copy, QStringLiteral("SELECT COUNT(*) FROM accounts")),
              QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")));
    EXPECT_EQ(DatabaseGetLastBackupTime(VaultFile()), Stamp(now));
    // An empty status line means a successful backup reports nothing to the user.
    EXPECT_TRUE(lblStatus->text().isEmpty());
}

TEST_F(AutoBackupTest, ReArmingRestartsTheCountButKeepsTheTimersPhase)
{
    // Each pass re-arms after zero to three ticks; whatever the count had reached, four more ticks
    // are still needed after the last arming.
    for (int ticksBefore = 0; ticksBefore <= 3; ++ticksBefore) {
        SCOPED_TRACE(ticksBefore);
        // An empty stored time with a fresh write makes every pass due, as the empty case in the
        // next test shows.
        SetLastBackup(QString(), now);
        window->BackupResetTimer();
        Tick(ticksBefore);
        const int timerId = timerBackup->timerId();
        window->BackupResetTimer();
        // An unchanged timerId shows the re-arm only reset the tick count; restarting the QTimer
        // would give a new id and shift its phase.
        EXPECT_EQ(timerBackup->timerId(), timerId) << "the running timer was restarted";
        Tick(3);
        EXPECT_TRUE(timerBackup->isActive());
        EXPECT_FALSE(QFileInfo::exists(expected));
        Tick();
        EXPECT_FALSE(timerBackup->isActive());
        EXPECT_TRUE(QFileInfo(expected).isFile());
        // The copy is removed so the next pass, at the same frozen now, can check that a new file
        // appears under the same name.
        ASSERT_TRUE(QFile::remove(expected));
    }
}

TEST_F(AutoBackupTest, TheCheckBacksUpOnlyWhenTheLastBackupIsMoreThan3540SecondsFromTheWrite)
{
    struct Case
    {
        const char* Name;
        std::function<QString(const QDateTime&)> LastBackup;
        bool BackedUp;
    };
    const Case cases[] = {
        {"never backed up", [](const QDateTime&) { return QString(); }, true},
        {"unreadable time", [](const QDateTime&) { return QStringLiteral("garbage"); }, true},
        {"3540 seconds before", [](const QDateTime& w) { return Stamp(w.addSecs(-3540)); }, false},
        {"3541 seconds before", [](const QDateTime& w) { return Stamp(w.addSecs(-3541)); }, true},
        {"20 minutes before", [](const QDateTime& w) { return Stamp(w.addSecs(-1200)); }, false},
        {"61 minutes before", [](const QDateTime& w) { return Stamp(w.addSecs(-3660)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The write is 30 seconds before now and each stored time is measured back from it: 3540
        // seconds apart is not enough, 3541 is, and both an empty and an unreadable time count as
        // never backed up.
        const QDateTime written = now.addSecs(-30);
        SetLastBackup(c.LastBackup(written), written);
        window->BackupResetTimer();
        Tick(4);
        EXPECT_FALSE(timerBackup->isActive());
        EXPECT_EQ(QFileInfo(expected).isFile(), c.BackedUp);
        // Removed without checking, since half the cases make no file.
        QFile::remove(expected);
    }
}

TEST_F(AutoBackupTest, UserActivityWithinTheMinuteCancelsTheBackup)
{
    window->BackupResetTimer();
    Tick(2);
    // Selecting a category is user activity: it stops the armed timer before the fourth tick.
    SelectTreeItem(-4); // Favorites
    EXPECT_FALSE(timerBackup->isActive());
    Tick(4); // a tick that was already queued does nothing
    EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(AutoBackupTest, AnArmingInsideACommandSurvivesThatCommandsOwnResets)
{
    // A stand-in for the command dispatcher: one user action with a reset at its start and
    // its end, and what the command itself does in between.
    const auto command = [this](const std::function<void()>& body) {
        // The action lives until the lambda returns, so both resets and the body run inside it.
        const TKeyvaleUserAction action(window->Session().Work());
        window->Session().Backup().UserInteractionReset();
        body();
        window->Session().Backup().UserInteractionReset();
    };
    const auto change = [this] { window->BackupResetTimer(); };
    const auto nothing = [] {};

    struct Case
    {
        const char* Name;
        std::function<void()> Steps;
        bool Armed;
    };
    // An arming made inside a command survives that command's closing reset, even when nested; any
    // later command, selection, search or reset cancels it, and closing the vault inside the
    // command leaves it off.
    const Case cases[] = {
        {"a command that changes the vault", [&] { command(change); }, true},
        {"a change in a command nested in another", [&] { command([&] { command(change); }); },
         true},
        {"a change, then a command that changes nothing",
         [&] {
             change();
             command(nothing);
         },
         false},
        {"a changing command, then another command",
         [&] {
             command(change);
             command(nothing);
         },
         false},
        {"a changing command, then a category selection",
         [&] {
             command(change);
             SelectTreeItem(-4);
         },
         false},
        {"a changing command, then a search",
         [&] {
             command(change);
             window->Grid().btnSearchClick();
         },
         false},
        {"a change outside any command, then a reset",
         [&] {
             change();
             window->Session().Backup().UserInteractionReset();
         },
         false},
        // Last: it leaves no vault open.
        {"a command that changes the vault and then closes it",
         [&] {
             command([&] {
                 change();
                 window->DatabaseClose();
             });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a selection and a stopped timer, so the result reflects only its
        // own steps; the last case closes the vault, hence the check.
        if (window->DatabaseConnected())
            SelectTreeItem(-1);
        timerBackup->stop();
        c.Steps();
        EXPECT_EQ(timerBackup->isActive(), c.Armed);
    }
}

TEST_F(AutoBackupTest, TheDispatcherKeepsTheArmingOfTheCommandsThatChangeTheVault)
{
    EnsureKeyValeAppSettings().DeleteToBin = true; // the delete asks nothing
    struct Case
    {
        const char* Name;
        int Command;
        bool Armed;
    };
    // Of these commands, only the move to the Trash leaves the timer running once the dispatcher's
    // resets are done.
    const Case cases[] = {
        {"moving an account to the Trash", 1203, true},
        {"duplicating an account", 1213, false},
        {"copying a user name", 1209, false},
        {"sorting the grid", 1212, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectTreeItem(-1);
        ASSERT_GT(gridAccounts->model()->rowCount(), 0);
        // A selected row gives each command an account to act on.
        gridAccounts->selectRow(0);
        timerBackup->stop();
        window->MenuCommandID(c.Command);
        EXPECT_EQ(timerBackup->isActive(), c.Armed);
    }
}

TEST_F(AutoBackupTest, AnArmingDuringAKeyPressSurvivesTheResetOfItsRelease)
{
    SelectTreeItem(-1);
    ASSERT_GE(gridAccounts->model()->rowCount(), 3);
    // Row 0 is made current so the Down key moves it and fires currentChanged.
    gridAccounts->setCurrentIndex(gridAccounts->model()->index(0, 0));
    // A change made while the key is handled: here, the move of the current row.
    const QMetaObject::Connection armOnMove =
        QObject::connect(gridAccounts->selectionModel(), &QItemSelectionModel::currentChanged,
                         window.get(), [this] { window->BackupResetTimer(); });
    // The arming happens while the press is handled; the release of that same key must not cancel
    // it.
    PressKey(gridAccounts, Qt::Key_Down);
    EXPECT_TRUE(timerBackup->isActive()) << "the release of the same key cancelled it";
    // Disconnected so the next key press arms nothing and only its reset shows.
    QObject::disconnect(armOnMove);

    PressKey(gridAccounts, Qt::Key_Shift); // the next key press is new activity
    EXPECT_FALSE(timerBackup->isActive());
}

TEST_F(AutoBackupTest, WithNoVaultOpenTheTickTurnsTheTimerOffAndTouchesNoFile)
{
    window->DatabaseClose();
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray vaultBytes = ReadWholeFile(sampleVault);
    window->BackupResetTimer();
    Tick();
    EXPECT_FALSE(timerBackup->isActive());
    // With no vault open the tick neither writes into the backup folder nor touches the vault
    // file's bytes.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(ReadWholeFile(sampleVault), vaultBytes);
}

TEST_F(AutoBackupTest, ABackupDueWhileATransactionIsOpenWaitsForItsEnd)
{
    window->BackupResetTimer();
    Tick(3);
    // An open write transaction on the session's own connection; ticks past the due fourth keep
    // the timer armed without copying.
    TKeyvaleVaultTestPeer::Connection(window->Session()).Execute(QStringLiteral("BEGIN IMMEDIATE"));
    TKeyvaleVaultTestPeer::Connection(window->Session())
        .Execute(QStringLiteral("UPDATE accounts SET Title='Importing'"));
    Tick(2);
    EXPECT_TRUE(timerBackup->isActive());
    EXPECT_TRUE(Backups().isEmpty());
    TKeyvaleVaultTestPeer::Connection(window->Session()).Execute(QStringLiteral("COMMIT"));
    // After COMMIT the next tick makes the copy.
    Tick();
    EXPECT_FALSE(timerBackup->isActive());
    ASSERT_TRUE(QFileInfo(expected).isFile());
    const auto copy = OpenVaultFile(expected, UsableVaultPassword());
    // The transaction renamed every row, so no other title in the copy proves it holds the
    // committed state.
    EXPECT_EQ(QueryInt(*copy, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE "
                                             "Title<>'Importing'")),
              0);
}

TEST_F(AutoBackupTest, AFailedCopyIsReportedAndThePreviousBackupTimeIsPutBack)
{
    const QString earlier = Stamp(now.addDays(-1));
    // Both an empty and an earlier stored time must come back unchanged after a failed copy.
    for (const QString& previous : {QString(), earlier}) {
        SCOPED_TRACE(previous.toStdString());
        SetLastBackup(previous, now.addSecs(-30));
        // A directory at the backup's exact path makes the file copy fail.
        ASSERT_TRUE(QDir().mkpath(expected)); // a folder in the way of the backup's name
        window->BackupResetTimer();
        Tick(4);
        EXPECT_EQ(lblStatus->text(), QStringLiteral("Auto Backup File Copy failed."));
        EXPECT_FALSE(QFileInfo(expected).isFile());
        // The stored time is put back to what it was, not left at now.
        EXPECT_EQ(DatabaseGetLastBackupTime(VaultFile()), previous);
        ASSERT_TRUE(QDir(expected).removeRecursively());
    }
    // With the old time back, the next change is backed up at once.
    window->BackupResetTimer();
    // The earlier time is a day before the write, so with the folder gone four ticks back up at
    // once.
    Tick(4);
    EXPECT_TRUE(QFileInfo(expected).isFile());
}

// A tick that cannot read when the vault was written stops the timer: no backup follows until
// the next change, and the user sees why.
TEST_F(AutoBackupTest, ATickThatCannotReadTheVaultsTimesSaysSo)
{
    // Static because the handler must be a lambda without captures to convert to QtMessageHandler,
    // and only a static can reach it.
    static QStringList warnings;
    warnings.clear();
    const QString moved = sampleVault + QStringLiteral(".moved");
    // Renaming the open vault's file leaves its name pointing at nothing, so its write time cannot
    // be read.
    ASSERT_TRUE(QFile::rename(sampleVault, moved)); // the open vault's name is gone
    window->BackupResetTimer();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
        });
    Tick(4);
    // Restored before any ASSERT can return, so a failure does not leave the handler installed.
    qInstallMessageHandler(previous);
    // Renamed back before the checks, so a failing check still leaves the fixture's vault in
    // place.
    ASSERT_TRUE(QFile::rename(moved, sampleVault));

    // The log names where and what.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    // One warning over four direct ticks: once the failure stops the timer, the later ticks do
    // nothing.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("timerBackupTimer")));
    EXPECT_TRUE(warnings[0].contains(sampleVault));

    EXPECT_TRUE(lblStatus->text().startsWith(QStringLiteral("Auto Backup Failed: ")))
        << lblStatus->text().toStdString();
    EXPECT_TRUE(lblStatus->text().contains(sampleVault)) << lblStatus->text().toStdString();
    EXPECT_FALSE(timerBackup->isActive());
    EXPECT_TRUE(Backups().isEmpty());
}

TEST_F(AutoBackupTest, TheAutomaticBackupDeletesOnlyThisVaultsBackupsOfElevenMinutesOrMore)
{
    struct Old
    {
        QString Name;
        int AgeSeconds;
        bool Kept;
    };
    // Ages around the eleven-minute line: 659 seconds is kept and 660 removed, while files not
    // named for this vault stay at any age.
    const std::vector<Old> files = {
        {KeyvaleBackupFileName(sampleVault, now.addSecs(-659)), 659, true},
        {KeyvaleBackupFileName(sampleVault, now.addSecs(-660)), 660, false},
        {KeyvaleBackupFileName(sampleVault, now.addDays(-5)), 5 * 86400, false},
        {QStringLiteral("Other_2026-03-01_10-00-00.kvd"), 5 * 86400, true},
        {QStringLiteral("keep-me.kvd"), 5 * 86400, true},
    };
    for (const Old& file : files) {
        WriteWholeFile(folder + file.Name, "old");
        SetWriteTime(folder + file.Name, now.addSecs(-file.AgeSeconds));
    }
    window->BackupResetTimer();
    Tick(4);
    ASSERT_TRUE(QFileInfo(expected).isFile());
    for (const Old& file : files)
        EXPECT_EQ(QFileInfo::exists(folder + file.Name), file.Kept) << file.Name.toStdString();
    // The purge never takes the vault itself, which has the same extension.
    EXPECT_TRUE(QFileInfo(sampleVault).isFile());
}
