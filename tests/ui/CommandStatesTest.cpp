// The states of the commands follow the window by themselves: however the user changes the
// grid's selection (the arrows, Shift with them, Home, End, the page keys, Ctrl+A, a search, a
// delete), the tree's choice, the page shown or the vault, the menu items, the pop-up items, the
// toolbar's buttons and with them the keys are enabled exactly when their command can work,
// without anyone asking for the states to be set again.

#include "MainWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using TNames = std::set<QString>;

// The items and buttons whose state depends on something, by what they need.
const TNames kVault = {u"miDBSaveAs"_s, u"miDBClose"_s, u"miDBDelete"_s, u"miExportCSV"_s,
                       u"miShare"_s,    u"miBackup"_s,  u"miEmailSLF"_s};
// Unlike kMainPage, these stay on in every case below that keeps a vault open, the editor page and
// the Trash included; only the log-out case turns them off.
const TNames kWritable = {u"miDBEmpty"_s,       u"miImportCSV"_s,   u"miChangeLogin"_s,
                          u"miEmailSettings"_s, u"miUpdateIcons"_s, u"miPuDBEmpty"_s,
                          u"miPUAccountAdd"_s};
// On in the Trash, but off once F6 has shown the editor page.
const TNames kMainPage = {u"miGroupAdd"_s, u"miPuGroupAdd"_s, u"miAccountAdd"_s,
                          u"imgAddAccount"_s};
// On only when the tree's current item has an id above 0. All Items and the Trash leave them off,
// so base lacks this set.
const TNames kCategory = {u"miGroupEdit"_s, u"miGroupDelete"_s, u"miPuGroupEdit"_s,
                          u"miPuGroupDelete"_s};
// Off only when the tree's current item is the Trash.
const TNames kNotTrash = {u"miPuGroupShare"_s};
// Named for the grid's current order, and it holds the item for the other order. The Sort
// Descending case swaps this set for kDescending.
const TNames kAscending = {u"miPUAccountSortDesc"_s};
const TNames kDescending = {u"miPUAccountSortAsc"_s};
// On when exactly one row is selected. Shift+Down (two rows) and Ctrl+A (all rows) turn them off,
// and a Down after Ctrl+A brings them back.
const TNames kOneRow = {
    u"miAccountEdit"_s,        u"miAccountDuplicate"_s,      u"miAccountGotoURL"_s,
    u"miAccountLaunchApp"_s,   u"miAccountCopyUserName"_s,   u"miAccountCopyPassword"_s,
    u"imgAccountEdit2"_s,      u"miPUAccountEdit"_s,         u"miPUAccountDuplicate"_s,
    u"miPUAccountGotoURL"_s,   u"miPUAccountCopyUserName"_s, u"miPUAccountCopyPassword"_s,
    u"miPUAccountCopyEmail"_s, u"miPUAccountCopyURL"_s};
// On when one row or more is selected, so Ctrl+A keeps them on while kOneRow goes off.
const TNames kRows = {u"miAccountDelete"_s, u"miAccountAssignMNU"_s, u"miPUAccountDelete"_s,
                      u"miPUAccountAssignMNU"_s};
// On only when the selected account has an e-mail address. SetUp gives that address to the first
// account by title, which the Home case lands on.
const TNames kEmail = {u"miAccountSendEmail"_s, u"miPUAccountSendEmail"_s, u"miPUAccountShare"_s};
// Needs nothing: never disabled.
const TNames kAlways = {u"miAbout"_s,      u"miPreferences"_s, u"miExit"_s,    u"miDBNew"_s,
                        u"miDBOpen"_s,     u"miDBRecent"_s,    u"miHelp"_s,    u"miSupport"_s,
                        u"miGeneratePW"_s, u"miGeneratePW2"_s, u"imgLogout2"_s};

// Union of the sets. A name in two sets appears once, since std::set drops duplicates.
TNames Join(std::initializer_list<TNames> sets)
{
    // Starts empty, so Join({}) gives the empty set that the log-out case expects.
    TNames all;
    for (const TNames& set : sets)
        all.insert(set.begin(), set.end());
    return all;
}

} // namespace

