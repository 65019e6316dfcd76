// The accounts grid of the main window: loading and searching the accounts of the tree's
// item, the selection and the notes panel under the grid, the grid's keys and clicks, the two
// view modes and the column widths kept in the settings.

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "support/fzrtUIUtils.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleExpander.h"
#include "window/KeyvaleMain.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItem>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace {

// Height of the notes panel when it is expanded.
constexpr int kNotesPanelHeight = 150;

} // namespace

void TfrmKeyvaleMain::SetupAccountsGrid()
{
    FAccountsModel = new TKeyvaleAccountsModel(FSession, gridAccounts);
    FAccountsModel->SetCategoryNameFunc([this](int groupID) { return CategoryNameOf(groupID); });
    FAccountsModel->SetDefaultIcon(QIcon(KeyvaleDefaultAccountPicture(32)));
    gridAccounts->setModel(FAccountsModel);
    ConfigureAccountsGrid(*gridAccounts);
    gridAccounts->setIconSize(QSize(24, 24));
    gridAccounts->setContextMenuPolicy(Qt::CustomContextMenu);
    // The arrows move between the rows; Tab and Shift+Tab leave the grid for the next control
    // (tree, search, grid, details) instead of walking its cells round and round.
    gridAccounts->setTabKeyNavigation(false);

    gridAccounts->installEventFilter(this);
    gridAccounts->viewport()->installEventFilter(this);
    memoNote->viewport()->installEventFilter(this);
    layGrid->installEventFilter(this);
    layGroups->installEventFilter(this);

    connect(gridAccounts, &QTableView::clicked, this, [this] {
        SetMenuStatesAll();
        DoAccountSelection();
    });
    connect(gridAccounts, &QTableView::doubleClicked, this, [this] {
        if (GetSelectedAccount() != nullptr)
            RunCommand(TKeyvaleCommand::AccountEdit);
    });
    connect(gridAccounts, &QTableView::customContextMenuRequested, this,
            &TfrmKeyvaleMain::pumAccountsPopup);
    connect(expNotes, &TKeyvaleExpander::ExpandedChanged, this, &TfrmKeyvaleMain::expNotesResize);
    // A sort keeps the selected rows selected (the model moves them along); the current one
    // is brought into view where the sort put it. Connected after the view's own sorting.
    connect(gridAccounts->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        const QModelIndex current = gridAccounts->currentIndex();
        if (!current.isValid())
            return;
        QScrollBar* horizontal = gridAccounts->horizontalScrollBar();
        const int left = horizontal->value();
        gridAccounts->scrollTo(current, QAbstractItemView::EnsureVisible);
        horizontal->setValue(left);
    });

    memoNote->setEnabled(false);
    expNotes->SetExpandedHeight(kNotesPanelHeight);
}

QString TfrmKeyvaleMain::CategoryNameOf(int groupID)
{
    // The categories in hand answer without a query per cell; an id they do not know is
    // looked up in the vault.
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    for (const auto& group : FSession.Groups()) {
        if (group->GroupID == groupID)
            return group->GroupName;
    }
    return DatabaseGetGroupName(groupID);
}

// --- loading and searching ------------------------------------------------------------------

void TfrmKeyvaleMain::LoadAccountsForGroup(int groupID, bool dontSelectAccount)
{
    FillAccountsGrid(groupID, dontSelectAccount, true);
}

void TfrmKeyvaleMain::SearchAccountsForGroup()
{
    FillAccountsGrid(SelectedGroupID(), false, false);
}

void TfrmKeyvaleMain::FillAccountsGrid(int groupID, bool dontSelectAccount, bool reread)
{
    // The load runs to its end before any input is handled, and while the session is busy a
    // change in the tree starts no second load. The tree is not disabled meanwhile: that would
    // send the keyboard focus to the next control and back, and a screen reader would announce
    // both at every arrow key in the tree.
    const TKeyvaleBusyScope loading(FSession);

    bool completed = true;
    if (!FSession.Connected()) {
        GridClear();
    } else {
        SetStatusText(QStringLiteral("Loading Accounts..."));
        // Every change of the vault reloads the grid, so the rows in hand are the item's
        // accounts as stored: a new search text only narrows them again.
        if (!reread && FGridLoaded && FAccountsModel->GroupID() == groupID) {
            completed = FAccountsModel->SetSearchText(txtSearch->text());
        } else {
            completed =
                FAccountsModel->Load(groupID, txtSearch->text(),
                                     EnsureKeyValeAppSettings().ColumnDirection, FTreeCountIDs);
            if (completed) {
                FGridLoaded = true;
                // The tree being rebuilt takes its counts from this pass.
                if (!FTreeCountIDs.empty())
                    FTreeCounts = FAccountsModel->GroupCounts();
            }
        }
    }
    // A stopped load leaves the grid as it was; the search that stopped it loads next.
    if (!completed)
        return;

    if (!dontSelectAccount)
        SelectFirstGridRow();
    SetStatusText(QString());
    SetRecycleBinCount(FAccountsModel->TrashCount());
}

