#pragma once

// The window's commands by name: every command has one id, one row in the command table (what
// it needs, whether it leaves the account editor, what carries it out) and one row per menu
// item that offers it (object name, caption, key, menu). Every route that starts a command
// (menu item, menu key, grid key, toolbar, start screen, pop-up menus) names it and goes
// through the window's one route: its RunCommand, or the action routine of the command's menu
// (MenuFileAction ... MenuHelpAction), which runs it the same way. The handlers
// work on what the window offers them (TKeyvaleCommandContext), never on the window itself.

#include <QAction>
#include <QString>

#include <span>

class TKeyvaleCommandContext;

// The commands; the value is the command id that menu items carry. Ids are grouped in
// hundreds by menu: 1000-1099 File, 1100-1199 Categories, 1200-1299 Accounts, 1300-1399
// Tools, 1400-1499 Help.
enum class TKeyvaleCommand : int
{
    None = 0, // items that only open a submenu
    DBNew = 1001,
    DBOpen = 1002,
    DBOpenRecent = 1003,
    DBSaveAs = 1004,
    DBClose = 1005,
    DBDelete = 1006,
    DBEmptyTrash = 1007,
    ImportCSV = 1008,
    ImportShared = 1009,
    ExportCSV = 1020,
    ExportText = 1021,
    ExportPDF = 1022,
    ExportShared = 1023,
    Share = 1030,
    Backup = 1031,
    ShareCategory = 1032,
    BackupPortable = 1042,
    Quit = 1098,
    GroupAdd = 1101,
    GroupEdit = 1102,
    GroupDelete = 1103,
    AccountAdd = 1201,
    AccountEdit = 1202,
    AccountDelete = 1203,
    AccountAssign = 1204,     // the submenu; its category items carry the category
    AccountAssignNone = 1205, // the "(none)" item of an empty submenu
    AccountGotoURL = 1206,
    AccountLaunchApp = 1207,
    AccountSendEmail = 1208,
    AccountCopyUserName = 1209,
    AccountCopyPassword = 1210,
    AccountSortAsc = 1211,
    AccountSortDesc = 1212,
    AccountDuplicate = 1213,
    AccountCopyEmail = 1214,
    AccountCopyURL = 1215,
    GeneratePassword = 1301,
    GeneratePasswords = 1302,
    ChangeLogin = 1303,
    EmailShared = 1304,
    EmailSettings = 1305,
    Preferences = 1307,
    Tether = 1308,
    UpdateIcons = 1309,
    Help = 1401,
    About = 1402,
    Support = 1403,
};

constexpr int KeyvaleCommandID(TKeyvaleCommand command)
{
    return static_cast<int>(command);
}

// What a command needs before it can do anything; without it the command does nothing.
enum class TKeyvaleCommandNeeds
{
    Nothing,
    Vault,     // an open vault
    Selection, // an open vault and at least one selected account
    Account,   // an open vault and a focused account
};

// The menus that hold command items.
enum class TKeyvaleCommandMenu
{
    File,
    Categories,
    Accounts,
    Tools,
    Help,
    CategoryPopup, // the category tree's pop-up
    AccountPopup,  // the accounts grid's pop-up
};

// What a route hands to a command besides its name: the vault of a recent-files item, the
// category of an assign-to-category item.
struct TKeyvaleCommandArgs
{
    QString FileName;
    int GroupID = 0;
};

using TKeyvaleCommandHandler = void (*)(TKeyvaleCommandContext& context,
                                        const TKeyvaleCommandArgs& args);

// A row of the command table.
struct TKeyvaleCommandInfo
{
    TKeyvaleCommand Command;
    const char* Name; // the command's name, for messages and tests
    TKeyvaleCommandNeeds Needs;
    bool LeavesEditor; // the account editor is left (asking about changes) before it runs
    TKeyvaleCommandHandler Handler;
};

