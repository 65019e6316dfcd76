// The main window's menus and their commands: the menu bar and the two pop-up menus, the
// recent-files and assign-to-category submenus, the command dispatcher with its handler per
// menu, the enabled state of every command, and the category and account commands.

#include "KeyvaleMenus.h"

#include "KeyValeSettings.h"
#include "KeyvaleAboutForm.h"
#include "KeyvaleCommandDialogs.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGeneratePWForm.h"
#include "KeyvaleGroupAddEditForm.h"
#include "KeyvaleMain.h"
#include "KeyvaleUiServices.h"
#include "KeyvaleVaultCommands.h"
#include "fzrtFileUtils.h"
#include "fzrtMiscUtils.h"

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

// One row of a menu: an item, or a separator (no name).
struct TMenuRow
{
    // Object name of the item; a null name marks a separator. SetMenuStatesAll and SubmenuOf look
    // items up by these names through findChild, so renaming a row means renaming it there too.
    const char* Name;
    // MenuCommandID routes on this id by range: 1000–1099 File, 1100–1199 Categories, 1200–1299
    // Accounts, 1300–1399 Tools, 1400–1499 Help. A value of 0 gets no triggered connection in
    // AddMenuRows.
    int CommandID;
    const char* Caption;
    const char* Shortcut; // portable text ("Ctrl+G", "F5"); empty: none
    // Lets Qt move Quit, Preferences and About into the application menu on platforms that have
    // one; NoRole leaves the item where the rows put it.
    QAction::MenuRole Role = QAction::NoRole;
};

// AddMenuRows tests only the null name, so the zero id and the empty caption and shortcut of this
// row are never read.
const TMenuRow kSeparator = {nullptr, 0, "", ""};

// The Recent Files row carries id 0 and is made a submenu by IsSubmenuRow; MenuLoadRecentMenuItems
// fills it and gives each of its items id 1003.
const TMenuRow kFileRows[] = {
    {"miDBNew", 1001, "Create &New Database...", "Ctrl+N"},
    kSeparator,
    {"miDBOpen", 1002, "&Open Database...", "Ctrl+O"},
    {"miDBRecent", 0, "&Recent Files", ""}, // its submenu
    kSeparator,
    {"miDBSaveAs", 1004, "Save As...", ""},
    kSeparator,
    {"miDBClose", 1005, "&Close Database (Log Out)", "F4"},
    kSeparator,
    {"miDBDelete", 1006, "&Delete Database...", ""},
    {"miDBEmpty", 1007, "&Empty Trash...", ""},
    kSeparator,
    {"miImportCSV", 1008, "Import...", ""},
    {"miExportCSV", 1020, "Export...", ""},
    kSeparator,
    {"miShare", 1030, "Share KeyVale File...", ""},
    {"miBackup", 1031, "&Backup KeyVale Database...", "Ctrl+Alt+B"},
    kSeparator,
    {"miExit", 1098, "Quit KeyVale", "Ctrl+Q", QAction::QuitRole},
};

const TMenuRow kGroupRows[] = {
    {"miGroupAdd", 1101, "&Add Category...", "Ctrl+G"},
    {"miGroupEdit", 1102, "&Edit Category...", "Ctrl+R"},
    {"miGroupDelete", 1103, "&Delete Category...", "Ctrl+D"},
};

// The bar's Categories menu already carries Ctrl+G, Ctrl+R and Ctrl+D, so AddMenuRows shows these
// keys here only as text. Share uses 1032 here, which MenuFileAction passes to
// MenusDoExportSharedDialog as true; the File menu's 1030 passes false.
const TMenuRow kGroupPopupRows[] = {
    {"miPuGroupAdd", 1101, "&Add Category...", "Ctrl+G"},
    {"miPuGroupEdit", 1102, "&Edit Category...", "Ctrl+R"},
    {"miPuGroupDelete", 1103, "&Delete Category...", "Ctrl+D"},
    kSeparator,
    {"miPuGroupShare", 1032, "Share KeyVale File...", ""},
    kSeparator,
    {"miPuDBEmpty", 1007, "&Empty Trash...", ""},
};

// The Assign row's id 1204 is never dispatched: the row becomes a submenu, and its items are
// connected straight to AssignToGroupMenuItemClick with a category id in their data.
const TMenuRow kAccountRows[] = {
    {"miAccountAdd", 1201, "&Add Account", "F5"},
    {"miAccountEdit", 1202, "&Edit Account", "F6"},
    {"miAccountDuplicate", 1213, "&Duplicate Account", ""},
    {"miAccountDelete", 1203, "&Delete Account(s)...", ""},
    kSeparator,
    {"miAccountAssignMNU", 1204, "Assign to &Category", ""}, // its submenu
    kSeparator,
    {"miAccountGotoURL", 1206, "Go to &Website", "F9"},
    {"miAccountLaunchApp", 1207, "&Launch Associated Application", "F11"},
    kSeparator,
    {"miAccountSendEmail", 1208, "Send Mail to &Contact Email", "F12"},
    {"miAccountCopyUserName", 1209, "Copy Username to Clipboard", "F2"},
    {"miAccountCopyPassword", 1210, "Copy Password to Clipboard", "F3"},
};

