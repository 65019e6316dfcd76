// The menus: every item with its name, command, caption and key; which commands are enabled in
// which state; one key, one command; the recent-files and assign-to-category submenus; and the
// dispatcher's routes (the account editor, the progress bar, commands without a vault).

#include "MainWindowTestSupport.h"
#include "commands/KeyvaleCommands.h"
#include "commands/KeyvaleMenus.h"
#include "fzrtFileUtils.h"
#include "views/KeyvaleRecentMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <optional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// One row of a menu as the user sees it: a separator is "-".
struct TGoldenRow
{
    // The item's object name, or "-" for a separator.
    const char* Name;
    // The command id the item carries in its "CommandID" property; 0 for the recent-files and
    // assign submenus, which run no command themselves.
    int CommandID;
    const char* Caption;
    const char* Key; // portable text; "" for none
};

// The row every separator is compared with; only its name is read.
const TGoldenRow kSep = {"-", 0, "", ""};

// One menu of the window, named by its object name, with its rows in the order the user sees them.
struct TGoldenMenu
{
    const char* MenuName;
    // The title is checked only for menu-bar menus; an empty title also marks a menu as a pop-up
    // in the tests below.
    const char* Title; // "" for the pop-ups
    std::vector<TGoldenRow> Rows;
};

const std::vector<TGoldenMenu>& GoldenMenus()
{
    // Built once on first call and kept for the process, so the tests can hold pointers into it.
    static const std::vector<TGoldenMenu> menus = {
        {"mnuFile",
         "&File",
         {{"miDBNew", 1001, "Create &New Database...", "Ctrl+N"},
          kSep,
          {"miDBOpen", 1002, "&Open Database...", "Ctrl+O"},
          {"miDBRecent", 0, "&Recent Files", ""},
          kSep,
          {"miDBSaveAs", 1004, "Save As...", ""},
          kSep,
          {"miDBClose", 1005, "&Close Database (Log Out)", "F4"},
          kSep,
          {"miDBDelete", 1006, "&Delete Database...", ""},
          {"miDBEmpty", 1007, "&Empty Trash...", ""},
          kSep,
          {"miImportCSV", 1008, "Import...", ""},
          {"miExportCSV", 1020, "Export...", ""},
          kSep,
          {"miShare", 1030, "Share KeyVale File...", ""},
          {"miBackup", 1031, "&Backup KeyVale Database...", "Ctrl+Alt+B"},
          kSep,
          {"miExit", 1098, "Quit KeyVale", "Ctrl+Q"}}},
        {"mnuGroups",
         "&Categories",
         {{"miGroupAdd", 1101, "&Add Category...", "Ctrl+G"},
          {"miGroupEdit", 1102, "&Edit Category...", "Ctrl+R"},
          {"miGroupDelete", 1103, "&Delete Category...", "Ctrl+D"}}},
        {"mnuAccounts",
         "&Accounts",
         {{"miAccountAdd", 1201, "&Add Account", "F5"},
          {"miAccountEdit", 1202, "&Edit Account", "F6"},
          {"miAccountDuplicate", 1213, "&Duplicate Account", ""},
          {"miAccountDelete", 1203, "&Delete Account(s)...", ""},
          kSep,
          {"miAccountAssignMNU", 1204, "Assign to &Category", ""},
          kSep,
          {"miAccountGotoURL", 1206, "Go to &Website", "F9"},
          {"miAccountLaunchApp", 1207, "&Launch Associated Application", "F11"},
          kSep,
          {"miAccountSendEmail", 1208, "Send Mail to &Contact Email", "F12"},
          {"miAccountCopyUserName", 1209, "Copy Username to Clipboard", "F2"},
          {"miAccountCopyPassword", 1210, "Copy Password to Clipboard", "F3"}}},
        {"mnuTools",
         "&Tools",
         {{"miGeneratePW", 1301, "&Generate Password...", "Ctrl+Alt+G"},
          {"miGeneratePW2", 1302, "&Generate Multiple Passwords...", "Ctrl+Alt+M"},
          kSep,
          {"miChangeLogin", 1303, "&Change Login Information...", ""},
          kSep,
          {"miEmailSLF", 1304, "&E-mail Shared KeyVale File...", ""},
          {"miEmailSettings", 1305, "Edit E-mail Settings...", ""},
          kSep,
          {"miUpdateIcons", 1309, "Update Website Icons...", ""},
          kSep,
          {"miPreferences", 1307, "&Preferences...", "Ctrl+,"}}},
        {"mnuHelp",
         "&Help",
         {{"miHelp", 1401, "Keyvale Quick Start Guide", "F1"},
          {"miSupport", 1403, "Need human support? We have them ready here...", ""},
          kSep,
          {"miAbout", 1402, "&About KeyVale", ""}}},
        {"pumGroups",
         "",
         {{"miPuGroupAdd", 1101, "&Add Category...", "Ctrl+G"},
          {"miPuGroupEdit", 1102, "&Edit Category...", "Ctrl+R"},
          {"miPuGroupDelete", 1103, "&Delete Category...", "Ctrl+D"},
          kSep,
          {"miPuGroupShare", 1032, "Share KeyVale File...", ""},
          kSep,
          {"miPuDBEmpty", 1007, "&Empty Trash...", ""}}},
        {"pumAccounts",
         "",
         {{"miPUAccountAdd", 1201, "&Add Account...", "F5"},
          {"miPUAccountEdit", 1202, "&Edit Account...", "F6"},
          {"miPUAccountDuplicate", 1213, "&Duplicate Account", ""},
          {"miPUAccountDelete", 1203, "&Delete Account(s)...", "F7"},
          kSep,
          {"miPUAccountAssignMNU", 1204, "Assign to &Category", ""},
          kSep,
          {"miPUAccountGotoURL", 1206, "Go to &Website", "F9"},
          kSep,
          {"miPUAccountShare", 1030, "Share KeyVale File...", ""},
          kSep,
          {"miPUAccountSendEmail", 1208, "Send Mail to &Contact Email", "F12"},
          kSep,
          {"miPUAccountSortAsc", 1211, "Sort Ascending (A-Z)", ""},
          {"miPUAccountSortDesc", 1212, "Sort Descending (Z-A)", ""},
          kSep,
          {"miPUAccountCopyUserName", 1209, "Copy Username to Clipboard", "F2"},
          {"miPUAccountCopyPassword", 1210, "Copy Password to Clipboard", "F3"},
          {"miPUAccountCopyEmail", 1214, "Copy Email to Clipboard", ""},
          {"miPUAccountCopyURL", 1215, "Copy Website to Clipboard", ""}}},
    };
    return menus;
}

