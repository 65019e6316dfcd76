// Dialogs after which a command works on the vault: they open over the window without an event
// loop of their own, the command goes on once the user closed them, and meanwhile no other
// command starts; the vault work waits for work running off the UI thread, and a window that
// goes first is left without a call into it.

#include "BackgroundWorkSupport.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleCommandDialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QRadioButton>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString kNewPassword = u"Fresh-Start9"_s;
const QString kMemorised = u"You should make absolutely sure you have memorized or written down "
                           u"your Password.\n\nHave you memorized your login information?"_s;

// The login dialog filled with the new password, the old one too where it asks for it; left open.
TScriptedUiServices::TDialogScript TypeNewLogin(bool asksOldPassword)
{
    return [asksOldPassword](QDialog& dialog) {
        if (asksOldPassword)
            Child<QLineEdit>(dialog, "txtPassword2")->setText(UsableVaultPassword());
        Child<QLineEdit>(dialog, "txtPassword")->setText(kNewPassword);
        Child<QLineEdit>(dialog, "txtPassword3")->setText(kNewPassword);
    };
}

class CommandDialogsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UnlockSampleVault();
    }

    int Categories(const QString& name)
    {
        return static_cast<int>(QueryInt(
            VaultFile(), QStringLiteral("SELECT COUNT(*) FROM groups WHERE GroupName=?"), {name}));
    }

    // True when the tree shows a category of that name.
    bool TreeShows(const QString& name) const
    {
        return !TreeItems().findItems(name, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    }

    // The category dialog of the Add Category command, the name typed and left open.
    QPointer<QDialog> OpenAddCategory(const QString& name)
    {
        user.KeepDialogOpen(
            [name](QDialog& dialog) { Child<QLineEdit>(dialog, "txtGroupName")->setText(name); });
        const std::size_t before = user.OpenDialogs().size();
        window->RunCommand(TKeyvaleCommand::GroupAdd);
        EXPECT_EQ(user.OpenDialogs().size(), before + 1);
        return user.OpenDialogs().size() > before ? user.OpenDialogs().back() : nullptr;
    }

    // The events of the window once the work off the UI thread ended: the command's rest runs.
    void Settle()
    {
        FinishWork();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

// The command goes on only when the user closed the dialog: the category is in the vault and the
// tree after OK, and nowhere after Cancel. Meanwhile the dialog is up, modal to the window.
TEST_F(CommandDialogsTest, ACategoryIsWrittenAndShownOnlyOnceItsDialogIsAccepted)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "OK" : "Cancel");
        const QString name = accepted ? u"Garden"_s : u"Cellar"_s;
        const QPointer<QDialog> dialog = OpenAddCategory(name);
        const QDialog* const shown = dialog.data();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(shown->parentWidget(), window.get());
        EXPECT_EQ(Categories(name), 0);
        EXPECT_FALSE(TreeShows(name));

        Child<QPushButton>(*dialog, accepted ? "btnOk" : "btnCancel")->click();
        EXPECT_EQ(Categories(name), accepted ? 1 : 0);
        EXPECT_EQ(TreeShows(name), accepted);
        if (accepted) {
            EXPECT_EQ(TreeItems().itemFromIndex(tvGroups->currentIndex())->text(), name);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog) << "the dialog is deleted once closed";
    }
    EXPECT_TRUE(user.Done());
}

