// The command table (what each command needs and which handler carries it out) and the menu
// table: every item of the menu bar and of the two pop-up menus, in menu order, with the
// command it runs.

#include "commands/KeyvaleCommands.h"

#include "KeyvaleGlobal.h"
#include "commands/KeyvaleAccountCommands.h"
#include "commands/KeyvaleCommandContext.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleMenus.h"
#include "commands/KeyvaleVaultCommands.h"
#include "dialogs/KeyvaleAboutForm.h"
#include "dialogs/KeyvaleBackupForm.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleEmailSettingsForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleGeneratePWMultiForm.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleTetherForm.h"
#include "editor/KeyvaleAccountEditor.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleGridPane.h"
#include "views/KeyvaleStatusLine.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

using C = TKeyvaleCommand;
using M = TKeyvaleCommandMenu;
namespace N = KeyvaleNeed;

// A separator of a menu.
constexpr TKeyvaleMenuItemInfo Separator(M menu)
{
    // The separator's object name is null and its command is None, so it runs nothing; the fields
    // it leaves out keep their defaults.
    return {menu, nullptr, C::None, "", ""};
}

// Items are listed in menu order, each menu's items together: menu, object name, command, caption
// (an ampersand marks the mnemonic letter), shortcut, the needs that enable it, and an optional
// role and flag. The Quit, Preferences and About roles let Qt move those items into the
// application menu on macOS. The flag is set only on Recent Files and the two Assign to Category
// items. A pop-up item may need less than its menu-bar twin: the pop-up Add Account needs only
// Writable, not MainMode.
const TKeyvaleMenuItemInfo kMenuItems[] = {
    {M::File, "miDBNew", C::DBNew, "Create &New Database...", "Ctrl+N", N::Nothing},
    Separator(M::File),
    {M::File, "miDBOpen", C::DBOpen, "&Open Database...", "Ctrl+O", N::Nothing},
    {M::File, "miDBRecent", C::None, "&Recent Files", "", N::Nothing, QAction::NoRole, true},
    Separator(M::File),
    {M::File, "miDBSaveAs", C::DBSaveAs, "Save As...", "", N::Vault},
    Separator(M::File),
    {M::File, "miDBClose", C::DBClose, "&Close Database (Log Out)", "F4", N::Vault},
    Separator(M::File),
    {M::File, "miDBDelete", C::DBDelete, "&Delete Database...", "", N::Vault},
    {M::File, "miDBEmpty", C::DBEmptyTrash, "&Empty Trash...", "", N::Vault | N::Writable},
    Separator(M::File),
    {M::File, "miImportCSV", C::ImportCSV, "Import...", "", N::Vault | N::Writable},
    {M::File, "miExportCSV", C::ExportCSV, "Export...", "", N::Vault},
    Separator(M::File),
    {M::File, "miShare", C::Share, "Share KeyVale File...", "", N::Vault},
    {M::File, "miBackup", C::Backup, "&Backup KeyVale Database...", "Ctrl+Alt+B", N::Vault},
    Separator(M::File),
    {M::File, "miExit", C::Quit, "Quit KeyVale", "Ctrl+Q", N::Nothing, QAction::QuitRole},
    {M::Categories, "miGroupAdd", C::GroupAdd, "&Add Category...", "Ctrl+G",
     N::Writable | N::MainMode},
    {M::Categories, "miGroupEdit", C::GroupEdit, "&Edit Category...", "Ctrl+R",
     N::RealCategory | N::Writable | N::MainMode},
    {M::Categories, "miGroupDelete", C::GroupDelete, "&Delete Category...", "Ctrl+D",
     N::RealCategory | N::Writable | N::MainMode},
    {M::CategoryPopup, "miPuGroupAdd", C::GroupAdd, "&Add Category...", "Ctrl+G",
     N::Writable | N::MainMode},
    {M::CategoryPopup, "miPuGroupEdit", C::GroupEdit, "&Edit Category...", "Ctrl+R",
     N::RealCategory | N::Writable | N::MainMode},
    {M::CategoryPopup, "miPuGroupDelete", C::GroupDelete, "&Delete Category...", "Ctrl+D",
     N::RealCategory | N::Writable | N::MainMode},
    Separator(M::CategoryPopup),
    {M::CategoryPopup, "miPuGroupShare", C::ShareCategory, "Share KeyVale File...", "",
     N::Vault | N::NotTrash},
    Separator(M::CategoryPopup),
    {M::CategoryPopup, "miPuDBEmpty", C::DBEmptyTrash, "&Empty Trash...", "", N::Writable},
    {M::Accounts, "miAccountAdd", C::AccountAdd, "&Add Account", "F5", N::Writable | N::MainMode},
    {M::Accounts, "miAccountEdit", C::AccountEdit, "&Edit Account", "F6",
     N::OneRow | N::Writable | N::MainMode},
    {M::Accounts, "miAccountDuplicate", C::AccountDuplicate, "&Duplicate Account", "",
     N::OneRow | N::Writable | N::MainMode},
    {M::Accounts, "miAccountDelete", C::AccountDelete, "&Delete Account(s)...", "",
     N::Rows | N::Writable | N::MainMode},
    Separator(M::Accounts),
    {M::Accounts, "miAccountAssignMNU", C::AccountAssign, "Assign to &Category", "",
     N::Rows | N::Writable | N::MainMode, QAction::NoRole, true},
    Separator(M::Accounts),
    {M::Accounts, "miAccountGotoURL", C::AccountGotoURL, "Go to &Website", "F9",
     N::OneRow | N::MainMode},
    {M::Accounts, "miAccountLaunchApp", C::AccountLaunchApp, "&Launch Associated Application",
     "F11", N::OneRow | N::MainMode},
    Separator(M::Accounts),
    {M::Accounts, "miAccountSendEmail", C::AccountSendEmail, "Send Mail to &Contact Email", "F12",
     N::Email | N::NotEditing | N::MainMode},
    {M::Accounts, "miAccountCopyUserName", C::AccountCopyUserName, "Copy Username to Clipboard",
     "F2", N::OneRow | N::MainMode},
    {M::Accounts, "miAccountCopyPassword", C::AccountCopyPassword, "Copy Password to Clipboard",
     "F3", N::OneRow | N::MainMode},
    {M::AccountPopup, "miPUAccountAdd", C::AccountAdd, "&Add Account...", "F5", N::Writable},
    {M::AccountPopup, "miPUAccountEdit", C::AccountEdit, "&Edit Account...", "F6",
     N::OneRow | N::Writable},
    {M::AccountPopup, "miPUAccountDuplicate", C::AccountDuplicate, "&Duplicate Account", "",
     N::OneRow | N::Writable},
    {M::AccountPopup, "miPUAccountDelete", C::AccountDelete, "&Delete Account(s)...", "F7",
     N::Rows | N::Writable},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountAssignMNU", C::AccountAssign, "Assign to &Category", "",
     N::Rows | N::Writable, QAction::NoRole, true},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountGotoURL", C::AccountGotoURL, "Go to &Website", "F9", N::OneRow},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountShare", C::Share, "Share KeyVale File...", "",
     N::OneRow | N::Email},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountSendEmail", C::AccountSendEmail, "Send Mail to &Contact Email",
     "F12", N::Email},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountSortAsc", C::AccountSortAsc, "Sort Ascending (A-Z)", "",
     N::Vault | N::Descending},
    {M::AccountPopup, "miPUAccountSortDesc", C::AccountSortDesc, "Sort Descending (Z-A)", "",
     N::Vault | N::Ascending},
    Separator(M::AccountPopup),
    {M::AccountPopup, "miPUAccountCopyUserName", C::AccountCopyUserName,
     "Copy Username to Clipboard", "F2", N::OneRow},
    {M::AccountPopup, "miPUAccountCopyPassword", C::AccountCopyPassword,
     "Copy Password to Clipboard", "F3", N::OneRow},
    {M::AccountPopup, "miPUAccountCopyEmail", C::AccountCopyEmail, "Copy Email to Clipboard", "",
     N::OneRow},
    {M::AccountPopup, "miPUAccountCopyURL", C::AccountCopyURL, "Copy Website to Clipboard", "",
     N::OneRow},
    {M::Tools, "miGeneratePW", C::GeneratePassword, "&Generate Password...", "Ctrl+Alt+G",
     N::Nothing},
    {M::Tools, "miGeneratePW2", C::GeneratePasswords, "&Generate Multiple Passwords...",
     "Ctrl+Alt+M", N::Nothing},
    Separator(M::Tools),
    {M::Tools, "miChangeLogin", C::ChangeLogin, "&Change Login Information...", "", N::Writable},
    Separator(M::Tools),
    {M::Tools, "miEmailSLF", C::EmailShared, "&E-mail Shared KeyVale File...", "", N::Vault},
    {M::Tools, "miEmailSettings", C::EmailSettings, "Edit E-mail Settings...", "", N::Writable},
    Separator(M::Tools),
    {M::Tools, "miUpdateIcons", C::UpdateIcons, "Update Website Icons...", "", N::Writable},
    Separator(M::Tools),
    {M::Tools, "miPreferences", C::Preferences, "&Preferences...", "Ctrl+,", N::Nothing,
     QAction::PreferencesRole},
    {M::Help, "miHelp", C::Help, "Keyvale Quick Start Guide", "F1", N::Nothing},
    {M::Help, "miSupport", C::Support, "Need human support? We have them ready here...", "",
     N::Nothing},
    Separator(M::Help),
    {M::Help, "miAbout", C::About, "&About KeyVale", "", N::Nothing, QAction::AboutRole},
};

} // namespace

