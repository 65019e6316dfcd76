// The vault file commands, driven the way the user drives them: every chooser, dialog and
// message answered from the script.

#include "FileModeSupport.h"
#include "KeyvaleGlobal.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleVaultCommands.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "views/KeyvaleRecentMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <unistd.h>

namespace {

// The password a new or re-keyed vault gets. Its lower-case form is used below to show that the
// check is case-sensitive.
const QString kNewPassword = QStringLiteral("Fresh-Start9");

// The login dialog of a new vault, filled with the password and confirmed.
TScriptedUiServices::TDialogScript EnterNewPassword(const QString& password,
                                                    QString* fileSeen = nullptr)
{
    // The password is captured by value. fileSeen is a pointer that must still be valid when the
    // dialog runs.
    return [password, fileSeen](QDialog& dialog) {
        // Records the vault file the login dialog was asked to create, before anything is typed
        // into it.
        if (fileSeen != nullptr)
            *fileSeen = static_cast<TfrmKeyvaleLogin&>(dialog).Request().DatabaseFile;
        // Both password fields get the same text before OK is pressed, so the dialog accepts the
        // new password.
        Child<QLineEdit>(dialog, "txtPassword")->setText(password);
        Child<QLineEdit>(dialog, "txtPassword3")->setText(password);
        Child<QPushButton>(dialog, "btnOk")->click();
    };
}

// Where the Trash under XDG_DATA_HOME would hold the file: only the file name is kept, not its
// folder. If XDG_DATA_HOME is unset, the path starts at "/Trash".
QString TrashedCopy(const QString& path)
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files/") +
           QFileInfo(path).fileName();
}

// The exact text of the confirmation that follows a new password. A scripted answer carrying this
// text matches only that message.
const QString kMemorised = QStringLiteral(
    "You should make absolutely sure you have memorized or written down your Password.\n\nHave "
    "you memorized your login information?");

} // namespace

class VaultCommandsTest : public MainWindowFixture
{
protected:
    // The window is started with no vault, so each test begins on the start screen and opens or
    // creates its own vault in the test folder.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Start();
        folder = MakeTestFolder(QStringLiteral("vaults"));
    }

    // The accounts the open vault's file holds.
    qint64 AccountCount()
    {
        // A second connection to the same file, opened with the password the window holds, so the
        // count comes from the file itself. If no row comes back, the result is -1.
        const std::unique_ptr<TKeyvaleSqlConnection> file =
            OpenVaultFile(window->DatabaseFileName(), window->LastPassword());
        TKeyvaleSqlStatement count(*file, QStringLiteral("SELECT COUNT(*) FROM accounts"));
        return count.Step() ? count.Int(0) : -1;
    }

    // The window shows the start screen with no vault open: nothing of the vault's page (its
    // toolbar, its search) is left to use, and its commands are off.
    void ExpectStartScreen()
    {
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
        // isVisibleTo(window) judges visibility relative to the window, so these checks hold
        // whether or not the window itself is shown.
        EXPECT_TRUE(Find<QPushButton>("btnStartCreate")->isVisibleTo(window.get()));
        EXPECT_TRUE(Find<QPushButton>("btnStartOpen")->isVisibleTo(window.get()));
        EXPECT_FALSE(Find<QWidget>("layToolbar")->isVisibleTo(window.get()));
        EXPECT_FALSE(txtSearch->isVisibleTo(window.get()));
        EXPECT_FALSE(Find<QToolButton>("imgAddAccount")->isEnabled());
        // Every command that needs an open vault is expected off.
        for (const char* item : {"miAccountAdd", "miDBClose", "miDBDelete", "miGroupAdd"})
            EXPECT_FALSE(window->findChild<QAction*>(QLatin1String(item))->isEnabled()) << item;
        // Open is the one vault command still on, as the way out of the start screen.
        EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("miDBOpen"))->isEnabled());
    }

    QString folder;
};

// --- create ----------------------------------------------------------------------------------

