// The backup dialog: its checks of the destination, what it copies in each mode, its
// messages, and the command that opens it.

#include "BackgroundWorkSupport.h"
#include "FileModeSupport.h"
#include "KeyvaleGlobal.h"
#include "MainWindowTestSupport.h"
#include "VaultTestPeer.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleBackupForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Text of the refusal the dialog shows when the destination resolves to the vault's own folder;
// the scripted user checks the message against it.
const QString kSameFolder = QStringLiteral(
    "The source and destination folders are the same, please choose another destination.");
// Only the first sentence of a failed copy's message: the tests append "\n\n", then the file that
// failed and the reason.
const QString kCopyError = QStringLiteral(
    "There was an error copying the files. Please check the destination and try again.");

// A vault file in a folder of its own (the dialog copies its bytes; no vault is opened).
class BackupDialogTest : public ::testing::Test
{
protected:
    // Each test gets a fresh folder holding a vault file of known bytes, so a copy can be compared
    // byte for byte with its source.
    void SetUp() override
    {
        vaultFolder = MakeTestFolder(QStringLiteral("vaults"));
        vault = vaultFolder + QStringLiteral("/Personal.kvd");
        WriteWholeFile(vault, "the vault's bytes");
    }

    // Runs the dialog with the folder typed in and Copy pressed, which shows one message (of
    // that text unless empty); the dialog is then cancelled if it stayed open. Returns the
    // dialog's answer.
    bool CopyTo(const QString& destination, QString& folder, const QString& message,
                TKeyvaleBackupDialogMode mode = TKeyvaleBackupDialogMode::bdmBackup,
                bool* stayedOpen = nullptr)
    {
        // The check right after the click tells the two outcomes apart: a copy that worked closes
        // the dialog, while a refusal or a failure leaves it open.
        user.RunDialog([&](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtFolder")->setText(destination);
            Child<QPushButton>(dialog, "btnOk")->click();
            if (stayedOpen != nullptr)
                *stayedOpen = dialog.isVisible();
            // Cancelling an open dialog lets ShowBackupDialog return. Its answer is then false,
            // which is what the refusing tests expect.
            if (dialog.isVisible())
                Child<QPushButton>(dialog, "btnCancel")->click();
        });
        // The answer is queued before the dialog runs, so it is ready when Copy shows its message
        // while the dialog is still modal.
        user.AnswerMessage(TModalResult::mrOk, message);
        // folder is passed in and out. The tests seed it with "/previous" to show it changes only
        // after a copy that worked.
        return ShowBackupDialog(nullptr, vault, folder, mode);
    }

    TScriptedUiServices user;
    QString vaultFolder;
    QString vault;
};