// The key an item shows: its live shortcut, or the text after the tab of a pop-up twin.
QString ShownKey(const QAction& action)
{
    // A menu-bar item shows its live shortcut; it is turned into portable text so that the
    // comparison is the same on every platform.
    if (!action.shortcut().isEmpty())
        return action.shortcut().toString(QKeySequence::PortableText);
    // A pop-up twin whose key already belongs to a menu-bar item has no live shortcut but shows
    // the key after a tab in its text; that native text is parsed and turned into portable text,
    // so both kinds compare with the table's Key.
    const QString tail = action.text().section(QLatin1Char('\t'), 1);
    return QKeySequence::fromString(tail, QKeySequence::NativeText)
        .toString(QKeySequence::PortableText);
}

QString Caption(const QAction& action)
{
    // Only the text before the tab is the caption, so a pop-up's shown key does not count as
    // caption text.
    return action.text().section(QLatin1Char('\t'), 0, 0);
}

// Every named item of the tables.
std::vector<QString> AllItemNames()
{
    // Names come in table order, menu by menu; separators are left out.
    std::vector<QString> names;
    for (const TGoldenMenu& menu : GoldenMenus()) {
        for (const TGoldenRow& row : menu.Rows) {
            if (QLatin1String(row.Name) != QLatin1String("-"))
                names.push_back(QLatin1String(row.Name));
        }
    }
    return names;
}

} // namespace

class MenusTest : public MainWindowFixture
{
protected:
    QAction* Item(const QString& name) const
    {
        // A missing item is reported as a non-fatal failure and yields null, so one renamed item
        // does not stop the rest of the test.
        auto* action = window->findChild<QAction*>(name);
        if (action == nullptr)
            ADD_FAILURE() << "no menu item " << name.toStdString();
        return action;
    }
    QAction* Item(const char* name) const { return Item(QLatin1String(name)); }

    QMenu* Submenu(const char* name) const
    {
        QAction* item = Item(name);
        // Null when the item is missing or has no submenu.
        return item != nullptr ? item->menu() : nullptr;
    }

    // A sample vault with an e-mail address on "Example Cloud Storage".
    void OpenSampleVaultWithEmail()
    {
        UnlockSampleVault();
        // Written through a second connection to the vault file; the window sees it only when it
        // next loads the rows, as SelectAccounts does.
        VaultFile().Execute(QStringLiteral("UPDATE accounts SET Email1='me@example.org' "
                                           "WHERE Title='Example Cloud Storage'"));
    }

    int AccountID(const QString& title)
    {
        // Read from the vault file, not from the grid, so the value is the one stored.
        return static_cast<int>(QueryInt(
            VaultFile(), QStringLiteral("SELECT AccountID FROM accounts WHERE Title=?"), {title}));
    }

    std::set<QString> EnabledItems() const
    {
        // Only the named items of the tables are asked; separators and submenu entries are left
        // out.
        std::set<QString> enabled;
        for (const QString& name : AllItemNames()) {
            if (Item(name)->isEnabled())
                enabled.insert(name);
        }
        return enabled;
    }
};