TEST_F(VaultCommandsTest, CreateProposesAFreeNameAndEndsTheChosenNameWithTheVaultExtension)
{
    const QString documents = GetKeyvaleDocumentsFolder();
    // Because Untitled.kvd already exists in the documents folder, the proposed name must move on
    // to Untitled1.kvd, as checked below.
    WriteWholeFile(documents + QStringLiteral("Untitled.kvd"), "taken");
    struct Case
    {
        QString chosen, written;
    };
    // The extension check is case-sensitive. "Mine.kvd" is kept as it is, while "Mine.KVD" and
    // "Mine.txt" both get ".kvd" appended.
    const Case cases[] = {
        {QStringLiteral("Mine"), QStringLiteral("Mine.kvd")},
        {QStringLiteral("Mine.kvd"), QStringLiteral("Mine.kvd")},
        {QStringLiteral("Mine.KVD"), QStringLiteral("Mine.KVD.kvd")},
        {QStringLiteral("Mine.txt"), QStringLiteral("Mine.txt.kvd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        QString fileSeen;
        // The dialog script only records the file and clicks nothing, so the login dialog ends
        // cancelled.
        user.AnswerSaveFile(folder + QLatin1Char('/') + c.chosen)
            .RunDialog([&fileSeen](QDialog& dialog) {
                fileSeen = static_cast<TfrmKeyvaleLogin&>(dialog).Request().DatabaseFile;
            }); // then cancelled
        DoCreateNewDatabase(*window);
        EXPECT_EQ(fileSeen, folder + QLatin1Char('/') + c.written);
        EXPECT_FALSE(QFileInfo::exists(fileSeen)); // cancelled: nothing written
    }
    // front() is the chooser of the first case. Every case is answered from the same proposal.
    ASSERT_FALSE(user.FileDialogs.empty());
    const TKeyvaleFileDialog& asked = user.FileDialogs.front();
    EXPECT_EQ(asked.InitialDir, documents);
    EXPECT_EQ(asked.FileName, QStringLiteral("Untitled1.kvd"));
    EXPECT_EQ(asked.Filter, QStringLiteral("KeyVale Database Files (*.kvd)|*.kvd"));
    EXPECT_EQ(asked.DefaultExt, QStringLiteral("kvd"));

    // An empty answer stands for a cancelled chooser. No login dialog is scripted, and the window
    // stays on the start screen.
    user.AnswerSaveFile(QString()); // the chooser cancelled
    DoCreateNewDatabase(*window);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
}

TEST_F(VaultCommandsTest, CreateNeverReplacesAFileTheUserWasNotAskedAbout)
{
    const QString existing = folder + QStringLiteral("/Mine.kvd");
    WriteWholeFile(existing, "someone else's vault");
    // "Mine" is completed to Mine.kvd, which matches the existing file. The question names the
    // completed file name.
    user.AnswerSaveFile(folder + QStringLiteral("/Mine"))
        .AnswerMessage(TModalResult::mrNo,
                       QStringLiteral("Mine.kvd already exists.\nDo you want to replace it?"));
    DoCreateNewDatabase(*window);
    EXPECT_EQ(ReadWholeFile(existing), QByteArray("someone else's vault"));

    // Agreeing leads on to the password; cancelling there still leaves the file alone.
    user.AnswerSaveFile(folder + QStringLiteral("/Mine"))
        .AnswerMessage(TModalResult::mrYes)
        .RunDialog({});
    DoCreateNewDatabase(*window);
    EXPECT_EQ(ReadWholeFile(existing), QByteArray("someone else's vault"));
}

TEST_F(VaultCommandsTest, CreateWritesAnEncryptedVaultWithCategoriesAndSamplesAndOpensIt)
{
    // The test skips when the build has no encryption, since it checks that the file on disk holds
    // no plain text.
    SKIP_WITHOUT_ENCRYPTION();
    const QString path = folder + QStringLiteral("/Family.kvd");
    // The script follows the order of a create: the save chooser, then the login dialog, then the
    // reminder to remember the password.
    user.AnswerSaveFile(path)
        .RunDialog(EnterNewPassword(kNewPassword))
        .AnswerMessage(TModalResult::mrYes, kMemorised);
    DoCreateNewDatabase(*window);

    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Family.kvd"));
    // A new vault is expected to hold the same number of categories as the vaults MakeVault
    // writes, as the later log-out test also checks.
    EXPECT_EQ(window->Groups().size(), 14u);
    EXPECT_EQ(AccountCount(), 4);
    // Creating also makes the new vault the one opened at start and the newest entry of the recent
    // list.
    EXPECT_EQ(EnsureKeyValeAppSettings().AutoOpenDatabase, path);
    EXPECT_EQ(window->RecentMenu().RecentFiles().last(), path);

    const QByteArray bytes = ReadWholeFile(path);
    // Neither sample names nor the schema's SQL may appear in the raw bytes, which shows the
    // contents are encrypted on disk.
    EXPECT_FALSE(bytes.contains("Unspecified"));
    EXPECT_FALSE(bytes.contains("Example Community Forum"));
    EXPECT_FALSE(bytes.contains("CREATE TABLE"));
    EXPECT_TRUE(DatabaseCheckPassword(path, kNewPassword));
    // A password that differs only in letter case must not open the vault.
    EXPECT_FALSE(DatabaseCheckPassword(path, kNewPassword.toLower()));
    EXPECT_FALSE(DatabaseCheckPassword(path, QString()));
}

// --- open, log out, unlock -------------------------------------------------------------------

TEST_F(VaultCommandsTest, LogOutShowsThePromptOfTheSameVaultWhichTheSamePasswordReopens)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    // Logging out keeps the file name: the prompt that follows belongs to the same vault and its
    // title.
    Find<QToolButton>("imgLogout2")->click(); // the toolbar's Logout
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vault.kvd"));

    Unlock(UsableVaultPassword());
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
    EXPECT_EQ(window->Groups().size(), 14u);
}

TEST_F(VaultCommandsTest, OpenAsksForAFileAndLeavesTheOpenVaultAloneUntilOneIsChosen)
{
    const QString vault = MakeVault();
    const QString other = MakeVault(QStringLiteral("Other"));
    OpenVault(vault);

    // The chooser is cancelled from the start page's Open button, and the vault that is already
    // open stays connected.
    user.AnswerOpenFile(QString());
    window->PasswordPrompt().StartPage().btnStartOpenClick();
    EXPECT_TRUE(window->DatabaseConnected());
    const TKeyvaleFileDialog& asked = user.FileDialogs.back();
    // Opening offers both the current and the older extension, while create and save-as offer only
    // ".kvd".
    EXPECT_EQ(asked.Filter, QStringLiteral("KeyVale Database Files (*.kvd, *.jxm)|*.kvd;*.jxm"));
    EXPECT_EQ(asked.InitialDir, GetKeyvaleDocumentsFolder());

    user.AnswerOpenFile(other);
    // An empty name makes the command ask the chooser, which answers with the other vault.
    DoOpenDatabase(*window, QString());
    EXPECT_FALSE(window->DatabaseConnected()); // closed before the new password
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Other.kvd"));
    // The chosen vault becomes the one opened at start as soon as it is chosen, before its
    // password is entered.
    EXPECT_EQ(EnsureKeyValeAppSettings().AutoOpenDatabase, other);
    Unlock(UsableVaultPassword()); // the prompt unlocks the chosen vault
    EXPECT_EQ(window->DatabaseFileName(), other);
}

TEST_F(VaultCommandsTest, OlderFormatAndMissingFilesAreReportedAndTheVaultStaysOpen)
{
    const QString vault = MakeVault();
    // The older format is recognised with an upper-case extension too.
    const QString older = folder + QStringLiteral("/Old.JXM");
    WriteWholeFile(older, "older format");
    const QString missing = folder + QStringLiteral("/Gone.kvd");
    OpenVault(vault);

    bool noticeShown = false;
    // The script records whether the dialog shown is the older-format notice, then dismisses it
    // with OK.
    user.RunDialog([&noticeShown](QDialog& dialog) {
        noticeShown = dialog.objectName() == QStringLiteral("frmKeyvaleConvertMAC");
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    DoOpenDatabase(*window, older);
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(window->DatabaseConnected());

    // The message names the full path after a blank line.
    user.AnswerMessage(TModalResult::mrOk, QStringLiteral("File Not Found:\n\n") + missing);
    // The missing file is put on the recent list, as if it had been opened earlier and deleted
    // since.
    window->RecentMenu().MenuAddRecentItem(missing);
    DoOpenDatabase(*window, missing); // a recent file deleted meanwhile
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
}

// --- save as ---------------------------------------------------------------------------------

// What a vault holds for its user: every account and category row, in id order.
QString VaultRows(const QString& path)
{
    // Account rows and category rows are each joined in id order, separated by '#'. Two vaults
    // give equal strings only when they hold the same rows.
    const auto vault = OpenVaultFile(path, UsableVaultPassword());
    return QueryText(*vault, QStringLiteral("SELECT group_concat(AccountID || ':' || GroupID || "
                                            "':' || Title || ':' || Password, '|') FROM (SELECT "
                                            "* FROM accounts ORDER BY AccountID)")) +
           QLatin1Char('#') +
           QueryText(*vault, QStringLiteral("SELECT group_concat(GroupID || ':' || GroupName, "
                                            "'|') FROM (SELECT * FROM groups ORDER BY GroupID)"));
}

QString BackupFolderName(const QString& path)
{
    const auto vault = OpenVaultFile(path, UsableVaultPassword());
    // The Setting3 value of the vault's settings row. The save-as tests compare it between copy
    // and original.
    return QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
}

TEST_F(VaultCommandsTest, SaveAsOpensAnIdenticalCopyAndKeepsTheOriginal)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    const QByteArray original = ReadWholeFile(vault);
    // The second name has no extension and is kept exactly as chosen, since save-as proposes no
    // default extension.
    for (const QString& name : {QStringLiteral("Copy.kvd"), QStringLiteral("NoExtension")}) {
        SCOPED_TRACE(name.toStdString());
        const QString copy = folder + QLatin1Char('/') + name;
        user.AnswerSaveFile(copy);
        DoSaveAs(*window);
        ASSERT_TRUE(window->DatabaseConnected());
        EXPECT_EQ(window->DatabaseFileName(), copy);
        EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
        EXPECT_EQ(window->Groups().size(), 14u);
        // The original is reopened so that the next name is copied from it, and before both files
        // are read through their own connections.
        OpenVault(vault); // back to the original for the next name
        // The same rows under the same password, but a backup folder of its own, so that the
        // purge of one vault's backups never deletes the other's.
        EXPECT_EQ(VaultRows(copy), VaultRows(vault));
        EXPECT_FALSE(BackupFolderName(copy).isEmpty());
        EXPECT_NE(BackupFolderName(copy), BackupFolderName(vault));
    }
    // The chooser proposes the open vault's own name in its own folder.
    const TKeyvaleFileDialog& asked = user.FileDialogs.back();
    EXPECT_EQ(asked.FileName, QStringLiteral("Vault.kvd"));
    EXPECT_EQ(asked.InitialDir, QFileInfo(vault).absolutePath());
    EXPECT_EQ(asked.DefaultExt, QString());
    // Making both copies left the original's bytes untouched.
    EXPECT_EQ(ReadWholeFile(vault), original);
}

TEST_F(VaultCommandsTest, SaveAsRefusesTheOpenFileUnderAnyOfItsNames)
{
    const QString vault = MakeVault();
    const QString vaultFolder = QFileInfo(vault).absolutePath();
    const QString link = folder + QStringLiteral("/Link.kvd");
    // A symbolic link to the open vault. The next call makes a hard link with POSIX link(), which
    // returns 0 on success.
    ASSERT_TRUE(QFile::link(vault, link));
    const QString hardLink = folder + QStringLiteral("/Hard.kvd");
    ASSERT_EQ(::link(QFile::encodeName(vault).constData(), QFile::encodeName(hardLink).constData()),
              0);
    OpenVault(vault);
    const QByteArray original = ReadWholeFile(vault);

    // Six names for the same file: the path itself, both links, a round trip through the parent
    // folder, a doubled slash and a "." component.
    const QString spellings[] = {
        vault,
        link,
        hardLink,
        vaultFolder + QStringLiteral("/../") + QFileInfo(vaultFolder).fileName() +
            QStringLiteral("/Vault.kvd"),
        vaultFolder + QStringLiteral("//Vault.kvd"),
        vaultFolder + QStringLiteral("/./Vault.kvd"),
    };
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // Each name must be refused with this message. The window keeps the same vault, and its
        // bytes are not rewritten.
        user.AnswerSaveFile(spelling).AnswerMessage(
            TModalResult::mrOk, QStringLiteral("Source and Destination were the same!"));
        DoSaveAs(*window);
        EXPECT_TRUE(window->DatabaseConnected());
        EXPECT_EQ(window->DatabaseFileName(), vault);
        EXPECT_EQ(ReadWholeFile(vault), original);
    }
}

TEST_F(VaultCommandsTest, SaveAsThatCannotCopyReopensTheOriginal)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    // The target folder does not exist, so copying fails. After the error, the original is open
    // again under the same password.
    user.AnswerSaveFile(folder + QStringLiteral("/no/such/folder/Copy.kvd"))
        .AnswerMessage(TModalResult::mrOk, QStringLiteral("An error occurred while copying file."));
    DoSaveAs(*window);
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
}

