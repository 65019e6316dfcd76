// The main window's menus and their commands: the menu bar and the two pop-up menus, the
// recent-files and assign-to-category submenus, the command dispatcher with its handler per
// menu, the enabled state of every command, and the category and account commands.

#include "commands/KeyvaleMenus.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "commands/KeyvaleVaultCommands.h"
#include "dialogs/KeyvaleAboutForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QAction>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <exception>
#include <vector>

namespace {

// The property that carries an item's command id; the items of the assign-to-category
// submenus carry none (their data is a category id, which may lie in the command range).
const char* const kCommandID = "CommandID";

// A file name or category name shown as a caption: its '&' is a letter, not a mnemonic.
QString EscapedCaption(const QString& text)
{
    QString caption = text;
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

// Runs a command started by a menu item. An error is shown here, as the application shows
// any other: unwinding through Qt's signal code would leave it in a bad state.
template <typename F> void RunMenuCommand(F command)
{
    try {
        command();
    } catch (const TKeyvaleSqlError& error) {
        // The engine's own words say little to a user: ours come first (a read-only vault's
        // refusal is ours already).
        const QString what = QString::fromUtf8(error.what());
        MessageDlg(error.ReadOnly() ? what : QStringLiteral("The vault was not changed: ") + what,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    } catch (const std::exception& error) {
        MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
}

// What a menu item hands to its command: a recent-file item carries its path in its data (its
// caption has '&' doubled).
TKeyvaleCommandArgs ArgsOf(const QAction* sender)
{
    return {sender != nullptr ? sender->data().toString() : QString(), 0};
}

// The commands that write to the open vault: refused, and their items disabled, while it can
// only be read.
bool CommandWrites(TKeyvaleCommand command)
{
    using C = TKeyvaleCommand;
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

void NotImplementedYet()
{
    ShowMessage(QStringLiteral("Not Implemented Yet."));
}

// The tree's item of the category that collects orphaned accounts, or any item that is no
// real category (views, checks, the Trash): these cannot be edited or deleted.
bool IsFixedTreeItem(const QStandardItem& item, const TKeyvaleVaultSession& session)
{
    const int id = item.data(GroupIdRole).toInt();
    return id < 2 || session.IsUnspecifiedGroup(id);
}

TKeyvaleProcessStarter& ProcessStarter()
{
    static TKeyvaleProcessStarter starter;
    return starter;
}

bool StartProcess(const QString& program, const QStringList& arguments)
{
    if (const TKeyvaleProcessStarter& starter = ProcessStarter())
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

// Texts the program shows, used in more than one place.
const QString kCategoryWord = QStringLiteral("Category");

} // namespace

// --- addresses, application launch -------------------------------------------------------

QUrl KeyvaleQuickStartGuideUrl()
{
    return QUrl(QStringLiteral("https://www.brightfen.com/keyvale/quick-start-guide/"));
}

QUrl KeyvaleSupportUrl()
{
    return QUrl(QStringLiteral("https://www.brightfen.com/support/"));
}

QUrl KeyvaleWebsiteUrl(const QString& accountUrl)
{
    const QString text = accountUrl.trimmed();
    if (text.isEmpty())
        return {};
    // A scheme of its own that is not a port number after a host ("example.com:8080").
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.?)"));
    const QRegularExpressionMatch match = scheme.match(text);
    QString address = text;
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        const QString next = match.captured(2);
        const bool port = !next.isEmpty() && next.at(0).isDigit();
        if (name == QLatin1String("http") || name == QLatin1String("https")) {
            if (!text.mid(match.capturedLength(1)).startsWith(QLatin1String("://")))
                return {};
        } else if (!port) {
            return {};
        } else {
            address = QStringLiteral("http://") + text;
        }
    } else {
        address = QStringLiteral("http://") + text;
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString urlScheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (urlScheme != QLatin1String("http") && urlScheme != QLatin1String("https")))
        return {};
    return url;
}

TKeyvaleLaunch KeyvaleLaunchFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop"))
        return {QStringLiteral("gio"), {QStringLiteral("launch"), info.absoluteFilePath()}};
    if (info.isFile() && info.isExecutable())
        return {info.absoluteFilePath(), {}};
    return {};
}

void SetKeyvaleProcessStarter(TKeyvaleProcessStarter starter)
{
    ProcessStarter() = std::move(starter);
}

// --- building the menus ------------------------------------------------------------------

namespace {

// Creates the items of one menu from the menu table. Items of the menu bar carry their keys; a
// pop-up's items show theirs after a tab, so that one key is one live shortcut (two live
// copies of a key make it ambiguous and neither fires). liveKeys holds the keys the menu bar
// carries; a pop-up item whose key is not among them carries it itself. Every command item
// runs its command through the window's one entry point.
void AddMenuRows(TfrmKeyvaleMain& window, QMenu& menu, TKeyvaleCommandMenu which, bool popup,
                 QStringList& liveKeys)
{
    for (const TKeyvaleMenuItemInfo& row : KeyvaleMenuItems()) {
        if (row.Menu != which)
            continue;
        if (row.ObjectName == nullptr) {
            menu.addSeparator();
            continue;
        }
        const QString name = QLatin1String(row.ObjectName);
        const QString caption = QString::fromUtf8(row.Caption);
        const QString keyText = QLatin1String(row.Key);
        QAction* action = nullptr;
        if (row.Submenu) {
            auto* submenu = new QMenu(caption, &menu);
            submenu->setObjectName(name + QStringLiteral("Menu"));
            action = submenu->menuAction();
            menu.addMenu(submenu);
        } else {
            action = new QAction(caption, &menu);
            menu.addAction(action);
            if (row.Command != TKeyvaleCommand::None) {
                QObject::connect(action, &QAction::triggered, &window,
                                 [&window, action] { window.MenuCommand(action); });
            }
        }
        action->setObjectName(name);
        action->setProperty(kCommandID, KeyvaleCommandID(row.Command));
        action->setMenuRole(row.Role);
        action->setIconVisibleInMenu(false);
        if (keyText.isEmpty())
            continue;
        const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
        if (!popup) {
            action->setShortcut(key);
            liveKeys << keyText;
        } else if (liveKeys.contains(keyText)) {
            action->setText(caption + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
        } else {
            // The window carries the key, so that it works with the pop-up closed.
            action->setShortcut(key);
            window.addAction(action);
        }
    }
}

// The "(none)" item of an empty submenu.
void AddNoneItem(QMenu& menu, int commandID)
{
    QAction* none = menu.addAction(QStringLiteral("(none)"));
    none->setProperty(kCommandID, commandID);
    none->setEnabled(false);
}

QMenu* SubmenuOf(QMenu* root, const char* itemName)
{
    if (root == nullptr)
        return nullptr;
    auto* action = root->findChild<QAction*>(QLatin1String(itemName));
    return action != nullptr ? action->menu() : nullptr;
}

} // namespace

void TfrmKeyvaleMain::MenuCreateMenus()
{
    SetStatusText(QStringLiteral("Creating Menu items"));

    timerGroupDeleteStatus = new QTimer(this);
    timerGroupDeleteStatus->setObjectName(QStringLiteral("timerGroupDeleteStatus"));
    timerGroupDeleteStatus->setInterval(500);
    timerGroupDeleteStatus->setSingleShot(true);
    connect(timerGroupDeleteStatus, &QTimer::timeout, this, [this] {
        // Only the note it set: a message shown since then stays.
        if (FStatusLine->StatusText() == timerGroupDeleteStatus->property("Text").toString())
            SetStatusText(QString());
    });

    // The toolbar's two account buttons fade out while they cannot be used.
    for (QToolButton* button : {FToolbar->AddButton(), FToolbar->EditButton()})
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mbMainMenu"));
    const auto topMenu = [this, bar](const QString& caption, const char* name) {
        auto* menu = new QMenu(caption, bar);
        menu->setObjectName(QLatin1String(name));
        bar->addMenu(menu);
        return menu;
    };
    mnuFile = topMenu(QStringLiteral("&File"), "mnuFile");
    mnuGroups = topMenu(QStringLiteral("&Categories"), "mnuGroups");
    mnuAccounts = topMenu(QStringLiteral("&Accounts"), "mnuAccounts");
    mnuTools = topMenu(QStringLiteral("&Tools"), "mnuTools");
    mnuHelp = topMenu(QStringLiteral("&Help"), "mnuHelp");

    QStringList liveKeys;
    const auto fill = [this, &liveKeys](QMenu* menu, TKeyvaleCommandMenu which, bool popup) {
        AddMenuRows(*this, *menu, which, popup, liveKeys);
    };
    fill(mnuFile, TKeyvaleCommandMenu::File, false);
    fill(mnuGroups, TKeyvaleCommandMenu::Categories, false);
    fill(mnuAccounts, TKeyvaleCommandMenu::Accounts, false);
    fill(mnuTools, TKeyvaleCommandMenu::Tools, false);
    fill(mnuHelp, TKeyvaleCommandMenu::Help, false);
    pumGroups->clear();
    fill(pumGroups, TKeyvaleCommandMenu::CategoryPopup, true);
    pumAccounts->clear();
    fill(pumAccounts, TKeyvaleCommandMenu::AccountPopup, true);

    for (QMenu* submenu : {SubmenuOf(mnuAccounts, "miAccountAssignMNU"),
                           SubmenuOf(pumAccounts, "miPUAccountAssignMNU")}) {
        if (submenu != nullptr)
            AddNoneItem(*submenu, 1205);
    }
    MenuLoadRecentMenuItems();
    SetStatusText(QString());
}

void TfrmKeyvaleMain::MenuLoadRecentMenuItems()
{
    QMenu* recent = SubmenuOf(mnuFile, "miDBRecent");
    if (recent == nullptr)
        return;
    recent->clear();
    for (qsizetype i = FMRUList.size() - 1; i >= 0; --i) {
        const QString& path = FMRUList[i];
        if (!QFileInfo(path).isFile())
            continue; // kept in the list; a file on a detached disk may come back
        QAction* item = recent->addAction(EscapedCaption(path));
        item->setProperty(kCommandID, 1003);
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, item] { MenuCommand(item); });
    }
    if (recent->isEmpty())
        AddNoneItem(*recent, 1003);
}

void TfrmKeyvaleMain::MenuLoadAssignToGroupsMenuItems()
{
    QMenu* barMenu = SubmenuOf(mnuAccounts, "miAccountAssignMNU");
    if (barMenu == nullptr)
        return;
    for (QMenu* menu : {barMenu, SubmenuOf(pumAccounts, "miPUAccountAssignMNU")}) {
        if (menu == nullptr)
            continue;
        // The submenus of categories with children belong to the menu, not to its items.
        qDeleteAll(menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
        menu->clear();
        const auto addItem = [this](QMenu& into, const TKeyvaleGroup& group) {
            QAction* item = into.addAction(EscapedCaption(group.GroupName));
            const int groupID = group.GroupID;
            item->setData(groupID);
            connect(item, &QAction::triggered, this,
                    [this, groupID] { AssignToGroupMenuItemClick(groupID); });
            return item;
        };
        for (const auto& group : FSession.Groups()) {
            if (group->GroupParentID > 1) {
                // Under its parent, which becomes a submenu whose first entry is itself.
                QAction* parent = nullptr;
                for (QAction* candidate : menu->actions()) {
                    if (!candidate->isSeparator() &&
                        candidate->data().toInt() == group->GroupParentID) {
                        parent = candidate;
                        break;
                    }
                }
                if (parent == nullptr)
                    continue; // a sub-category whose parent is not listed before it
                QMenu* submenu = parent->menu();
                if (submenu == nullptr) {
                    submenu = new QMenu(parent->text(), menu);
                    submenu->menuAction()->setData(parent->data());
                    QAction* self = submenu->addAction(parent->text());
                    const int parentID = parent->data().toInt();
                    self->setData(parentID);
                    connect(self, &QAction::triggered, this,
                            [this, parentID] { AssignToGroupMenuItemClick(parentID); });
                    submenu->addSeparator();
                    menu->insertMenu(parent, submenu);
                    menu->removeAction(parent);
                    delete parent;
                }
                addItem(*submenu, *group);
            } else {
                if (FSession.IsUnspecifiedGroup(group->GroupID))
                    menu->addSeparator();
                addItem(*menu, *group);
            }
        }
    }
}

// --- dispatch ------------------------------------------------------------------------------

std::span<const TKeyvaleCommandInfo> TfrmKeyvaleMain::CommandTable()
{
    using C = TKeyvaleCommand;
    using N = TKeyvaleCommandNeeds;
    using W = TfrmKeyvaleMain;
    using A = TKeyvaleCommandArgs;
    // The focused account's field to the clipboard; an empty field goes as an empty text.
    static constexpr auto copyField = [](W& w, QString TKeyvaleAccount::*field, bool secret) {
        if (const TKeyvaleAccount* account = w.Grid().GetSelectedAccount()) {
            if (secret)
                SetClipboardSecret(account->*field);
            else
                SetClipboardText(account->*field);
        }
    };
    static constexpr auto exportAs = [](W& w, TjxmExportFormat format) {
        MenusDoExportDialog(w, format);
    };
    static const TKeyvaleCommandInfo table[] = {
        {C::DBNew, "Create New Database", N::Nothing, true,
         [](W& w, const A&) { DoCreateNewDatabase(w); }},
        {C::DBOpen, "Open Database", N::Nothing, true,
         [](W& w, const A&) { DoOpenDatabase(w, QString()); }},
        {C::DBOpenRecent, "Open Recent File", N::Nothing, true,
         [](W& w, const A& a) {
             if (!a.FileName.isEmpty())
                 DoOpenDatabase(w, a.FileName);
         }},
        {C::DBSaveAs, "Save As", N::Vault, true, [](W& w, const A&) { DoSaveAs(w); }},
        {C::DBClose, "Close Database (Log Out)", N::Nothing, true,
         [](W& w, const A&) { DoLogout(w); }},
        {C::DBDelete, "Delete Database", N::Vault, true,
         [](W& w, const A&) { DoDeleteDatabase(w); }},
        {C::DBEmptyTrash, "Empty Trash", N::Vault, true,
         [](W& w, const A&) { w.MenuDoEmptyRecycleBin(); }},
        {C::ImportCSV, "Import", N::Vault, true,
         [](W& w, const A&) { w.RunImport(TKeyValeImportDialogType::aidFile); }},
        {C::ImportShared, "Import Shared File", N::Vault, true,
         [](W& w, const A&) { w.RunImport(TKeyValeImportDialogType::aidShared); }},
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
        {C::Quit, "Quit", N::Nothing, true, [](W& w, const A&) { w.close(); }},

        {C::GroupAdd, "Add Category", N::Vault, true,
         [](W& w, const A&) { w.DoGroupAddEdit(TKeyvaleGroupAddEditMode::gmAdd); }},
        {C::GroupEdit, "Edit Category", N::Vault, true,
         [](W& w, const A&) { w.DoGroupAddEdit(TKeyvaleGroupAddEditMode::gmEdit); }},
        {C::GroupDelete, "Delete Category", N::Vault, true,
         [](W& w, const A&) { w.DoGroupDelete(); }},

        {C::AccountAdd, "Add Account", N::Vault, true,
         [](W& w, const A&) { w.SetDisplayMode(TKeyvaleDisplayMode::AccountAdd); }},
        {C::AccountEdit, "Edit Account", N::Account, true,
         [](W& w, const A&) {
             // Editing needs exactly one account: with none or several the command does
             // nothing.
             if (w.Grid().GetSelectedRowCount() != 1)
                 return;
             w.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
             w.timerStopEdit->start();
             w.Grid().DoAccountSelection();
         }},
        {C::AccountDelete, "Delete Account(s)", N::Selection, true,
         [](W& w, const A&) { w.MenuDoAccountDelete(); }},
        {C::AccountAssign, "Assign to Category", N::Nothing, true,
         [](W& w, const A& a) {
             // The submenu's category items name their category; the submenu itself is no
             // command.
             if (a.GroupID == 0)
                 NotImplementedYet();
             else if (w.DatabaseConnected() && w.Grid().GetSelectedRowCount() > 0)
                 w.AssignSelectedAccountsToGroup(a.GroupID);
         }},
        {C::AccountAssignNone, "Assign to no Category", N::Nothing, true,
         [](W&, const A&) { NotImplementedYet(); }},
        {C::AccountGotoURL, "Go to Website", N::Account, true,
         [](W& w, const A&) {
             const TKeyvaleAccount* account = w.Grid().GetSelectedAccount();
             if (account->URL.isEmpty())
                 ShowMessage(QStringLiteral("The account does not have a URL set."));
             else if (const QUrl url = KeyvaleWebsiteUrl(account->URL); !url.isEmpty())
                 TzrtFiles::Open(url.toString(QUrl::FullyEncoded));
             else
                 KeyvaleUi().Beep(); // not a web address: nothing is opened
         }},
        {C::AccountLaunchApp, "Launch Associated Application", N::Account, true,
         [](W& w, const A&) {
             const QString path = w.Grid().GetSelectedAccount()->Application;
             if (path.isEmpty()) {
                 ShowMessage(
                     QStringLiteral("The account does not have an associated application set."));
                 return;
             }
             // Only a whole path to a file that is there: a bare name would be looked up on
             // the search path, where anything may answer to it.
             const QFileInfo info(path);
             if (!info.isAbsolute() || !info.isFile()) {
                 ShowMessage(QStringLiteral("The application file could not be found:\n\n") +
                             path);
                 return;
             }
             const TKeyvaleLaunch launch = KeyvaleLaunchFor(path);
             if (launch.Program.isEmpty())
                 TzrtFiles::Open(info.absoluteFilePath());
             else
                 StartProcess(launch.Program, launch.Arguments);
         }},
        {C::AccountSendEmail, "Send Mail to Contact Email", N::Account, true,
         [](W& w, const A&) {
             ShowKeyValeEmailDialog(&w, &w.Session(), w.Grid().GetSelectedAccount()->Email1,
                                    QString());
         }},
        {C::AccountCopyUserName, "Copy Username to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Username, false); }},
        {C::AccountCopyPassword, "Copy Password to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Password, true); }},
        {C::AccountSortAsc, "Sort Ascending", N::Vault, true,
         [](W& w, const A&) { w.SortAccounts(true); }},
        {C::AccountSortDesc, "Sort Descending", N::Vault, true,
         [](W& w, const A&) { w.SortAccounts(false); }},
        {C::AccountDuplicate, "Duplicate Account", N::Account, true,
         [](W& w, const A&) { w.DuplicateSelectedAccount(); }},
        {C::AccountCopyEmail, "Copy Email to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::Email1, false); }},
        {C::AccountCopyURL, "Copy Website to Clipboard", N::Account, true,
         [](W& w, const A&) { copyField(w, &TKeyvaleAccount::URL, false); }},

        {C::GeneratePassword, "Generate Password", N::Nothing, true,
         [](W& w, const A&) {
             QString password;
             ShowGeneratePWDialog(&w, password, true);
             KeyvaleWipeString(password);
         }},
        {C::GeneratePasswords, "Generate Multiple Passwords", N::Nothing, true,
         [](W& w, const A&) { ShowKeyvaleGeneratePWMultiDialog(&w); }},
        {C::ChangeLogin, "Change Login Information", N::Vault, true,
         [](W& w, const A&) { DoChangeLogin(w); }},
        {C::EmailShared, "E-mail Shared KeyVale File", N::Vault, true,
         [](W& w, const A&) {
             TKeyvaleFileDialog& dialog = w.dlgOpenShared;
             dialog.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
             if (dialog.InitialDir.isEmpty())
                 dialog.InitialDir =
                     QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
             const QString file = KeyvaleUi().OpenFileDialog(&w, dialog);
             if (!file.isEmpty())
                 ShowKeyValeEmailDialog(&w, &w.Session(), QString(), file);
         }},
        {C::EmailSettings, "Edit E-mail Settings", N::Vault, true,
         [](W& w, const A&) { ShowEmailSettingsDialog(&w, &w.Session()); }},
        {C::Preferences, "Preferences", N::Nothing, true,
         [](W& w, const A&) { MenuDoOptionsDialog(w); }},
        {C::Tether, "Tethering", N::Nothing, true, [](W& w, const A&) { ShowKeyvaleTetherDialog(&w); }},
        {C::UpdateIcons, "Update Website Icons", N::Vault, true,
         [](W& w, const A&) {
             // Each icon written was shown in the grid and the details through the session's
             // AccountsUpdated; the selection stays as after any other edit.
             if (ShowWebsiteUpdateIconsDialog(w))
                 w.BackupResetTimer();
         }},

        {C::Help, "Keyvale Quick Start Guide", N::Nothing, false,
         [](W&, const A&) {
             // Without a browser on the desktop the key would seem to do nothing at all.
             if (!TzrtFiles::TryOpen(KeyvaleQuickStartGuideUrl().toString()))
                 ShowMessage(QStringLiteral("The Quick Start Guide could not be opened. It is at:\n\n") +
                             KeyvaleQuickStartGuideUrl().toString());
         }},
        {C::About, "About KeyVale", N::Nothing, false,
         [](W& w, const A&) { ShowKeyvaleAboutDialog(&w); }},
        {C::Support, "Need human support?", N::Nothing, false,
         [](W&, const A&) { TzrtFiles::Open(KeyvaleSupportUrl().toString()); }},
    };
    return table;
}

bool TfrmKeyvaleMain::CommandCanRun(TKeyvaleCommandNeeds needs)
{
    switch (needs) {
    case TKeyvaleCommandNeeds::Nothing:
        return true;
    case TKeyvaleCommandNeeds::Vault:
        return DatabaseConnected();
    case TKeyvaleCommandNeeds::Selection:
        return DatabaseConnected() && FGridPane->GetSelectedRowCount() > 0;
    case TKeyvaleCommandNeeds::Account:
        return DatabaseConnected() && FGridPane->GetSelectedAccount() != nullptr;
    }
    return false;
}

void TfrmKeyvaleMain::RunCommand(TKeyvaleCommand command, const TKeyvaleCommandArgs& args)
{
    const int commandID = KeyvaleCommandID(command);
    RunMenuAction(commandID, commandID / 100, args);
}

void TfrmKeyvaleMain::DispatchCommand(int commandID, int menu, const TKeyvaleCommandArgs& args)
{
    if (LongOperationRunning())
        return; // a long operation is running: no route starts a command meanwhile
    // A backup the command arms survives the command's own resets below, and the resets of
    // the key or click that started it.
    const TKeyvaleUserAction action(FSession);
    UserInteractionReset();
    const TKeyvaleCommand command = static_cast<TKeyvaleCommand>(commandID);
    // Every command but Help's leaves the account editor first, through the one route that
    // may ask about unsaved changes; staying in the editor cancels the command.
    const TKeyvaleCommandInfo* info = KeyvaleCommandInfo(command);
    const bool leavesEditor =
        info != nullptr ? info->LeavesEditor : commandID >= 1000 && commandID <= 1399;
    if (leavesEditor && !FAccountEditor->LeaveAccountEditor())
        return;
    // Each menu's ids are one hundred: 1000-1099 File, ... 1400-1499 Help; others are ignored.
    if (menu >= 10 && menu <= 14)
        RunCommandInRange(commandID, menu * 100, menu * 100 + 99, args);
    if (command != TKeyvaleCommand::Quit)
        UserInteractionReset();
}

void TfrmKeyvaleMain::RunCommandInRange(int commandID, int first, int last,
                                        const TKeyvaleCommandArgs& args)
{
    const TKeyvaleCommand command = static_cast<TKeyvaleCommand>(commandID);
    const TKeyvaleCommandInfo* info =
        commandID >= first && commandID <= last ? KeyvaleCommandInfo(command) : nullptr;
    if (info == nullptr) {
        if (first != 1400) // unknown help ids are ignored
            NotImplementedYet();
    } else if (CommandCanRun(info->Needs) && FSession.ReadOnly() && CommandWrites(command)) {
        ShowMessage(KeyvaleVaultReadOnlyMessage());
    } else if (CommandCanRun(info->Needs)) {
        info->Handler(*this, args);
        if (command == TKeyvaleCommand::Quit)
            return; // the window is gone: no states to set
    }
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::MenuCommand(QAction* sender)
{
    if (sender == nullptr)
        return;
    MenuCommandID(sender->property(kCommandID).toInt(), sender);
}

void TfrmKeyvaleMain::MenuCommandID(int commandID, QAction* sender)
{
    switch (commandID / 100) {
    case 10:
        MenuFileAction(commandID, sender);
        break;
    case 11:
        MenuGroupsAction(commandID);
        break;
    case 12:
        MenuAccountsAction(commandID);
        break;
    case 13:
        MenuToolsAction(commandID);
        break;
    case 14:
        MenuHelpAction(commandID);
        break;
    default:
        RunCommand(static_cast<TKeyvaleCommand>(commandID)); // no menu's: nothing to run
        break;
    }
}

void TfrmKeyvaleMain::RunMenuAction(int commandID, int menu, const TKeyvaleCommandArgs& args)
{
    RunMenuCommand([this, commandID, menu, &args] { DispatchCommand(commandID, menu, args); });
}

void TfrmKeyvaleMain::MenuFileAction(int commandID, QAction* sender)
{
    RunMenuAction(commandID, 10, ArgsOf(sender));
}

void TfrmKeyvaleMain::MenuGroupsAction(int commandID)
{
    RunMenuAction(commandID, 11, {});
}

void TfrmKeyvaleMain::MenuAccountsAction(int commandID)
{
    RunMenuAction(commandID, 12, {});
}

void TfrmKeyvaleMain::MenuToolsAction(int commandID)
{
    RunMenuAction(commandID, 13, {});
}

void TfrmKeyvaleMain::MenuHelpAction(int commandID)
{
    RunMenuAction(commandID, 14, {});
}

bool ShowWebsiteUpdateIconsDialog(TfrmKeyvaleMain& window)
{
    std::vector<int> selected;
    for (const TKeyvaleAccount* account : window.Grid().GetSelectedAccounts()) {
        if (account != nullptr)
            selected.push_back(account->AccountID);
    }
    return ShowWebsiteUpdateIconsDialog(&window, window.Session(), std::move(selected));
}

TKeyvaleImportTarget KeyvaleImportTargetOf(TfrmKeyvaleMain& window)
{
    TKeyvaleImportTarget target;
    target.Session = &window.Session();
    return target;
}

void TfrmKeyvaleMain::RunImport(TKeyValeImportDialogType type)
{
    // The tree, the grid and the counts follow the session's AccountsUpdated.
    ShowKeyvaleImportDialog(this, KeyvaleImportTargetOf(*this), QString(), type);
    BackupResetTimer();
}

void TfrmKeyvaleMain::SortAccounts(bool ascending)
{
    EnsureKeyValeAppSettings().ColumnDirection = ascending;
    FGridPane->LoadAccountsForGroup(SelectedGroupID(), false);
}

// --- enabled states ------------------------------------------------------------------------

void TfrmKeyvaleMain::SetMenuStatesAll()
{
    const bool vaultOpen = DatabaseConnected();
    // A vault that can only be read offers only what reads it.
    const bool writable = vaultOpen && !FSession.ReadOnly();
    const QModelIndexList selected =
        vaultOpen ? FTree->View()->selectionModel()->selectedIndexes() : QModelIndexList();
    const bool treeSelection = !selected.isEmpty();
    const int selectedTag = treeSelection ? selected.first().data(GroupIdRole).toInt() : -999;
    const bool realCategory = treeSelection && selectedTag > 0;
    int selectedRows = vaultOpen ? FGridPane->GetSelectedRowCount() : 0;
    const TKeyvaleAccount* focused = selectedRows == 1 ? FGridPane->GetSelectedAccount() : nullptr;
    const bool hasEmail = focused != nullptr && !focused->Email1.isEmpty();
    const bool notEditing = FDisplayMode != TKeyvaleDisplayMode::AccountEdit;
    if (!notEditing)
        selectedRows = 0;
    const bool mainMode = FDisplayMode == TKeyvaleDisplayMode::Main;
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    const bool ascending = settings == nullptr || settings->ColumnDirection;

    const auto set = [](QMenu* root, std::initializer_list<const char*> names, bool enabled) {
        for (const char* name : names) {
            if (auto* action = root->findChild<QAction*>(QLatin1String(name)))
                action->setEnabled(enabled);
        }
    };

    set(mnuFile, {"miDBSaveAs", "miDBClose", "miDBDelete", "miExportCSV", "miShare", "miBackup"},
        vaultOpen);
    set(mnuFile, {"miDBEmpty", "miImportCSV"}, writable);
    set(mnuGroups, {"miGroupAdd"}, writable && mainMode);
    set(mnuGroups, {"miGroupEdit", "miGroupDelete"}, realCategory && writable && mainMode);
    set(mnuAccounts, {"miAccountAdd"}, writable && mainMode);
    set(mnuAccounts,
        {"miAccountGotoURL", "miAccountLaunchApp", "miAccountCopyUserName",
         "miAccountCopyPassword"},
        selectedRows == 1 && mainMode);
    set(mnuAccounts, {"miAccountEdit", "miAccountDuplicate"},
        selectedRows == 1 && writable && mainMode);
    set(mnuAccounts, {"miAccountDelete", "miAccountAssignMNU"},
        selectedRows > 0 && writable && mainMode);
    set(mnuAccounts, {"miAccountSendEmail"}, hasEmail && notEditing && mainMode);
    set(mnuTools, {"miEmailSLF"}, vaultOpen);
    set(mnuTools, {"miChangeLogin", "miEmailSettings", "miUpdateIcons"}, writable);

    set(pumGroups, {"miPuGroupAdd"}, writable && mainMode);
    set(pumGroups, {"miPuGroupEdit", "miPuGroupDelete"}, realCategory && writable && mainMode);
    set(pumGroups, {"miPuGroupShare"}, vaultOpen && selectedTag != kcTrash);
    // Emptying the Trash needs a vault too; the command would do nothing without one.
    set(pumGroups, {"miPuDBEmpty"}, writable);
    set(pumAccounts, {"miPUAccountAdd"}, writable);
    set(pumAccounts,
        {"miPUAccountGotoURL", "miPUAccountCopyUserName", "miPUAccountCopyPassword",
         "miPUAccountCopyEmail", "miPUAccountCopyURL"},
        selectedRows == 1);
    set(pumAccounts, {"miPUAccountEdit", "miPUAccountDuplicate"}, selectedRows == 1 && writable);
    set(pumAccounts, {"miPUAccountDelete", "miPUAccountAssignMNU"}, selectedRows > 0 && writable);
    set(pumAccounts, {"miPUAccountShare"}, selectedRows == 1 && hasEmail);
    set(pumAccounts, {"miPUAccountSendEmail"}, hasEmail);
    set(pumAccounts, {"miPUAccountSortAsc"}, vaultOpen && !ascending);
    set(pumAccounts, {"miPUAccountSortDesc"}, vaultOpen && ascending);

    const auto setButton = [](QToolButton* image, QLabel* label, bool enabled) {
        image->setEnabled(enabled);
        label->setEnabled(enabled);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image->graphicsEffect()))
            effect->setOpacity(enabled ? 1.0 : 0.5);
    };
    setButton(FToolbar->EditButton(), FToolbar->EditLabel(),
              selectedRows == 1 && writable && mainMode);
    setButton(FToolbar->AddButton(), FToolbar->AddLabel(), mainMode && !FSession.ReadOnly());
}

// --- category commands ---------------------------------------------------------------------

void TfrmKeyvaleMain::DoGroupAddEdit(TKeyvaleGroupAddEditMode mode)
{
    if (!DatabaseConnected())
        return;
    QString name;
    int groupID = -1;
    int parentID = -1;
    if (mode == TKeyvaleGroupAddEditMode::gmEdit) {
        const QModelIndexList selected = FTree->View()->selectionModel()->selectedIndexes();
        const QStandardItem* item =
            selected.isEmpty() ? nullptr : FTree->Model()->itemFromIndex(selected.first());
        if (item == nullptr)
            return;
        if (IsFixedTreeItem(*item, FSession)) {
            ShowMessage(QStringLiteral("The \"") + item->text() + QStringLiteral("\" ") +
                        kCategoryWord + QStringLiteral(" can't be edited."));
            return;
        }
        name = item->text();
        groupID = item->data(GroupIdRole).toInt();
        parentID = item->parent() != nullptr ? item->parent()->data(GroupIdRole).toInt() : -1;
    }
    const std::optional<TKeyvaleGroupChoice> choice =
        ShowGroupAddEditDialog(this, mode, {name, groupID, parentID}, FSession);
    if (!choice)
        return;
    name = choice->Name;
    parentID = choice->ParentID;
    // The session writes the category and reads the categories again; the tree is built from
    // them with the counts it holds.
    if (mode == TKeyvaleGroupAddEditMode::gmAdd)
        groupID = FSession.AddGroup(name, parentID);
    else
        FSession.EditGroup(groupID, name, parentID);
    FTree->BuildGroupTree(groupID, false);
    // The focus belongs on the category just added or renamed, current and selected in the
    // tree, also when the command came from the menu bar.
    FTree->View()->setFocus(Qt::OtherFocusReason);
    BackupResetTimer();
}

void TfrmKeyvaleMain::DoGroupDelete()
{
    if (!DatabaseConnected())
        return;
    const QModelIndexList selected = FTree->View()->selectionModel()->selectedIndexes();
    const QStandardItem* item =
        selected.isEmpty() ? nullptr : FTree->Model()->itemFromIndex(selected.first());
    if (item == nullptr) {
        ShowMessage(QStringLiteral("Please select a Category to delete."));
        return;
    }
    if (IsFixedTreeItem(*item, FSession)) {
        ShowMessage(QStringLiteral("The \"") + item->text() + QStringLiteral("\" ") +
                    kCategoryWord + QStringLiteral(" can't be deleted."));
        return;
    }
    if (MessageDlg(QStringLiteral("Do you wish to delete the Category \"%1\"?\n\nAny account "
                                  "entries assigned to this Category will be moved to the "
                                  "Category \"Unspecified\".")
                       .arg(item->text()),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;

    const int parentID = item->parent() != nullptr ? item->parent()->data(GroupIdRole).toInt() : -1;
    const int moved = FSession.DeleteGroup(item->data(GroupIdRole).toInt());
    FTree->BuildGroupTree(parentID, false);
    if (moved > 0) {
        // The note stays for half a second without holding up the window meanwhile.
        const QString note =
            moved == 1 ? QStringLiteral("1 Account moved to unspecfied!")
                       : QString::number(moved) + QStringLiteral(" Accounts moved to unspecfied!");
        SetStatusText(note);
        timerGroupDeleteStatus->setProperty("Text", note);
        timerGroupDeleteStatus->start();
    }
    BackupResetTimer();
}

// --- account commands ----------------------------------------------------------------------

void TfrmKeyvaleMain::MenuDoAccountDelete()
{
    if (!DatabaseConnected() || FGridPane->GetSelectedRowCount() == 0)
        return;
    bool toTrash = false;
    bool go = true;
    if (SelectedGroupID() != kcTrash && EnsureKeyValeAppSettings().DeleteToBin)
        toTrash = true;
    else
        go = MessageDlg(QStringLiteral("Do you wish to permanently delete the selected accounts?"),
                        TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                        TModalResult::mrNo) == TModalResult::mrYes; // no undo: Return keeps them
    // The grid and the counts follow the session's AccountsUpdated.
    if (go)
        DatabaseDeleteSelectedAccounts(toTrash);
    BackupResetTimer();
}

void TfrmKeyvaleMain::MenuDoEmptyRecycleBin()
{
    if (!DatabaseConnected())
        return;
    if (MessageDlg(QStringLiteral("Do you wish to empty the Trash?\n\nAll accounts in the Trash "
                                  "will be permanently deleted."),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                   TModalResult::mrNo) != TModalResult::mrYes)
        return;
    // The grid and the counts follow the session's AccountsUpdated; the backup timer is left as
    // it is.
    DatabaseEmptyRecycleBin();
}

void TfrmKeyvaleMain::AssignToGroupMenuItemClick(int groupID)
{
    RunCommand(TKeyvaleCommand::AccountAssign, {QString(), groupID});
}