// What an item of a menu or of the toolbar needs to be enabled: a set of these flags, all of
// which must hold. An item that needs nothing is never disabled. The same command may need more
// on the menu bar than in a pop-up (the bar's account items wait while the editor is open).
using TKeyvaleItemNeeds = unsigned;
namespace KeyvaleNeed {
constexpr TKeyvaleItemNeeds Nothing = 0;
constexpr TKeyvaleItemNeeds Vault = 1u << 0;        // an open vault
constexpr TKeyvaleItemNeeds Writable = 1u << 1;     // an open vault that can be written
constexpr TKeyvaleItemNeeds MainMode = 1u << 2;     // the tree and the grid on show
constexpr TKeyvaleItemNeeds OneRow = 1u << 3;       // one selected account, no account edited
constexpr TKeyvaleItemNeeds Rows = 1u << 4;         // selected accounts, no account edited
constexpr TKeyvaleItemNeeds Email = 1u << 5;        // one selected account with an e-mail address
constexpr TKeyvaleItemNeeds NotEditing = 1u << 6;   // no account in the editor
constexpr TKeyvaleItemNeeds RealCategory = 1u << 7; // a category (not a view) chosen in the tree
constexpr TKeyvaleItemNeeds NotTrash = 1u << 8;     // the tree's choice is not the Trash
constexpr TKeyvaleItemNeeds Ascending = 1u << 9;    // the grid reads its rows A-Z
constexpr TKeyvaleItemNeeds Descending = 1u << 10;  // the grid reads its rows Z-A
} // namespace KeyvaleNeed

// What the items' needs are weighed against: the window's state when the selection, the tree's
// choice, the vault, the page shown or the work under way changed.
struct TKeyvaleCommandState
{
    bool VaultOpen = false;
    bool Writable = false;
    bool MainMode = false;
    bool Editing = false;  // an existing account is in the editor
    int SelectedRows = 0;  // selected accounts of the grid
    bool HasEmail = false; // exactly one selected, and it has a first e-mail address
    bool TreeSelection = false;
    int SelectedTag = -999; // the id of the tree's chosen item
    bool Ascending = true;  // the grid's order
};

// Whether an item with these needs is enabled in the state: the one rule for menu items,
// pop-up items, toolbar buttons and, through their items, the keys.
bool KeyvaleItemEnabled(TKeyvaleItemNeeds needs, const TKeyvaleCommandState& state);

// A row of the menu table: a command item, an item that opens a submenu (Command None or
// AccountAssign, Submenu set) or a separator (no ObjectName). Rows are in menu order.
struct TKeyvaleMenuItemInfo
{
    TKeyvaleCommandMenu Menu;
    const char* ObjectName;
    TKeyvaleCommand Command;
    const char* Caption;
    const char* Key; // portable text ("Ctrl+G", "F5"); empty: none
    TKeyvaleItemNeeds Needs = KeyvaleNeed::Nothing;
    QAction::MenuRole Role = QAction::NoRole;
    bool Submenu = false;
};

// A command button of the window's toolbar: the picture, its label, and what it needs.
struct TKeyvaleToolbarItemInfo
{
    const char* ButtonName;
    const char* LabelName;
    TKeyvaleCommand Command;
    TKeyvaleItemNeeds Needs;
};

// The command table; a command without a row is unknown ("Not Implemented Yet.").
std::span<const TKeyvaleCommandInfo> KeyvaleCommands();
const TKeyvaleCommandInfo* KeyvaleCommandInfo(TKeyvaleCommand command);
// The menu table, menu by menu.
std::span<const TKeyvaleMenuItemInfo> KeyvaleMenuItems();
// The toolbar's buttons whose state follows their needs (Logout is always there to press).
std::span<const TKeyvaleToolbarItemInfo> KeyvaleToolbarItems();

// Whether the context has what a command needs (an open vault, a selection, a focused account).
bool KeyvaleCommandCanRun(TKeyvaleCommandContext& context, TKeyvaleCommandNeeds needs);
// The commands that write to the open vault: refused, and their items disabled, while it can
// only be read.
bool KeyvaleCommandWrites(TKeyvaleCommand command);
// What an unknown command, or an item that is no command, says: "Not Implemented Yet.".
void KeyvaleCommandNotImplemented();

// Runs the command of the id as a command of menu (the id's hundreds: 10 File ... 14 Help;
// others run nothing), the steps every route takes: nothing runs while a long operation runs;
// the command is one user action (a backup it arms outlives the resets of its own route); it
// leaves the account editor first when its row says so (staying there cancels it); an id of
// another menu or of no row says "Not Implemented Yet." (Help's are ignored); a command that
// writes is refused while the vault can only be read; it does nothing without what it needs;
// the menu states follow. Errors are shown, not thrown.
void KeyvaleRunMenuCommand(TKeyvaleCommandContext& context, int commandID, int menu,
                           const TKeyvaleCommandArgs& args);