// Sharing the original's backup folder, each vault's purge would delete the other's backups:
// a copy that cannot have a folder of its own is not kept, and the user is told why.
TEST_F(VaultCommandsTest, SaveAsWhoseCopyCannotHaveABackupFolderOfItsOwnIsRefusedAndSaysSo)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    const QByteArray original = ReadWholeFile(vault);
    const QString blocker = folder + QStringLiteral("/blocker");
    // A plain file stands where a folder would have to be made, so no backup folder can be created
    // under it.
    WriteWholeFile(blocker, "a file where the backup folders would go");
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    const QString before = settings.BackupFolder;
    settings.BackupFolder = blocker + QStringLiteral("/Backups");
    const QString copy = folder + QStringLiteral("/Copy.kvd");
    user.AnswerSaveFile(copy).AnswerMessage(TModalResult::mrOk);

    DoSaveAs(*window);
    // The setting is restored straight after the command, before the assertions that follow, so
    // that a failing ASSERT cannot leave it changed.
    settings.BackupFolder = before;

    // Exactly one message: the refusal, with no other message shown on the way.
    ASSERT_EQ(user.Messages.size(), 1u);
    const QString& told = user.Messages[0].Text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("The copy could not be given a backup folder of "
                                               "its own")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(blocker)) << told.toStdString();
    // The refused copy is not left on disk.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
    EXPECT_EQ(ReadWholeFile(vault), original);
}

