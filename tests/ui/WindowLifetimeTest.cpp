// The window goes while a vault is open, the account editor is open and a dialog is up over it:
// every part of the window and every dialog over it still finds the vault session whole as it
// goes, and once the window has gone the session has let go of the vault.

#include "EditorTestSupport.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"

#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

// What a part saw of the session as it went.
struct TSessionSeen
{
    bool Gone = false;
    bool Connected = false;
    QString FileName;
};

// A part that follows the session and, as it goes, reads what the session has open and stops
// following it, as a view that lets go of the vault in its destructor does.
class TSessionReader final : public QWidget
{
public:
    TSessionReader(TKeyvaleVaultSession& session, TSessionSeen& seen, QWidget* parent)
        : QWidget(parent), FSession(session), FSeen(seen)
    {
        connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this, [] {});
    }

    ~TSessionReader() override
    {
        FSeen = {true, FSession.Vault().Connected(), FSession.Vault().FileName()};
        disconnect(&FSession.Vault(), nullptr, this, nullptr);
    }

private:
    TKeyvaleVaultSession& FSession;
    TSessionSeen& FSeen;
};

class WindowLifetimeTest : public EditorFixture
{
};

} // namespace

TEST_F(WindowLifetimeTest, EveryPartFindsTheSessionWholeAsTheWindowGoes)
{
    struct TCase
    {
        const char* State;
        bool EditorOpen;
        bool DialogUp;
    };
    const TCase cases[] = {
        {"a vault open", false, false},
        {"the account editor open with a change", true, false},
        {"a category dialog up", false, true},
        {"the account editor open with a change and a category dialog up", true, true},
    };
    const QString vault = sampleVault;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.State);
        if (!window) {
            NewWindow();
            Start({vault});
            Unlock(UsableVaultPassword());
        }
        ASSERT_TRUE(window->DatabaseConnected()) << "the vault did not open again";
        TKeyvaleVaultSession& session = window->Session();

        if (c.EditorOpen) {
            OpenEdit(1);
            Field("txtTitle")->setText(QStringLiteral("Changed, never saved"));
        }
        QPointer<QDialog> dialog;
        if (c.DialogUp) {
            user.KeepDialogOpen([](QDialog& added) {
                Child<QLineEdit>(added, "txtGroupName")->setText(QStringLiteral("Garden"));
            });
            ShowGroupAddEditDialog(window.get(), TKeyvaleGroupAddEditMode::gmAdd, {}, session,
                                   window.get(), [](const std::optional<TKeyvaleGroupChoice>&) {});
            ASSERT_FALSE(user.OpenDialogs().empty());
            dialog = user.OpenDialogs().back();
            ASSERT_TRUE(dialog && dialog->isVisible());
        }
        if (c.EditorOpen) {
            ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
        }

        // A reader on the window itself, made last so that it goes last of the window's parts,
        // one in the editor and one in the dialog.
        std::vector<std::pair<const char*, QWidget*>> holders = {{"the window", window.get()}};
        if (c.EditorOpen)
            holders.emplace_back("the editor", &Editor());
        if (dialog)
            holders.emplace_back("the dialog", dialog.data());
        std::vector<TSessionSeen> seen(holders.size());
        for (std::size_t i = 0; i < holders.size(); ++i)
            new TSessionReader(session, seen[i], holders[i].second);

        window.reset();

        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(holders[i].first);
            EXPECT_TRUE(seen[i].Gone);
            EXPECT_TRUE(seen[i].Connected);
            EXPECT_EQ(seen[i].FileName, vault);
        }
        EXPECT_FALSE(dialog) << "the dialog went with the window";
        EXPECT_TRUE(user.Done());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The session closed the vault as it went: the next window opens it, and nothing the editor
    // or the dialog held was written.
    NewWindow();
    Start({vault});
    Unlock(UsableVaultPassword());
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(QueryInt(VaultFile(),
                       QStringLiteral("SELECT COUNT(*) FROM groups WHERE GroupName='Garden'")),
              0);
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts WHERE "
                                                   "Title='Changed, never saved'")),
              0);
}
