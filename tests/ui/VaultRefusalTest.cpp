// Vaults that cannot be opened, at the password prompt and in the login dialog's check: a
// damaged vault says so and where its earlier copies are, a vault another program holds says
// that it is in use and opens once free, and every refused file keeps each of its bytes.

#include "CutCommitSupport.h"
#include "FileTimeSupport.h"
#include "KeyvaleBackup.h"
#include "MainWindowTestSupport.h"
#include "dialogs/KeyvaleLoginForm.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

const QString kInUse =
    QStringLiteral("This vault is in use by another program. Close it there and try again.");

const QString kNoBackup =
    QStringLiteral("This vault is damaged and cannot be opened. No backup of it exists yet.");

QString DamagedText(const QString& backupFolder)
{
    return QStringLiteral("This vault is damaged and cannot be opened. Earlier copies are in the "
                          "backup folder: ") +
           backupFolder;
}

const QString kNotASharedFile = QStringLiteral(
    "This file is not a shared KeyVale file, or it is damaged. Nothing was imported.");

// A commit that grows a vault: an account with a large attachment.
void AddAccountWithAttachment(TKeyvaleSqlConnection& vault)
{
    vault.Execute(QStringLiteral("INSERT INTO accounts(Title) VALUES ('in flight')"));
    vault.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, File) VALUES "
                                 "(last_insert_rowid(), 'big.bin', ?)"),
                  {QByteArray(120000, 'b')});
}

} // namespace

class VaultRefusalTest : public MainWindowFixture
{
protected:
    // A vault of many accounts, spread over many pages.
    QString LargeVault(const QString& name)
    {
        const QString path = MakeVault(name);
        AddManyAccounts(path, UsableVaultPassword());
        return path;
    }

    // Types the password at the prompt and presses Unlock; when it is accepted, the pause
    // ends at once and the vault is opened.
    void TryToUnlock(const QString& password)
    {
        txtPasswordPrompt->setText(password);
        window->PasswordPrompt().btnPasswordPromptGoClick();
        if (timerPasswordPause->isActive())
            window->PasswordPrompt().timerPasswordPauseTimer();
        FinishWork();
    }

    QString LoginCheckError(const QString& path, const QString& password)
    {
        TfrmKeyvaleLogin dialog;
        TKeyvaleLoginRequest request;
        request.Mode = TLoginDialogMode::ldmCheck;
        request.DatabaseFile = path;
        request.RequireUserName = false;
        dialog.Setup(request);
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
        dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        const auto* error = dialog.findChild<QLabel*>(QStringLiteral("lblLoginError"));
        return error->isHidden() ? QString() : error->text();
    }
};

TEST_F(VaultRefusalTest, DamagedVaultsAreToldAtThePromptAndInTheLoginDialogAndKeepEveryByte)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString sound = LargeVault(QStringLiteral("Sound"));
    const QByteArray original = ReadWholeFile(sound);
    const std::vector<int> leaves = AccountLeafPages(sound, UsableVaultPassword());
    ASSERT_GE(leaves.size(), 3u);

    const QString folder = MakeTestFolder(QStringLiteral("damaged"));
    const QString path = folder + QStringLiteral("/Family.kvd");
    for (const TVaultDamage& damage : VaultDamages()) {
        SCOPED_TRACE(damage.Name);
        const QByteArray bytes = damage.Make(original, leaves);
        WriteWholeFile(path, bytes);
        const bool damaged = damage.Expected == TKeyvaleVaultOpenResult::Damaged;
        ASSERT_TRUE(damaged || damage.Expected == TKeyvaleVaultOpenResult::NotAVault);

        user.Messages.clear();
        window->OpenFile(path);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        if (damaged)
            user.AnswerMessage(TModalResult::mrOk, kNoBackup);
        TryToUnlock(UsableVaultPassword());
        EXPECT_FALSE(window->DatabaseConnected());
        if (damaged) {
            EXPECT_TRUE(user.Done());
            EXPECT_EQ(user.MessageTexts(), QStringList{kNoBackup});
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
        } else {
            EXPECT_TRUE(user.Messages.empty());
            EXPECT_EQ(txtPasswordPrompt->placeholderText(),
                      QStringLiteral("This file is not a KeyVale vault."));
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        }

        // The login dialog checks files offered for import: someone's shared file, of which
        // the user's backups hold no copy.
        EXPECT_EQ(LoginCheckError(path, UsableVaultPassword()),
                  damaged ? kNotASharedFile : QStringLiteral("This file is not a KeyVale vault."));

        EXPECT_EQ(ReadWholeFile(path), bytes);
        EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("Family.kvd")});
    }

    // The sound vault still opens, with every account.
    window->OpenFile(sound);
    TryToUnlock(UsableVaultPassword());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")), 304);
}