TEST_F(MenusTest, EveryMenuHoldsItsItemsWithNameCommandCaptionAndKey)
{
    // The top-level entries of the menu bar must be exactly the five menus, in this order.
    QMenuBar* bar = window->menuBar();
    QStringList titles;
    for (QAction* top : bar->actions())
        titles << top->text();
    EXPECT_EQ(titles,
              (QStringList{u"&File"_s, u"&Categories"_s, u"&Accounts"_s, u"&Tools"_s, u"&Help"_s}));

    for (const TGoldenMenu& golden : GoldenMenus()) {
        SCOPED_TRACE(golden.MenuName);
        auto* menu = window->findChild<QMenu*>(QLatin1String(golden.MenuName));
        ASSERT_NE(menu, nullptr);
        if (*golden.Title != '\0') {
            EXPECT_EQ(menu->title(), QLatin1String(golden.Title));
        }
        const QList<QAction*> actions = menu->actions();
        // A count mismatch would make the row-by-row comparison below meaningless, so it stops
        // this menu.
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(golden.Rows.size()));
        const bool popup = *golden.Title == '\0';
        for (std::size_t i = 0; i < golden.Rows.size(); ++i) {
            const TGoldenRow& row = golden.Rows[i];
            const QAction& action = *actions[static_cast<qsizetype>(i)];
            SCOPED_TRACE(row.Name);
            if (QLatin1String(row.Name) == QLatin1String("-")) {
                EXPECT_TRUE(action.isSeparator());
                continue;
            }
            EXPECT_EQ(action.objectName(), QLatin1String(row.Name));
            // The command id is read from the action's "CommandID" property, which the key and
            // dispatch tests rely on too.
            EXPECT_EQ(action.property("CommandID").toInt(), row.CommandID);
            EXPECT_EQ(Caption(action), QString::fromUtf8(row.Caption));
            EXPECT_EQ(ShownKey(action), QLatin1String(row.Key));
            // No item shows an icon in its menu.
            EXPECT_FALSE(action.isIconVisibleInMenu());
            // A pop-up item carries a live key only when no menu-bar item has that key.
            if (popup && *row.Key != '\0') {
                // Of the pop-up items with a key, only miPUAccountDelete carries a live shortcut,
                // F7, because its menu-bar twin has no key; every other pop-up key would clash
                // with a menu-bar item.
                EXPECT_EQ(action.shortcut().isEmpty(),
                          QLatin1String(row.Name) != QLatin1String("miPUAccountDelete"));
            }
        }
    }

    // Items with a menu role may be moved by Qt into the platform's application menu; miHelp and
    // miGroupAdd are pinned to NoRole so that their captions cannot trigger Qt's text-based
    // placement.
    const std::pair<const char*, QAction::MenuRole> roles[] = {
        {"miAbout", QAction::AboutRole}, {"miPreferences", QAction::PreferencesRole},
        {"miExit", QAction::QuitRole},   {"miHelp", QAction::NoRole},
        {"miGroupAdd", QAction::NoRole},
    };
    for (const auto& [name, role] : roles)
        EXPECT_EQ(Item(name)->menuRole(), role) << name;

    // Both category submenus hold a disabled "(none)" until a vault's categories are loaded.
    for (const char* assign : {"miAccountAssignMNU", "miPUAccountAssignMNU"}) {
        // Each assign submenu starts with one disabled "(none)" entry and nothing else.
        QMenu* submenu = Submenu(assign);
        ASSERT_NE(submenu, nullptr);
        ASSERT_EQ(submenu->actions().size(), 1);
        EXPECT_EQ(submenu->actions()[0]->text(), QStringLiteral("(none)"));
        EXPECT_FALSE(submenu->actions()[0]->isEnabled());
    }
}