// Seven spellings of one folder: trailing slash, "/.", doubled slashes, a ".." detour and a
// symbolic link with and without a slash. All are refused, so the check has to resolve each path
// rather than compare its text.
TEST_F(BackupDialogTest, RefusesTheVaultsOwnFolderUnderAnySpelling)
{
    // The link lives in a folder of its own, so it never shows up in the vault folder's listing
    // taken below.
    const QString linkToFolder = MakeTestFolder(QStringLiteral("links")) + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(vaultFolder, linkToFolder));
    const QString parent = QFileInfo(vaultFolder).absolutePath();
    const QString name = QFileInfo(vaultFolder).fileName();
    const QString spellings[] = {
        vaultFolder,
        vaultFolder + QStringLiteral("/"),
        vaultFolder + QStringLiteral("/."),
        parent + QStringLiteral("//") + name + QStringLiteral("//"),
        vaultFolder + QStringLiteral("/../") + name,
        linkToFolder,
        linkToFolder + QStringLiteral("/"),
    };
    // Listed before the attempts, so a refused copy is shown to leave no file behind in the
    // vault's folder.
    const QStringList before = QDir(vaultFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // Reset on every pass, so a change made by any single spelling is caught.
        QString folder = QStringLiteral("/previous");
        bool stayedOpen = false;
        EXPECT_FALSE(CopyTo(spelling, folder, kSameFolder, TKeyvaleBackupDialogMode::bdmBackup,
                            &stayedOpen));
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(folder, QStringLiteral("/previous"));
        // Exactly one message, an error, for each attempt. The list is cleared so the next
        // spelling is counted afresh.
        ASSERT_EQ(user.Messages.size(), 1u);
        EXPECT_EQ(user.Messages.back().Type, TMsgDlgType::mtError);
        user.Messages.clear();
        EXPECT_EQ(ReadWholeFile(vault), "the vault's bytes");
        EXPECT_EQ(QDir(vaultFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    EXPECT_TRUE(user.Done());
}

// Empty text, blanks, a missing path and a plain file all leave Copy disabled and show the
// not-found label and image. A real folder enables Copy even with blanks around it, so the text
// must be trimmed before the check.
TEST_F(BackupDialogTest, CopyIsEnabledOnlyForAnExistingFolder)
{
    const QString file = vaultFolder + QStringLiteral("/a-file");
    WriteWholeFile(file, "x");
    struct Case
    {
        QString Text;
        bool Exists;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {vaultFolder + QStringLiteral("/missing"), false},
        {file, false},
        {MakeTestFolder(QStringLiteral("dest")), true},
        {QStringLiteral("  ") + MakeTestFolder(QStringLiteral("dest")) + QStringLiteral(" "), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        user.RunDialog([&](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtFolder")->setText(c.Text);
            EXPECT_EQ(Child<QPushButton>(dialog, "btnOk")->isEnabled(), c.Exists);
            EXPECT_EQ(Child<QLabel>(dialog, "lblFolderNotFound")->isVisible(), !c.Exists);
            EXPECT_EQ(Child<QLabel>(dialog, "imgFolderNotFound")->isVisible(), !c.Exists);
            // The label's wording is checked in every case, including those where it is hidden.
            EXPECT_EQ(Child<QLabel>(dialog, "lblFolderNotFound")->text(),
                      QStringLiteral("The destination folder does not exist!"));
        });
        QString folder;
        // The script never presses Copy, so the dialog's answer is false in every case.
        EXPECT_FALSE(ShowBackupDialog(nullptr, vault, folder, TKeyvaleBackupDialogMode::bdmBackup));
    }
}

// An older file of the same name at the destination is replaced. The copy ends with mode 0600
// (read and write for the owner only) and leaves no other file behind.
TEST_F(BackupDialogTest, CopiesTheVaultPrivatelyOverAnOlderCopyAndSaysWhere)
{
    const QString destination = MakeTestFolder(QStringLiteral("dest"));
    WriteWholeFile(destination + QStringLiteral("/Personal.kvd"), "an older copy");
    QString folder = QStringLiteral("/previous");
    EXPECT_TRUE(
        CopyTo(destination, folder,
               QStringLiteral("The files where successfully copied to:\n\n") + destination));
    EXPECT_EQ(folder, destination);
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_EQ(user.Messages.back().Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(ReadWholeFile(destination + QStringLiteral("/Personal.kvd")), "the vault's bytes");
    // The file mode is octal: only the owner may read or write the copy, whatever the older file
    // had.
    EXPECT_EQ(FileMode(destination + QStringLiteral("/Personal.kvd")), 0600);
    EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{QStringLiteral("Personal.kvd")})
        << "only the vault in backup mode, and no temporary file";
    EXPECT_TRUE(user.Done());
}

// A folder named like the vault blocks the copy. The message then carries the system's reason, and
// neither the dialog's answer nor folder claims success.
TEST_F(BackupDialogTest, AFailedCopyKeepsTheDialogOpenAndClaimsNothing)
{
    const QString destination = MakeTestFolder(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(destination + QStringLiteral("/Personal.kvd"))); // in the way
    QString folder = QStringLiteral("/previous");
    bool stayedOpen = false;
    // The sentence is followed by the file that failed and the system's reason.
    EXPECT_FALSE(CopyTo(destination, folder,
                        kCopyError + QStringLiteral("\n\nPersonal.kvd: Is a directory"),
                        TKeyvaleBackupDialogMode::bdmBackup, &stayedOpen));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(folder, QStringLiteral("/previous"));
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_EQ(user.Messages.back().Type, TMsgDlgType::mtError);
    EXPECT_TRUE(user.Done());
}

// Each mode sets its own title and instruction, and the button always reads Copy. The longer
// portable instruction comes with a dialog 20 pixels taller (149 against 129).
TEST_F(BackupDialogTest, ModesSetTheirCaptionAndInstruction)
{
    struct Case
    {
        TKeyvaleBackupDialogMode Mode;
        QString Caption;
        QString Instruction;
        int Height;
    };
    const Case cases[] = {
        {TKeyvaleBackupDialogMode::bdmBackup, QStringLiteral("Backup KeyVale Database"),
         QStringLiteral("This will copy the current database file to the destination folder. "),
         129},
        {TKeyvaleBackupDialogMode::bdmPortable, QStringLiteral("Make Portable Version"),
         QStringLiteral("This will copy the program file, settings files, and the current "
                        "database file to the destination folder. The program can then be run "
                        "from that location."),
         149},
    };
    for (const Case& c : cases) {
        user.RunDialog([&](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), c.Caption);
            EXPECT_EQ(Child<QLabel>(dialog, "lblInstruction")->text(), c.Instruction);
            EXPECT_EQ(dialog.height(), c.Height);
            EXPECT_EQ(Child<QPushButton>(dialog, "btnOk")->text(), QStringLiteral("Copy"));
        });
        QString folder;
        ShowBackupDialog(nullptr, vault, folder, c.Mode);
    }
}

// The forms file points at a path that does not exist, while the settings are saved into the data
// folder first. Only the settings file, the vault and the program should therefore reach the
// destination.
TEST_F(BackupDialogTest, APortableVersionCarriesTheProgramAndTheSettingsFilesThatExist)
{
    const QString data = MakeTestFolder(QStringLiteral("data"));
    // FormsDataFile is shared by every test, so it is saved here and put back once the copy is
    // done.
    const QString savedForms = FormsDataFile;
    FormsDataFile = data + QStringLiteral("/KVForms.ini"); // no such file: left out
    EnsureKeyValeAppSettings();
    LoadKeyValeAppSettings(data + QStringLiteral("/KVSettings.dat"));
    SaveKeyValeAppSettings();

    const QString destination = MakeTestFolder(QStringLiteral("portable"));
    QString folder;
    // An empty text accepts whatever message the copy shows.
    EXPECT_TRUE(CopyTo(destination, folder, QString(), TKeyvaleBackupDialogMode::bdmPortable));
    FormsDataFile = savedForms;

    const QString program = QFileInfo(GetApplicationExecutable()).fileName();
    QStringList expected = {QStringLiteral("KVSettings.dat"), QStringLiteral("Personal.kvd"),
                            program};
    // entryList below sorts by name, so the expected list is sorted too, wherever the program's
    // name falls.
    expected.sort();
    EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name), expected);
    // The program's copy stays executable, while the settings copy is private (0600) and matches
    // the source byte for byte.
    EXPECT_TRUE(QFileInfo(destination + QLatin1Char('/') + program).isExecutable());
    EXPECT_EQ(FileMode(destination + QStringLiteral("/KVSettings.dat")), 0600);
    EXPECT_EQ(ReadWholeFile(destination + QStringLiteral("/KVSettings.dat")),
              ReadWholeFile(data + QStringLiteral("/KVSettings.dat")));
    // Releases the settings loaded by this test, so no other test sees them.
    FreeKeyValeAppSettings();
}

