// The password prompt: wrong and right passwords, the accepted pause, and what may not happen
// while it runs.

#include "EngineMemorySupport.h"
#include "MainWindowTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The style the password edit is drawn in.
QString Style(const TfrmKeyvaleMain& window)
{
    return Child<QLineEdit>(window, "txtPasswordPrompt")->property("StyleLookup").toString();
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
    TypeText(txtPasswordPrompt, QStringLiteral("not-the-password"));
    PressKey(txtPasswordPrompt, Qt::Key_Return);

    EXPECT_EQ(txtPasswordPrompt->text(), QString());
    EXPECT_EQ(txtPasswordPrompt->placeholderText(), QStringLiteral("Invalid password. Try again."));
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordinvalidstyle"));
    EXPECT_EQ(user.Beeps, 1);
    EXPECT_FALSE(window->DatabaseConnected()); // only the check tried the password
    EXPECT_FALSE(timerPasswordPause->isActive());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);

    TypeText(txtPasswordPrompt, QStringLiteral("a")); // typing again
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(txtPasswordPrompt->placeholderText(), QStringLiteral("Enter your password"));
}

TEST_F(PasswordPromptTest, RightPasswordShowsForAMomentThenOpensTheVault)
{
    timerBackup->start();
    TypeText(txtPasswordPrompt, UsableVaultPassword());
    PressKey(txtPasswordPrompt, Qt::Key_Return);

    // The pause: accepted, shown, nothing open yet and the prompt takes no input.
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordcorrectstyle"));
    ASSERT_TRUE(timerPasswordPause->isActive());
    EXPECT_EQ(timerPasswordPause->interval(), 500);
    EXPECT_FALSE(txtPasswordPrompt->isEnabled());
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(txtPasswordPrompt->text(), UsableVaultPassword()); // shown as accepted

    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_EQ(txtPasswordPrompt->text(), QString()); // the field lets go of it
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vault.kvd"));
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
    EXPECT_EQ(user.Beeps, 0);
}

TEST_F(PasswordPromptTest, TwoReturnsOpenTheVaultOnce)
{
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    const int pause = timerPasswordPause->timerId();
    window->PasswordPrompt().btnPasswordPromptGoClick(); // the second Return, during the pause
    EXPECT_EQ(timerPasswordPause->timerId(), pause);
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    ASSERT_TRUE(window->DatabaseConnected());

    window->PasswordPrompt().btnPasswordPromptGoClick(); // a late click after the vault opened
    EXPECT_FALSE(timerPasswordPause->isActive());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(PasswordPromptTest, ClosingTheWindowDuringThePauseOpensNothing)
{
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    ASSERT_TRUE(timerPasswordPause->isActive());
    window->close();
    EXPECT_FALSE(timerPasswordPause->isActive());
    window->PasswordPrompt().timerPasswordPauseTimer(); // a tick already on its way
    FinishWork();
    EXPECT_FALSE(window->DatabaseConnected());
}

TEST_F(PasswordPromptTest, ChoosingAnotherVaultDuringThePauseCancelsTheFirst)
{
    const QString other = MakeVault(QStringLiteral("Other"));
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    window->OpenFile(other);
    EXPECT_FALSE(timerPasswordPause->isActive());
    EXPECT_TRUE(txtPasswordPrompt->isEnabled());
    EXPECT_EQ(txtPasswordPrompt->text(), QString());
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Other.kvd"));

    // The prompt takes the other vault's password as a fresh one and opens that vault.
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    ASSERT_TRUE(timerPasswordPause->isActive());
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), other);
}

TEST_F(PasswordPromptTest, EmptyPasswordIsTriedLikeAnyOther)
{
    // An empty field unlocks only a vault whose key is empty.
    txtPasswordPrompt->clear();
    window->PasswordPrompt().btnPasswordPromptGoClick();
    EXPECT_EQ(timerPasswordPause->isActive(), UsableVaultPassword().isEmpty());
    EXPECT_EQ(user.Beeps, UsableVaultPassword().isEmpty() ? 0 : 1);
}