TEST_F(MenusTest, TheMenuTableHoldsEveryItemWithItsCaptionKeyAndMenu)
{
    // The menu that each golden table stands for in the program's item table.
    const std::map<std::string, TKeyvaleCommandMenu> menus = {
        {"mnuFile", TKeyvaleCommandMenu::File},
        {"mnuGroups", TKeyvaleCommandMenu::Categories},
        {"mnuAccounts", TKeyvaleCommandMenu::Accounts},
        {"mnuTools", TKeyvaleCommandMenu::Tools},
        {"mnuHelp", TKeyvaleCommandMenu::Help},
        {"pumGroups", TKeyvaleCommandMenu::CategoryPopup},
        {"pumAccounts", TKeyvaleCommandMenu::AccountPopup},
    };
    std::size_t rows = 0;
    for (const TGoldenMenu& golden : GoldenMenus()) {
        SCOPED_TRACE(golden.MenuName);
        std::vector<const TKeyvaleMenuItemInfo*> table;
        // The item table keeps items of one menu in display order, so filtering it by menu lines
        // it up row for row with the golden table.
        for (const TKeyvaleMenuItemInfo& item : KeyvaleMenuItems()) {
            if (item.Menu == menus.at(golden.MenuName))
                table.push_back(&item);
        }
        ASSERT_EQ(table.size(), golden.Rows.size());
        rows += table.size();
        for (std::size_t i = 0; i < table.size(); ++i) {
            const TGoldenRow& row = golden.Rows[i];
            const TKeyvaleMenuItemInfo& item = *table[i];
            SCOPED_TRACE(row.Name);
            if (QLatin1String(row.Name) == QLatin1String("-")) {
                // In the item table a separator is the row without an object name.
                EXPECT_EQ(item.ObjectName, nullptr);
                continue;
            }
            ASSERT_NE(item.ObjectName, nullptr);
            EXPECT_STREQ(item.ObjectName, row.Name);
            EXPECT_EQ(KeyvaleCommandID(item.Command), row.CommandID);
            EXPECT_STREQ(item.Caption, row.Caption);
            EXPECT_STREQ(item.Key, row.Key);
            // Every command an item offers has its row in the command table.
            if (!item.Submenu) {
                // Submenu items are left out, since their entries are built from data rather than
                // from a command.
                EXPECT_NE(KeyvaleCommandInfo(item.Command), nullptr);
            }
        }
    }
    // Every row of the item table belongs to one of the seven golden menus, so the sums being
    // equal shows that no menu holds an extra item.
    EXPECT_EQ(rows, KeyvaleMenuItems().size()); // no item outside the golden menus

    // The ids that no item carries are commands too; 1306 is none.
    for (const int id : {1009, 1021, 1022, 1023, 1042, 1308})
        EXPECT_NE(KeyvaleCommandInfo(static_cast<TKeyvaleCommand>(id)), nullptr) << id;
    EXPECT_EQ(KeyvaleCommandInfo(static_cast<TKeyvaleCommand>(1306)), nullptr);
    // Help's commands alone stay in the account editor.
    for (const TKeyvaleCommandInfo& command : KeyvaleCommands()) {
        // LeavesEditor must be false exactly for the Help ids from 1400 up, so About, Help and
        // Support run without closing an account being edited.
        const int id = KeyvaleCommandID(command.Command);
        EXPECT_EQ(command.LeavesEditor, id < 1400) << id;
    }
}