// Main window tests of the backup command. Each test has its own settings, whose LastCopied the
// command reads and writes.
class BackupCommandTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A settings file of the test's own: the data folder's is shared by every test.
        LoadKeyValeAppSettings(MakeTestFolder(QStringLiteral("settings")) +
                               QStringLiteral("/KVSettings.dat"));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        FreeKeyValeAppSettings(); // the settings of this test go with it
    }
};

// The command fills the dialog with LastCopied and updates it only after a copy that worked. It
// saves the settings before the dialog opens, and it refuses to copy while a change is open.
TEST_F(BackupCommandTest, TheCommandKeepsTheFolderUsedAndSavesTheSettingsFirst)
{
    UnlockSampleVault();
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    const QString destination = MakeTestFolder(QStringLiteral("dest"));
    settings.LastCopied = QStringLiteral("/previous");
    const QString settingsFile = settings.SettingsFile();
    // The settings file does not exist yet, so finding it after a cancelled dialog proves the
    // command saved it before opening the dialog.
    ASSERT_FALSE(QFileInfo::exists(settingsFile));

    // Cancelled: the folder stays, but the settings were saved before the dialog opened.
    user.RunDialog([&](QDialog& dialog) {
        // The dialog starts at the folder last used.
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtFolder")->text(), QStringLiteral("/previous"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
    EXPECT_EQ(settings.LastCopied, QStringLiteral("/previous"));
    EXPECT_TRUE(QFileInfo(settingsFile).isFile());

    user.RunDialog([&](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtFolder")->setText(destination);
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    user.AnswerMessage(TModalResult::mrOk);
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
    // A copy that worked stores its destination as the folder to offer next time.
    EXPECT_EQ(settings.LastCopied, destination);
    const QString copy = destination + QLatin1Char('/') + QFileInfo(sampleVault).fileName();
    // Opening the copy with the vault's password shows it is a usable vault rather than a
    // truncated one.
    EXPECT_TRUE(DatabaseCheckPassword(copy, UsableVaultPassword()));

    // A copy is never taken in the middle of a change: it fails while a transaction is open.
    const QString other = MakeTestFolder(QStringLiteral("dest"));
    // A write transaction holding an uncommitted update on the window's own connection. The copy
    // must fail and name this reason rather than copy half a change.
    TKeyvaleVaultTestPeer::Connection(window->Session()).Execute(QStringLiteral("BEGIN IMMEDIATE"));
    TKeyvaleVaultTestPeer::Connection(window->Session())
        .Execute(QStringLiteral("UPDATE accounts SET Title='Half done'"));
    user.RunDialog([&](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtFolder")->setText(other);
        Child<QPushButton>(dialog, "btnOk")->click();
        // The failed Copy left the dialog open, so Cancel closes it.
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    user.AnswerMessage(TModalResult::mrOk,
                       kCopyError + QStringLiteral("\n\n") + QFileInfo(sampleVault).fileName() +
                           QStringLiteral(": a change to the vault is under way"));
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
    // Hidden files are included, so no temporary file is left by the failed copy either.
    EXPECT_TRUE(QDir(other).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // A failed copy keeps the folder from the last copy that worked.
    EXPECT_EQ(settings.LastCopied, destination);
    // Rolling back ends the transaction, so the session's connection is as before when the vault
    // is closed next.
    TKeyvaleVaultTestPeer::Connection(window->Session()).Execute(QStringLiteral("ROLLBACK"));

    // Without a vault there is nothing to copy: no dialog opens.
    window->DatabaseClose();
    // No dialog is scripted here, and one that is not scripted would fail the test.
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
    EXPECT_TRUE(user.Done());
}

// The portable version carries the settings file as it is on disk: when it cannot be brought
// up to date first, the user hears so before choosing where the copy goes. A plain backup does
// not carry it.
TEST_F(BackupCommandTest, APortableVersionWhoseSettingsCannotBeSavedFirstSaysSo)
{
    UnlockSampleVault();
    // A plain file sits where the settings' folder would have to be, so saving the settings fails.
    const QString blocker = MakeTestFolder(QStringLiteral("blocked")) + QStringLiteral("/file");
    WriteWholeFile(blocker, "a file where the settings' folder would be");
    LoadKeyValeAppSettings(blocker + QStringLiteral("/KVSettings.dat"));
    const auto cancel = [](QDialog& dialog) { Child<QPushButton>(dialog, "btnCancel")->click(); };

    // The message is queued ahead of the dialog: the warning comes first, then the dialog is
    // cancelled.
    user.AnswerMessage(TModalResult::mrOk).RunDialog(cancel);
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmPortable);
    ASSERT_EQ(user.Messages.size(), 1u);
    const QString& told = user.Messages[0].Text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("The settings could not be saved first")))
        << told.toStdString();
    // The message names the blocked path, so the user can see which location failed.
    EXPECT_TRUE(told.contains(blocker)) << told.toStdString();

    user.RunDialog(cancel);
    MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
    // Still one message: a plain backup does not try to save the settings, so it gives no warning.
    EXPECT_EQ(user.Messages.size(), 1u);
    EXPECT_TRUE(user.Done());
}

// While work off the UI thread has the vault (the program's own automatic copy, say), Copy waits
// for it instead of failing, then copies and says so; a dialog closed meanwhile copies nothing.
TEST_F(BackupCommandTest, CopyWaitsForWorkOffTheUiThread)
{
    UnlockSampleVault();
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed while waiting" : "left open");
        const QString destination = MakeTestFolder(QStringLiteral("waiting"));
        const QString copy = destination + QLatin1Char('/') + QFileInfo(sampleVault).fileName();
        // Holds work on the session's vault off the UI thread until LetGo, so Copy meets work that
        // is still running.
        THeldBackgroundWork held(window->Session());
        user.RunDialog([&](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtFolder")->setText(destination);
            Child<QPushButton>(dialog, "btnOk")->click();
            // Events are run after Copy to show the dialog stays open and writes nothing while the
            // work is held.
            QCoreApplication::processEvents();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(QFileInfo::exists(copy));
            // In the closed case the dialog is cancelled while Copy is still waiting, before the
            // work is let go.
            if (closed)
                Child<QPushButton>(dialog, "btnCancel")->click();
            held.LetGo();
            // Waits up to five seconds for the work to end and the dialog to go. After a copy that
            // worked it closes on its own; otherwise the Cancel above closes it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !window->Session().Work().InBackground() && !dialog.isVisible(); },
                5000));
            QCoreApplication::processEvents();
        });
        // Only the open case queues the success message. The closed case is told nothing, and it
        // must copy nothing.
        if (!closed)
            user.AnswerMessage(TModalResult::mrOk,
                               QStringLiteral("The files where successfully copied to:\n\n") +
                                   destination);
        MenusDoBackupDialog(*window, TKeyvaleBackupDialogMode::bdmBackup);
        // Runs any posted events, so a late copy would have appeared before the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(QFileInfo::exists(copy), !closed);
        if (!closed) {
            EXPECT_TRUE(DatabaseCheckPassword(copy, UsableVaultPassword()));
        }
        EXPECT_TRUE(user.Done());
    }
}

} // namespace