// Each entry holds the command, the name shown in the status line while work runs, the needs
// checked by KeyvaleCommandCanRun, whether the command first leaves the account editor, and the
// handler. Only Help, About and Support keep the editor open. Lookups go by the command value, so
// the order of entries carries no meaning.
std::span<const TKeyvaleCommandInfo> KeyvaleCommands()
{
    using C = TKeyvaleCommand;
    using N = TKeyvaleCommandNeeds;
    using W = TKeyvaleCommandContext;
    using A = TKeyvaleCommandArgs;
    // The focused account's field to the clipboard; an empty field goes as an empty text.
    static constexpr auto copyField = [](W& w, QString TKeyvaleAccount::*field, bool secret) {
        // With no account selected nothing is copied and the clipboard keeps what it held.
        if (const TKeyvaleAccount* account = w.Grid().GetSelectedAccount()) {
            // Only the password is passed as secret, so it takes a different clipboard route from
            // the other fields.
            if (secret)
                SetClipboardSecret(account->*field);
            else
                SetClipboardText(account->*field);
        }
    };
    // The export commands differ only in the format they hand on to the export dialog.
    static constexpr auto exportAs = [](W& w, TjxmExportFormat format) {
        MenusDoExportDialog(w, format);
    };
    // As a function-local static, the table is built once, on first use, and lives until the
    // program ends, so the span returned below stays valid.
    static const TKeyvaleCommandInfo table[] = {
        {C::DBNew, "Create New Database", N::Nothing, true,
         [](W& w, const A&) { DoCreateNewDatabase(w); }},
        {C::DBOpen, "Open Database", N::Nothing, true,
         [](W& w, const A&) { DoOpenDatabase(w, QString()); }},
        {C::DBOpenRecent, "Open Recent File", N::Nothing, true,
         [](W& w, const A& a) {
             // A recent-file request that names no file does nothing; an empty name would open the
             // file dialog instead.
             if (!a.FileName.isEmpty())
                 DoOpenDatabase(w, a.FileName);
         }},
        {C::DBSaveAs, "Save As", N::Vault, true, [](W& w, const A&) { DoSaveAs(w); }},
        {C::DBClose, "Close Database (Log Out)", N::Nothing, true,
         [](W& w, const A&) { DoLogout(w); }},
        {C::DBDelete, "Delete Database", N::Vault, true,
         [](W& w, const A&) { DoDeleteDatabase(w); }},
        {C::DBEmptyTrash, "Empty Trash", N::Vault, true,
         [](W& w, const A&) { MenuDoEmptyRecycleBin(w); }},
        {C::ImportCSV, "Import", N::Vault, true,
         [](W& w, const A&) { RunImport(w, TKeyValeImportDialogType::aidFile); }},
        {C::ImportShared, "Import Shared File", N::Vault, true,
         [](W& w, const A&) { RunImport(w, TKeyValeImportDialogType::aidShared); }},
        {C::ExportCSV, "Export", N::Vault, true,
         [](W& w, const A&) { exportAs(w, TjxmExportFormat::efCSV); }},
        {C::ExportText, "Export Text", N::Vault, true,
         [](W& w, const A&) { exportAs(w, TjxmExportFormat::efText); }},
        {C::ExportPDF, "Export PDF", N::Vault, true,
         [](W& w, const A&) { exportAs(w, TjxmExportFormat::efPDF); }},
        {C::ExportShared, "Export Shared File", N::Vault, true,
         [](W& w, const A&) { exportAs(w, TjxmExportFormat::efDB); }},
        {C::Share, "Share KeyVale File", N::Vault, true,
         [](W& w, const A&) { MenusDoExportSharedDialog(w, false); }},
        {C::Backup, "Backup KeyVale Database", N::Vault, true,
         [](W& w, const A&) { MenusDoBackupDialog(w, TKeyvaleBackupDialogMode::bdmBackup); }},
        {C::ShareCategory, "Share Category", N::Vault, true,
         [](W& w, const A&) { MenusDoExportSharedDialog(w, true); }},
        {C::BackupPortable, "Portable Backup", N::Vault, true,
         [](W& w, const A&) { MenusDoBackupDialog(w, TKeyvaleBackupDialogMode::bdmPortable); }},
        {C::Quit, "Quit", N::Nothing, true, [](W& w, const A&) { w.DialogParent()->close(); }},

        {C::GroupAdd, "Add Category", N::Vault, true,
         [](W& w, const A&) { DoGroupAddEdit(w, TKeyvaleGroupAddEditMode::gmAdd); }},
        {C::GroupEdit, "Edit Category", N::Vault, true,
         [](W& w, const A&) { DoGroupAddEdit(w, TKeyvaleGroupAddEditMode::gmEdit); }},
        {C::GroupDelete, "Delete Category", N::Vault, true,
         [](W& w, const A&) { DoGroupDelete(w); }},

        {C::AccountAdd, "Add Account", N::Vault, true,
         [](W& w, const A&) { w.SetDisplayMode(TKeyvaleDisplayMode::AccountAdd); }},
        {C::AccountEdit, "Edit Account", N::Account, true,
         [](W& w, const A&) {
             // Editing needs exactly one account: with none or several the command does
             // nothing.
             if (w.Grid().GetSelectedRowCount() != 1)
                 return;
             // The editor's mode is switched before its timer starts and the grid selection is
             // applied.
             w.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
             w.Editor().StartEditTimer();
             w.Grid().DoAccountSelection();
         }},
        {C::AccountDelete, "Delete Account(s)", N::Selection, true,
         [](W& w, const A&) { MenuDoAccountDelete(w); }},
        {C::AccountAssign, "Assign to Category", N::Nothing, true,
         [](W& w, const A& a) {
             // The submenu's category items name their category; the submenu itself is no
             // command.
             if (a.GroupID == 0)
                 KeyvaleCommandNotImplemented();
             else if (w.DatabaseConnected() && w.Grid().GetSelectedRowCount() > 0)
                 AssignSelectedAccountsToGroup(w, a.GroupID);
         }},
        {C::AccountAssignNone, "Assign to no Category", N::Nothing, true,
         [](W&, const A&) { KeyvaleCommandNotImplemented(); }},
        {C::AccountGotoURL, "Go to Website", N::Account, true,
         [](W& w, const A&) {
             // When run through RunCommandOfMenu, the Account need has already checked that an
             // account is selected.
             const TKeyvaleAccount* account = w.Grid().GetSelectedAccount();
             // An empty URL gets a message. A URL that KeyvaleWebsiteUrl turns into an empty QUrl
             // gets only a beep. Any other is opened fully percent-encoded.
             if (account->URL.isEmpty())
                 ShowMessage(QStringLiteral("The account does not have a URL set."));
             else if (const QUrl url = KeyvaleWebsiteUrl(account->URL); !url.isEmpty())
                 TzrtFiles::Open(url.toString(QUrl::FullyEncoded));
             else
                 KeyvaleUi().Beep(); // not a web address: nothing is opened
         }},
        {C::AccountLaunchApp, "Launch Associated Application", N::Account, true,
         [](W& w, const A&) {
             // The account's Application field holds the path of the program or file to launch.
             const QString path = w.Grid().GetSelectedAccount()->Application;
             if (path.isEmpty()) {
                 ShowMessage(
                     QStringLiteral("The account does not have an associated application set."));
                 return;
             }
             // Only a whole path to a file that is there: a bare name would be looked up on
             // the search path, where anything may answer to it.
             const QFileInfo info(path);
             // Relative paths, missing files and directories are all refused, and the message
             // quotes the path as stored.
             if (!info.isAbsolute() || !info.isFile()) {
                 ShowMessage(QStringLiteral("The application file could not be found:\n\n") +
                             path);
                 return;
             }
             // An empty Program from KeyvaleLaunchFor hands the file itself to TzrtFiles::Open.
             // Otherwise the program is started with the arguments KeyvaleLaunchFor gave.
             const TKeyvaleLaunch launch = KeyvaleLaunchFor(path);
             if (launch.Program.isEmpty())
                 TzrtFiles::Open(info.absoluteFilePath());
             else
                 KeyvaleStartProcess(launch.Program, launch.Arguments);
         }},
        {C::AccountSendEmail, "Send Mail to Contact Email", N::Account, true,
         [](W& w, const A&) {
             // The selected account's first email is the recipient; the file argument stays empty,
             // unlike the shared-file mail below.
             ShowKeyValeEmailDialog(w.DialogParent(), &w.Session(), w.Grid().GetSelectedAccount()->Email1,
                                    QString());
         }},
        {C::AccountCopyUserName, "Copy Username to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Username, false); }},
        {C::AccountCopyPassword, "Copy Password to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Password, true); }},
        {C::AccountSortAsc, "Sort Ascending", N::Vault, true,
         [](W& w, const A&) { SortAccounts(w, true); }},
        {C::AccountSortDesc, "Sort Descending", N::Vault, true,
         [](W& w, const A&) { SortAccounts(w, false); }},
        {C::AccountDuplicate, "Duplicate Account", N::Account, true,
         [](W& w, const A&) { DuplicateSelectedAccount(w); }},
        {C::AccountCopyEmail, "Copy Email to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Email1, false); }},
        {C::AccountCopyURL, "Copy Website to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::URL, false); }},

        {C::GeneratePassword, "Generate Password", N::Nothing, true,
         [](W& w, const A&) {
             // The dialog writes the generated password into this local, whose text is not used
             // afterwards.
             QString password;
             ShowGeneratePWDialog(w.DialogParent(), password, true);
             // The local is wiped once the dialog returns, so the generated text is not left
             // behind in memory.
             KeyvaleWipeString(password);
         }},
        {C::GeneratePasswords, "Generate Multiple Passwords", N::Nothing, true,
         [](W& w, const A&) { ShowKeyvaleGeneratePWMultiDialog(w.DialogParent()); }},
        {C::ChangeLogin, "Change Login Information", N::Vault, true,
         [](W& w, const A&) { DoChangeLogin(w); }},
        {C::EmailShared, "E-mail Shared KeyVale File", N::Vault, true,
         [](W& w, const A&) {
             // The dialog settings belong to the context, so a directory set on an earlier call is
             // kept; only the filter is set anew each time.
             TKeyvaleFileDialog& dialog = w.SharedFileDialog();
             dialog.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
             // The Documents folder is the starting place only while no directory has been set.
             if (dialog.InitialDir.isEmpty())
                 dialog.InitialDir =
                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
             // An empty name means the file dialog was cancelled, and then no mail dialog opens.
             const QString file = KeyvaleUi().OpenFileDialog(w.DialogParent(), dialog);
             if (!file.isEmpty())
                 ShowKeyValeEmailDialog(w.DialogParent(), &w.Session(), QString(), file);
         }},
        {C::EmailSettings, "Edit E-mail Settings", N::Vault, true,
         [](W& w, const A&) {
             // The continuation is empty, yet KeyvaleAfterDialog still waits for the connection,
             // runs it inside the command's user action and then refreshes the menu states. It
             // does nothing if the vault was closed or replaced while the dialog was open.
             ShowEmailSettingsDialog(w.DialogParent(), &w.Session(), &w.Session(),
                                     KeyvaleAfterDialog(w, [] {}));
         }},
        {C::Preferences, "Preferences", N::Nothing, true,
         [](W& w, const A&) { MenuDoOptionsDialog(w); }},
        {C::Tether, "Tethering", N::Nothing, true, [](W& w, const A&) { ShowKeyvaleTetherDialog(w.DialogParent()); }},
        {C::UpdateIcons, "Update Website Icons", N::Vault, true,
         [](W& w, const A&) { ShowWebsiteUpdateIconsDialog(w); }},

        {C::Help, "Keyvale Quick Start Guide", N::Nothing, false,
         [](W&, const A&) {
             // Without a browser on the desktop the key would seem to do nothing at all.
             if (!TzrtFiles::TryOpen(KeyvaleQuickStartGuideUrl().toString()))
                 ShowMessage(QStringLiteral("The Quick Start Guide could not be opened. It is at:\n\n") +
                             KeyvaleQuickStartGuideUrl().toString());
         }},
        {C::About, "About KeyVale", N::Nothing, false,
         [](W& w, const A&) { ShowKeyvaleAboutDialog(w.DialogParent()); }},
        {C::Support, "Need human support?", N::Nothing, false,
         [](W&, const A&) { TzrtFiles::Open(KeyvaleSupportUrl().toString()); }},
    };
    // The span views the static array, so callers may keep it.
    return table;
}

// Only the four coarse needs of the command table are checked here; the finer enabling flags of
// menu items are checked in KeyvaleItemEnabled.
bool KeyvaleCommandCanRun(TKeyvaleCommandContext& context, TKeyvaleCommandNeeds needs)
{
    switch (needs) {
    case TKeyvaleCommandNeeds::Nothing:
        return true;
    case TKeyvaleCommandNeeds::Vault:
        return context.DatabaseConnected();
    case TKeyvaleCommandNeeds::Selection:
        // A selection means at least one grid row; an account means the grid reports a selected
        // account.
        return context.DatabaseConnected() && context.Grid().GetSelectedRowCount() > 0;
    case TKeyvaleCommandNeeds::Account:
        return context.DatabaseConnected() && context.Grid().GetSelectedAccount() != nullptr;
    }
    // Reached only for a value outside the four named needs, which is then refused.
    return false;
}

// The commands that write to the open vault: refused, and their items disabled, while it can
// only be read.
bool KeyvaleCommandWrites(TKeyvaleCommand command)
{
    using C = TKeyvaleCommand;
    // Commands are listed by value; any command not named here counts as a reader and runs on a
    // read-only vault.
    switch (command) {
    case C::DBEmptyTrash:
    case C::ImportCSV:
    case C::ImportShared:
    case C::GroupAdd:
    case C::GroupEdit:
    case C::GroupDelete:
    case C::AccountAdd:
    case C::AccountEdit:
    case C::AccountDelete:
    case C::AccountAssign:
    case C::AccountAssignNone:
    case C::AccountDuplicate:
    case C::ChangeLogin:
    case C::EmailSettings:
    case C::UpdateIcons:
        return true;
    default:
        return false;
    }
}

// Shown for submenu entries and unknown ids that reach a menu range.
void KeyvaleCommandNotImplemented()
{
    ShowMessage(QStringLiteral("Not Implemented Yet."));
}

namespace {

// The steps of KeyvaleRunMenuCommand inside its error guard.
void RunCommandOfMenu(TKeyvaleCommandContext& context, int commandID, int menu,
                      const TKeyvaleCommandArgs& args)
{
    // A dialog over the window waits for the user: no route starts a command meanwhile.
    if (KeyvaleDialogOpenOver(*context.DialogParent()))
        return;
    // Nor while work on the vault runs; the user is told, so that a key that seems to do
    // nothing is not pressed again and again. Quit waits for the work and then quits.
    if (context.LongOperationRunning()) {
        // The id may match no table entry, and then the message uses the generic wording.
        const TKeyvaleCommandInfo* info =
            KeyvaleCommandInfo(static_cast<TKeyvaleCommand>(commandID));
        // Quit is not refused: it is remembered and carried out once the work has ended.
        if (info != nullptr && info->Command == TKeyvaleCommand::Quit) {
            context.StatusLine().SetStatusText(
                QStringLiteral("Please wait: work on the vault is still running. KeyVale quits "
                               "as soon as it has ended."));
            // The status text tells the user that the quit is pending, so they do not press the
            // key again.
            context.QuitWhenWorkEnds();
        } else {
            // The command's table name is quoted; for example, Export gives "Please wait: "Export"
            // cannot start while work on the vault is still running."
            context.StatusLine().SetStatusText(
                info != nullptr
                    ? QStringLiteral("Please wait: \"%1\" cannot start while work on the vault "
                                     "is still running.")
                          .arg(QLatin1String(info->Name))
                    : QStringLiteral("Please wait: no command can start while work on the vault "
                                     "is still running."));
        }
        // Refused here, before the user action and any backup reset.
        return;
    }
    // The user action built on the next line spans the rest of this function, the handler
    // included.
    TKeyvaleVaultSession& session = context.Session();
    // A backup the command arms survives the command's own resets below, and the resets of
    // the key or click that started it.
    const TKeyvaleUserAction action(session.Work());
    // The backup's interaction state is reset once before the command, and again at the end unless
    // the command quits.
    session.Backup().UserInteractionReset();
    // The id is cast without a check; an id with no entry simply has no table info.
    const TKeyvaleCommand command = static_cast<TKeyvaleCommand>(commandID);
    // Every command but Help's leaves the account editor first, through the one route that
    // may ask about unsaved changes; staying in the editor cancels the command.
    const TKeyvaleCommandInfo* known = KeyvaleCommandInfo(command);
    // Ids that are not in the table fall back on their range. For example, 1250 leaves the editor,
    // while 1450, in Help's range, does not.
    const bool leavesEditor =
        known != nullptr ? known->LeavesEditor : commandID >= 1000 && commandID <= 1399;
    // False means the user stayed in the editor. The command is then dropped without a menu
    // refresh or the second reset.
    if (leavesEditor && !context.Editor().LeaveAccountEditor())
        return;
    // Each menu's ids are one hundred: 1000-1099 File, ... 1400-1499 Help; others are ignored.
    if (menu >= 10 && menu <= 14) {
        // An id counts only on its own menu. For example, id 1103 on menu 11 gives 1103 / 100 =
        // 11, which matches, while the same id on menu 12 finds no info.
        const TKeyvaleCommandInfo* info = commandID / 100 == menu ? known : nullptr;
        if (info == nullptr) {
            // Menu 14, Help, ignores unknown ids silently; the other menus report them as not
            // implemented.
            if (menu != 14) // unknown help ids are ignored
                KeyvaleCommandNotImplemented();
        } else if (KeyvaleCommandCanRun(context, info->Needs) && session.Vault().ReadOnly() &&
                   KeyvaleCommandWrites(command)) {
            // The read-only message appears only when the command's needs are met, so a command
            // that could not run anyway stays silent.
            ShowMessage(KeyvaleVaultReadOnlyMessage());
        } else if (KeyvaleCommandCanRun(context, info->Needs)) {
            // The handler runs only when its needs are met; if they are not met, nothing is shown
            // but the menu states are still refreshed.
            info->Handler(context, args);
            // Quit has closed the window, so the menu refresh and the last reset are skipped.
            if (command == TKeyvaleCommand::Quit)
                return; // the window is gone: no states to set
        }
        // Menu states are refreshed after every handled menu id, including refused or unknown
        // ones.
        context.SetMenuStatesAll();
    }
    // This second reset also runs for menus outside 10–14, for which nothing else happened.
    if (command != TKeyvaleCommand::Quit)
        session.Backup().UserInteractionReset();
}

} // namespace

// args is captured by reference, which holds because the step runs right away inside
// KeyvaleRunCommandStep.
void KeyvaleRunMenuCommand(TKeyvaleCommandContext& context, int commandID, int menu,
                           const TKeyvaleCommandArgs& args)
{
    // An error is shown here, as the application shows any other: unwinding through Qt's
    // signal code would leave it in a bad state.
    KeyvaleRunCommandStep(
        [&context, commandID, menu, &args] { RunCommandOfMenu(context, commandID, menu, args); });
}

// A linear search through the table, which returns null for None and for any command without an
// entry.
const TKeyvaleCommandInfo* KeyvaleCommandInfo(TKeyvaleCommand command)
{
    // The same static table each time, so the returned pointer stays valid.
    const std::span<const TKeyvaleCommandInfo> commands = KeyvaleCommands();
    // The first entry whose Command matches wins; the table has one entry per command.
    const auto found = std::find_if(commands.begin(), commands.end(), [command](const auto& info) {
        return info.Command == command;
    });
    // The address points into the static table, not into a copy.
    return found != commands.end() ? &*found : nullptr;
}

// The menu table is a namespace-scope constant array that lives for the whole program.
std::span<const TKeyvaleMenuItemInfo> KeyvaleMenuItems()
{
    // The array converts to a span that covers all its items.
    return kMenuItems;
}

// The toolbar's items: image name, label name, command, and the same needs flags as the menu
// items.
std::span<const TKeyvaleToolbarItemInfo> KeyvaleToolbarItems()
{
    namespace N = KeyvaleNeed;
    // Only Add Account and Edit Account have toolbar items, with the needs of their Accounts-menu
    // twins.
    static const TKeyvaleToolbarItemInfo items[] = {
        {"imgAddAccount", "lblAddAccount", TKeyvaleCommand::AccountAdd, N::Writable | N::MainMode},
        {"imgAccountEdit2", "lblAccountEdit2", TKeyvaleCommand::AccountEdit,
         N::OneRow | N::Writable | N::MainMode},
    };
    // Static storage, so the span outlives the call.
    return items;
}

// Each requested flag is a separate test and the first one that fails disables the item, so needs
// combine as "all of".
bool KeyvaleItemEnabled(TKeyvaleItemNeeds needs, const TKeyvaleCommandState& state)
{
    namespace N = KeyvaleNeed;
    // With an account in the editor nothing counts as selected: the commands on the selection
    // would act behind the editor's back.
    const int rows = state.VaultOpen && !state.Editing ? state.SelectedRows : 0;
    // Only a tree selection with a positive tag counts as a category of the user's own; other tags
    // fail RealCategory.
    const bool realCategory = state.VaultOpen && state.TreeSelection && state.SelectedTag > 0;
    // needs is a bit mask: a flag is requested when its bit is set.
    const auto need = [needs](TKeyvaleItemNeeds flag) { return (needs & flag) != 0; };
    // Vault, Writable and Email each check VaultOpen as well, so a stale state flag cannot enable
    // them once the vault is closed.
    if (need(N::Vault) && !state.VaultOpen)
        return false;
    if (need(N::Writable) && !(state.VaultOpen && state.Writable))
        return false;
    if (need(N::MainMode) && !state.MainMode)
        return false;
    // For example, 3 selected rows fail OneRow but pass Rows; with an account in the editor, rows
    // is 0, so both fail.
    if (need(N::OneRow) && rows != 1)
        return false;
    if (need(N::Rows) && rows < 1)
        return false;
    // HasEmail alone is checked, not the row count, so an Email item enables with whatever
    // HasEmail reports.
    if (need(N::Email) && !(state.VaultOpen && state.HasEmail))
        return false;
    // NotEditing blocks the item even though rows are already zero while editing, because Email
    // does not look at rows.
    if (need(N::NotEditing) && state.Editing)
        return false;
    if (need(N::RealCategory) && !realCategory)
        return false;
    // NotTrash refuses only while the tree selection is the Trash; with no tree selection, or with
    // the vault closed, the flag passes.
    if (need(N::NotTrash) && state.VaultOpen && state.TreeSelection && state.SelectedTag == kcTrash)
        return false;
    // Each sort item is enabled only when the order is the other one: while Ascending is true,
    // Sort Descending is enabled and Sort Ascending is not.
    if (need(N::Ascending) && !state.Ascending)
        return false;
    if (need(N::Descending) && state.Ascending)
        return false;
    // An item that asks for no flags, such as Quit, is always enabled.
    return true;
}