TEST_F(MenusTest, CommandsAreEnabledExactlyWhenTheyCanWork)
{
    // Each set groups the items that share one condition; a state's expected set is the union of
    // the conditions that hold in it.
    const std::set<QString> always = {
        u"miAbout"_s,    u"miPreferences"_s, u"miExit"_s,        u"miDBNew"_s, u"miDBOpen"_s,
        u"miDBRecent"_s, u"miGeneratePW"_s,  u"miGeneratePW2"_s, u"miHelp"_s,  u"miSupport"_s};
    const std::set<QString> vault = {
        u"miDBSaveAs"_s,      u"miDBClose"_s,      u"miDBDelete"_s,
        u"miDBEmpty"_s,       u"miImportCSV"_s,    u"miExportCSV"_s,
        u"miShare"_s,         u"miBackup"_s,       u"miChangeLogin"_s,
        u"miEmailSettings"_s, u"miEmailSLF"_s,     u"miUpdateIcons"_s,
        u"miPuDBEmpty"_s,     u"miPUAccountAdd"_s, u"miPUAccountSortDesc"_s};
    // Enabled only in the main display, so they go off while the account editor is open.
    const std::set<QString> mainMode = {u"miGroupAdd"_s, u"miPuGroupAdd"_s, u"miAccountAdd"_s};
    const std::set<QString> share = {u"miPuGroupShare"_s};
    // Need a real category selected in the tree, not a view, a check or the Trash.
    const std::set<QString> real = {u"miGroupEdit"_s, u"miGroupDelete"_s, u"miPuGroupEdit"_s,
                                    u"miPuGroupDelete"_s};
    // Need exactly one account row selected.
    const std::set<QString> one = {
        u"miAccountEdit"_s,           u"miAccountDuplicate"_s,      u"miAccountGotoURL"_s,
        u"miAccountLaunchApp"_s,      u"miAccountCopyUserName"_s,   u"miAccountCopyPassword"_s,
        u"miPUAccountEdit"_s,         u"miPUAccountDuplicate"_s,    u"miPUAccountGotoURL"_s,
        u"miPUAccountCopyUserName"_s, u"miPUAccountCopyPassword"_s, u"miPUAccountCopyEmail"_s,
        u"miPUAccountCopyURL"_s};
    // Need one or more rows selected.
    const std::set<QString> any = {u"miAccountDelete"_s, u"miAccountAssignMNU"_s,
                                   u"miPUAccountDelete"_s, u"miPUAccountAssignMNU"_s};
    // Need one selected row with a contact e-mail.
    const std::set<QString> email = {u"miAccountSendEmail"_s, u"miPUAccountSendEmail"_s,
                                     u"miPUAccountShare"_s};
    const auto join = [](std::initializer_list<std::set<QString>> sets) {
        std::set<QString> all;
        for (const auto& set : sets)
            all.insert(set.begin(), set.end());
        return all;
    };

    struct TState
    {
        const char* Name;
        std::function<void()> Enter;
        std::set<QString> Enabled;
    };
    // The category id of the sample websites, where both example accounts used below live.
    const int websites = 14;
    // Held between a state's Enter and its reset, so only the long-operation state runs while
    // busy.
    std::optional<TKeyvaleBusyScope> busy; // a long operation runs
    // The first state is checked before any vault is opened; every later one runs with the sample
    // vault open.
    const std::vector<TState> states = {
        {"no vault", [] {}, always},
        {"vault, nothing selected", [&] { SelectAccounts(kcAllItems, {}); },
         join({always, vault, mainMode, share})},
        {"one row with e-mail in a category",
         [&] { SelectAccounts(websites, {u"Example Cloud Storage"_s}); },
         join({always, vault, mainMode, share, real, one, any, email})},
        {"one row without e-mail",
         [&] { SelectAccounts(websites, {u"Example Community Forum"_s}); },
         join({always, vault, mainMode, share, real, one, any})},
        {"two rows",
         [&] {
             SelectAccounts(websites, {u"Example Community Forum"_s, u"Example Cloud Storage"_s});
         },
         join({always, vault, mainMode, share, real, any})},
        {"the Trash", [&] { SelectAccounts(kcTrash, {}); }, join({always, vault, mainMode})},
        {"Unspecified", [&] { SelectAccounts(kcUnspecified, {}); },
         join({always, vault, mainMode, share, real})},
        {"a view", [&] { SelectAccounts(kcFavorites, {}); },
         join({always, vault, mainMode, share})},
        {"a check", [&] { SelectAccounts(kcWeak, {}); }, join({always, vault, mainMode, share})},
        {"descending order",
         [&] {
             // With the columns sorted descending, the descending item goes off and the ascending
             // one comes on, so only the order not already in use is offered.
             EnsureKeyValeAppSettings().ColumnDirection = false;
             SelectAccounts(kcAllItems, {});
         },
         [&] {
             auto set = join({always, vault, mainMode, share});
             set.erase(u"miPUAccountSortDesc"_s);
             set.insert(u"miPUAccountSortAsc"_s);
             return set;
         }()},
        {"editor open on a row with e-mail",
         [&] {
             SelectAccounts(websites, {u"Example Cloud Storage"_s});
             // 1202 is Edit Account, which opens the account editor.
             window->MenuAccountsAction(1202);
         },
         // The pop-up's send item goes by the e-mail alone; the rest wait for the editor.
         join({always, vault, share, {u"miPUAccountSendEmail"_s}})},
        {"long operation running",
         [&] {
             SelectAccounts(websites, {u"Example Cloud Storage"_s});
             // A busy scope on the session's work shows the progress bar but leaves the enabled
             // items as they are in the same state without it.
             busy.emplace(window->Session().Work());
             EXPECT_FALSE(pbProgress->isHidden());
         },
         join({always, vault, mainMode, share, real, one, any, email})},
    };

    // After each state the busy scope, the sort direction and the display mode are put back, so
    // every state starts from the main display.
    const auto expectState = [&](const TState& state) {
        SCOPED_TRACE(state.Name);
        state.Enter();
        // The states change the selection directly, so the enabled states are refreshed by hand
        // before they are read.
        window->SetMenuStatesAll();
        const std::set<QString> enabled = EnabledItems();
        for (const QString& name : AllItemNames())
            EXPECT_EQ(enabled.count(name), state.Enabled.count(name)) << name.toStdString();
        busy.reset();
        EnsureKeyValeAppSettings().ColumnDirection = true;
        if (window->DisplayMode() != TKeyvaleDisplayMode::Main && window->DatabaseConnected())
            window->SetDisplayMode(TKeyvaleDisplayMode::Main);
    };
    expectState(states.front());
    OpenSampleVaultWithEmail();
    for (std::size_t i = 1; i < states.size(); ++i)
        expectState(states[i]);
}

