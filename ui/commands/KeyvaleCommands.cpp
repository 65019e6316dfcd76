// The menu table: every item of the menu bar and of the two pop-up menus, in menu order, with
// the command it runs. The command table itself (what each command needs and does) lives with
// the window's command routines (KeyvaleMenus.cpp).

#include "commands/KeyvaleCommands.h"

#include "window/KeyvaleMain.h"

#include <algorithm>
#include <iterator>

namespace {

using C = TKeyvaleCommand;
using M = TKeyvaleCommandMenu;

// A separator of a menu.
constexpr TKeyvaleMenuItemInfo Separator(M menu)
{
    return {menu, nullptr, C::None, "", ""};
}

const TKeyvaleMenuItemInfo kMenuItems[] = {
    {M::File, "miDBNew", C::DBNew, "Create &New Database...", "Ctrl+N"},
    Separator(M::File),
    {M::File, "miDBOpen", C::DBOpen, "&Open Database...", "Ctrl+O"},
    {M::File, "miDBRecent", C::None, "&Recent Files", "", QAction::NoRole, true},
    Separator(M::File),
    {M::File, "miDBSaveAs", C::DBSaveAs, "Save As...", ""},
    Separator(M::File),
    {M::File, "miDBClose", C::DBClose, "&Close Database (Log Out)", "F4"},
    Separator(M::File),
    {M::File, "miDBDelete", C::DBDelete, "&Delete Database...", ""},
    {M::File, "miDBEmpty", C::DBEmptyTrash, "&Empty Trash...", ""},
    Separator(M::File),
    {M::File, "miImportCSV", C::ImportCSV, "Import...", ""},
    {M::File, "miExportCSV", C::ExportCSV, "Export...", ""},
    Separator(M::File),
    {M::File, "miShare", C::Share, "Share KeyVale File...", ""},
    {M::File, "miBackup", C::Backup, "&Backup KeyVale Database...", "Ctrl+Alt+B"},
    Separator(M::File),
    {M::File, "miExit", C::Quit, "Quit KeyVale", "Ctrl+Q", QAction::QuitRole},

    {M::Categories, "miGroupAdd", C::GroupAdd, "&Add Category...", "Ctrl+G"},
    {M::Categories, "miGroupEdit", C::GroupEdit, "&Edit Category...", "Ctrl+R"},
    {M::Categories, "miGroupDelete", C::GroupDelete, "&Delete Category...", "Ctrl+D"},

    {M::CategoryPopup, "miPuGroupAdd", C::GroupAdd, "&Add Category...", "Ctrl+G"},
    {M::CategoryPopup, "miPuGroupEdit", C::GroupEdit, "&Edit Category...", "Ctrl+R"},
    {M::CategoryPopup, "miPuGroupDelete", C::GroupDelete, "&Delete Category...", "Ctrl+D"},
    Separator(M::CategoryPopup),
    {M::CategoryPopup, "miPuGroupShare", C::ShareCategory, "Share KeyVale File...", ""},
    Separator(M::CategoryPopup),
    {M::CategoryPopup, "miPuDBEmpty", C::DBEmptyTrash, "&Empty Trash...", ""},

    {M::Accounts, "miAccountAdd", C::AccountAdd, "&Add Account", "F5"},
    {M::Accounts, "miAccountEdit", C::AccountEdit, "&Edit Account", "F6"},
    {M::Accounts, "miAccountDuplicate", C::AccountDuplicate, "&Duplicate Account", ""},
    {M::Accounts, "miAccountDelete", C::AccountDelete, "&Delete Account(s)...", ""},
    Separator(M::Accounts),
    {M::Accounts, "miAccountAssignMNU", C::AccountAssign, "Assign to &Category", "",
     QAction::NoRole, true},
    Separator(M::Accounts),
    {M::Accounts, "miAccountGotoURL", C::AccountGotoURL, "Go to &Website", "F9"},
    {M::Accounts, "miAccountLaunchApp", C::AccountLaunchApp, "&Launch Associated Application",
     "F11"},
    Separator(M::Accounts),
    {M::Accounts, "miAccountSendEmail", C::AccountSendEmail, "Send Mail to &Contact Email", "F12"},
    {M::Accounts, "miAccountCopyUserName", C::AccountCopyUserName, "Copy Username to Clipboard",
     "F2"},
    {M::Accounts, "miAccountCopyPassword", C::AccountCopyPassword, "Copy Password to Clipboard",
     "F3"},

    {M::AccountPopup, "miPUAccountAdd", C::AccountAdd, "&Add Account...", "F5"},
    {M::AccountPopup, "miPUAccountEdit", C::AccountEdit, "&Edit Account...", "F6"},
    {M::AccountPopup, "miPUAccountDuplicate", C::AccountDuplicate, "&Duplicate Account", ""},
    {M::AccountPopup, "miPUAccountDelete", C::AccountDelete, "&Delete Account(s)...", "F7"},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountAssignMNU", C::AccountAssign, "Assign to &Category", "",
     QAction::NoRole, true},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountGotoURL", C::AccountGotoURL, "Go to &Website", "F9"},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountShare", C::Share, "Share KeyVale File...", ""},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountSendEmail", C::AccountSendEmail, "Send Mail to &Contact Email",
     "F12"},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountSortAsc", C::AccountSortAsc, "Sort Ascending (A-Z)", ""},
    {M::AccountPopup, "miPUAccountSortDesc", C::AccountSortDesc, "Sort Descending (Z-A)", ""},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountCopyUserName", C::AccountCopyUserName,
     "Copy Username to Clipboard", "F2"},
    {M::AccountPopup, "miPUAccountCopyPassword", C::AccountCopyPassword,
     "Copy Password to Clipboard", "F3"},
    {M::AccountPopup, "miPUAccountCopyEmail", C::AccountCopyEmail, "Copy Email to Clipboard", ""},
    {M::AccountPopup, "miPUAccountCopyURL", C::AccountCopyURL, "Copy Website to Clipboard", ""},

    {M::Tools, "miGeneratePW", C::GeneratePassword, "&Generate Password...", "Ctrl+Alt+G"},
    {M::Tools, "miGeneratePW2", C::GeneratePasswords, "&Generate Multiple Passwords...",
     "Ctrl+Alt+M"},
    Separator(M::Tools),
    {M::Tools, "miChangeLogin", C::ChangeLogin, "&Change Login Information...", ""},
    Separator(M::Tools),
    {M::Tools, "miEmailSLF", C::EmailShared, "&E-mail Shared KeyVale File...", ""},
    {M::Tools, "miEmailSettings", C::EmailSettings, "Edit E-mail Settings...", ""},
    Separator(M::Tools),
    {M::Tools, "miUpdateIcons", C::UpdateIcons, "Update Website Icons...", ""},
    Separator(M::Tools),
    {M::Tools, "miPreferences", C::Preferences, "&Preferences...", "Ctrl+,",
     QAction::PreferencesRole},

    {M::Help, "miHelp", C::Help, "Keyvale Quick Start Guide", "F1"},
    {M::Help, "miSupport", C::Support, "Need human support? We have them ready here...", ""},
    Separator(M::Help),
    {M::Help, "miAbout", C::About, "&About KeyVale", "", QAction::AboutRole},
};

} // namespace

std::span<const TKeyvaleCommandInfo> KeyvaleCommands()
{
    return TfrmKeyvaleMain::CommandTable();
}

const TKeyvaleCommandInfo* KeyvaleCommandInfo(TKeyvaleCommand command)
{
    const std::span<const TKeyvaleCommandInfo> commands = KeyvaleCommands();
    const auto found = std::find_if(commands.begin(), commands.end(), [command](const auto& info) {
        return info.Command == command;
    });
    return found != commands.end() ? &*found : nullptr;
}

std::span<const TKeyvaleMenuItemInfo> KeyvaleMenuItems()
{
    return kMenuItems;
}
