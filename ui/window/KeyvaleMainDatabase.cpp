// The main window's work on the open vault: opening and closing it, following the session's
// signals, and the operations on one account.

#include "KeyValeSettings.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// While the vault's connection works on another thread, the window takes no clicks and no keys:
// a selection, a sort or a search would read rows meanwhile. It still paints, scrolls, runs its
// timers and can be closed (the close waits for the work). Commands are refused while the
// session is busy anyway.
class TInputHold final : public QObject
{
public:
    explicit TInputHold(QWidget& window) : FWindow(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::Drop: {
            const auto* widget = qobject_cast<QWidget*>(watched);
            return widget != nullptr && (widget == &FWindow || FWindow.isAncestorOf(widget));
        }
        default:
            return false;
        }
    }

private:
    QWidget& FWindow;
};

} // namespace

void TfrmKeyvaleMain::ConnectSession()
{
    connect(&FSession, &TKeyvaleVaultSession::VaultOpened, this, [this] {
        // What the unlock read off the UI thread spares the grid's first load its pass over
        // the vault; the load checks that it is what it would read.
        if (const auto view = std::exchange(FUnlockView, nullptr); view && view->has_value())
            FGridPane->AccountsModel()->OfferViewIDs(std::move(**view));
        DatabaseLoadGroups(-1);
        // A vault still being checked joins the recent list once it passed (the unlock's end).
        if (!FSession.CheckPending())
            MenuAddRecentItem(FSession.FileName());
    });
    connect(&FSession, &TKeyvaleVaultSession::VaultClosed, this, [this] {
        FBadgeAnimations.clear();
        {
            const TKeyvaleBusyScope busy(FSession); // emptying the tree is no selection by the user
            FGroupsModel->clear();
        }
        nodeRecycle = nullptr;
        FGridPane->LoadAccountsForGroup(-1, false);
    });
    connect(&FSession, &TKeyvaleVaultSession::AccountsChanged, this,
            &TfrmKeyvaleMain::ShowAccountsChanged);
    connect(&FSession, &TKeyvaleVaultSession::AccountsUpdated, this,
            &TfrmKeyvaleMain::ShowAccountsUpdate);
    connect(&FSession, &TKeyvaleVaultSession::AccountIconsChanged, this,
            &TfrmKeyvaleMain::ShowAccountIcons);
    connect(&FSession, &TKeyvaleVaultSession::TrashEmptied, this,
            &TfrmKeyvaleMain::ShowTrashEmptied);
    connect(&FSession, &TKeyvaleVaultSession::GroupsChanged, this,
            &TfrmKeyvaleMain::MenuLoadAssignToGroupsMenuItems);
    connect(&FSession, &TKeyvaleVaultSession::BusyChanged, pbProgress, &QWidget::setVisible);
    connect(&FSession, &TKeyvaleVaultSession::BackgroundChanged, this, [this](bool running) {
        FGridPane->AccountsModel()->HoldReads(running);
        // The menus and the toolbar show (also to a screen reader) that no command can start;
        // each item keeps its own state for afterwards.
        menuBar()->setEnabled(!running);
        layToolbar->setEnabled(!running);
        if (running)
            FInputHold = std::make_unique<TInputHold>(*this);
        else
            FInputHold.reset();
    });
    connect(&FSession, &TKeyvaleVaultSession::StatusMessage, this, &TfrmKeyvaleMain::SetStatusText);
}

void TfrmKeyvaleMain::ShowAccountsChanged()
{
    // An import may have brought categories of its own: the tree is built again when the
    // vault's differ from those in hand.
    if (FSession.LoadGroups())
        BuildGroupTree(-1, false);
    // The grid shows the selected item's accounts as stored and the badges count them: both
    // are read again, in one pass over the vault.
    FGridPane->AccountsGrid()->viewport()->update();
    LoadAccountsAndGroupCounts(FSession.SelectedGroupID());
}