// F7 is on no bar item, so AddMenuRows adds the Delete item to the window and the key works with
// this pop-up closed. The two sort rows appear only in this menu.
const TMenuRow kAccountPopupRows[] = {
    {"miPUAccountAdd", 1201, "&Add Account...", "F5"},
    {"miPUAccountEdit", 1202, "&Edit Account...", "F6"},
    {"miPUAccountDuplicate", 1213, "&Duplicate Account", ""},
    {"miPUAccountDelete", 1203, "&Delete Account(s)...", "F7"},
    kSeparator,
    {"miPUAccountAssignMNU", 1204, "Assign to &Category", ""}, // its submenu
    kSeparator,
    {"miPUAccountGotoURL", 1206, "Go to &Website", "F9"},
    kSeparator,
    {"miPUAccountShare", 1030, "Share KeyVale File...", ""},
    kSeparator,
    {"miPUAccountSendEmail", 1208, "Send Mail to &Contact Email", "F12"},
    kSeparator,
    {"miPUAccountSortAsc", 1211, "Sort Ascending (A-Z)", ""},
    {"miPUAccountSortDesc", 1212, "Sort Descending (Z-A)", ""},
    kSeparator,
    {"miPUAccountCopyUserName", 1209, "Copy Username to Clipboard", "F2"},
    {"miPUAccountCopyPassword", 1210, "Copy Password to Clipboard", "F3"},
    {"miPUAccountCopyEmail", 1214, "Copy Email to Clipboard", ""},
    {"miPUAccountCopyURL", 1215, "Copy Website to Clipboard", ""},
};

const TMenuRow kToolRows[] = {
    {"miGeneratePW", 1301, "&Generate Password...", "Ctrl+Alt+G"},
    {"miGeneratePW2", 1302, "&Generate Multiple Passwords...", "Ctrl+Alt+M"},
    kSeparator,
    {"miChangeLogin", 1303, "&Change Login Information...", ""},
    kSeparator,
    {"miEmailSLF", 1304, "&E-mail Shared KeyVale File...", ""},
    {"miEmailSettings", 1305, "Edit E-mail Settings...", ""},
    kSeparator,
    {"miUpdateIcons", 1309, "Update Website Icons...", ""},
    kSeparator,
    {"miPreferences", 1307, "&Preferences...", "Ctrl+,", QAction::PreferencesRole},
};

// MenuCommandID does not ask to leave the account editor for ids in the 1400 range.
const TMenuRow kHelpRows[] = {
    {"miHelp", 1401, "Keyvale Quick Start Guide", "F1"},
    {"miSupport", 1403, "Need human support? We have them ready here...", ""},
    kSeparator,
    {"miAbout", 1402, "&About KeyVale", "", QAction::AboutRole},
};

// Items whose row opens a submenu instead of running a command.
bool IsSubmenuRow(const TMenuRow& row)
{
    // The test is by suffix, so both miAccountAssignMNU and miPUAccountAssignMNU match. A new
    // submenu row needs a name that passes it, or it becomes a plain action instead.
    const QLatin1String name(row.Name);
    return name == QLatin1String("miDBRecent") || name.endsWith(QLatin1String("AssignMNU"));
}

