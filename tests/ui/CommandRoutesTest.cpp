// Every route to a command (menu item, menu key, grid key, toolbar, start screen, pop-up
// menus) goes the same way: the changes that arm the automatic backup are backed up a minute
// later whichever route the user took, and no route starts a command while a long operation
// runs, nor, while that work holds the vault's connection off the UI thread, touches it.

#include "BackgroundWorkSupport.h"
#include "FileTimeSupport.h"
#include "KeyvaleBackup.h"
#include "MainWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 9, 26));

} // namespace

class CommandRoutesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        SetKeyvaleClock([] { return kNow; });
        UnlockSampleVault();
        EnsureKeyValeAppSettings().DeleteToBin = true; // moving to the Trash asks nothing
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        backup = window->VaultBackupFolder() + KeyvaleBackupFileName(sampleVault, kNow);
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        FreeKeyValeAppSettings();
    }

    QAction* Item(const char* name) const
    {
        auto* action = window->findChild<QAction*>(QLatin1String(name));
        if (action == nullptr)
            ADD_FAILURE() << "no menu item " << name;
        return action;
    }

    // The id of the category of that name; 0 when there is none.
    int GroupID(const QString& name)
    {
        return static_cast<int>(
            QueryInt(VaultFile(),
                     u"SELECT COALESCE(MAX(GroupID), 0) FROM groups WHERE GroupName=?"_s, {name}));
    }

    int Count(const QString& table)
    {
        return static_cast<int>(QueryInt(VaultFile(), u"SELECT COUNT(*) FROM "_s + table));
    }

    // Scripts the category dialog: the name typed, OK pressed.
    void AnswerCategoryDialog(const QString& name)
    {
        user.RunDialog([name](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtGroupName")->setText(name);
            Child<QPushButton>(dialog, "btnOk")->click();
        });
    }

    // The tree's item of that id selected and the tree focused, as a click on it leaves them.
    void FocusTreeItem(int id)
    {
        SelectTreeItem(id);
        tvGroups->setFocus();
    }

    // The first account of All Items selected and the grid focused.
    void FocusFirstAccount()
    {
        SelectTreeItem(kcAllItems);
        window->Grid().LoadAccountsForGroup(kcAllItems, false);
        ASSERT_GT(gridAccounts->model()->rowCount(), 0);
        gridAccounts->setFocus();
        gridAccounts->selectRow(0);
        window->SetMenuStatesAll();
    }

    // A key with its modifiers, typed on the widget that has the focus: the presses and
    // releases go where the window system sends them.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }

    // A pop-up menu's item chosen at the point of a widget, as a right click and a click on
    // the item do.
    void ChooseFromPopup(QWidget* view, const QPoint& at, const char* itemName)
    {
        const bool tree = view == tvGroups;
        if (tree)
            window->Tree().pumGroupsPopup(at);
        else
            window->pumAccountsPopup(at);
        auto* popup = Find<QMenu>(tree ? "pumGroups" : "pumAccounts");
        ASSERT_TRUE(popup->isVisible());
        QAction* item = Item(itemName);
        ASSERT_TRUE(item->isEnabled()) << itemName;
        popup->hide();
        item->trigger();
    }

    // The category of the grid's selected account, as the vault holds it.
    int GroupOfSelected()
    {
        return static_cast<int>(QueryInt(VaultFile(),
                                         u"SELECT GroupID FROM accounts WHERE AccountID=?"_s,
                                         {qint64{window->Grid().GetSelectedAccountID()}}));
    }

    QPoint TreeItemPoint(int id) const
    {
        return tvGroups->visualRect(window->Tree().GetGroupTreeItem(id)->index()).center();
    }

    QString backup;
};