void TfrmKeyvaleMain::ShowAccountsUpdate(const TKeyvaleAccountsUpdate& update)
{
    // The write is stored: what goes wrong in showing it is logged, not taken for a failed
    // write.
    try {
        const bool leaving = update.Kind == TKeyvaleAccountsUpdate::TKind::Moved ||
                             update.Kind == TKeyvaleAccountsUpdate::TKind::Deleted;
        if (leaving && update.Memberships.empty()) {
            // Too many accounts to follow row by row: the view and the counts are read again,
            // in one pass over the vault.
            FGridPane->AccountsGrid()->viewport()->update();
            LoadAccountsAndGroupCounts(FSession.SelectedGroupID());
            return;
        }
        MoveGroupCounts(update);
        switch (update.Kind) {
        case TKeyvaleAccountsUpdate::TKind::Saved:
        case TKeyvaleAccountsUpdate::TKind::Added:
            for (const TKeyvaleAccount* account : update.Accounts)
                FGridPane->AccountEditUpdateGrid(update.Kind ==
                                                     TKeyvaleAccountsUpdate::TKind::Added,
                                                 *account, update.CountChange(SelectedGroupID()));
            break;
        case TKeyvaleAccountsUpdate::TKind::Favorites:
            ShowFavoriteMarks(update);
            break;
        case TKeyvaleAccountsUpdate::TKind::Moved:
        case TKeyvaleAccountsUpdate::TKind::Deleted:
            // The grid's model let go of the rows that left its view; as after a load, no row
            // is selected and the first one is current.
            FGridPane->SelectFirstGridRow();
            break;
        }
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("ShowAccountsUpdate"));
    }
    FGridPane->AccountsGrid()->viewport()->update();
}

void TfrmKeyvaleMain::ShowFavoriteMarks(const TKeyvaleAccountsUpdate& update)
{
    // The marks were set on the grid's own accounts; only the Favorites view lists by them,
    // and accounts whose mark was cleared there leave it.
    const int shown = SelectedGroupID();
    if (shown != kcFavorites || FGridPane->AccountsModel()->GroupID() != shown)
        return;
    QSet<int> cleared;
    for (const TKeyvaleAccount* account : update.Accounts) {
        if (!account->Favorite)
            cleared.insert(account->AccountID);
    }
    if (cleared.isEmpty())
        return;
    std::vector<int> rows;
    for (int row = 0; row < FGridPane->AccountsModel()->rowCount(); ++row) {
        if (cleared.contains(FGridPane->AccountsModel()->AccountIDAt(row)))
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    if (static_cast<int>(rows.size()) >= FGridPane->AccountsModel()->rowCount()) {
        FGridPane->LoadAccountsForGroup(shown, false);
        return;
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        FGridPane->AccountsModel()->RemoveAccountRow(*row);
    // As after a reload of the view: no row selected, the first one current.
    FGridPane->SelectFirstGridRow();
}

bool TfrmKeyvaleMain::DatabaseOpen(const QString& fileName, const QString& userName,
                                   const QString& password)
{
    DatabaseClose();
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    try {
        // The tree and the recent list follow the session's VaultOpened. A refused vault is not
        // connected afterwards: the caller reports it.
        FSession.Open(fileName, userName, password);
    } catch (...) {
        // A vault that failed half-way through opening is not left half open.
        DatabaseClose();
        UpdateCaption();
        throw;
    }
    UpdateCaption();
    return DatabaseConnected();
}

void TfrmKeyvaleMain::DatabaseClose()
{
    // Work on the file ends first: the grid lets go of the connection below. What an unlock
    // read ahead belongs to its vault and goes with it.
    FSession.StopBackground();
    FUnlockView.reset();
    UserInteractionReset();
    FGridPane->ClearSearchText();
    // The grid reads rows it has not shown yet through the connection.
    if (DatabaseConnected())
        FGridPane->GridClear();
    // The pending backup stops; the tree and the grid empty on VaultClosed.
    FSession.Close();
    FGridPane->UpdateAccountsSelection();
    UpdateCaption();
}

void TfrmKeyvaleMain::DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account)
{
    ::DatabaseAccountModify(mode, *FDBConnection, account);
    UpdateGroupCounts(false);
}

int TfrmKeyvaleMain::DatabaseMoveAccountsToUnspecified(int oldGroupID)
{
    return ::DatabaseMoveAccountsToUnspecified(*FDBConnection, oldGroupID);
}

QString TfrmKeyvaleMain::DatabaseGetGroupName(int groupID)
{
    return FSession.GroupName(groupID);
}

int TfrmKeyvaleMain::DatabaseGetGroupID(const QString& groupName)
{
    if (!FSession.Connected())
        return -1;
    return ::DatabaseGetGroupID(FSession.Connection(), groupName);
}
