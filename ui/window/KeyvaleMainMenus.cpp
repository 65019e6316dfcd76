// The main window's menus and the route of its commands: the menu bar and the two pop-up menus,
// the assign-to-category submenus, the command dispatcher with its action
// routine per menu, the enabled state of every command, and what the window offers the
// commands (TKeyvaleCommandContext).

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "commands/KeyvaleAccountCommands.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "support/KeyvaleSiteIcons.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleRecentMenu.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QAction>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <exception>

namespace {

// What a menu item hands to its command: a recent-file item carries its path in its data (its
// caption has '&' doubled).
TKeyvaleCommandArgs ArgsOf(const QAction* sender)
{
    return {sender != nullptr ? sender->data().toString() : QString(), 0};
}

} // namespace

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
        action->setProperty(kKeyvaleCommandIDProperty, KeyvaleCommandID(row.Command));
        if (row.Needs != KeyvaleNeed::Nothing)
            window.AddCommandItem(action, row.Needs);
        action->setMenuRole(row.Role);
        action->setIconVisibleInMenu(false);
        if (keyText.isEmpty())
            continue;
        const QKeySequence key = QKeySequence::fromString(keyText, QKeySequence::PortableText);
        if (!popup) {
            action->setShortcut(key);
            liveKeys << keyText;
            // The window carries the key too: while work on the vault runs the menu bar is
            // off, and a key that reached no command would be lost without a word.
            window.addAction(action);
        } else if (liveKeys.contains(keyText)) {
            action->setText(caption + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
        } else {
            // The window carries the key, so that it works with the pop-up closed.
            action->setShortcut(key);
            window.addAction(action);
        }
    }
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
    FStatusLine->SetStatusText(QStringLiteral("Creating Menu items"));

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
            KeyvaleAddNoneItem(*submenu, 1205);
    }
    FRecentMenu->SetMenu(SubmenuOf(mnuFile, "miDBRecent"));
    FRecentMenu->MenuLoadRecentMenuItems();
    FStatusLine->SetStatusText(QString());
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
            QAction* item = into.addAction(KeyvaleMenuCaption(group.GroupName));
            const int groupID = group.GroupID;
            item->setData(groupID);
            connect(item, &QAction::triggered, this,
                    [this, groupID] { AssignToGroupMenuItemClick(*this, groupID); });
            return item;
        };
        for (const auto& group : FSession.Categories().Groups()) {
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
                            [this, parentID] { AssignToGroupMenuItemClick(*this, parentID); });
                    submenu->addSeparator();
                    menu->insertMenu(parent, submenu);
                    menu->removeAction(parent);
                    delete parent;
                }
                addItem(*submenu, *group);
            } else {
                if (FSession.Categories().IsUnspecifiedGroup(group->GroupID))
                    menu->addSeparator();
                addItem(*menu, *group);
            }
        }
    }
}

void TfrmKeyvaleMain::RunCommand(TKeyvaleCommand command, const TKeyvaleCommandArgs& args)
{
    const int commandID = KeyvaleCommandID(command);
    KeyvaleRunMenuCommand(*this, commandID, commandID / 100, args);
}