TEST_F(MenusTest, EveryKeyRunsExactlyOneCommandWithoutAmbiguity)
{
    OpenSampleVaultWithEmail();
    window->show();
    QApplication::setActiveWindow(window.get());
    // Shortcuts fire only for the active window, so the test waits until the window is active
    // before sending keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    // The grid gets focus with one row selected, so that the account commands and their keys are
    // enabled.
    gridAccounts->setFocus();

    // The items only count their keys here; the commands themselves are tested elsewhere.
    std::map<QAction*, int> runs;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->property("CommandID").toInt() == 0)
            continue;
        // Every command item's own handlers are removed and replaced with a counter, so a key
        // press runs no command and only records which items fired.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QObject::connect(action, &QAction::triggered, action, [&runs, action] { ++runs[action]; });
    }
    // The message handler must be a plain function pointer, so the lambda cannot capture; the
    // warnings go to a static list instead, cleared here in case the test runs again.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });

    int keys = 0;
    for (const TGoldenMenu& menu : GoldenMenus()) {
        for (const TGoldenRow& row : menu.Rows) {
            QAction* item = window->findChild<QAction*>(QLatin1String(row.Name));
            // Rows without a key, and pop-up twins whose key lives on a menu-bar item, are
            // skipped; each key is pressed only on the item that owns it.
            if (*row.Key == '\0' || item == nullptr || item->shortcut().isEmpty())
                continue;
            SCOPED_TRACE(row.Name);
            ++keys;
            runs.clear();
            const QKeySequence key = QKeySequence::fromString(QLatin1String(row.Key));
            QTest::keySequence(window.get(), key);
            // Exactly one item must fire, and only once, so a key bound to two enabled items fails
            // here.
            ASSERT_EQ(runs.size(), 1u) << row.Key;
            EXPECT_EQ(runs.begin()->first->property("CommandID").toInt(), row.CommandID);
            EXPECT_EQ(runs.begin()->second, 1);
        }
    }
    qInstallMessageHandler(previous);
    // Five keys on File, three on Categories, seven on Accounts, three on Tools and one on Help
    // make 19, plus the pop-up's F7.
    EXPECT_EQ(keys, 20); // every key of the menu bar and the pop-up's own F7
    for (const QString& warning : warnings)
        EXPECT_FALSE(warning.contains(QStringLiteral("Ambiguous"))) << warning.toStdString();
}

TEST_F(MenusTest, TheRecentSubmenuListsExistingVaultsNewestFirstByTheirExactPaths)
{
    QMenu* recent = Submenu("miDBRecent");
    ASSERT_NE(recent, nullptr);
    const auto shown = [recent] {
        QStringList captions;
        for (const QAction* item : recent->actions())
            captions << item->text() + (item->isEnabled() ? u""_s : u" (off)"_s);
        return captions;
    };
    window->RecentMenu().MenuLoadRecentMenuItems();
    // An empty list shows one disabled "(none)" entry.
    EXPECT_EQ(shown(), QStringList{u"(none) (off)"_s});

    const QString first = MakeVault(QStringLiteral("First"));
    const QString second = MakeVault(QStringLiteral("R&D"));
    const QString gone = MakeTestFolder(QStringLiteral("Gone")) + QStringLiteral("/Gone.kvd");
    // A path with no file behind it is kept in the list but not shown in the menu.
    window->RecentMenu().MenuAddRecentItem(gone);
    EXPECT_EQ(shown(), QStringList{u"(none) (off)"_s});
    window->RecentMenu().MenuAddRecentItem(first);
    window->RecentMenu().MenuAddRecentItem(second);
    // Adding a path already in the list moves it to the newest place instead of adding it twice.
    window->RecentMenu().MenuAddRecentItem(first);
    QString escaped = second;
    // The ampersand is doubled in the caption so that it is shown rather than read as a mnemonic
    // marker.
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    EXPECT_EQ(shown(), (QStringList{first, escaped}));
    // The entry's data keeps the exact path, unescaped.
    EXPECT_EQ(recent->actions()[1]->data().toString(), second);
    // The stored list runs oldest to newest, ending with the path added last, and still holds the
    // missing file; the menu shows it newest first.
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{gone, second, first}));

    // Choosing an entry opens the vault of its path, not of its caption.
    recent->actions()[1]->trigger();
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    // The prompt is tagged with the path from the entry's data, not with the escaped caption.
    EXPECT_EQ(txtPasswordPrompt->property("TagString").toString(), second);
}

