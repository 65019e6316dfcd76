// The password prompt: wrong and right passwords, the accepted pause, and what may not happen
// while it runs.

#include "MainWindowTestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace {

QString Style(const TfrmKeyvaleMain& window)
{
    return window.txtPasswordPrompt->property("StyleLookup").toString();
}

} // namespace

class PasswordPromptTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        vault = MakeVault();
        window->OpenFile(vault);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    }

    QString vault;
};

TEST_F(PasswordPromptTest, WrongPasswordClearsTheFieldMarksItAndBeeps)
{
    TypeText(window->txtPasswordPrompt, QStringLiteral("not-the-password"));
    PressKey(window->txtPasswordPrompt, Qt::Key_Return);

    EXPECT_EQ(window->txtPasswordPrompt->text(), QString());
    EXPECT_EQ(window->txtPasswordPrompt->placeholderText(),
              QStringLiteral("Invalid password. Try again."));
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordinvalidstyle"));
    EXPECT_EQ(user.Beeps, 1);
    EXPECT_FALSE(window->FDBConnection->Connected()); // only the check tried the password
    EXPECT_FALSE(window->timerPasswordPause->isActive());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);

    TypeText(window->txtPasswordPrompt, QStringLiteral("a")); // typing again
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(window->txtPasswordPrompt->placeholderText(), QStringLiteral("Enter your password"));
}

TEST_F(PasswordPromptTest, RightPasswordShowsForAMomentThenOpensTheVault)
{
    window->timerBackup->start();
    TypeText(window->txtPasswordPrompt, UsableVaultPassword());
    PressKey(window->txtPasswordPrompt, Qt::Key_Return);

    // The pause: accepted, shown, nothing open yet and the prompt takes no input.
    EXPECT_EQ(window->btnPasswordPromptGo->property("Tag").toInt(), 1);
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordcorrectstyle"));
    ASSERT_TRUE(window->timerPasswordPause->isActive());
    EXPECT_EQ(window->timerPasswordPause->interval(), 500);
    EXPECT_FALSE(window->txtPasswordPrompt->isEnabled());
    EXPECT_FALSE(window->FDBConnection->Connected());

    window->timerPasswordPauseTimer();
    EXPECT_TRUE(window->FDBConnection->Connected());
    EXPECT_EQ(window->FDBConnection->Database, vault);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(window->FLastPassword, UsableVaultPassword());
    EXPECT_EQ(user.Beeps, 0);
}

TEST_F(PasswordPromptTest, TwoReturnsOpenTheVaultOnce)
{
    window->txtPasswordPrompt->setText(UsableVaultPassword());
    window->btnPasswordPromptGoClick();
    const int pause = window->timerPasswordPause->timerId();
    window->btnPasswordPromptGoClick(); // the second Return, during the pause
    EXPECT_EQ(window->timerPasswordPause->timerId(), pause);
    window->timerPasswordPauseTimer();
    ASSERT_TRUE(window->FDBConnection->Connected());

    window->btnPasswordPromptGoClick(); // a late click after the vault opened
    EXPECT_FALSE(window->timerPasswordPause->isActive());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(PasswordPromptTest, ClosingTheWindowDuringThePauseOpensNothing)
{
    window->txtPasswordPrompt->setText(UsableVaultPassword());
    window->btnPasswordPromptGoClick();
    ASSERT_TRUE(window->timerPasswordPause->isActive());
    window->close();
    EXPECT_FALSE(window->timerPasswordPause->isActive());
    window->timerPasswordPauseTimer(); // a tick already on its way
    EXPECT_FALSE(window->FDBConnection->Connected());
}

TEST_F(PasswordPromptTest, ChoosingAnotherVaultDuringThePauseCancelsTheFirst)
{
    const QString other = MakeVault(QStringLiteral("Other"));
    window->txtPasswordPrompt->setText(UsableVaultPassword());
    window->btnPasswordPromptGoClick();
    window->OpenFile(other);
    EXPECT_FALSE(window->timerPasswordPause->isActive());
    EXPECT_EQ(window->btnPasswordPromptGo->property("Tag").toInt(), 0);
    EXPECT_TRUE(window->txtPasswordPrompt->isEnabled());
    window->timerPasswordPauseTimer();
    EXPECT_FALSE(window->FDBConnection->Connected());
    EXPECT_EQ(window->txtPasswordPrompt->property("TagString").toString(), other);
}

TEST_F(PasswordPromptTest, EmptyPasswordIsTriedLikeAnyOther)
{
    // An empty field unlocks only a vault whose key is empty.
    window->txtPasswordPrompt->clear();
    window->btnPasswordPromptGoClick();
    EXPECT_EQ(window->timerPasswordPause->isActive(), UsableVaultPassword().isEmpty());
    EXPECT_EQ(user.Beeps, UsableVaultPassword().isEmpty() ? 0 : 1);
}

TEST_F(PasswordPromptTest, WrongPasswordOfAnEncryptedVaultIsRefused)
{
    SKIP_WITHOUT_ENCRYPTION();
    window->txtPasswordPrompt->setText(UsableVaultPassword().toLower());
    window->btnPasswordPromptGoClick();
    EXPECT_EQ(user.Beeps, 1);
    window->txtPasswordPrompt->setText(QString());
    window->btnPasswordPromptGoClick();
    EXPECT_EQ(user.Beeps, 2);
}

TEST_F(PasswordPromptTest, VaultThatPassesTheCheckButDoesNotOpenIsReported)
{
    window->txtPasswordPrompt->setText(UsableVaultPassword());
    window->btnPasswordPromptGoClick();
    ASSERT_TRUE(QFile::remove(vault)); // gone between the check and the opening
    user.AnswerMessage(TModalResult::mrOk, QStringLiteral("Error opening Database!"));
    window->timerPasswordPauseTimer();
    EXPECT_FALSE(window->FDBConnection->Connected());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
    EXPECT_FALSE(QFile::exists(vault)); // and no empty file was made in its place
}

TEST(PauseForMilliSeconds, ZeroReturnsWithoutRunningEvents)
{
    TScriptedUiServices user;
    TfrmKeyvaleMain window;
    bool ran = false;
    QTimer::singleShot(0, &window, [&ran] { ran = true; });
    window.PauseForMilliSeconds(0);
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}