class CommandStatesTest : public MainWindowFixture
{
protected:
    // Each test starts with the sample vault unlocked and one account given an e-mail address, so
    // kEmail has an account to follow.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UnlockSampleVault();
        EnsureKeyValeAppSettings().DeleteToBin = true; // a delete asks nothing
        // The first account of All Items has an e-mail address.
        VaultFile().Execute(u"UPDATE accounts SET Email1='last@example.org' WHERE AccountID="
                            "(SELECT AccountID FROM accounts WHERE GroupID<>-3 "
                            "ORDER BY Title COLLATE NOCASE LIMIT 1)"_s);
        // Type sends keys to QApplication::focusWidget(), which is null unless the window is
        // active, so the setup waits until it is.
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        FreeKeyValeAppSettings();
    }

    // Back to All Items as the vault holds it, nothing selected, the grid focused.
    void ShowAllItems()
    {
        // A case may have left the editor page open (F6), and the next case must start on the main
        // page.
        if (window->DisplayMode() != TKeyvaleDisplayMode::Main)
            window->SetDisplayMode(TKeyvaleDisplayMode::Main);
        // The Sort Descending case flips the order. Setting this back makes kAscending's item the
        // enabled one again.
        EnsureKeyValeAppSettings().ColumnDirection = true;
        // The search case emptied the grid; without this the next case would find no rows.
        window->Grid().ClearSearchText();
        SelectTreeItem(kcAllItems);
        // Reloaded from the vault, so a row sent to the Trash is gone and no row stays selected.
        window->Grid().LoadAccountsForGroup(kcAllItems, false);
        gridAccounts->setFocus();
    }

    // Keys typed where the focus is, as the keyboard sends them.
    void Type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    }

    // Whether the menu item or toolbar button of that name can be used.
    bool Enabled(const QString& name) const
    {
        // Menu items are looked up first, then toolbar buttons. An unknown name records a failure
        // and reads as off.
        if (auto* action = window->findChild<QAction*>(name))
            return action->isEnabled();
        auto* button = window->findChild<QToolButton*>(name);
        if (button == nullptr) {
            ADD_FAILURE() << "no item " << name.toStdString();
            return false;
        }
        return button->isEnabled();
    }

    void ExpectEnabled(const TNames& expected)
    {
        // Only the names in these sets are checked. A name counts as expected on if it is in
        // expected or in kAlways. For example, in the Shift+Down case miAccountEdit (kOneRow) must
        // read off.
        for (const TNames& group : {kVault, kWritable, kMainPage, kCategory, kNotTrash, kAscending,
                                    kDescending, kOneRow, kRows, kEmail, kAlways}) {
            for (const QString& name : group)
                EXPECT_EQ(Enabled(name), expected.count(name) == 1 || kAlways.count(name) == 1)
                    << name.toStdString();
        }
    }
};