void TfrmKeyvaleMain::SelectFirstGridRow()
{
    gridAccounts->clearSelection();
    if (FAccountsModel->rowCount() > 0)
        gridAccounts->selectionModel()->setCurrentIndex(FAccountsModel->index(0, 0),
                                                        QItemSelectionModel::NoUpdate);
    DoAccountSelection();
}

void TfrmKeyvaleMain::ShowTrashEmptied()
{
    // Every view and every category leaves the Trash out, so nothing but the Trash changed:
    // its count is 0 and its grid empty, known without a pass over the vault (which took as
    // long as the delete itself on a large one). All Items shows the same rows as before and,
    // as after a reload, its first row.
    if (QStandardItem* trash = GetGroupTreeItem(kcTrash))
        SetBadgeCount(trash, 0);
    const int shown = FSession.SelectedGroupID();
    if (shown == kcTrash)
        GridClear();
    if (shown == kcTrash || shown == kcAllItems)
        SelectFirstGridRow();
}

void TfrmKeyvaleMain::GridClear()
{
    FGridLoaded = false;
    try {
        FAccountsModel->Clear();
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("GridClear"));
    }
}

// --- selection ------------------------------------------------------------------------------

int TfrmKeyvaleMain::GetSelectedRowCount()
{
    return ::GetSelectedRowCount(*gridAccounts, FSession.Connected());
}

TKeyvaleAccount* TfrmKeyvaleMain::GetSelectedAccount()
{
    return ::GetSelectedAccount(*gridAccounts, FSession.Connected());
}

int TfrmKeyvaleMain::GetSelectedRow()
{
    return ::GetSelectedRow(*gridAccounts, FSession.Connected());
}

int TfrmKeyvaleMain::GetSelectedAccountID()
{
    return ::GetSelectedAccountID(*gridAccounts);
}

std::vector<TKeyvaleAccount*> TfrmKeyvaleMain::GetSelectedAccounts()
{
    return ::GetSelectedAccounts(*gridAccounts, FSession.Connected());
}

bool TfrmKeyvaleMain::SelectAccountByID(int accountID)
{
    if (::SelectAccountByID(*gridAccounts, accountID))
        return true;
    LogIgnoredException(QStringLiteral("SelectAccountByID"));
    return false;
}

void TfrmKeyvaleMain::FocusSelectedAccount()
{
    const int row = GetSelectedRow();
    if (row >= 0) {
        const QModelIndex current = gridAccounts->currentIndex();
        if (!current.isValid() || current.row() != row)
            gridAccounts->selectionModel()->setCurrentIndex(
                FAccountsModel->index(row, std::max(current.column(), 0)),
                QItemSelectionModel::NoUpdate);
        gridAccounts->scrollTo(gridAccounts->currentIndex());
    }
    gridAccounts->setFocus(Qt::OtherFocusReason);
}

void TfrmKeyvaleMain::DoAccountSelection()
{
    FMemoNoteHidden.clear();
    const TKeyvaleAccount* account = GetSelectedRowCount() == 1 ? GetSelectedAccount() : nullptr;
    const TKeyvaleNotesPanelState state =
        NotesPanelStateFor(account, EnsureKeyValeAppSettings().HideNotes);
    memoNote->setPlainText(state.Text);
    memoNote->setEnabled(state.Enabled);
    FMemoNoteHidden = state.HiddenText;
    UpdateAccountsSelection();
}

void TfrmKeyvaleMain::memoNoteClick()
{
    if (memoNote->toPlainText() == KeyvaleHiddenNotePlaceholder())
        memoNote->setPlainText(FMemoNoteHidden);
}

void TfrmKeyvaleMain::SetRecycleBinCount(int count)
{
    Q_UNUSED(count); // the Trash item's caption never carries the count
    if (nodeRecycle != nullptr)
        nodeRecycle->setText(QStringLiteral("Trash"));
}