TEST_F(CommandRoutesTest, EveryRouteOfAChangeLeadsToABackupAMinuteLater)
{
    struct TCase
    {
        const char* Route;
        std::function<void()> Run;
        std::function<bool()> Changed; // the command did its work
    };
    const auto categoryNamed = [this](const QString& name) {
        return [this, name] { return GroupID(name) > 0; };
    };
    const auto categoryGone = [this](const QString& name) {
        return [this, name] { return GroupID(name) == 0; };
    };
    int trashBefore = 0;
    const auto oneMoreInTrash = [&] {
        return Count(u"accounts WHERE GroupID=-3"_s) == trashBefore + 1;
    };
    const TCase cases[] = {
        {"Add Category, menu item",
         [&] {
             AnswerCategoryDialog(u"By Menu"_s);
             Item("miGroupAdd")->trigger();
         },
         categoryNamed(u"By Menu"_s)},
        {"Add Category, Ctrl+G on the tree",
         [&] {
             FocusTreeItem(kcAllItems);
             AnswerCategoryDialog(u"By Key"_s);
             Type(Qt::Key_G, Qt::ControlModifier);
         },
         categoryNamed(u"By Key"_s)},
        {"Add Category, Ctrl+G on the grid",
         [&] {
             FocusFirstAccount();
             AnswerCategoryDialog(u"By Key On Grid"_s);
             Type(Qt::Key_G, Qt::ControlModifier);
         },
         categoryNamed(u"By Key On Grid"_s)},
        {"Add Category, tree pop-up",
         [&] {
             AnswerCategoryDialog(u"By Popup"_s);
             ChooseFromPopup(tvGroups, TreeItemPoint(kcAllItems), "miPuGroupAdd");
         },
         categoryNamed(u"By Popup"_s)},
        {"Edit Category, Ctrl+R",
         [&] {
             FocusTreeItem(GroupID(u"By Menu"_s));
             AnswerCategoryDialog(u"Renamed By Key"_s);
             Type(Qt::Key_R, Qt::ControlModifier);
         },
         categoryNamed(u"Renamed By Key"_s)},
        {"Delete Category, Ctrl+D",
         [&] {
             FocusTreeItem(GroupID(u"Renamed By Key"_s));
             user.AnswerMessage(TModalResult::mrYes);
             Type(Qt::Key_D, Qt::ControlModifier);
         },
         categoryGone(u"Renamed By Key"_s)},
        {"Delete Category, tree pop-up",
         [&] {
             user.AnswerMessage(TModalResult::mrYes);
             ChooseFromPopup(tvGroups, TreeItemPoint(GroupID(u"By Popup"_s)), "miPuGroupDelete");
         },
         categoryGone(u"By Popup"_s)},
        {"Delete Account(s), menu item",
         [&] {
             FocusFirstAccount();
             Item("miAccountDelete")->trigger();
         },
         oneMoreInTrash},
        {"Delete Account(s), the grid's Delete key",
         [&] {
             FocusFirstAccount();
             Type(Qt::Key_Delete);
         },
         oneMoreInTrash},
        {"Delete Account(s), the pop-up's F7",
         [&] {
             FocusFirstAccount();
             Type(Qt::Key_F7);
         },
         oneMoreInTrash},
        {"Delete Account(s), grid pop-up",
         [&] {
             FocusFirstAccount();
             ChooseFromPopup(gridAccounts,
                             gridAccounts->visualRect(Accounts().index(0, 0)).center(),
                             "miPUAccountDelete");
         },
         oneMoreInTrash},
        {"Preferences, Ctrl+,",
         [&] {
             FocusFirstAccount();
             user.RunDialog([](QDialog&) {}); // closed without saving
             Type(Qt::Key_Comma, Qt::ControlModifier);
         },
         [] { return true; }},
        {"Account saved in the editor, opened from the toolbar",
         [&] {
             FocusFirstAccount();
             Find<QToolButton>("imgAddAccount")->click();
             ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountAdd);
             Find<QLineEdit>("txtTitle")->setText(u"From The Toolbar"_s);
             Find<QPushButton>("btnAcctEditSave")->click();
         },
         [this] { return Count(u"accounts WHERE Title='From The Toolbar'"_s) == 1; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Route);
        // The accounts of earlier cases back from the Trash, and the vault never backed up:
        // the first check after a change makes a backup.
        VaultFile().Execute(u"UPDATE accounts SET GroupID=1 WHERE GroupID=-3"_s);
        DatabaseSetLastBackupTime(VaultFile(), QString());
        SetWriteTime(sampleVault, kNow.addSecs(-5));
        QFile::remove(backup);
        timerBackup->stop();
        trashBefore = Count(u"accounts WHERE GroupID=-3"_s);

        c.Run();
        EXPECT_TRUE(c.Changed());
        EXPECT_TRUE(user.Done());
        // The key that closed a dialog is let go over the window once the command is done;
        // it is part of that command, not new activity.
        if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &release);
        }
        EXPECT_TRUE(timerBackup->isActive());
        for (int tick = 0; tick < 4; ++tick)
            window->Session().Backup().BackupTimerTick();
        FinishWork();
        EXPECT_TRUE(QFileInfo(backup).isFile()) << "no backup after the minute";
        if (window->DisplayMode() != TKeyvaleDisplayMode::Main)
            window->SetDisplayMode(TKeyvaleDisplayMode::Main);
    }
}