TEST_F(VaultCommandsTest, SaveAsOfACopyThatDoesNotOpenIsReported)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    // The vault is damaged on disk while open: its copy cannot be opened.
    QByteArray bytes = ReadWholeFile(vault);
    bytes.replace(0, 16, QByteArray(16, 'x'));
    WriteWholeFile(vault, bytes);
    const QString copy = folder + QStringLiteral("/Copy.kvd");
    user.AnswerSaveFile(copy).AnswerMessage(TModalResult::mrOk,
                                            QStringLiteral("Error opening Database!"));
    DoSaveAs(*window);
    // Only the switch to the copy is checked. Which vault stays open afterwards is left unchecked.
    EXPECT_NE(window->DatabaseFileName(), copy);
}

TEST_F(VaultCommandsTest, SaveAsCopyIsTheOwnersAloneUnderAnyUmaskAndTheOriginalKeepsItsMode)
{
    const QString vault = MakeVault();
    // The user let the group read the original: that is theirs to decide, and stays so.
    ASSERT_EQ(::chmod(QFile::encodeName(vault).constData(), 0640), 0);
    OpenVault(vault);
    const QByteArray original = ReadWholeFile(vault);
    for (const mode_t mask : TestUmasks) {
        const TUmaskScope umaskScope(mask);
        // Each umask gets a folder of its own, so the listing at the end of a pass sees only that
        // pass's files.
        const QString target = MakeTestFolder(QStringLiteral("copies"));
        const QString fresh = target + QStringLiteral("/Fresh.kvd");
        const QString replaced = target + QStringLiteral("/Replaced.kvd");
        WriteWholeFile(replaced, QByteArray("an older file everyone could read"));
        // The file to be replaced is readable by everyone beforehand, so the test shows the copy
        // does not take the mode of the file it replaces.
        ASSERT_EQ(::chmod(QFile::encodeName(replaced).constData(), 0644), 0);
        for (const QString& copy : {fresh, replaced}) {
            SCOPED_TRACE(QStringLiteral("umask %1, %2")
                             .arg(OctalMode(static_cast<int>(mask)), copy)
                             .toStdString());
            user.AnswerSaveFile(copy);
            DoSaveAs(*window);
            ASSERT_TRUE(window->DatabaseConnected());
            EXPECT_EQ(window->DatabaseFileName(), copy);
            // Whatever the umask, and whether the target existed or not, the copy ends up as 0600,
            // not the original's 0640.
            EXPECT_EQ(OctalMode(FileMode(copy)), OctalMode(0600));
            OpenVault(vault);
            EXPECT_EQ(VaultRows(copy), VaultRows(vault));
        }
        // Nothing but the two copies: no temporary file stays behind.
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                             QDir::NoDotAndDotDot,
                                         QDir::Name),
                  (QStringList{QStringLiteral("Fresh.kvd"), QStringLiteral("Replaced.kvd")}));
    }
    // Copying never changed the original's mode.
    EXPECT_EQ(OctalMode(FileMode(vault)), OctalMode(0640));
}