void TfrmKeyvaleMain::pumAccountsPopup(const QPoint& position)
{
    SetMenuStatesAll();
    if (!pumAccounts->actions().isEmpty())
        pumAccounts->popup(gridAccounts->viewport()->mapToGlobal(position));
}

bool TfrmKeyvaleMain::GridEventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (watched != gridAccounts)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The release of a key whose press the grid did not take (it ran a shortcut or
        // answered a dialog) belongs to that command, and is no use of the grid.
        if (event->type() == QEvent::KeyRelease && !KeyReleaseIsActivity(gridAccounts, key->key()))
            return false;
        // One key press is one user action from its press to its release (repeats included),
        // so a change the press made survives the reset of the release.
        const bool sameKey = key->key() == FKeyPressKey && FKeyPressAction != 0 &&
                             (key->isAutoRepeat() || event->type() == QEvent::KeyRelease);
        if (!sameKey) {
            FKeyPressKey = key->key();
            FKeyPressAction = 0; // a new action
        }
        const TKeyvaleUserAction action(FSession, FKeyPressAction);
        FKeyPressAction = FSession.CurrentUserAction();
        if (event->type() == QEvent::KeyPress)
            NoteKeyPress(gridAccounts, key->key());
        UserInteractionReset();
        const bool deleteKey = key->key() == Qt::Key_Delete;
        if (deleteKey && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return true; // Ctrl+Delete does nothing here
        if (event->type() == QEvent::KeyPress) {
            // The grid offers no copy of its cells: a cell shows "••••" for a hidden
            // password, and the details view has the copy functions that know the values.
            if (key->matches(QKeySequence::Copy))
                return true;
            if (!deleteKey)
                return GridKeyPress(static_cast<QKeyEvent*>(event));
            RunCommand(TKeyvaleCommand::AccountDelete);
            return true;
        }
        DoAccountSelection();
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (watched == gridAccounts->viewport()) {
            UserInteractionReset();
            SetMenuStatesAll();
            DoAccountSelection();
        } else if (watched == memoNote->viewport()) {
            memoNoteClick();
        }
        return false;
    case QEvent::Resize:
        // The panels' widths as the user leaves them, kept while their page is not shown.
        if (watched == layGrid && layGrid->isVisible()) {
            const TKeyValeAppSettings* settings = KeyValeAppSettings();
            if (settings != nullptr && settings->ViewMode == TKeyvaleViewMode::List)
                FListPanelWidth = layGrid->width();
        } else if (watched == layGroups && layGroups->isVisible()) {
            FGroupsPanelWidth = layGroups->width();
        }
        return false;
    default:
        return false;
    }
}

bool TfrmKeyvaleMain::GridKeyPress(QKeyEvent* event)
{
    // The grid scrolls by itself neither while the mouse drags nor when the current row
    // changes, so a key that moves the current row brings it into view here: the details show
    // the row's account, and that row must be on screen.
    if (FGridKeyForwarding)
        return false;
    const QPersistentModelIndex before = gridAccounts->currentIndex();
    FGridKeyForwarding = true;
    const bool homeOrEnd = event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Down && plain && FirstDownSelectsFirstRow()) {
        // A search result opens with nothing selected; the first Down selects its first row,
        // not the second.
        gridAccounts->selectionModel()->setCurrentIndex(
            FAccountsModel->index(0, std::max(before.column(), 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
    } else if (homeOrEnd && plain) {
        // Rows are selected whole, so Home and End go to the first and the last account and
        // select it, as Up and Down do, instead of to the first and the last column.
        QKeyEvent toRow(event->type(), event->key(), event->modifiers() | Qt::ControlModifier,
                        event->text(), event->isAutoRepeat(), event->count());
        QCoreApplication::sendEvent(gridAccounts, &toRow);
        const QModelIndex moved = gridAccounts->currentIndex();
        if (moved.isValid())
            gridAccounts->selectionModel()->select(moved, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        event->setAccepted(toRow.isAccepted());
    } else {
        QCoreApplication::sendEvent(gridAccounts, event);
    }
    FGridKeyForwarding = false;
    const QModelIndex current = gridAccounts->currentIndex();
    if (current.isValid() && current != before) {
        // Only up and down: the columns stay where the user scrolled them.
        QScrollBar* horizontal = gridAccounts->horizontalScrollBar();
        const int left = horizontal->value();
        gridAccounts->scrollTo(current, QAbstractItemView::EnsureVisible);
        horizontal->setValue(left);
    }
    return true;
}

bool TfrmKeyvaleMain::FirstDownSelectsFirstRow() const
{
    // Only while the user has neither selected a row nor moved the current one off the first.
    const QModelIndex current = gridAccounts->currentIndex();
    return !FAccountsModel->SearchText().isEmpty() && FAccountsModel->rowCount() > 0 &&
           !gridAccounts->selectionModel()->hasSelection() &&
           (!current.isValid() || current.row() == 0);
}

// --- view modes and the notes panel ---------------------------------------------------------

void TfrmKeyvaleMain::UpdateViewMode()
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.ViewMode == TKeyvaleViewMode::Unset)
        settings.ViewMode = TKeyvaleViewMode::List;
    const bool list = settings.ViewMode == TKeyvaleViewMode::List;

    layAccount->setVisible(list);
    if (list) {
        FListPanelWidth = settings.ColumnWidthList;
        splitViewer->setSizes(
            {FListPanelWidth, std::max(splitViewer->width() - FListPanelWidth, 1)});
    }
    SetNotesPanelVisibility();
    LoadColumns(true);
    if (list) {
        CreatePropertyControlsIfNeeded();
        UpdateAccountsSelection();
    }
}

void TfrmKeyvaleMain::SetNotesPanelVisibility()
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.ViewMode != TKeyvaleViewMode::Grid) {
        expNotes->hide(); // the splitter's handle goes with it
        return;
    }
    expNotes->show();
    const bool expanded = settings.ShowNotesPnl;
    expNotes->SetIsExpanded(expanded);
    expNotesResize();
}