TEST_F(CommandRoutesTest, ActivityAfterTheCommandStillCancelsTheBackup)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a key typed on the tree", [&] { PressKey(tvGroups, Qt::Key_Down); }},
        {"a key typed on the grid", [&] { PressKey(gridAccounts, Qt::Key_Down); }},
        {"a search", [&] { PressKey(txtSearch, Qt::Key_Return); }},
    };
    for (const auto& [activity, run] : cases) {
        SCOPED_TRACE(activity);
        FocusFirstAccount();
        Type(Qt::Key_Delete);
        ASSERT_TRUE(timerBackup->isActive());
        run();
        EXPECT_FALSE(timerBackup->isActive());
    }
}

TEST_F(CommandRoutesTest, NoRouteStartsACommandWhileALongOperationRuns)
{
    AnswerCategoryDialog(u"Made First"_s); // the menu's Add Category works when idle
    Item("miGroupAdd")->trigger();
    ASSERT_GT(GroupID(u"Made First"_s), 0);
    FocusFirstAccount();
    const int accounts = Count(u"accounts WHERE GroupID<>-3"_s);
    const int groups = Count(u"groups"_s);
    const QString vault = window->DatabaseFileName();

    const std::pair<const char*, std::function<void()>> routes[] = {
        {"menu item", [&] { Item("miGroupAdd")->trigger(); }},
        {"menu key", [&] { Type(Qt::Key_G, Qt::ControlModifier); }},
        {"grid key", [&] { Type(Qt::Key_Delete); }},
        {"pop-up key", [&] { Type(Qt::Key_F7); }},
        {"grid double click",
         [&] {
             const QPoint row = gridAccounts->visualRect(Accounts().index(0, 0)).center();
             QTest::mouseDClick(gridAccounts->viewport(), Qt::LeftButton, {}, row);
         }},
        {"toolbar Add", [&] { Find<QToolButton>("imgAddAccount")->click(); }},
        {"toolbar Edit", [&] { Find<QToolButton>("imgAccountEdit2")->click(); }},
        {"toolbar Logout", [&] { Find<QToolButton>("imgLogout2")->click(); }},
        {"start screen Create", [&] { Find<QPushButton>("btnStartCreate")->click(); }},
        {"start screen Open", [&] { Find<QPushButton>("btnStartOpen")->click(); }},
        {"tree pop-up", [&] { Item("miPuGroupDelete")->trigger(); }},
        {"grid pop-up", [&] { Item("miPUAccountDelete")->trigger(); }},
        {"File's action routine", [&] { window->MenuFileAction(1005); }},
        {"Categories' action routine", [&] { window->MenuGroupsAction(1101); }},
        {"Accounts' action routine", [&] { window->MenuAccountsAction(1203); }},
        {"Tools' action routine", [&] { window->MenuToolsAction(1303); }},
        {"Help's action routine", [&] { window->MenuHelpAction(1402); }},
        {"assign submenu",
         [&] {
             QMenu* assign = Item("miAccountAssignMNU")->menu();
             ASSERT_NE(assign, nullptr);
             QAction* other = nullptr;
             for (QAction* item : assign->actions()) {
                 if (!item->isSeparator() && item->menu() == nullptr &&
                     item->data().toInt() != GroupOfSelected())
                     other = item;
             }
             ASSERT_NE(other, nullptr);
             other->trigger();
         }},
    };
    // Work on the UI thread (a fill of the grid) holds the session busy; work off it (a backup
    // copy the timer began) holds the connection too, and a route that used it meanwhile would
    // end the program (TKeyvaleSqlConnection::CheckThread).
    for (const bool offTheUiThread : {false, true}) {
        SCOPED_TRACE(offTheUiThread ? "work off the UI thread" : "busy");
        FocusFirstAccount(); // the grid is read before the work begins
        std::optional<TKeyvaleBusyScope> busy;
        std::optional<THeldBackgroundWork> held;
        if (offTheUiThread)
            held.emplace(window->Session());
        else
            busy.emplace(window->Session().Work());
        EXPECT_FALSE(pbProgress->isHidden());
        for (const auto& [route, run] : routes) {
            SCOPED_TRACE(route);
            gridAccounts->setFocus();
            gridAccounts->selectRow(0);
            const int group = GroupOfSelected();
            run();
            // Nothing was asked (the scripted user has no answer), nothing changed or closed.
            EXPECT_TRUE(user.Messages.empty());
            EXPECT_TRUE(user.FileDialogs.empty());
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
            EXPECT_EQ(window->DatabaseFileName(), vault);
            EXPECT_EQ(Count(u"accounts WHERE GroupID<>-3"_s), accounts);
            EXPECT_EQ(Count(u"groups"_s), groups);
            EXPECT_EQ(GroupOfSelected(), group);
            // A command that was asked for says why nothing happened. (The tree's items are off:
            // All Items is no category; the test's double click is no edit of the account. While
            // the connection works off the UI thread the window takes no clicks or keys of its own
            // widgets and its toolbar is off: only menu items and shortcuts reach a command.)
            const QLatin1String routeName(route);
            const auto among = [routeName](std::initializer_list<const char*> names) {
                return std::any_of(names.begin(), names.end(), [routeName](const char* name) {
                    return routeName == QLatin1String(name);
                });
            };
            const bool asked = !among({"tree pop-up", "grid double click"}) &&
                               !(offTheUiThread && among({"grid key", "toolbar Add", "toolbar Edit",
                                                          "toolbar Logout"}));
            EXPECT_EQ(lblStatus->text().startsWith(u"Please wait: "_s), asked)
                << lblStatus->text().toStdString();
            lblStatus->clear();
        }
        if (held) {
            EXPECT_TRUE(window->Session().Work().InBackground()) << "no route ended the work";
            held->LetGo();
            ASSERT_TRUE(FinishBackgroundWork(window->Session()));
        }
        busy.reset();
        EXPECT_TRUE(pbProgress->isHidden());
    }
}

TEST_F(CommandRoutesTest, QuitWhileALongOperationRunsWaitsForItsEndAndThenQuits)
{
    const QString vault = window->DatabaseFileName();
    std::optional<TKeyvaleBusyScope> busy(std::in_place, window->Session().Work());
    FocusFirstAccount();
    Type(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(lblStatus->text(), u"Please wait: work on the vault is still running. KeyVale "
                                 "quits as soon as it has ended."_s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "not before the work has ended";
    EXPECT_TRUE(window->DatabaseConnected());

    busy.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_FALSE(window->DatabaseConnected());
    // Closed the normal way: the vault is whole and opens with its password.
    EXPECT_TRUE(DatabaseCheckPassword(vault, UsableVaultPassword()));
}