// While the dialog waits for the user no other command starts, whichever route asks: not the
// same dialog again, not a write, not a question. Once it was closed they run again.
TEST_F(CommandDialogsTest, NoCommandStartsWhileTheDialogIsOpen)
{
    const int accounts =
        static_cast<int>(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")));
    SelectTreeItem(kcAllItems);
    ASSERT_GT(Accounts().rowCount(), 0);
    gridAccounts->selectRow(0);
    const QPointer<QDialog> dialog = OpenAddCategory(u"Garden"_s);
    ASSERT_TRUE(dialog);
    struct TCase
    {
        const char* What;
        std::function<void()> Ask;
    };
    const TCase cases[] = {
        {"the same command", [&] { window->RunCommand(TKeyvaleCommand::GroupAdd); }},
        {"its menu item", [&] { Find<QAction>("miGroupAdd")->trigger(); }},
        {"a duplicate", [&] { window->RunCommand(TKeyvaleCommand::AccountDuplicate); }},
        {"a delete", [&] { window->RunCommand(TKeyvaleCommand::AccountDelete); }},
        {"emptying the Trash", [&] { window->RunCommand(TKeyvaleCommand::DBEmptyTrash); }},
        {"closing the vault", [&] { window->RunCommand(TKeyvaleCommand::DBClose); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Ask(); // an unscripted dialog or message box would fail the test
        EXPECT_TRUE(window->DatabaseConnected());
        EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")), accounts);
        EXPECT_EQ(user.OpenDialogs().size(), 1U);
    }
    EXPECT_TRUE(user.Messages.empty());

    Child<QPushButton>(*dialog, "btnOk")->click();
    EXPECT_EQ(Categories(u"Garden"_s), 1);
    // The new category is shown now; the commands run again.
    SelectTreeItem(kcAllItems);
    gridAccounts->selectRow(0);
    window->RunCommand(TKeyvaleCommand::AccountDuplicate);
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts")), accounts + 1);
    EXPECT_TRUE(user.Done());
}

// A backup copy the timer began while the dialog was up has the connection when the user presses
// OK: the name is checked and the category written at its end, not beside it.
TEST_F(CommandDialogsTest, TheWriteWaitsForWorkOffTheUiThread)
{
    const QPointer<QDialog> dialog = OpenAddCategory(u"Garden"_s);
    ASSERT_TRUE(dialog);
    THeldBackgroundWork held(window->Session());
    Child<QPushButton>(*dialog, "btnOk")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(Categories(u"Garden"_s), 0);
    EXPECT_FALSE(TreeShows(u"Garden"_s));
    held.LetGo();
    Settle();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(Categories(u"Garden"_s), 1);
    EXPECT_TRUE(TreeShows(u"Garden"_s));
    EXPECT_TRUE(user.Done());
}

// The login dialog of a new vault and that of a change of login: while it is up the open vault
// stays as it was and no command starts; Cancel writes nothing, and the vault is created or
// re-keyed only once the user pressed OK.
TEST_F(CommandDialogsTest, TheLoginDialogsVaultWorkWaitsForOk)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString vault = window->DatabaseFileName();
    const QString created = MakeTestFolder(u"created"_s) + u"/Family.kvd"_s;
    struct TCase
    {
        const char* What;
        TKeyvaleCommand Command;
        bool AsksOldPassword;
        std::function<bool()> Done; // the vault work is in the files
    };
    const TCase cases[] = {
        {"new vault", TKeyvaleCommand::DBNew, false, [&] { return QFileInfo::exists(created); }},
        {"change of login", TKeyvaleCommand::ChangeLogin, true,
         [&] { return DatabaseCheckPassword(vault, kNewPassword); }},
    };
    for (const TCase& c : cases) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(c.What) + (ok ? ", OK" : ", Cancel"));
            if (window->DatabaseFileName() != vault) {
                window->DatabaseClose();
                OpenVault(vault);
            }
            if (c.Command == TKeyvaleCommand::DBNew)
                user.AnswerSaveFile(created);
            user.KeepDialogOpen(TypeNewLogin(c.AsksOldPassword));
            const std::size_t before = user.OpenDialogs().size();
            window->RunCommand(c.Command);
            ASSERT_EQ(user.OpenDialogs().size(), before + 1);
            const QPointer<QDialog> dialog = user.OpenDialogs().back();
            ASSERT_TRUE(dialog);
            // Asked again, or to close the vault: refused while the dialog is up.
            window->RunCommand(c.Command);
            window->RunCommand(TKeyvaleCommand::DBClose);
            EXPECT_EQ(user.OpenDialogs().size(), before + 1);
            EXPECT_EQ(window->DatabaseFileName(), vault);
            EXPECT_TRUE(window->DatabaseConnected());
            EXPECT_FALSE(c.Done());

            if (ok) {
                user.AnswerMessage(TModalResult::mrYes, kMemorised);
                Child<QPushButton>(*dialog, "btnOk")->click();
            } else {
                Child<QPushButton>(*dialog, "btnCancel")->click();
            }
            Settle();
            EXPECT_FALSE(dialog);
            EXPECT_EQ(c.Done(), ok);
            EXPECT_TRUE(window->DatabaseConnected());
            EXPECT_EQ(window->DatabaseFileName(),
                      ok && c.Command == TKeyvaleCommand::DBNew ? created : vault);
            EXPECT_TRUE(user.Done());
        }
    }
}