// --- delete ----------------------------------------------------------------------------------

TEST_F(VaultCommandsTest, DeleteMovesTheVaultToTheTrashOrRemovesItForGood)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "to the Trash" : "for good");
        // Each pass makes a vault of its own name, since the first pass's vault is deleted.
        const QString vault =
            MakeVault(toTrash ? QStringLiteral("Binned") : QStringLiteral("Gone"));
        OpenVault(vault);
        user.RunDialog([toTrash](QDialog& dialog) {
                // The Trash is the default choice, and the permanent delete must be picked
                // explicitly.
                EXPECT_TRUE(Child<QRadioButton>(dialog, "rbDeleteTrash")->isChecked());
                if (!toTrash)
                    Child<QRadioButton>(dialog, "rbDeletePermanent")->setChecked(true);
                Child<QLineEdit>(dialog, "txtPassword")->setText(UsableVaultPassword());
                Child<QPushButton>(dialog, "btnOk")->click();
            })
            .AnswerMessage(
                TModalResult::mrOk,
                toTrash ? QStringLiteral("The database was successfully moved to the system trash.")
                        : QStringLiteral("The database was successfully deleted."));
        // Delete is started from the menu action, as a user would start it.
        window->findChild<QAction*>(QStringLiteral("miDBDelete"))->trigger();
        EXPECT_FALSE(window->DatabaseConnected());
        ExpectStartScreen();
        EXPECT_FALSE(QFileInfo::exists(vault));
        EXPECT_EQ(QFileInfo::exists(TrashedCopy(vault)), toTrash);
        // A deleted vault leaves the recent list. Compare the failed delete below, where it stays
        // on the list.
        EXPECT_FALSE(window->RecentMenu().RecentFiles().contains(vault));
    }
}

