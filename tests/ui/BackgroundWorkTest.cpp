// Long work on the vault file (the unlock, the change of login, a backup copy, an export) runs
// while the window goes on with its events. Each case is held up by a lock that another program
// holds on the file; the window's own timer lets it go, which it can only do while the work
// waits if the event loop runs meanwhile. Commands are refused until the outcome is in, and
// closing the window meanwhile waits for the work and drops its outcome.

#include "CRSecureMemory.h"
#include "GridTestSupport.h"
#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "MainWindowTestSupport.h"
#include "MemoryScan.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "commands/KeyvaleVaultCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

const QString kMaster = QStringLiteral("Master 2b9e Schlüssel");
const QString kNewPassword = QStringLiteral("Fresh-Start9 0d17");
const QString kMemorised = QStringLiteral(
    "You should make absolutely sure you have memorized or written down your Password.\n\nHave "
    "you memorized your login information?");

class BackgroundWorkTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The window's connection waits for another program's lock far longer than any case
        // needs; the lock is let go long before.
        wait.emplace(60000);
        MainWindowFixture::SetUp();
    }

    void TearDown() override
    {
        holder.reset();
        MainWindowFixture::TearDown();
        wait.reset();
    }

    // A new window at the prompt of a new vault of the samples.
    void StartAtThePrompt()
    {
        NewWindow();
        sampleVault = MakeVault(QStringLiteral("Vault"), kMaster);
        Start({sampleVault});
    }

    // Another program takes the vault file for itself.
    void HoldTheFile()
    {
        holder = OpenVaultFile(sampleVault, kMaster);
        holder->Execute(QStringLiteral("BEGIN EXCLUSIVE"));
    }

    // The window's 5 ms timer lets the other program's lock go at its first tick; the event
    // loop then runs until the work's outcome was handled.
    void LetGoFromTheEventLoop()
    {
        ASSERT_TRUE(window->Session().Work().InBackground());
        int ticks = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (ticks++ == 0)
                holder->Execute(QStringLiteral("ROLLBACK"));
        });
        tick.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Session().Work().Busy(); }, 60000));
        EXPECT_GE(ticks, 1);
    }

    // The change of login to kNewPassword, its dialog and question answered.
    void ChangeLogin()
    {
        user.RunDialog([](QDialog& dialog) {
                Child<QLineEdit>(dialog, "txtPassword2")->setText(kMaster);
                Child<QLineEdit>(dialog, "txtPassword")->setText(kNewPassword);
                Child<QLineEdit>(dialog, "txtPassword3")->setText(kNewPassword);
                Child<QPushButton>(dialog, "btnOk")->click();
            })
            .AnswerMessage(TModalResult::mrYes, kMemorised);
        DoChangeLogin(*window);
    }

    // A command that needs no vault and shows a dialog. Refused, it shows nothing (a dialog
    // that is not scripted would fail the test).
    void RunGenerator(bool expectShown)
    {
        bool shown = false;
        if (expectShown)
            user.RunDialog([&](QDialog& dialog) {
                shown = true;
                dialog.reject();
            });
        window->RunCommand(TKeyvaleCommand::GeneratePassword);
        EXPECT_EQ(shown, expectShown);
    }

    std::optional<TBusyTimeout> wait;
    std::unique_ptr<TKeyvaleSqlConnection> holder;
    QString made;
};

} // namespace