// The vault was closed and opened again while the change of login's dialog was up (locked when
// idle, say): OK then re-keys nothing, the vault keeps the login it was opened with.
TEST_F(CommandDialogsTest, AChangeOfLoginForAVaultClosedMeanwhileReKeysNothing)
{
    const QString vault = window->DatabaseFileName();
    user.KeepDialogOpen(TypeNewLogin(true));
    window->RunCommand(TKeyvaleCommand::ChangeLogin);
    ASSERT_EQ(user.OpenDialogs().size(), 1U);
    const QPointer<QDialog> dialog = user.OpenDialogs().back();
    ASSERT_TRUE(dialog);
    window->DatabaseClose();
    OpenVault(vault);
    user.AnswerMessage(TModalResult::mrYes, kMemorised);
    Child<QPushButton>(*dialog, "btnOk")->click();
    Settle();
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(DatabaseCheckPassword(vault, UsableVaultPassword()));
    EXPECT_FALSE(DatabaseCheckPassword(vault, kNewPassword));
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
    EXPECT_TRUE(user.Done());
}

// The window closes, or goes, while a dialog of its commands is up: its vault is closed and
// nothing is written into it or elsewhere when the dialog is accepted later, and a dialog whose
// work holds the session (an icon update under way) goes with the window without a call into
// what went before it.
TEST_F(CommandDialogsTest, AWindowThatGoesFirstIsNotCalledBack)
{
    const QString vault = window->DatabaseFileName();
    const QPointer<QDialog> dialog = OpenAddCategory(u"Garden"_s);
    ASSERT_TRUE(dialog);
    window->close();
    EXPECT_FALSE(window->DatabaseConnected());
    Child<QPushButton>(*dialog, "btnOk")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(QueryInt(*OpenVaultFile(vault, UsableVaultPassword()),
                       QStringLiteral("SELECT COUNT(*) FROM groups WHERE GroupName='Garden'")),
              0);

    // The next run of the program, its icon update under way when the window goes.
    NewWindow();
    Start({vault});
    Unlock(UsableVaultPassword());
    user.KeepDialogOpen([](QDialog& update) {
        Child<QRadioButton>(update, "rbAll")->setChecked(true);
        Child<QPushButton>(update, "btnOK")->click();
    });
    window->RunCommand(TKeyvaleCommand::UpdateIcons);
    ASSERT_EQ(user.OpenDialogs().size(), 2U);
    const QPointer<QDialog> update = user.OpenDialogs().back();
    ASSERT_TRUE(update);
    EXPECT_TRUE(window->Session().Work().Busy());
    window.reset();
    EXPECT_FALSE(update);
    QCoreApplication::processEvents();
    EXPECT_TRUE(user.Done());
}