TEST_F(MenusTest, TheAssignSubmenusFollowTheCategoryTree)
{
    const QString path = MakeVault();
    {
        const auto vault = OpenVaultFile(path, UsableVaultPassword());
        // Removing every category above id 1 leaves Unspecified, so the submenus show only the
        // three inserted categories plus it.
        vault->Execute(QStringLiteral("DELETE FROM groups WHERE GroupID > 1"));
        vault->Execute(QStringLiteral("INSERT INTO groups(GroupID, GroupName, GroupParent) VALUES "
                                      "(20, 'Bank', -1), (21, 'Cards', 20), (22, 'R&D', -1)"));
    }
    OpenVault(path);
    // The same after every reload of the categories.
    for (int load = 1; load <= 2; ++load) {
        if (load == 2)
            window->Tree().DatabaseLoadGroups(kcAllItems);
        for (const char* assign : {"miAccountAssignMNU", "miPUAccountAssignMNU"}) {
            SCOPED_TRACE(std::string(assign) + ", load " + std::to_string(load));
            QMenu* submenu = Submenu(assign);
            ASSERT_NE(submenu, nullptr);
            QStringList items;
            for (const QAction* item : submenu->actions()) {
                items << (item->isSeparator() ? QStringLiteral("-")
                                              : item->text() + u"="_s + item->data().toString());
                if (QMenu* inner = item->menu()) {
                    for (const QAction* child : inner->actions())
                        items << (child->isSeparator() ? QStringLiteral("  -")
                                                       : u"  "_s + child->text() + u"="_s +
                                                             child->data().toString());
                }
            }
            // A parent gets a submenu that starts with the parent itself, then a separator, then
            // its children; top-level categories come first, then a separator and Unspecified; the
            // ampersand in R&D is doubled.
            EXPECT_EQ(items, (QStringList{u"Bank=20"_s, u"  Bank=20"_s, u"  -"_s, u"  Cards=21"_s,
                                          u"R&&D=22"_s, u"-"_s, u"Unspecified=1"_s}));
            // Only the one nested submenu, under Bank, exists after either load; the submenus left
            // from the first load are not left behind as children.
            EXPECT_EQ(submenu->findChildren<QMenu*>().size(), 1);
        }
    }

    // The first entry of a parent's submenu assigns to the parent itself.
    SelectAccounts(kcAllItems, {u"Example Cloud Storage"_s});
    // This is the Bank entry inside Bank's submenu, so the account moves to category 20.
    Submenu("miAccountAssignMNU")->actions().first()->menu()->actions().first()->trigger();
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT GroupID FROM accounts WHERE "
                                                   "Title='Example Cloud Storage'")),
              20);
}

TEST_F(MenusTest, CategoryItemsAssignEvenWhenTheirIdIsACommandId)
{
    const QString path = MakeVault();
    {
        const auto vault = OpenVaultFile(path, UsableVaultPassword());
        // Category 1101 has the same id as the Add Category command.
        vault->Execute(QStringLiteral(
            "INSERT INTO groups(GroupID, GroupName, GroupParent) VALUES (1101, 'Hundreds', -1)"));
    }
    OpenVault(path);
    SelectAccounts(14, {u"Example Cloud Storage"_s, u"Example Support Center"_s});
    QAction* target = nullptr;
    for (QAction* item : Submenu("miAccountAssignMNU")->actions()) {
        if (item->data().toInt() == 1101)
            target = item;
    }
    ASSERT_NE(target, nullptr);
    target->trigger(); // were it dispatched, the category dialog would be asked for
    // Both selected accounts move to the category instead of the id being dispatched as a command.
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM accounts WHERE "
                                                   "GroupID=1101")),
              2);
    // The grid still shows category 14, so only the account that was not moved remains in it.
    EXPECT_EQ(GridTitles(), QStringList{u"Example Community Forum"_s});
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(MenusTest, CommandsLeaveTheEditorFirstButHelpDoesNot)
{
    std::vector<QUrl> opened;
    // URLs are recorded instead of opened; the opener is reset at the end of the test.
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    UnlockSampleVault();
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    window->MenuAccountsAction(1202);
    ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);

    Item("miHelp")->trigger();
    // Help's command stays in the account editor and opens the quick start guide over https.
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], KeyvaleQuickStartGuideUrl());
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));

    // The next dialog the window shows is closed at once, as a cancel.
    user.RunDialog([](QDialog&) {}); // the category dialog, cancelled
    window->MenuCommandID(1101);     // Add Category: leaves the editor, then asks
    // Add Category leaves the editor before asking, so the main display shows even though the
    // dialog was cancelled.
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);

    Item("miSupport")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], KeyvaleSupportUrl());
    TzrtFiles::SetUrlOpener({});
}

// The action routine of a menu runs the ids of that menu the way every other route does.
TEST_F(MenusTest, EachMenusActionRoutineRunsItsOwnIdsAndLeavesTheEditorFirst)
{
    UnlockSampleVault();
    // Each id a menu's routine does not know gets one "Not Implemented Yet." message, answered
    // with OK.
    user.AnswerMessage(TModalResult::mrOk, u"Not Implemented Yet."_s);
    window->MenuFileAction(1099);
    user.AnswerMessage(TModalResult::mrOk, u"Not Implemented Yet."_s);
    window->MenuToolsAction(1101); // Add Category is no Tools command
    // The Help routine shows no message for an id it does not know, which is why only two messages
    // are expected.
    window->MenuHelpAction(1499);  // Help says nothing of ids it does not know
    // Done confirms that every scripted answer has been used.
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(user.Messages.size(), 2u);

    SelectAccounts(14, {u"Example Cloud Storage"_s});
    window->MenuAccountsAction(1202);
    ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
    TKeyvaleDisplayMode whileAsked = TKeyvaleDisplayMode::AccountEdit;
    user.RunDialog([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), u"frmKeyvaleGroupAddEdit"_s);
        // The mode is read while the dialog is open, showing that the editor was left before the
        // dialog came up.
        whileAsked = window->DisplayMode();
    }); // then cancelled
    window->MenuGroupsAction(1101);
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(whileAsked, TKeyvaleDisplayMode::Main);
}