TEST_F(BackgroundWorkTest, EachLongWorkLetsTheWindowRunAndCommandsWaitForItsEnd)
{
    SKIP_WITHOUT_ENCRYPTION();
    const struct
    {
        const char* Name;
        std::function<void()> Begin;
        std::function<void()> Check;
    } cases[] = {
        {"the unlock",
         [this] {
             txtPasswordPrompt->setText(kMaster);
             window->PasswordPrompt().btnPasswordPromptGoClick();
             ASSERT_TRUE(timerPasswordPause->isActive());
             HoldTheFile();
             window->PasswordPrompt().timerPasswordPauseTimer();
         },
         [this] {
             EXPECT_TRUE(window->DatabaseConnected());
             EXPECT_GT(Accounts().rowCount(), 0);
             EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
         }},
        {"the change of login",
         [this] {
             Unlock(kMaster);
             HoldTheFile();
             ChangeLogin();
             EXPECT_EQ(window->LastPassword(), kMaster) << "not before its end";
         },
         [this] {
             EXPECT_EQ(window->LastPassword(), kNewPassword);
             holder.reset();
             EXPECT_TRUE(DatabaseCheckPassword(sampleVault, kNewPassword));
         }},
        {"a backup copy",
         [this] {
             Unlock(kMaster);
             HoldTheFile();
             window->DoAutoDatabaseBackup(false, [this](const QString& file) { made = file; });
         },
         [this] {
             ASSERT_FALSE(made.isEmpty());
             EXPECT_TRUE(QFileInfo(made).isFile());
             EXPECT_TRUE(DatabaseCheckPassword(made, kMaster));
         }},
        {"an export",
         [this] {
             Unlock(kMaster);
             made = QFileInfo(sampleVault).absolutePath() + QStringLiteral("/export.csv");
             HoldTheFile();
             ASSERT_TRUE(PerformExport(*window, TjxmExportMode::jxmemAll, TjxmExportFormat::efCSV,
                                       made, true, false, QString(), false));
         },
         [this] {
             EXPECT_TRUE(QFileInfo(made).isFile());
             EXPECT_EQ(lblStatus->text(), QStringLiteral("Export Successfull."));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAtThePrompt();
        made.clear();
        c.Begin();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(window->Session().Work().Busy());
        EXPECT_FALSE(pbProgress->isHidden());
        auto* toolbar = window->findChild<QWidget*>(QStringLiteral("layToolbar"));
        EXPECT_FALSE(window->menuBar()->isEnabled());
        EXPECT_FALSE(toolbar->isEnabled());
        RunGenerator(false);
        LetGoFromTheEventLoop();
        if (HasFatalFailure())
            return;
        c.Check();
        EXPECT_TRUE(pbProgress->isHidden());
        EXPECT_TRUE(window->menuBar()->isEnabled());
        EXPECT_TRUE(toolbar->isEnabled());
        EXPECT_TRUE(user.Done());
        EXPECT_TRUE(user.MessageTexts().filter(QStringLiteral("rror")).isEmpty());
        RunGenerator(true);
        holder.reset();
    }
}

// Keys typed while the change of login waits for the file reach their commands, which say why
// they do not start; Quit waits for the work, whose outcome is kept, and then quits.
TEST_F(BackgroundWorkTest, AKeyDuringLongWorkIsToldAndQuitWaitsForTheWork)
{
    SKIP_WITHOUT_ENCRYPTION();
    StartAtThePrompt();
    Unlock(kMaster);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    HoldTheFile();
    ChangeLogin();
    ASSERT_TRUE(window->Session().Work().InBackground());
    const auto type = [](int key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    };

    type(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(lblStatus->text(), QStringLiteral("Please wait: \"Add Category\" cannot start "
                                                "while work on the vault is still running."));
    type(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(lblStatus->text(), QStringLiteral("Please wait: work on the vault is still "
                                                "running. KeyVale quits as soon as it has ended."));
    LetGoFromTheEventLoop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_FALSE(window->DatabaseConnected());
    holder.reset();
    EXPECT_TRUE(DatabaseCheckPassword(sampleVault, kNewPassword));
    EXPECT_TRUE(user.Done());
}

// The window closed while the unlock or the change of login waits for the file: nothing opens,
// nothing is told, and neither password is left in memory.
TEST_F(BackgroundWorkTest, ClosingTheWindowDuringLongWorkLeavesNoVaultAndNoPassword)
{
    SKIP_WITHOUT_ENCRYPTION();
    const struct
    {
        const char* Name;
        bool ChangeLogin;
    } cases[] = {{"during the unlock", false}, {"during the change of login", true}};
    // As the program sets its allocator up at start: blocks are overwritten as they are freed.
    WipeFreedHeapBlocks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The work gives up on the lock soon: the close waits at most that long.
        const TBusyTimeout soon(200);
        StartAtThePrompt();
        txtPasswordPrompt->setText(kMaster);
        window->PasswordPrompt().btnPasswordPromptGoClick();
        ASSERT_TRUE(timerPasswordPause->isActive());
        if (c.ChangeLogin) {
            window->PasswordPrompt().timerPasswordPauseTimer();
            FinishWork();
            HoldTheFile();
            ChangeLogin();
        } else {
            HoldTheFile();
            window->PasswordPrompt().timerPasswordPauseTimer();
        }
        ASSERT_TRUE(window->Session().Work().InBackground());
        window->close();
        EXPECT_FALSE(window->Session().Work().Busy());
        EXPECT_FALSE(window->DatabaseConnected());
        holder.reset();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(window->DatabaseConnected());
        EXPECT_TRUE(user.MessageTexts().filter(QStringLiteral("rror")).isEmpty());
        EXPECT_TRUE(user.Done());
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        TMemoryScan scan;
        scan.AddText(kMaster);
        scan.AddText(kNewPassword);
        const auto found = scan.Scan();
        for (std::size_t n = 0; n < found.size(); ++n)
            EXPECT_TRUE(found[n].empty())
                << "secret " << n / 2 << (n % 2 ? " in UTF-16" : " in UTF-8") << " found "
                << found[n].size() << " times";
        if (HasFailure())
            break;
    }
}

// The unlock reads the grid's first rows and the tree's counts off the UI thread, with the
// opening. Afterwards every badge shows the count the vault has for its item, and the grid shows
// All Items in the grid's order with its first row current: for the first vault, and for another
// one, with a category, the Trash and the Favorites of its own, unlocked in the same window with
// the order reversed.
TEST_F(BackgroundWorkTest, AfterTheUnlockTheBadgesAndTheGridShowWhatTheVaultHolds)
{
    SKIP_WITHOUT_ENCRYPTION();
    const QString first = MakeVault(QStringLiteral("Vault"), kMaster);
    const QString other = MakeVault(QStringLiteral("Other"), kMaster);
    {
        const std::unique_ptr<TKeyvaleSqlConnection> connection = OpenVaultFile(other, kMaster);
        const int added = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *connection,
                                              QStringLiteral("Travel"), 0, KeyvaleNoParent);
        connection->Execute(QStringLiteral("UPDATE accounts SET GroupID=? WHERE AccountID="
                                           "(SELECT MIN(AccountID) FROM accounts)"),
                            {qint64{added}});
        connection->Execute(QStringLiteral("UPDATE accounts SET GroupID=? WHERE AccountID="
                                           "(SELECT MAX(AccountID) FROM accounts)"),
                            {qint64{kcTrash}});
        connection->Execute(QStringLiteral("UPDATE accounts SET Favorite=1 WHERE AccountID IN "
                                           "(SELECT AccountID FROM accounts LIMIT 2)"));
    }
    const bool ascendingBefore = EnsureKeyValeAppSettings().ColumnDirection;
    const ItemModelContract gridContract(Accounts());
    const ItemModelContract treeContract(TreeItems());
    const struct
    {
        const char* Name;
        QString Path;
        bool Ascending;
    } cases[] = {{"the first vault", first, true},
                 {"another vault, in reverse order", other, false}};
    Start({first});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EnsureKeyValeAppSettings().ColumnDirection = c.Ascending;
        if (window->DatabaseConnected()) {
            window->DatabaseClose();
            window->PasswordPrompt().SetPasswordPromptFileName(c.Path);
            window->SetDisplayMode(TKeyvaleDisplayMode::Password);
        }
        Unlock(kMaster);
        if (HasFatalFailure())
            break;
        ASSERT_TRUE(window->DatabaseConnected());

        const std::unique_ptr<TKeyvaleSqlConnection> vault = OpenVaultFile(c.Path, kMaster);
        const std::vector<QStandardItem*> items = KeyvaleTreeItemsInOrder(TreeItems());
        std::vector<int> ids;
        for (const QStandardItem* item : items)
            ids.push_back(item->data(GroupIdRole).toInt());
        const std::vector<int> counts = DatabaseGroupGetCounts(*vault, ids);
        ASSERT_EQ(counts.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->data(GroupCountTextRole).toString(), QString::number(counts[i]))
                << items[i]->text().toStdString();

        TKeyvaleGroupAccounts view;
        ASSERT_TRUE(DatabaseGroupAccountIDs(*vault, kcAllItems, KeyvaleNowDateTime(),
                                            Accounts().LoadOrderColumn(), c.Ascending, view));
        std::vector<int> shown;
        for (int row = 0; row < Accounts().rowCount(); ++row)
            shown.push_back(Accounts().AccountIDAt(row));
        EXPECT_EQ(shown, view.AccountIDs);
        EXPECT_EQ(CurrentTreeId(), kcAllItems);
        EXPECT_EQ(gridAccounts->currentIndex().row(), 0);
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    }
    EnsureKeyValeAppSettings().ColumnDirection = ascendingBefore;
    EXPECT_TRUE(user.MessageTexts().isEmpty());
}