// The commands that go on with the vault once their dialog was closed, while a backup copy the
// timer began when the dialog was up still holds the vault as the user presses OK: each waits
// for the copy's end and then does what was asked, with no complaint. When the vault was closed
// and opened again while the dialog was up (locked when idle, say), the command does nothing.
TEST_F(CommandDialogsTest, WorkAfterADialogWaitsForACopyAndIsDroppedWithItsVault)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString vault = window->DatabaseFileName();
    // Each round writes into a folder of its own.
    QString csv;
    QString shared;
    const QString sharePassword = u"Share-Pass1"_s;
    struct TCase
    {
        const char* What;
        TKeyvaleCommand Command;
        std::function<void(QDialog&)> Fill;
        std::function<bool()> Done; // what the user asked for is in the files
        QString Asks;               // the question OK asks before the work, if any
    };
    const TCase cases[] = {
        {"export", TKeyvaleCommand::ExportCSV,
         [&](QDialog& dialog) { Child<QLineEdit>(dialog, "txtFile")->setText(csv); },
         [&] { return QFileInfo::exists(csv); }, QString()},
        {"share", TKeyvaleCommand::Share,
         [&](QDialog& dialog) {
             Child<QLineEdit>(dialog, "txtFile")->setText(shared);
             Child<QLineEdit>(dialog, "txtPassword")->setText(sharePassword);
         },
         [&] { return QFileInfo::exists(shared) && DatabaseCheckPassword(shared, sharePassword); },
         QString()},
        {"change of login", TKeyvaleCommand::ChangeLogin, TypeNewLogin(true),
         [&] { return DatabaseCheckPassword(vault, kNewPassword); }, kMemorised},
    };
    // The vault keeps its login through the first round: the change of login comes last.
    for (const bool replaced : {true, false}) {
        const QString folder = MakeTestFolder(replaced ? u"replaced"_s : u"copied"_s);
        csv = folder + u"/Vault.csv"_s;
        shared = folder + u"/Shared.kvs"_s;
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (replaced ? ", vault replaced" : ", copy running"));
            std::optional<THeldBackgroundWork> held;
            user.RunDialog([&](QDialog& dialog) {
                c.Fill(dialog);
                if (replaced) {
                    window->DatabaseClose();
                    OpenVault(vault);
                } else {
                    held.emplace(window->Session());
                }
                Child<QPushButton>(dialog, "btnOk")->click();
            });
            if (!c.Asks.isEmpty())
                user.AnswerMessage(TModalResult::mrYes, c.Asks);
            window->RunCommand(c.Command);
            QCoreApplication::processEvents();
            EXPECT_FALSE(c.Done());
            if (held)
                held->LetGo();
            Settle(); // the copy's end; the command goes on
            Settle(); // the command's own work off the UI thread
            EXPECT_EQ(c.Done(), !replaced);
            EXPECT_TRUE(window->DatabaseConnected());
            if (!replaced && c.Command != TKeyvaleCommand::ChangeLogin) {
                EXPECT_EQ(lblStatus->text(), u"Export Successfull."_s);
            }
            EXPECT_EQ(user.MessageTexts(), c.Asks.isEmpty() ? QStringList() : QStringList{c.Asks});
            EXPECT_TRUE(user.Done());
            user.Messages.clear();
        }
    }
}

// A dialog that goes without finishing (deleted by its owner) no longer holds the window's
// commands back: the same command opens its dialog again, and the one closed normally after it
// leaves the commands free as well.
TEST_F(CommandDialogsTest, ADialogThatWentWithoutFinishingHoldsNoCommandBack)
{
    QPointer<QDialog> dialog = OpenAddCategory(u"Garden"_s);
    ASSERT_TRUE(dialog);
    delete dialog.data();
    dialog = OpenAddCategory(u"Cellar"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(user.OpenDialogs().size(), 2U);
    Child<QPushButton>(*dialog, "btnOk")->click();
    Settle();
    EXPECT_EQ(Categories(u"Garden"_s), 0);
    EXPECT_EQ(Categories(u"Cellar"_s), 1);
    dialog = OpenAddCategory(u"Attic"_s);
    ASSERT_TRUE(dialog);
    Child<QPushButton>(*dialog, "btnOk")->click();
    Settle();
    EXPECT_EQ(Categories(u"Attic"_s), 1);
    EXPECT_TRUE(user.Done());
}