TEST_F(VaultRefusalTest, AVaultAnotherProgramHoldsIsInUseUntilItLetsGo)
{
    const TBusyTimeout wait(100);
    const QString vault = MakeVault(QStringLiteral("Held"));
    const QByteArray before = ReadWholeFile(vault);
    window->OpenFile(vault);
    {
        TLockingProcess other(vault, UsableVaultPassword(), std::chrono::milliseconds(0));
        ASSERT_TRUE(other.Holding());
        user.AnswerMessage(TModalResult::mrOk, kInUse);
        TryToUnlock(UsableVaultPassword());
        EXPECT_EQ(user.MessageTexts(), QStringList{kInUse});
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        EXPECT_EQ(txtPasswordPrompt->text(), UsableVaultPassword()); // kept for the next try
        EXPECT_FALSE(window->DatabaseConnected());

        EXPECT_EQ(LoginCheckError(vault, UsableVaultPassword()), kInUse);
        EXPECT_TRUE(other.Release());
    }
    EXPECT_EQ(ReadWholeFile(vault), before);

    user.Messages.clear();
    TryToUnlock(UsableVaultPassword());
    EXPECT_TRUE(user.Messages.empty());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(window->DatabaseConnected());
}

TEST_F(VaultRefusalTest, ALockTakenDuringTheAcceptedPauseIsToldWhenTheVaultOpens)
{
    const TBusyTimeout wait(100);
    const QString vault = MakeVault(QStringLiteral("Taken"));
    window->OpenFile(vault);
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    ASSERT_TRUE(timerPasswordPause->isActive());
    TLockingProcess other(vault, UsableVaultPassword(), std::chrono::milliseconds(0));
    ASSERT_TRUE(other.Holding());
    user.AnswerMessage(TModalResult::mrOk, kInUse);
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_EQ(user.MessageTexts(), QStringList{kInUse});
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_TRUE(other.Release());
}

