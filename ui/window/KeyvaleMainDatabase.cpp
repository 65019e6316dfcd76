// The main window's work on the open vault: opening and closing it and following the session's
// signals.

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
    // The grid pane (with its model and details view) and the tree follow the session by
    // themselves, each from the session and what its signal tells; none of the window's
    // handlers below reads what theirs set.
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultOpened, this, [this] {
        // A vault still being checked joins the recent list once it passed (the unlock's end).
        if (!FSession.Vault().CheckPending())
            FRecentMenu->MenuAddRecentItem(FSession.Vault().FileName());
    });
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
    FTree->FollowSession();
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
