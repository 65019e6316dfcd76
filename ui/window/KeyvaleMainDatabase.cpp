// The main window's work on the open vault: opening and closing it, following the session's
// signals, and the operations on one account.

#include "KeyValeSettings.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleRecentMenu.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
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
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultOpened, this, [this] {
        // What the unlock read off the UI thread spares the grid's first load its pass over
        // the vault; the load checks that it is what it would read.
        if (auto view = FSession.Reads().TakeFirstView())
            FGridPane->AccountsModel()->OfferViewIDs(std::move(*view));
        // A vault still being checked joins the recent list once it passed (the unlock's end).
        if (!FSession.Vault().CheckPending())
            FRecentMenu->MenuAddRecentItem(FSession.Vault().FileName());
    });
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this,
            [this] { FGridPane->LoadAccountsForGroup(-1, false); });
    // The grid's model and the details view follow the session's changes themselves; they
    // were connected first, with the grid pane.
    connect(&FSession.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, this,
            &TfrmKeyvaleMain::ShowAccountsUpdate);
    connect(&FSession.Categories(), &TKeyvaleCategories::GroupsChanged, this,
            &TfrmKeyvaleMain::MenuLoadAssignToGroupsMenuItems);
    connect(&FSession.Work(), &TKeyvaleVaultWork::BusyChanged, FStatusLine->ProgressBar(),
            &QWidget::setVisible);
    connect(&FSession.Work(), &TKeyvaleVaultWork::BackgroundChanged, this, [this](bool running) {
        FGridPane->AccountsModel()->HoldReads(running);
        // The menus and the toolbar show (also to a screen reader) that no command can start;
        // each item keeps its own state for afterwards.
        menuBar()->setEnabled(!running);
        FToolbar->setEnabled(!running);
        if (running)
            FInputHold = std::make_unique<TInputHold>(*this);
        else
            FInputHold.reset();
    });
    connect(&FSession.Backup(), &TKeyvaleAutoBackup::StatusMessage, FStatusLine,
            &TKeyvaleStatusLine::SetStatusText);
    // The tree fills, empties and shows the counts by itself, after the handlers above.
    FTree->FollowSession();
}

void TfrmKeyvaleMain::ShowAccountsUpdate(const TKeyvaleAccountsUpdate& update)
{
    using TKind = TKeyvaleAccountsUpdate::TKind;
    // The write is stored: what goes wrong in showing it is logged, not taken for a failed
    // write.
    try {
        // The tree's badges follow the session's counts by themselves, after this; an import
        // that brought categories of its own builds the tree again first.
        if (update.Kind == TKind::Reloaded && update.GroupsChanged)
            FTree->BuildGroupTree(-1, false);

        // The selection after the write.
        TKeyvaleAccountsModel& model = *FGridPane->AccountsModel();
        const int shown = SelectedGroupID();
        if (update.NeedsReload()) {
            // The grid read its view again: as after a load, no row is selected and the first
            // one is current.
            FGridPane->SelectFirstGridRow();
        } else if (update.Kind == TKind::Saved || update.Kind == TKind::Added) {
            if (model.GroupID() != shown)
                FGridPane->LoadAccountsForGroup(shown, true);
            const int savedID = update.Accounts.empty() ? -1 : update.Accounts.back()->AccountID;
            if (savedID >= 0 && model.RowOfAccountID(savedID) >= 0)
                FGridPane->SelectAccountByID(savedID);
            else if (model.rowCount() == 0)
                FGridPane->SelectFirstGridRow();
        } else if (update.Kind == TKind::Favorites) {
            // Accounts whose mark was cleared left the Favorites view.
            const bool left =
                model.GroupID() == kcFavorites &&
                std::any_of(update.Accounts.begin(), update.Accounts.end(),
                            [](const TKeyvaleAccount* account) { return !account->Favorite; });
            if (left)
                FGridPane->SelectFirstGridRow();
        } else if (update.Kind == TKind::Moved || update.Kind == TKind::Deleted ||
                   (update.Kind == TKind::Emptied && (shown == kcTrash || shown == kcAllItems))) {
            // The grid's model let go of the rows that left its view; as after a load, no row
            // is selected and the first one is current.
            FGridPane->SelectFirstGridRow();
        }
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("ShowAccountsUpdate"));
    }
    FGridPane->AccountsGrid()->viewport()->update();
}

bool TfrmKeyvaleMain::DatabaseOpen(const QString& fileName, const QString& userName,
                                   const QString& password)
{
    DatabaseClose();
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    try {
        // The tree and the recent list follow the session's VaultOpened. A refused vault is not
        // connected afterwards: the caller reports it.
        FSession.Vault().Open(fileName, userName, password);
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
    // read ahead belongs to its vault and goes with it (the session's Close).
    FSession.Work().StopBackground();
    FSession.Backup().UserInteractionReset();
    FGridPane->ClearSearchText();
    // The grid reads rows it has not shown yet through the connection.
    if (DatabaseConnected())
        FGridPane->GridClear();
    // The pending backup stops; the tree and the grid empty on VaultClosed.
    FSession.Vault().Close();
    FGridPane->UpdateAccountsSelection();
    UpdateCaption();
}