TEST_F(PasswordPromptTest, WrongPasswordOfAnEncryptedVaultIsRefused)
{
    SKIP_WITHOUT_ENCRYPTION();
    txtPasswordPrompt->setText(UsableVaultPassword().toLower());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    EXPECT_EQ(user.Beeps, 1);
    txtPasswordPrompt->setText(QString());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    EXPECT_EQ(user.Beeps, 2);
}

TEST_F(PasswordPromptTest, VaultThatPassesTheCheckButDoesNotOpenIsReported)
{
    txtPasswordPrompt->setText(UsableVaultPassword());
    window->PasswordPrompt().btnPasswordPromptGoClick();
    ASSERT_TRUE(QFile::remove(vault)); // gone between the check and the opening
    user.AnswerMessage(TModalResult::mrOk, QStringLiteral("Error opening Database!"));
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None);
    EXPECT_FALSE(QFile::exists(vault)); // and no empty file was made in its place
}

// The engine out of memory says nothing about the password: it is not called wrong, and it
// stays in the field for another try.
TEST_F(PasswordPromptTest, ACheckThatFailsForAnotherReasonThanTheKeyIsNoWrongPassword)
{
    txtPasswordPrompt->setText(UsableVaultPassword());
    user.AnswerMessage(TModalResult::mrOk);
    {
        const TEngineMemoryExhausted noMemory;
        window->PasswordPrompt().btnPasswordPromptGoClick();
    }
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_TRUE(user.Messages[0].Text.startsWith(QStringLiteral("The vault could not be read")))
        << user.Messages[0].Text.toStdString();
    EXPECT_FALSE(user.Messages[0].Text.contains(QStringLiteral("password"), Qt::CaseInsensitive));
    EXPECT_EQ(txtPasswordPrompt->placeholderText(), QStringLiteral("Enter your password"));
    EXPECT_EQ(Style(*window), QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(txtPasswordPrompt->text(), UsableVaultPassword());
    EXPECT_EQ(user.Beeps, 0);
    EXPECT_FALSE(window->DatabaseConnected());

    window->PasswordPrompt().btnPasswordPromptGoClick();
    ASSERT_TRUE(timerPasswordPause->isActive());
    window->PasswordPrompt().timerPasswordPauseTimer();
    FinishWork();
    EXPECT_TRUE(window->DatabaseConnected());
}

TEST(PauseForMilliSeconds, ZeroRunsAtOnceAndALongerPauseWaitsForItsTimer)
{
    TScriptedUiServices user;
    TfrmKeyvaleMain window;
    bool pending = false;
    QTimer::singleShot(0, &window, [&pending] { pending = true; });
    bool ran = false;
    TKeyvalePasswordPrompt::PauseForMilliSeconds(0, &window, [&] {
        ran = true;
        EXPECT_FALSE(pending); // no event ran before it
    });
    EXPECT_TRUE(ran);

    // A real pause returns at once; the window goes on with its events until the time is up.
    QElapsedTimer clock;
    clock.start();
    qint64 after = -1;
    TKeyvalePasswordPrompt::PauseForMilliSeconds(50, &window, [&] { after = clock.elapsed(); });
    EXPECT_EQ(after, -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return after >= 0; }, 5000));
    EXPECT_TRUE(pending);
    EXPECT_GE(after, 50);

    // The continuation goes with its context.
    auto context = std::make_unique<QObject>();
    bool orphan = false;
    TKeyvalePasswordPrompt::PauseForMilliSeconds(1, context.get(), [&orphan] { orphan = true; });
    context.reset();
    bool later = false;
    TKeyvalePasswordPrompt::PauseForMilliSeconds(20, &window, [&later] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
    EXPECT_FALSE(orphan);
}