TEST_F(VaultRefusalTest, TheDamagedMessageNamesTheFolderThatHoldsThisVaultsBackups)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString path = LargeVault(QStringLiteral("Household"));
    const QByteArray original = ReadWholeFile(path);
    const std::vector<int> leaves = AccountLeafPages(path, UsableVaultPassword());
    ASSERT_GE(leaves.size(), 3u);
    QString own;
    {
        const auto vault = OpenVaultFile(path, UsableVaultPassword());
        own = DatabaseGetBackupFolder(*vault, QString());
    }
    ASSERT_TRUE(own.startsWith(DatabaseDefaultBackupFolder()));
    ASSERT_NE(own, DatabaseDefaultBackupFolder());
    const QDateTime taken(QDate(2026, 3, 1), QTime(9, 30));
    const QString backup = own + KeyvaleBackupFileName(path, taken);
    ASSERT_TRUE(QFile::copy(path, backup));
    SetWriteTime(backup, taken);
    // Another vault of the same name, under its own password, keeps a newer backup in its own
    // folder.
    const QString other = DatabaseDefaultBackupFolder() + QStringLiteral("{OTHER}/");
    ASSERT_TRUE(QDir().mkpath(other));
    const QString otherBackup = other + KeyvaleBackupFileName(path, taken.addDays(1));
    WriteWholeFile(otherBackup, ReadWholeFile(MakeVault(QStringLiteral("Household"),
                                                        QStringLiteral("Other-7x"))));
    SetWriteTime(otherBackup, taken.addDays(1));

    // Whether or not the damaged vault's settings can still be read, its own folder is named.
    for (const TVaultDamage& damage : VaultDamages()) {
        if (damage.Expected != TKeyvaleVaultOpenResult::Damaged)
            continue;
        SCOPED_TRACE(damage.Name);
        WriteWholeFile(path, damage.Make(original, leaves));
        user.Messages.clear();
        window->OpenFile(path);
        user.AnswerMessage(TModalResult::mrOk, DamagedText(own));
        TryToUnlock(UsableVaultPassword());
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(user.MessageTexts(), QStringList{DamagedText(own)});
        EXPECT_FALSE(window->DatabaseConnected());
    }

    // Without a backup in its own folder, there is none to name.
    ASSERT_TRUE(QFile::remove(backup));
    WriteWholeFile(path, VaultDamages()[1].Make(original, leaves));
    window->OpenFile(path);
    user.Messages.clear();
    user.AnswerMessage(TModalResult::mrOk, kNoBackup);
    TryToUnlock(UsableVaultPassword());
    EXPECT_EQ(user.MessageTexts(), QStringList{kNoBackup});
}

// A vault whose writer died in the middle of a commit that grew it, cut at several of the pages
// it writes to the vault file (before a page or half-way through it, however many pages one
// write carries): the prompt refuses a wrong password as ever, and the right one
// opens the vault with every committed account, the account in flight gone and no journal left.
TEST_F(VaultRefusalTest, AVaultWhoseWriterDiedInACommitOpensWithItsCommittedAccounts)
{
    const QString path = LargeVault(QStringLiteral("Cut"));
    const QByteArray committed = ReadWholeFile(path);
    const QString copy = MakeVault(QStringLiteral("Count"));
    WriteWholeFile(copy, committed);
    const TCutCommitRun whole =
        CutCommit(copy, UsableVaultPassword(), 0, TCommitCut::BeforePage, AddAccountWithAttachment);
    ASSERT_FALSE(whole.Cut);
    ASSERT_GE(whole.Pages, 8);

    struct Cut
    {
        int page;
        TCommitCut how;
    };
    const Cut cuts[] = {{2, TCommitCut::BeforePage},
                        {whole.Pages / 2, TCommitCut::BeforePage},
                        {whole.Pages / 2, TCommitCut::HalfWay},
                        {whole.Pages, TCommitCut::BeforePage},
                        {whole.Pages, TCommitCut::HalfWay}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << "page " << cut.page << " of " << whole.Pages
                                        << (cut.how == TCommitCut::HalfWay ? ", half" : ""));
        WriteWholeFile(path, committed);
        ASSERT_TRUE(
            CutCommit(path, UsableVaultPassword(), cut.page, cut.how, AddAccountWithAttachment)
                .Cut);
        EXPECT_NE(ReadWholeFile(path), committed)
            << "the cut left the vault as it was: nothing to roll back";
        ASSERT_TRUE(KeyvaleVaultJournalWaits(path));

        user.Messages.clear();
        window->OpenFile(path);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        TryToUnlock(QStringLiteral("not the password"));
        EXPECT_EQ(txtPasswordPrompt->placeholderText(),
                  QStringLiteral("Invalid password. Try again."));
        TryToUnlock(UsableVaultPassword());
        EXPECT_TRUE(user.Messages.empty()) << user.MessageTexts().join(u'|').toStdString();
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
        ASSERT_TRUE(window->DatabaseConnected());
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
        EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")), 304);
        EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts WHERE "
                                                       "Title='in flight'")),
                  0);
        EXPECT_EQ(QueryText(VaultFile(), QStringLiteral("PRAGMA integrity_check")),
                  QStringLiteral("ok"));
        fileReader.reset();
        window->DatabaseClose();
    }
}
