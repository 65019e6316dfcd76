// Vaults that cannot be opened, at the password prompt and in the login dialog's check: a
// damaged vault says so and where its earlier copies are, a vault another program holds says
// that it is in use and opens once free, and every refused file keeps each of its bytes.

#include "KeyvaleLoginForm.h"
#include "MainWindowTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace {

QStringList FolderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

const QString kInUse =
    QStringLiteral("This vault is in use by another program. Close it there and try again.");

QString DamagedText()
{
    return QStringLiteral("This vault is damaged and cannot be opened. Earlier copies are in the "
                          "backup folder: ") +
           DatabaseDefaultBackupFolder();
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
        window->btnPasswordPromptGoClick();
        if (timerPasswordPause->isActive())
            window->timerPasswordPauseTimer();
    }

    QString LoginCheckError(const QString& path, const QString& password)
    {
        TfrmKeyvaleLogin dialog;
        dialog.FDialogMode = TLoginDialogMode::ldmCheck;
        dialog.FDatabaseFile = path;
        dialog.FRequireUserName = false;
        dialog.SetupDialog();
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
            user.AnswerMessage(TModalResult::mrOk, DamagedText());
        TryToUnlock(UsableVaultPassword());
        EXPECT_FALSE(window->DatabaseConnected());
        if (damaged) {
            EXPECT_TRUE(user.Done());
            EXPECT_EQ(user.MessageTexts(), QStringList{DamagedText()});
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
        } else {
            EXPECT_TRUE(user.Messages.empty());
            EXPECT_EQ(txtPasswordPrompt->placeholderText(),
                      QStringLiteral("This file is not a KeyVale vault."));
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        }

        EXPECT_EQ(LoginCheckError(path, UsableVaultPassword()),
                  damaged ? DamagedText() : QStringLiteral("This file is not a KeyVale vault."));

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
    window->btnPasswordPromptGoClick();
    ASSERT_TRUE(timerPasswordPause->isActive());
    TLockingProcess other(vault, UsableVaultPassword(), std::chrono::milliseconds(0));
    ASSERT_TRUE(other.Holding());
    user.AnswerMessage(TModalResult::mrOk, kInUse);
    window->timerPasswordPauseTimer();
    EXPECT_EQ(user.MessageTexts(), QStringList{kInUse});
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_TRUE(other.Release());
}