void TfrmKeyvaleMain::MenuCommand(QAction* sender)
{
    if (sender == nullptr)
        return;
    MenuCommandID(sender->property(kKeyvaleCommandIDProperty).toInt(), sender);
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

void TfrmKeyvaleMain::MenuFileAction(int commandID, QAction* sender)
{
    KeyvaleRunMenuCommand(*this, commandID, 10, ArgsOf(sender));
}

void TfrmKeyvaleMain::MenuGroupsAction(int commandID)
{
    KeyvaleRunMenuCommand(*this, commandID, 11, {});
}

void TfrmKeyvaleMain::MenuAccountsAction(int commandID)
{
    KeyvaleRunMenuCommand(*this, commandID, 12, {});
}

void TfrmKeyvaleMain::MenuToolsAction(int commandID)
{
    KeyvaleRunMenuCommand(*this, commandID, 13, {});
}

void TfrmKeyvaleMain::MenuHelpAction(int commandID)
{
    KeyvaleRunMenuCommand(*this, commandID, 14, {});
}

// --- enabled states ------------------------------------------------------------------------

TKeyvaleCommandState TfrmKeyvaleMain::CommandState()
{
    TKeyvaleCommandState state;
    state.VaultOpen = DatabaseConnected();
    // A vault that can only be read offers only what reads it.
    state.Writable = state.VaultOpen && !FSession.Vault().ReadOnly();
    state.MainMode = FDisplayMode == TKeyvaleDisplayMode::Main;
    state.Editing = FDisplayMode == TKeyvaleDisplayMode::AccountEdit;
    if (state.VaultOpen) {
        const QModelIndexList chosen = FTree->View()->selectionModel()->selectedIndexes();
        state.TreeSelection = !chosen.isEmpty();
        if (state.TreeSelection)
            state.SelectedTag = chosen.first().data(GroupIdRole).toInt();
        state.SelectedRows = FGridPane->GetSelectedRowCount();
        const TKeyvaleAccount* focused =
            state.SelectedRows == 1 ? FGridPane->GetSelectedAccount() : nullptr;
        state.HasEmail = focused != nullptr && !focused->Email1.isEmpty();
    }
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    state.Ascending = settings == nullptr || settings->ColumnDirection;
    return state;
}

void TfrmKeyvaleMain::SetMenuStatesAll()
{
    // Signals of parts being built or taken down ask too; only a whole window answers.
    if (FDestroying || FToolbar == nullptr || FCommandItems.empty())
        return;
    const TKeyvaleCommandState state = CommandState();
    for (const auto& [action, needs] : FCommandItems) {
        if (action != nullptr)
            action->setEnabled(KeyvaleItemEnabled(needs, state));
    }
    for (const TKeyvaleToolbarItemInfo& item : KeyvaleToolbarItems()) {
        auto* image = FToolbar->findChild<QToolButton*>(QLatin1String(item.ButtonName));
        auto* label = FToolbar->findChild<QLabel*>(QLatin1String(item.LabelName));
        if (image == nullptr || label == nullptr)
            continue;
        const bool enabled = KeyvaleItemEnabled(item.Needs, state);
        image->setEnabled(enabled);
        label->setEnabled(enabled);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image->graphicsEffect()))
            effect->setOpacity(enabled ? 1.0 : 0.5);
    }
}

void TfrmKeyvaleMain::FollowCommandStates()
{
    // However the selection changes (a click, the arrows, Shift with them, Home, End, the page
    // keys, Ctrl+A, a search that empties the grid, a row removed under it), the commands that
    // depend on it follow at once, and so do their keys.
    const auto follow = [this] { SetMenuStatesAll(); };
    QTableView* grid = FGridPane->AccountsGrid();
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, follow);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
    // A reset or a removal changes the selection without telling it as a change.
    QAbstractItemModel* accounts = grid->model();
    connect(accounts, &QAbstractItemModel::modelReset, this, follow);
    connect(accounts, &QAbstractItemModel::rowsRemoved, this, follow);
    connect(accounts, &QAbstractItemModel::layoutChanged, this, follow);
    QTreeView* tree = FTree->View();
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, follow);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
    connect(tree->model(), &QAbstractItemModel::modelReset, this, follow);
    connect(tree->model(), &QAbstractItemModel::rowsRemoved, this, follow);
    // The vault opened or closed, read again, or work on it began or ended.
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultOpened, this, follow);
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this, follow);
    connect(&FSession.Categories(), &TKeyvaleCategories::GroupsChanged, this, follow);
    connect(&FSession.Work(), &TKeyvaleVaultWork::BusyChanged, this, follow);
    connect(&FSession.Work(), &TKeyvaleVaultWork::BackgroundChanged, this, follow);
    SetMenuStatesAll();
}

// --- what the commands ask of the window ---------------------------------------------------

QWidget* TfrmKeyvaleMain::DialogParent()
{
    return this;
}