TEST_F(VaultCommandsTest, DeleteWithTheWrongPasswordOrCancelledDeletesNothing)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    user.RunDialog([](QDialog& dialog) {
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password); // never shown in clear
        password->setText(QStringLiteral("wrong"));
        Child<QPushButton>(dialog, "btnOk")->click();
        // A wrong password keeps the dialog open and shows the error label. Cancel then ends it
        // without deleting.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(Child<QLabel>(dialog, "lblError")->isHidden());
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    DoDeleteDatabase(*window);
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_TRUE(QFileInfo::exists(vault));
}

TEST_F(VaultCommandsTest, AFailedDeleteIsReportedAndTheVaultStaysInTheRecentList)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    // The file is removed before the delete, so the delete itself fails.
    ASSERT_TRUE(QFile::remove(vault)); // gone behind the program's back
    user.RunDialog([](QDialog& dialog) {
            Child<QRadioButton>(dialog, "rbDeletePermanent")->setChecked(true);
            Child<QLineEdit>(dialog, "txtPassword")->setText(UsableVaultPassword());
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("The database delete failed to complete."));
    DoDeleteDatabase(*window);
    // Even after the failure the vault is closed and the start screen shown.
    EXPECT_FALSE(window->DatabaseConnected());
    ExpectStartScreen();
    EXPECT_TRUE(window->RecentMenu().RecentFiles().contains(vault));
}