TEST_F(CommandStatesTest, EveryChangeOfWhatTheCommandsNeedSetsTheirStates)
{
    // The state just after unlocking: All Items is shown and nothing is selected, so no row set is
    // on and kCategory is off.
    const TNames base = Join({kVault, kWritable, kMainPage, kNotTrash, kAscending});
    const auto down = [this](int times) {
        for (int i = 0; i < times; ++i)
            Type(Qt::Key_Down);
    };
    struct TCase
    {
        const char* Name;
        std::function<void()> Keys;
        TNames Enabled;
    };
    const TCase cases[] = {
        {"Down, Down", [&] { down(2); }, Join({base, kOneRow, kRows})},
        {"Down, Shift+Down", [&] { down(1), Type(Qt::Key_Down, Qt::ShiftModifier); },
         Join({base, kRows})},
        {"a click, then Ctrl+A",
         [&] {
             const QPoint row = gridAccounts->visualRect(Accounts().index(0, 0)).center();
             QTest::mouseClick(gridAccounts->viewport(), Qt::LeftButton, {}, row);
             Type(Qt::Key_A, Qt::ControlModifier);
         },
         Join({base, kRows})},
        {"Ctrl+A, then Down", [&] { Type(Qt::Key_A, Qt::ControlModifier), down(1); },
         Join({base, kOneRow, kRows})},
        {"Down, Home (the account with an e-mail address)", [&] { down(2), Type(Qt::Key_Home); },
         Join({base, kOneRow, kRows, kEmail})},
        {"Down, End", [&] { down(1), Type(Qt::Key_End); }, Join({base, kOneRow, kRows})},
        {"Down, Page Down", [&] { down(1), Type(Qt::Key_PageDown); }, Join({base, kOneRow, kRows})},
        {"Down, then a search that finds nothing",
         [&] {
             // A search that matches nothing leaves no row at all, so the states fall back to base
             // despite the earlier Down.
             down(1);
             txtSearch->setFocus();
             QTest::keyClicks(txtSearch, u"no account is called this"_s);
             Type(Qt::Key_Return);
             ASSERT_EQ(Accounts().rowCount(), 0);
         },
         base},
        {"Down, Delete (the row goes to the Trash)",
         [&] {
             // DeleteToBin lets Delete move the row to the Trash without a question. The row count
             // drops by one, and the selection goes with it.
             down(2);
             const int rows = Accounts().rowCount();
             Type(Qt::Key_Delete);
             ASSERT_EQ(Accounts().rowCount(), rows - 1);
         },
         base},
        {"the tree, Down to the Trash",
         [&] {
             // Two Downs from All Items reach the Trash, as the assert checks. That turns off
             // kNotTrash and leaves kCategory off.
             tvGroups->setFocus();
             down(2);
             ASSERT_EQ(CurrentTreeId(), kcTrash);
         },
         Join({kVault, kWritable, kMainPage, kAscending})},
        {"the tree, Down to a category",
         [&] {
             tvGroups->setFocus();
             down(3);
             ASSERT_GT(CurrentTreeId(), 0);
         },
         Join({base, kCategory})},
        {"Down, F6 (the editor)",
         [&] {
             // The editor page drops kMainPage and every row-dependent set, although a row was
             // selected.
             down(1), Type(Qt::Key_F6);
             ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
         },
         Join({kVault, kWritable, kNotTrash, kAscending})},
        {"Down, Sort Descending",
         [&] {
             // The expected set has no row sets after this, so sorting must leave no row selected.
             down(1);
             window->findChild<QAction*>(u"miPUAccountSortDesc"_s)->trigger();
         },
         Join({kVault, kWritable, kMainPage, kNotTrash, kDescending})},
        {"F4 (log out)",
         [&] {
             // Logging out leaves no vault, so the empty set leaves only kAlways on.
             Type(Qt::Key_F4);
             ASSERT_FALSE(window->DatabaseConnected());
         },
         {}},
    };

    {
        SCOPED_TRACE("the vault just unlocked, nothing selected");
        // Checked before any key, so a state set only on the first change would fail here.
        ExpectEnabled(base);
    }
    // ShowAllItems resets the grid before each case, so every case starts from the same base
    // state.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ShowAllItems();
        c.Keys();
        // An ASSERT inside Keys only leaves the lambda, so a fatal failure is caught here before
        // the states are checked.
        if (HasFatalFailure())
            return;
        ExpectEnabled(c.Enabled);
    }
}

TEST_F(CommandStatesTest, TheKeysActOnTheAccountTheKeyboardSelected)
{
    ShowAllItems();
    // Down to the second account that has a user name.
    int target = -1;
    // Starts from row 1, so the target is never the first row.
    for (int r = 1; r < Accounts().rowCount() && target < 0; ++r) {
        if (!Accounts().AccountAt(r)->Username.isEmpty())
            target = r;
    }
    ASSERT_GT(target, 0);
    for (int r = 0; r < target; ++r)
        Type(Qt::Key_Down);
    const TKeyvaleAccount* selected = window->Grid().GetSelectedAccount();
    ASSERT_NE(selected, nullptr);
    // Checks that target Downs land the selection on row target before F2 and F6 act on it.
    ASSERT_EQ(selected, Accounts().AccountAt(target));
    QGuiApplication::clipboard()->clear();
    // F2 must copy the user name of the account the keyboard reached.
    Type(Qt::Key_F2);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected->Username);
    Type(Qt::Key_F6);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
    // The editor shows the selected account's title, which ties F6 to that same account.
    EXPECT_EQ(Find<QLineEdit>("txtTitle")->text(), selected->Title);
}
