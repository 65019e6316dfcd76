// The password prompt's page on its own, with a session and the grid's model but no window:
// what it tells by its signals, and what the session has read for the first screenful once
// the vault is open.

#include "BackgroundWorkSupport.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleVaultSession.h"
#include "MainWindowTestSupport.h"
#include "ScriptedUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvalePasswordPrompt.h"

#include <QLineEdit>
#include <QTimer>

#include <optional>

namespace {

class PasswordPromptPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page tells the window what happened, in order.
        const auto note = [this](const char* what) {
            return [this, what] { events << QLatin1String(what); };
        };
        QObject::connect(&prompt, &TKeyvalePasswordPrompt::UnlockStarting, note("starting"));
        QObject::connect(&prompt, &TKeyvalePasswordPrompt::UnlockEnded, note("ended"));
        QObject::connect(&prompt, &TKeyvalePasswordPrompt::Unlocked, note("unlocked"));
        QObject::connect(&prompt, &TKeyvalePasswordPrompt::UnlockFailed, note("failed"));
        QObject::connect(&prompt, &TKeyvalePasswordPrompt::PromptClosed, note("closed"));
        // What a window does on VaultOpened: the first view read with the opening.
        QObject::connect(&session.Vault(), &TKeyvaleOpenVault::VaultOpened, [this] {
            events << QStringLiteral("opened");
            firstView = session.Reads().TakeFirstView();
        });
        prompt.ShowPage(TKeyvalePromptPage::Password);
    }

    void Enter(const QString& path, const QString& password)
    {
        prompt.SetPasswordPromptFileName(path);
        prompt.PasswordField()->setText(password);
        prompt.btnPasswordPromptGoClick();
    }

    QTimer& Pause() { return *prompt.findChild<QTimer*>(QStringLiteral("timerPasswordPause")); }

    TScriptedUiServices user;
    TKeyvaleVaultSession session;
    TKeyvaleAccountsModel model{session};
    TKeyvalePasswordPrompt prompt{session, model, nullptr};
    QStringList events;
    std::optional<TKeyvaleViewIDs> firstView;
};

TEST_F(PasswordPromptPageTest, ARightPasswordOpensTheVaultWithItsFirstViewRead)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString vault = MakeVault();
    Enter(vault, QStringLiteral("not the password"));
    EXPECT_EQ(user.Beeps, 1);
    EXPECT_FALSE(Pause().isActive());
    EXPECT_TRUE(events.isEmpty()); // a wrong password stays on the page

    Enter(vault, UsableVaultPassword());
    ASSERT_TRUE(Pause().isActive());
    EXPECT_TRUE(events.isEmpty()); // nothing opens during the pause
    prompt.timerPasswordPauseTimer();
    ASSERT_TRUE(FinishBackgroundWork(session));

    EXPECT_EQ(events, (QStringList{QStringLiteral("starting"), QStringLiteral("opened"),
                                   QStringLiteral("ended"), QStringLiteral("unlocked")}));
    ASSERT_TRUE(session.Vault().Connected());
    EXPECT_EQ(session.Vault().FileName(), vault);
    EXPECT_TRUE(prompt.PasswordField()->text().isEmpty());
    // Every account of All Items, in the grid's order, with the counts beside them.
    ASSERT_TRUE(firstView.has_value());
    EXPECT_EQ(firstView->GroupID, kcAllItems);
    EXPECT_EQ(firstView->OrderColumn, model.LoadOrderColumn());
    EXPECT_FALSE(firstView->Rows.empty());
    EXPECT_EQ(firstView->GroupCounts.size(), firstView->CountedGroupIDs.size());
    EXPECT_FALSE(session.Reads().TakeFirstView().has_value()); // taken once
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(PasswordPromptPageTest, APageChangeDuringThePauseOpensNothing)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString vault = MakeVault();
    Enter(vault, UsableVaultPassword());
    ASSERT_TRUE(Pause().isActive());
    prompt.ShowPage(TKeyvalePromptPage::Start);
    prompt.timerPasswordPauseTimer(); // a tick already on its way
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(session.Vault().Connected());
}

} // namespace