// A file name or category name shown as a caption: its '&' is a letter, not a mnemonic.
QString EscapedCaption(const QString& text)
{
    // Example: "Tom & Jerry" becomes "Tom && Jerry", which Qt draws as one '&' instead of
    // underlining the 'J'.
    QString caption = text;
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

// Runs a command started by a menu item. An error is shown here, as the application shows
// any other: unwinding through Qt's signal code would leave it in a bad state.
template <typename F> void RunMenuCommand(F command)
{
    // Only std::exception and the types derived from it are caught; the text from what() is read
    // as UTF-8.
    try {
        command();
    } catch (const std::exception& error) {
        MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
}

void NotImplementedYet()
{
    ShowMessage(QStringLiteral("Not Implemented Yet."));
}

// The tree's id of the category that collects orphaned accounts, or of any item that is no
// real category (views, checks, the Trash): these cannot be edited or deleted.
bool IsFixedTreeItem(const QStandardItem& item)
{
    // An item without GroupIdRole data reads as 0 and so counts as fixed.
    const int id = item.data(GroupIdRole).toInt();
    return id < 2 || KeyvaleIsUnspecifiedGroup(id, item.text());
}

TKeyvaleProcessStarter& ProcessStarter()
{
    // A function-local static, built on first use; SetKeyvaleProcessStarter assigns into this same
    // object, so StartProcess always sees the latest starter.
    static TKeyvaleProcessStarter starter;
    return starter;
}

bool StartProcess(const QString& program, const QStringList& arguments)
{
    // A starter that tests false falls through to QProcess::startDetached, which runs the program
    // without tying it to this process.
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
            // The match starts at the first character, so mid(capturedLength(1)) starts at the
            // colon; "https:" without "//" is refused.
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

// A ".desktop" file runs through "gio launch"; an executable regular file runs with no arguments;
// anything else gives an empty Program, and the Launch command then hands the file to
// TzrtFiles::Open. The suffix test is case-sensitive: "x.DESKTOP" is not a desktop file.
TKeyvaleLaunch KeyvaleLaunchFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop"))
        return {QStringLiteral("gio"), {QStringLiteral("launch"), info.absoluteFilePath()}};
    if (info.isFile() && info.isExecutable())
        return {info.absoluteFilePath(), {}};
    return {};
}

// Replaces the starter that StartProcess uses; a starter that tests false brings back
// QProcess::startDetached.
void SetKeyvaleProcessStarter(TKeyvaleProcessStarter starter)
{
    ProcessStarter() = std::move(starter);
}

// --- building the menus ------------------------------------------------------------------

namespace {

// Creates the items of the rows in the menu. Items of the menu bar carry their keys; a
// pop-up's items show theirs after a tab, so that one key is one live shortcut (two live
// copies of a key make it ambiguous and neither fires). liveKeys holds the keys the menu bar
// carries; a pop-up item whose key is not among them carries it itself.
void AddMenuRows(TfrmKeyvaleMain& window, QMenu& menu, const TMenuRow* rows, std::size_t count,
                 bool popup, QStringList& liveKeys)
{
    // The bar menus must be filled before the pop-ups. A pop-up item checks liveKeys, which only
    // the bar menus fill, and the call order in MenuCreateMenus keeps that rule.
    for (std::size_t i = 0; i < count; ++i) {
        const TMenuRow& row = rows[i];
        if (row.Name == nullptr) {
            menu.addSeparator();
            continue;
        }
        const QString name = QLatin1String(row.Name);
        const QString caption = QString::fromUtf8(row.Caption);
        const QString keyText = QLatin1String(row.Shortcut);
        QAction* action = nullptr;
        // A submenu row gets no triggered connection, whatever its id; its action only opens the
        // submenu.
        if (IsSubmenuRow(row)) {
            auto* submenu = new QMenu(caption, &menu);
            // The menu is named with "Menu" added, and its action keeps the row's name. SubmenuOf
            // finds the action by that name and reaches the menu through action->menu().
            submenu->setObjectName(name + QStringLiteral("Menu"));
            action = submenu->menuAction();
            menu.addMenu(submenu);
        } else {
            action = new QAction(caption, &menu);
            menu.addAction(action);
            if (row.CommandID != 0) {
                QObject::connect(action, &QAction::triggered, &window,
                                 [&window, action] { window.MenuCommand(action); });
            }
        }
        action->setObjectName(name);
        // Every item carries the property, submenu actions included.
        action->setProperty(kCommandID, row.CommandID);
        action->setMenuRole(row.Role);
        action->setIconVisibleInMenu(false);
        if (keyText.isEmpty())
            continue;
        // PortableText reads "Ctrl+," and "F5" the same way under any locale.
        const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
        if (!popup) {
            action->setShortcut(key);
            // Keys are compared as their portable spellings. A pop-up row matches a bar row only
            // if it writes the key the same way, as "Ctrl+G" does in both tables.
            liveKeys << keyText;
        } else if (liveKeys.contains(keyText)) {
            // The key is shown after a tab in the platform's own notation and is not a shortcut of
            // this action. A pop-up item on Ctrl+G shows "&Add Category...\tCtrl+G", and the bar
            // item handles the key.
            action->setText(caption + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
        } else {
            // The window carries the key, so that it works with the pop-up closed.
            action->setShortcut(key);
            // Added to the window, the shortcut fires whenever the window has focus; the menu is
            // still the action's parent.
            window.addAction(action);
        }
    }
}

// The "(none)" item of an empty submenu.
void AddNoneItem(QMenu& menu, int commandID)
{
    // Disabled and never connected, so it cannot run a command; the id is carried like any other
    // item's.
    QAction* none = menu.addAction(QStringLiteral("(none)"));
    none->setProperty(kCommandID, commandID);
    none->setEnabled(false);
}

QMenu* SubmenuOf(QMenu* root, const char* itemName)
{
    if (root == nullptr)
        return nullptr;
    // findChild searches recursively by default. The submenu's action is a child of the submenu,
    // which is a child of root, so item names must be unique within each menu tree.
    auto* action = root->findChild<QAction*>(QLatin1String(itemName));
    return action != nullptr ? action->menu() : nullptr;
}

} // namespace

void TfrmKeyvaleMain::MenuCreateMenus()
{
    SetStatusText(QStringLiteral("Creating Menu items"));

    // Used by DoGroupDelete: it clears the "accounts moved" note 500 ms after the note appears,
    // without blocking the window in the meantime.
    timerGroupDeleteStatus = new QTimer(this);
    timerGroupDeleteStatus->setObjectName(QStringLiteral("timerGroupDeleteStatus"));
    timerGroupDeleteStatus->setInterval(500);
    timerGroupDeleteStatus->setSingleShot(true);
    connect(timerGroupDeleteStatus, &QTimer::timeout, this, [this] {
        // Only the note it set: a message shown since then stays.
        if (lblStatus->text() == timerGroupDeleteStatus->property("Text").toString())
            SetStatusText(QString());
    });

    // The toolbar's two account buttons fade out while they cannot be used.
    for (QToolButton* button : {imgAddAccount, imgAccountEdit2})
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mbMainMenu"));
    // Menus appear on the bar in the order of these calls.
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

    // One list shared by every fill call below, so that each pop-up can see all the keys of the
    // bar.
    QStringList liveKeys;
    const auto fill = [this, &liveKeys](QMenu* menu, const auto& rows, bool popup) {
        AddMenuRows(*this, *menu, std::data(rows), std::size(rows), popup, liveKeys);
    };
    fill(mnuFile, kFileRows, false);
    fill(mnuGroups, kGroupRows, false);
    fill(mnuAccounts, kAccountRows, false);
    fill(mnuTools, kToolRows, false);
    fill(mnuHelp, kHelpRows, false);
    // The pop-ups exist before this call and are emptied, so filling them does not add to any
    // earlier items.
    pumGroups->clear();
    fill(pumGroups, kGroupPopupRows, true);
    pumAccounts->clear();
    fill(pumAccounts, kAccountPopupRows, true);

    // Both Assign submenus start with a disabled "(none)" item until
    // MenuLoadAssignToGroupsMenuItems fills them.
    for (QMenu* submenu : {SubmenuOf(mnuAccounts, "miAccountAssignMNU"),
                           SubmenuOf(pumAccounts, "miPUAccountAssignMNU")}) {
        if (submenu != nullptr)
            AddNoneItem(*submenu, 1205);
    }
    // Runs after the File menu exists, because it finds the Recent Files submenu by name.
    MenuLoadRecentMenuItems();
    SetStatusText(QString());
}

void TfrmKeyvaleMain::MenuLoadRecentMenuItems()
{
    QMenu* recent = SubmenuOf(mnuFile, "miDBRecent");
    if (recent == nullptr)
        return;
    recent->clear();
    // Walks the list from its end, so the last entry shows first: ["a", "b", "c"] is shown as c,
    // b, a.
    for (qsizetype i = FMRUList.size() - 1; i >= 0; --i) {
        const QString& path = FMRUList[i];
        if (!QFileInfo(path).isFile())
            continue; // kept in the list; a file on a detached disk may come back
        // The caption has its '&' doubled; the path itself goes unchanged in the item's data,
        // where case 1003 of MenuFileAction reads it.
        QAction* item = recent->addAction(EscapedCaption(path));
        item->setProperty(kCommandID, 1003);
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, item] { MenuCommand(item); });
    }
    // When no listed file exists, the submenu shows only a disabled "(none)" item.
    if (recent->isEmpty())
        AddNoneItem(*recent, 1003);
}

void TfrmKeyvaleMain::MenuLoadAssignToGroupsMenuItems()
{
    // Returns early when the bar's submenu is missing, even if the pop-up's submenu exists.
    QMenu* barMenu = SubmenuOf(mnuAccounts, "miAccountAssignMNU");
    if (barMenu == nullptr)
        return;
    for (QMenu* menu : {barMenu, SubmenuOf(pumAccounts, "miPUAccountAssignMNU")}) {
        if (menu == nullptr)
            continue;
        // The submenus of categories with children belong to the menu, not to its items.
        qDeleteAll(menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
        menu->clear();
        // These items bypass MenuCommand and carry no command id. Their data is a category id,
        // which the parent search below compares against.
        const auto addItem = [this](QMenu& into, const TKeyvaleGroup& group) {
            QAction* item = into.addAction(EscapedCaption(group.GroupName));
            const int groupID = group.GroupID;
            item->setData(groupID);
            connect(item, &QAction::triggered, this, [this, groupID] {
                RunMenuCommand([this, groupID] { AssignToGroupMenuItemClick(groupID); });
            });
            return item;
        };
        // GroupsList order matters: a sub-category is placed only if its parent was added to this
        // menu's top level before it. Example: Work(5), then Email(7, parent 5), then Bank(8,
        // parent 5). Email turns Work into a submenu headed by its own "Work" item and a
        // separator; Bank finds that submenu by its data 5 and is added to it.
        for (const auto& group : GroupsList) {
            // A parent id of 0 or 1 places the category at the top level.
            if (group->GroupParentID > 1) {
                // Under its parent, which becomes a submenu whose first entry is itself.
                QAction* parent = nullptr;
                for (QAction* candidate : menu->actions()) {
                    // Only the top level is searched, so a category whose parent sits inside a
                    // submenu is skipped.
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
                    // The submenu's action takes the parent's id, so later children of the same
                    // parent still find it by data.
                    submenu->menuAction()->setData(parent->data());
                    QAction* self = submenu->addAction(parent->text());
                    const int parentID = parent->data().toInt();
                    self->setData(parentID);
                    connect(self, &QAction::triggered, this, [this, parentID] {
                        RunMenuCommand([this, parentID] { AssignToGroupMenuItemClick(parentID); });
                    });
                    submenu->addSeparator();
                    // Inserting before the old action keeps the parent's position; the old action
                    // is then removed and deleted, since the menu owned it.
                    menu->insertMenu(parent, submenu);
                    menu->removeAction(parent);
                    delete parent;
                }
                addItem(*submenu, *group);
            } else {
                // A separator goes before the unspecified category, setting it apart from the
                // rest.
                if (KeyvaleIsUnspecifiedGroup(group->GroupID, group->GroupName))
                    menu->addSeparator();
                addItem(*menu, *group);
            }
        }
    }
}

// --- dispatch ------------------------------------------------------------------------------

void TfrmKeyvaleMain::MenuCommand(QAction* sender)
{
    if (sender == nullptr)
        return;
    // The id is read from the item when it fires. Any std::exception from a handler is shown as an
    // error box here.
    RunMenuCommand([this, sender] { MenuCommandID(sender->property(kCommandID).toInt(), sender); });
}

void TfrmKeyvaleMain::MenuCommandID(int commandID, QAction* sender)
{
    // While the progress bar is visible, the command is dropped without a word.
    if (!pbProgress->isHidden())
        return; // a long operation is running
    // A backup the command arms survives the command's own resets below.
    const TKeyvaleUserAction action(*this);
    UserInteractionReset();
    // Every command but Help's leaves the account editor first, through the one route that
    // may ask about unsaved changes; staying in the editor cancels the command.
    if (commandID >= 1000 && commandID <= 1399 && !LeaveAccountEditor())
        return;
    if (commandID >= 1000 && commandID <= 1099)
        MenuFileAction(commandID, sender);
    else if (commandID >= 1100 && commandID <= 1199)
        MenuGroupsAction(commandID);
    else if (commandID >= 1200 && commandID <= 1299)
        MenuAccountsAction(commandID);
    else if (commandID >= 1300 && commandID <= 1399)
        MenuToolsAction(commandID);
    else if (commandID >= 1400 && commandID <= 1499)
        MenuHelpAction(commandID);
    // After Quit, close() has been called, so no reset follows.
    if (commandID != 1098)
        UserInteractionReset();
}

void TfrmKeyvaleMain::MenuFileAction(int commandID, QAction* sender)
{
    // Read once, before the command runs. Commands that open or close a database do not test it,
    // and SetMenuStatesAll at the end reads the state again.
    const bool vault = DatabaseConnected();
    switch (commandID) {
    case 1001:
        DoCreateNewDatabase(*this);
        break;
    case 1002:
        DoOpenDatabase(*this, QString());
        break;
    case 1003:
        // The path travels in the item's data; its caption has '&' doubled.
        if (sender != nullptr && !sender->data().toString().isEmpty())
            DoOpenDatabase(*this, sender->data().toString());
        break;
    case 1004:
        if (vault)
            DoSaveAs(*this);
        break;
    case 1005:
        DoLogout(*this);
        break;
    case 1006:
        if (vault)
            DoDeleteDatabase(*this);
        break;
    case 1007:
        MenuDoEmptyRecycleBin();
        break;
    case 1008:
    case 1009:
        if (!vault)
            break;
        ShowKeyvaleImportDialog(QString(), commandID == 1008 ? TKeyValeImportDialogType::aidFile
                                                             : TKeyValeImportDialogType::aidShared);
        // Checked again instead of reusing vault, so the counts are only updated while a database
        // is still connected after the dialog.
        if (DatabaseConnected())
            UpdateGroupCounts(false);
        BackupResetTimer();
        break;
    case 1020:
    case 1021:
    case 1022:
    case 1023: {
        if (!vault)
            break;
        const TjxmExportFormat formats[] = {TjxmExportFormat::efCSV, TjxmExportFormat::efText,
                                            TjxmExportFormat::efPDF, TjxmExportFormat::efDB};
        // The array is indexed from 1020: 1020 gives CSV, 1021 Text, 1022 PDF and 1023 DB. The
        // File menu's Export item carries 1020, so it opens with CSV.
        MenusDoExportDialog(*this, formats[commandID - 1020]);
        break;
    }
    case 1030:
    case 1032:
        if (vault)
            MenusDoExportSharedDialog(*this, commandID == 1032);
        break;
    case 1031:
    case 1042:
        if (vault)
            MenusDoBackupDialog(*this, commandID == 1031 ? TKeyvaleBackupDialogMode::bdmBackup
                                                         : TKeyvaleBackupDialogMode::bdmPortable);
        break;
    case 1098:
        close();
        return; // the window is gone: no states to set
    default:
        NotImplementedYet();
        break;
    }
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::MenuGroupsAction(int commandID)
{
    switch (commandID) {
    case 1101:
        DoGroupAddEdit(TKeyvaleGroupAddEditMode::gmAdd);
        break;
    case 1102:
        DoGroupAddEdit(TKeyvaleGroupAddEditMode::gmEdit);
        break;
    case 1103:
        DoGroupDelete();
        break;
    default:
        NotImplementedYet();
        break;
    }
    // Called after every category command, so Edit and Delete follow the tree's selection once
    // DatabaseLoadGroups has rebuilt it.
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::MenuAccountsAction(int commandID)
{
    const bool vault = DatabaseConnected();
    // The focused account's field to the clipboard; an empty field goes as an empty text.
    const auto copyAccountField = [this](QString TKeyvaleAccount::*field, bool secret) {
        const TKeyvaleAccount* account = GetSelectedAccount();
        if (account == nullptr)
            return;
        if (secret)
            SetClipboardSecret(account->*field);
        else
            SetClipboardText(account->*field);
    };
    switch (commandID) {
    case 1201:
        if (vault)
            SetDisplayMode(TKeyvaleDisplayMode::AccountAdd);
        break;
    case 1202:
        // Editing needs exactly one account: with none or several the command does nothing.
        if (!vault || GetSelectedRowCount() != 1 || GetSelectedAccount() == nullptr)
            break;
        SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
        timerStopEdit->start();
        DoAccountSelection();
        UpdateGroupCounts(false);
        break;
    case 1203:
        MenuDoAccountDelete();
        break;
    case 1206:
        if (const TKeyvaleAccount* account = GetSelectedAccount()) {
            if (account->URL.isEmpty()) {
                ShowMessage(QStringLiteral("The account does not have a URL set."));
            } else if (const QUrl url = KeyvaleWebsiteUrl(account->URL); !url.isEmpty()) {
                // FullyEncoded hands the opener an address with every character that needs it
                // percent-encoded.
                TzrtFiles::Open(url.toString(QUrl::FullyEncoded));
            } else {
                KeyvaleUi().Beep(); // not a web address: nothing is opened
            }
        }
        break;
    case 1207:
        if (const TKeyvaleAccount* account = GetSelectedAccount()) {
            const QString path = account->Application;
            if (path.isEmpty()) {
                ShowMessage(
                    QStringLiteral("The account does not have an associated application set."));
                break;
            }
            // Only a whole path to a file that is there: a bare name would be looked up on
            // the search path, where anything may answer to it.
            const QFileInfo info(path);
            // A relative path such as "tool" is refused even when a file of that name lies in the
            // working directory.
            if (!info.isAbsolute() || !info.isFile()) {
                ShowMessage(QStringLiteral("The application file could not be found:\n\n") + path);
                break;
            }
            const TKeyvaleLaunch launch = KeyvaleLaunchFor(path);
            // No launcher applies, so the file is handed to TzrtFiles::Open.
            if (launch.Program.isEmpty())
                TzrtFiles::Open(info.absoluteFilePath());
            else
                StartProcess(launch.Program, launch.Arguments);
        }
        break;
    case 1208:
        if (const TKeyvaleAccount* account = GetSelectedAccount())
            ShowKeyValeEmailDialog(account->Email1, QString());
        break;
    case 1209:
        copyAccountField(&TKeyvaleAccount::Username, false);
        break;
    case 1210:
        copyAccountField(&TKeyvaleAccount::Password, true);
        break;
    case 1211:
    case 1212:
        if (!vault)
            break;
        // true means ascending, set by 1211. The table is reopened and the selected category
        // reloaded so that the new order shows at once.
        EnsureKeyValeAppSettings().ColumnDirection = commandID == 1211;
        DatabaseOpenAccountsTable();
        LoadAccountsForGroup(FSelectedGroupID, false);
        break;
    case 1213:
        if (vault && GetSelectedAccount() != nullptr) {
            DuplicateSelectedAccount();
        }
        break;
    case 1214:
        copyAccountField(&TKeyvaleAccount::Email1, false);
        break;
    case 1215:
        copyAccountField(&TKeyvaleAccount::URL, false);
        break;
    default: // 1204, 1205 and unknown ids; categories never come this way
        NotImplementedYet();
        break;
    }
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::MenuToolsAction(int commandID)
{
    const bool vault = DatabaseConnected();
    switch (commandID) {
    case 1301: {
        QString password;
        ShowGeneratePWDialog(this, password, true);
        // The dialog writes into this string, and it is wiped as soon as the dialog returns.
        KeyvaleWipeString(password);
        break;
    }
    case 1302:
        ShowKeyvaleGeneratePWMultiDialog();
        break;
    case 1303:
        if (vault)
            DoChangeLogin(*this);
        break;
    case 1304: {
        if (!vault)
            break;
        // The filter is written as "description|pattern", the form dlgOpenShared takes.
        dlgOpenShared.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
        // Set only when empty, so a folder already in the dialog is kept.
        if (dlgOpenShared.InitialDir.isEmpty())
            dlgOpenShared.InitialDir =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString file = KeyvaleUi().OpenFileDialog(this, dlgOpenShared);
        if (!file.isEmpty())
            ShowKeyValeEmailDialog(QString(), file);
        break;
    }
    case 1305:
        if (vault)
            ShowEmailSettingsDialog();
        break;
    case 1307:
        MenuDoOptionsDialog(*this);
        break;
    case 1308:
        ShowKeyvaleTetherDialog();
        break;
    case 1309:
        if (!vault)
            break;
        // The backup timer is reset only when the dialog returns true; the accounts are reloaded
        // either way.
        if (ShowWebsiteUpdateIconsDialog())
            BackupResetTimer();
        LoadAccountsForGroup(FSelectedGroupID, false);
        break;
    default: // 1306 and unknown ids
        NotImplementedYet();
        break;
    }
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::MenuHelpAction(int commandID)
{
    switch (commandID) {
    case 1401:
        TzrtFiles::Open(KeyvaleQuickStartGuideUrl().toString());
        break;
    case 1402:
        ShowKeyvaleAboutDialog();
        break;
    case 1403:
        TzrtFiles::Open(KeyvaleSupportUrl().toString());
        break;
    default:
        break; // unknown help ids are ignored
    }
    SetMenuStatesAll();
}

// --- enabled states ------------------------------------------------------------------------

void TfrmKeyvaleMain::SetMenuStatesAll()
{
    const bool vaultOpen = DatabaseConnected();
    // With no vault, the tree's selection is not read and counts as empty.
    const QModelIndexList selected =
        vaultOpen ? tvGroups->selectionModel()->selectedIndexes() : QModelIndexList();
    const bool treeSelection = !selected.isEmpty();
    // -999 marks "no tree selection"; it is not positive, so realCategory is false.
    const int selectedTag = treeSelection ? selected.first().data(GroupIdRole).toInt() : -999;
    const bool realCategory = treeSelection && selectedTag > 0;
    int selectedRows = vaultOpen ? GetSelectedRowCount() : 0;
    // The account is looked up only when exactly one row is selected; with several rows, hasEmail
    // is false.
    const TKeyvaleAccount* focused = selectedRows == 1 ? GetSelectedAccount() : nullptr;
    const bool hasEmail = focused != nullptr && !focused->Email1.isEmpty();
    const bool notEditing = FDisplayMode != TKeyvaleDisplayMode::AccountEdit;
    // While an account is being edited, every item that depends on rows is disabled. hasEmail was
    // computed before this line and keeps its value.
    if (!notEditing)
        selectedRows = 0;
    const bool mainMode = FDisplayMode == TKeyvaleDisplayMode::Main;
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    // With no settings, the order counts as ascending, so only Sort Descending is enabled.
    const bool ascending = settings == nullptr || settings->ColumnDirection;

    // A name with no matching item is skipped without a word; items inside submenus are found as
    // well.
    const auto set = [](QMenu* root, std::initializer_list<const char*> names, bool enabled) {
        for (const char* name : names) {
            if (auto* action = root->findChild<QAction*>(QLatin1String(name)))
                action->setEnabled(enabled);
        }
    };

    set(mnuFile,
        {"miDBSaveAs", "miDBClose", "miDBDelete", "miDBEmpty", "miImportCSV", "miExportCSV",
         "miShare", "miBackup"},
        vaultOpen);
    set(mnuGroups, {"miGroupAdd"}, vaultOpen && mainMode);
    set(mnuGroups, {"miGroupEdit", "miGroupDelete"}, realCategory && mainMode);
    set(mnuAccounts, {"miAccountAdd"}, vaultOpen && mainMode);
    set(mnuAccounts,
        {"miAccountEdit", "miAccountDuplicate", "miAccountGotoURL", "miAccountLaunchApp",
         "miAccountCopyUserName", "miAccountCopyPassword"},
        selectedRows == 1 && mainMode);
    set(mnuAccounts, {"miAccountDelete", "miAccountAssignMNU"}, selectedRows > 0 && mainMode);
    set(mnuAccounts, {"miAccountSendEmail"}, hasEmail && notEditing && mainMode);
    set(mnuTools, {"miChangeLogin", "miEmailSettings", "miEmailSLF", "miUpdateIcons"}, vaultOpen);

    set(pumGroups, {"miPuGroupAdd"}, vaultOpen && mainMode);
    set(pumGroups, {"miPuGroupEdit", "miPuGroupDelete"}, realCategory && mainMode);
    set(pumGroups, {"miPuGroupShare"}, vaultOpen && selectedTag != kcTrash);
    // Emptying the Trash needs a vault too; the command would do nothing without one.
    set(pumGroups, {"miPuDBEmpty"}, vaultOpen);
    set(pumAccounts, {"miPUAccountAdd"}, vaultOpen);
    set(pumAccounts,
        {"miPUAccountEdit", "miPUAccountDuplicate", "miPUAccountGotoURL", "miPUAccountCopyUserName",
         "miPUAccountCopyPassword", "miPUAccountCopyEmail", "miPUAccountCopyURL"},
        selectedRows == 1);
    set(pumAccounts, {"miPUAccountDelete", "miPUAccountAssignMNU"}, selectedRows > 0);
    set(pumAccounts, {"miPUAccountShare"}, selectedRows == 1 && hasEmail);
    set(pumAccounts, {"miPUAccountSendEmail"}, hasEmail);
    set(pumAccounts, {"miPUAccountSortAsc"}, vaultOpen && !ascending);
    set(pumAccounts, {"miPUAccountSortDesc"}, vaultOpen && ascending);

    // Disables both the button and its label, and fades the button through the effect added in
    // MenuCreateMenus.
    const auto setButton = [](QToolButton* image, QLabel* label, bool enabled) {
        image->setEnabled(enabled);
        label->setEnabled(enabled);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image->graphicsEffect()))
            effect->setOpacity(enabled ? 1.0 : 0.5);
    };
    // The edit button needs exactly one selected row, and no account being edited (the row count
    // is 0 in edit mode).
    setButton(imgAccountEdit2, lblAccountEdit2, selectedRows == 1 && vaultOpen && mainMode);
    setButton(imgAddAccount, lblAddAccount, mainMode);
}

// --- category commands ---------------------------------------------------------------------

void TfrmKeyvaleMain::DoGroupAddEdit(TKeyvaleGroupAddEditMode mode)
{
    if (!DatabaseConnected())
        return;
    QString name;
    // In add mode, all three values go to the dialog as -1 and an empty name.
    int groupID = -1;
    int parentID = -1;
    if (mode == TKeyvaleGroupAddEditMode::gmEdit) {
        const QModelIndexList selected = tvGroups->selectionModel()->selectedIndexes();
        const QStandardItem* item =
            selected.isEmpty() ? nullptr : FGroupsModel->itemFromIndex(selected.first());
        if (item == nullptr)
            return;
        if (IsFixedTreeItem(*item)) {
            ShowMessage(QStringLiteral("The \"") + item->text() + QStringLiteral("\" ") +
                        kCategoryWord + QStringLiteral(" can't be edited."));
            return;
        }
        name = item->text();
        groupID = item->data(GroupIdRole).toInt();
        // A top-level item has no parent item, so its parent id is -1.
        parentID = item->parent() != nullptr ? item->parent()->data(GroupIdRole).toInt() : -1;
    }
    if (!ShowGroupAddEditDialog(mode, name, groupID, parentID, *FDBConnection, GroupsList))
        return;
    if (mode == TKeyvaleGroupAddEditMode::gmAdd)
        groupID =
            DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *FDBConnection, name, -1, parentID);
    else
        groupID = DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, *FDBConnection, name, groupID,
                                      parentID);
    // Passes the id returned by DatabaseGroupModify for the added or edited category.
    DatabaseLoadGroups(groupID);
    BackupResetTimer();
}

void TfrmKeyvaleMain::DoGroupDelete()
{
    if (!DatabaseConnected())
        return;
    const QModelIndexList selected = tvGroups->selectionModel()->selectedIndexes();
    const QStandardItem* item =
        selected.isEmpty() ? nullptr : FGroupsModel->itemFromIndex(selected.first());
    if (item == nullptr) {
        ShowMessage(QStringLiteral("Please select a Category to delete."));
        return;
    }
    if (IsFixedTreeItem(*item)) {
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

    // Both ids are read now, because the tree item does not outlive DatabaseLoadGroups.
    const int parentID = item->parent() != nullptr ? item->parent()->data(GroupIdRole).toInt() : -1;
    const int groupID = item->data(GroupIdRole).toInt();
    std::vector<int> children;
    // Collects only the direct children, in the reverse of their order in GroupsList.
    for (auto it = GroupsList.rbegin(); it != GroupsList.rend(); ++it) {
        if ((*it)->GroupParentID == groupID)
            children.push_back((*it)->GroupID);
    }
    const int moved = DatabaseDeleteGroupWithChildren(*FDBConnection, groupID, children);
    DatabaseLoadGroups(parentID);
    if (moved > 0) {
        // The note stays for half a second without holding up the window meanwhile.
        const QString note =
            moved == 1 ? QStringLiteral("1 Account moved to unspecfied!")
                       : QString::number(moved) + QStringLiteral(" Accounts moved to unspecfied!");
        SetStatusText(note);
        // The note is stored on the timer so that, on timeout, the text is cleared only if the
        // status still shows this note.
        timerGroupDeleteStatus->setProperty("Text", note);
        timerGroupDeleteStatus->start();
    }
    BackupResetTimer();
}

// --- account commands ----------------------------------------------------------------------

void TfrmKeyvaleMain::MenuDoAccountDelete()
{
    if (!DatabaseConnected() || GetSelectedRowCount() == 0)
        return;
    bool toTrash = false;
    bool go = true;
    // Outside the Trash with DeleteToBin on, accounts go to the Trash without a question. In the
    // Trash, or with the setting off, the user must confirm a permanent delete.
    if (FSelectedGroupID != kcTrash && EnsureKeyValeAppSettings().DeleteToBin)
        toTrash = true;
    else
        go =
            MessageDlg(QStringLiteral("Do you wish to permanently delete the selected accounts?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
    if (go) {
        DatabaseDeleteSelectedAccounts(toTrash);
        LoadAccountsForGroup(FSelectedGroupID, false);
    }
    // Counts are updated and the backup timer reset even when the user answers No.
    UpdateGroupCounts(false);
    BackupResetTimer();
}

void TfrmKeyvaleMain::MenuDoEmptyRecycleBin()
{
    if (!DatabaseConnected())
        return;
    if (MessageDlg(QStringLiteral("Do you wish to empty the Trash?\n\nAll accounts in the Trash "
                                  "will be permanently deleted."),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;
    DatabaseEmptyRecycleBin();
    // Views that list Trash accounts (the Trash and All Items) reload their accounts; any other
    // view only updates counts.
    if (FSelectedGroupID == kcTrash || FSelectedGroupID == kcAllItems)
        LoadAccountsAndGroupCounts(FSelectedGroupID);
    else
        UpdateGroupCounts(false);
}

void TfrmKeyvaleMain::AssignToGroupMenuItemClick(int groupID)
{
    // These items bypass MenuCommandID, so its progress check is repeated here; the account editor
    // is not left first.
    if (!pbProgress->isHidden() || !DatabaseConnected() || GetSelectedRowCount() == 0)
        return;
    UserInteractionReset();
    AssignSelectedAccountsToGroup(groupID);
    SetMenuStatesAll();
}