TEST_F(MenusTest, EachCommandsDialogOpensOverTheWindow)
{
    UnlockSampleVault();
    // A selected row with a contact e-mail, so Send Mail (1208) opens its dialog.
    SelectAccounts(kcAllItems, {u"Example Cloud Storage"_s}); // the contact for Send Mail
    const struct
    {
        int Command;
        const char* Dialog;
    } cases[] = {
        {1006, "frmKeyvaleDeleteDB"},        {1008, "frmKeyvaleImport"},
        {1009, "frmKeyvaleImport"},          {1020, "frmKeyvaleExport"},
        {1030, "frmKeyvaleExportShared"},    {1031, "frmKeyvaleBackup"},
        {1042, "frmKeyvaleBackup"},          {1101, "frmKeyvaleGroupAddEdit"},
        {1208, "frmKeyvaleEmailSend"},       {1301, "frmKeyvaleGeneratePW"},
        {1302, "frmKeyvaleGeneratePWMulti"}, {1303, "frmKeyvaleLogin"},
        {1305, "frmKeyvaleEmailSettings"},   {1307, "frmKeyvalePreferences"},
        {1308, "frmKeyvaleTether"},          {1309, "frmKeyvaleWebsiteIconsUpdate"},
        {1402, "frmKeyvaleAbout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dialog);
        QString shown;
        const QWidget* over = nullptr;
        user.RunDialog([&](QDialog& dialog) {
            shown = dialog.objectName();
            over = dialog.parentWidget();
        }); // then closed by the user
        // Each dialog is answered by closing it, so the vault stays open for the next case.
        window->MenuCommandID(c.Command);
        EXPECT_EQ(shown, QLatin1String(c.Dialog));
        // Every dialog's parent widget is the main window.
        EXPECT_EQ(over, window.get());
        EXPECT_TRUE(user.Done());
    }
    EXPECT_TRUE(window->DatabaseConnected()) << "every dialog was cancelled";
}

TEST_F(MenusTest, NothingRunsWhileTheVaultIsBusyOrWithoutAVault)
{
    // Without a vault the commands that need one ask nothing and change nothing.
    for (const int id : {1004, 1006, 1007, 1008, 1020, 1030, 1031, 1101, 1102, 1103, 1201, 1202,
                         1203, 1213, 1303, 1304, 1305, 1309}) {
        SCOPED_TRACE(id);
        window->MenuCommandID(id);
        // Without a vault each of these ids leaves the window in the blank display, with no dialog
        // and no message.
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Blank);
    }
    EXPECT_TRUE(user.Messages.empty());

    UnlockSampleVault();
    {
        // While the session's work is busy, even About (1402), which is always enabled, runs
        // nothing.
        const TKeyvaleBusyScope busy(window->Session().Work());
        EXPECT_FALSE(pbProgress->isHidden());
        for (const int id : {1007, 1101, 1103, 1201, 1402})
            window->MenuCommandID(id);
    }
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(user.Messages.empty());
    // The progress bar is shown only while the busy scope lives and is hidden again once it ends.
    EXPECT_TRUE(pbProgress->isHidden());
}

TEST_F(MenusTest, QuitClosesTheWindowAndItsVault)
{
    UnlockSampleVault();
    Item("miExit")->trigger();
    // Quit closes the vault's connection as well as the window.
    EXPECT_FALSE(window->DatabaseConnected());
}

TEST_F(MenusTest, MailingASharedFileAsksForOneInTheDocumentsFolder)
{
    UnlockSampleVault();
    // An empty answer is a cancelled file dialog, so nothing is mailed.
    user.AnswerOpenFile(QString()); // cancelled: nothing is sent
    Item("miEmailSLF")->trigger();
    ASSERT_EQ(user.FileDialogs.size(), 1u);
    // The filter text holds the caption and the pattern joined by a bar, and the dialog starts in
    // the user's documents folder.
    EXPECT_EQ(user.FileDialogs[0].Filter, u"Shared KeyVale Files (*.kvs)|*.kvs"_s);
    EXPECT_EQ(user.FileDialogs[0].InitialDir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}