void TfrmKeyvaleMain::expNotesResize()
{
    const bool expanded = expNotes->IsExpanded();
    // Collapsed, the handle between grid and notes has nothing to resize.
    splitNotes->handle(1)->setEnabled(expanded);
    if (expanded && expNotes->height() < kNotesPanelHeight)
        splitNotes->setSizes(
            {std::max(splitNotes->height() - kNotesPanelHeight, 20), kNotesPanelHeight});
    EnsureKeyValeAppSettings().ShowNotesPnl = expanded;
}

// --- columns and widths ---------------------------------------------------------------------

void TfrmKeyvaleMain::LoadColumns(bool setWidths)
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    FGridLoaded = false;
    FAccountsModel->SetColumns(
        AccountColumnsFromSettings(settings.ViewMode, settings.ColumnDisplay));
    ApplyAccountsGridViewMode(*gridAccounts, settings.ViewMode);
    if (setWidths) {
        QHeaderView* header = gridAccounts->horizontalHeader();
        for (int i = 0; i < header->count(); ++i)
            header->resizeSection(i, AccountColumnDefaultWidth);
    }
}

void TfrmKeyvaleMain::RestoreColumnWidths()
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    try {
        switch (settings.ViewMode) {
        case TKeyvaleViewMode::List:
            FGroupsPanelWidth = settings.GroupSize;
            SplitterGroups->setSizes(
                {FGroupsPanelWidth, std::max(SplitterGroups->width() - FGroupsPanelWidth, 1)});
            FListPanelWidth = AccountListWidthFromText(settings.ColumnWidths);
            splitViewer->setSizes(
                {FListPanelWidth, std::max(splitViewer->width() - FListPanelWidth, 1)});
            break;
        case TKeyvaleViewMode::Grid: {
            // Widths up to the first piece that is no width for a column; the rest stay.
            QHeaderView* header = gridAccounts->horizontalHeader();
            const QList<int> widths =
                AccountColumnWidthsFromText(settings.ColumnWidths, header->count());
            for (qsizetype i = 0; i < widths.size(); ++i)
                header->resizeSection(static_cast<int>(i), widths[i]);
            break;
        }
        case TKeyvaleViewMode::Unset:
            break;
        }
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("RestoreColumnWidths"));
    }
}

void TfrmKeyvaleMain::SaveColumnWidths()
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    switch (settings.ViewMode) {
    case TKeyvaleViewMode::List:
        settings.GroupSize = FGroupsPanelWidth;
        settings.ColumnWidths = AccountListWidthToText(FListPanelWidth);
        break;
    case TKeyvaleViewMode::Grid: {
        const QHeaderView* header = gridAccounts->horizontalHeader();
        QList<double> widths;
        for (int i = 0; i < header->count(); ++i)
            widths << header->sectionSize(i);
        settings.ColumnWidths = AccountColumnWidthsToText(widths);
        break;
    }
    case TKeyvaleViewMode::Unset:
        break;
    }
}