// --- change of login -------------------------------------------------------------------------

TEST_F(VaultCommandsTest, ChangeOfLoginReKeysTheVault)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString vault = MakeVault();
    OpenVault(vault);
    const QString oldPassword = UsableVaultPassword();
    user.RunDialog([&](QDialog& dialog) {
            // txtPassword2 takes the current password, and the other two fields take the new one.
            Child<QLineEdit>(dialog, "txtPassword2")->setText(oldPassword);
            Child<QLineEdit>(dialog, "txtPassword")->setText(kNewPassword);
            Child<QLineEdit>(dialog, "txtPassword3")->setText(kNewPassword);
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrYes, kMemorised);
    DoChangeLogin(*window);
    // The re-key runs in the background; FinishWork waits for it, so the checks below see its
    // outcome.
    FinishWork();
    EXPECT_EQ(window->LastPassword(), kNewPassword);
    EXPECT_TRUE(DatabaseCheckPassword(vault, kNewPassword));
    EXPECT_FALSE(DatabaseCheckPassword(vault, oldPassword));

    // Log-out and save-as go on with the new password.
    const QString copy = folder + QStringLiteral("/After.kvd");
    // The copy opens with the new password, and after logging out the new password unlocks the
    // vault.
    user.AnswerSaveFile(copy);
    DoSaveAs(*window);
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_TRUE(DatabaseCheckPassword(copy, kNewPassword));
    DoLogout(*window);
    Unlock(kNewPassword);
    EXPECT_TRUE(window->DatabaseConnected());
}

TEST_F(VaultCommandsTest, ChangeOfLoginThatIsCancelledOrFailsKeepsTheLogin)
{
    const QString vault = MakeVault();
    OpenVault(vault);
    user.RunDialog([](QDialog& dialog) {
        // A wrong current password keeps the dialog open, so no re-key starts.
        Child<QLineEdit>(dialog, "txtPassword2")->setText(QStringLiteral("not it"));
        Child<QPushButton>(dialog, "btnOk")->click();
        EXPECT_TRUE(dialog.isVisible());
    });
    DoChangeLogin(*window);
    FinishWork();
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());

    // The re-key cannot run while another program writes to the file: the error reaches the
    // caller and the login the window holds is still the one the file opens with.
    const std::unique_ptr<TKeyvaleSqlConnection> writer =
        OpenVaultFile(vault, UsableVaultPassword());
    // BEGIN IMMEDIATE takes SQLite's write lock on the file, so the re-key cannot write while this
    // transaction is open.
    writer->Execute(QStringLiteral("BEGIN IMMEDIATE"));
    user.RunDialog([](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtPassword2")->setText(UsableVaultPassword());
            Child<QLineEdit>(dialog, "txtPassword")->setText(kNewPassword);
            Child<QLineEdit>(dialog, "txtPassword3")->setText(kNewPassword);
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrYes, kMemorised);
    // The re-key runs off the UI thread; its failure is shown as an error when it ends.
    user.AnswerMessage(TModalResult::mrOk);
    DoChangeLogin(*window);
    FinishWork();
    ASSERT_FALSE(user.Messages.empty());
    EXPECT_EQ(user.Messages.back().Type, TMsgDlgType::mtError);
    // What did not happen comes first, then why.
    EXPECT_TRUE(user.Messages.back().Text.startsWith(
        QStringLiteral("The master password was not changed: ")))
        << user.Messages.back().Text.toStdString();
    // Every queued answer was used, including the answer to the error message.
    EXPECT_TRUE(user.Done());
    // The lock is released and the connection closed before the file's password is checked.
    writer->Execute(QStringLiteral("ROLLBACK"));
    writer->Close();
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
    EXPECT_TRUE(DatabaseCheckPassword(vault, UsableVaultPassword()));
    EXPECT_FALSE(DatabaseCheckPassword(vault, kNewPassword));
}
