// The right-hand pane of the main window: the search row, the accounts grid with the notes
// panel under it and the details view. Loading and searching the accounts of the tree's item,
// the selection and the notes panel, the grid's keys and clicks, the two view modes and the
// column widths kept in the settings.

#include "views/KeyvaleGridPane.h"

#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleKeyTracker.h"
#include "support/fzrtUIUtils.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvaleDetailsView.h"
#include "views/KeyvaleExpander.h"
#include "views/KeyvaleStatusLine.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Height of the notes panel when it is expanded.
constexpr int kNotesPanelHeight = 150;

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TKeyvaleGridPane::TKeyvaleGridPane(TKeyvaleVaultSession& session, TKeyvaleKeyTracker& keys,
                                   TKeyvaleGridPaneHost& host, QWidget* parent)
    : QWidget(parent), FSession(session), FKeys(keys), FHost(host)
{
    setObjectName(QStringLiteral("layDetails"));
    timerSearchDeferred = Named(new QTimer(this), "timerSearchDeferred");
    timerSearchDeferred->setInterval(0);
    timerSearchDeferred->setSingleShot(true);
    connect(timerSearchDeferred, &QTimer::timeout, this, &TKeyvaleGridPane::RunDeferredSearch);
    CreateComponents();
    FollowSession();
}

void TKeyvaleGridPane::FollowSession()
{
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this,
            &TKeyvaleGridPane::ShowVaultClosed, Qt::UniqueConnection);
    connect(&FSession.Categories(), &TKeyvaleCategories::GroupsChanged, this,
            &TKeyvaleGridPane::ShowGroupsChanged, Qt::UniqueConnection);
}

void TKeyvaleGridPane::ShowVaultClosed()
{
    LoadAccountsForGroup(kcAllItems, false);
}

void TKeyvaleGridPane::ShowGroupsChanged()
{
    gridAccounts->viewport()->update();
    UpdateAccountsSelection();
}

void TKeyvaleGridPane::FollowUpdate(const TKeyvaleAccountsUpdate& update)
{
    using TKind = TKeyvaleAccountsUpdate::TKind;
    // The write is stored: what goes wrong in showing it is logged, not taken for a failed
    // write.
    try {
        TKeyvaleAccountsModel& model = *FAccountsModel;
        const int shown = FSession.Categories().SelectedGroupID();
        // Each choice below shows the notes and the details of the selection it makes; without
        // one, the details fill again only when the update touched what they show.
        const auto selectAccount = [this](int accountID) {
            SelectAccountByID(accountID);
            DoAccountSelection();
        };
        if (update.NeedsReload()) {
            // The grid read its view again. An account a writer named as it told of its write
            // (a copy the session could not read back) is selected when the view shows it.
            const std::vector<int> none;
            const std::vector<int>& named =
                update.Kind == TKind::Reloaded ? update.AccountIDs : none;
            const auto shownNamed = std::find_if(named.rbegin(), named.rend(), [&model](int id) {
                return model.RowOfAccountID(id) >= 0;
            });
            if (shownNamed != named.rend())
                selectAccount(*shownNamed);
            else
                SelectFirstGridRow();
        } else if (update.Kind == TKind::Saved || update.Kind == TKind::Added) {
            // The account just written, a new one too, is the one the user goes on with.
            if (model.GroupID() != shown)
                LoadAccountsForGroup(shown, true);
            const int savedID = update.Accounts.empty() ? -1 : update.Accounts.back()->AccountID;
            if (savedID >= 0 && model.RowOfAccountID(savedID) >= 0)
                selectAccount(savedID);
            else if (model.rowCount() == 0)
                SelectFirstGridRow();
            else
                vsbAccount->FollowUpdate(update);
        } else if (update.Kind == TKind::Favorites) {
            // Accounts whose mark was cleared left the Favorites view; elsewhere the rows and
            // their selection stay.
            if (model.GroupID() == kcFavorites &&
                std::any_of(update.Accounts.begin(), update.Accounts.end(),
                            [](const TKeyvaleAccount* account) { return !account->Favorite; }))
                SelectFirstGridRow();
            else
                vsbAccount->FollowUpdate(update);
        } else if (update.Kind == TKind::Moved || update.Kind == TKind::Deleted ||
                   (update.Kind == TKind::Emptied && (shown == kcTrash || shown == kcAllItems))) {
            // The model let go of the rows that left its view.
            SelectFirstGridRow();
        } else {
            vsbAccount->FollowUpdate(update);
        }
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("FollowUpdate"));
    }
    gridAccounts->viewport()->update();
}

void TKeyvaleGridPane::CreateComponents()
{
    auto* detailsLayout = new QVBoxLayout(this);
    detailsLayout->setContentsMargins(8, 8, 8, 0);
    auto* searchRow = new QHBoxLayout;
    txtSearch = Named(new QLineEdit(this), "txtSearch");
    txtSearch->setPlaceholderText(QStringLiteral("Search"));
    txtSearch->setAccessibleName(QStringLiteral("Search"));
    txtSearch->installEventFilter(this);
    btnSearchClear = Named(new QPushButton(QStringLiteral("\u2715"), this), "btnSearchClear");
    btnSearchClear->setFixedWidth(28);
    btnSearchClear->setAccessibleName(QStringLiteral("Clear Search"));
    btnSearch = Named(new QPushButton(QStringLiteral("Search"), this), "btnSearch");
    searchRow->addWidget(txtSearch, 1);
    searchRow->addWidget(btnSearchClear);
    searchRow->addWidget(btnSearch);
    detailsLayout->addLayout(searchRow);
    connect(btnSearch, &QPushButton::clicked, this, &TKeyvaleGridPane::btnSearchClick);
    connect(btnSearchClear, &QPushButton::clicked, this, &TKeyvaleGridPane::btnSearchClearClick);
    connect(txtSearch, &QLineEdit::textChanged, this, &TKeyvaleGridPane::txtSearchChangeTracking);

    // The list panel (grid over its notes) and, in List mode, the details to its right.
    splitViewer = Named(new QSplitter(Qt::Horizontal, this), "splitViewer");
    splitViewer->setChildrenCollapsible(false);
    layGrid = Named(new QWidget(splitViewer), "layGrid");
    auto* gridLayout = new QVBoxLayout(layGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    splitNotes = Named(new QSplitter(Qt::Vertical, layGrid), "splitNotes");
    splitNotes->setChildrenCollapsible(false);
    gridAccounts = Named(new TKeyvaleFocusTiedTableView(splitNotes), "gridAccounts");
    KeyvaleTieCellFocusToView(*gridAccounts);
    gridAccounts->setMinimumHeight(20);
    gridAccounts->setAccessibleName(QStringLiteral("Accounts"));
    // Made before the details view: both follow the session's changes of accounts, and the
    // details show the rows as the model has changed them.
    FAccountsModel = new TKeyvaleAccountsModel(FSession, gridAccounts);
    expNotes =
        Named(new TKeyvaleExpander(QStringLiteral("Account Notes:"), splitNotes), "expNotes");
    auto* notesLayout = new QVBoxLayout(expNotes->Content());
    notesLayout->setContentsMargins(0, 0, 0, 0);
    memoNote = Named(new QPlainTextEdit(expNotes->Content()), "memoNote");
    memoNote->setReadOnly(true);
    memoNote->setAccessibleName(QStringLiteral("Account Notes"));
    KeyvaleOneFocusedObject(*memoNote);
    notesLayout->addWidget(memoNote);
    splitNotes->addWidget(gridAccounts);
    splitNotes->addWidget(expNotes);
    splitNotes->setStretchFactor(0, 1);
    splitNotes->setStretchFactor(1, 0);
    gridLayout->addWidget(splitNotes);
    splitViewer->addWidget(layGrid);

    layAccount = Named(new QWidget(splitViewer), "layAccount");
    auto* accountLayout = new QVBoxLayout(layAccount);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    recAcctBackground = Named(new QFrame(layAccount), "recAcctBackground");
    recAcctBackground->setAttribute(Qt::WA_StyledBackground);
    auto* backgroundLayout = new QVBoxLayout(recAcctBackground);
    backgroundLayout->setContentsMargins(1, 0, 0, 0);
    vsbAccount = new TKeyvaleDetailsView(FSession, recAcctBackground);
    backgroundLayout->addWidget(vsbAccount);
    accountLayout->addWidget(recAcctBackground);
    splitViewer->addWidget(layAccount);
    // The list panel keeps its width; the details take what the window gains or loses.
    splitViewer->setStretchFactor(0, 0);
    splitViewer->setStretchFactor(1, 1);
    detailsLayout->addWidget(splitViewer, 1);
    SetupAccountsGrid();
    SetupDetailsView();
    // Tab follows the screen: the search row, the grid, then the notes below it (Grid view) or
    // the details beside it (List view); only one of the two is on screen at a time.
    setTabOrder(txtSearch, btnSearchClear);
    setTabOrder(btnSearchClear, btnSearch);
    setTabOrder(btnSearch, gridAccounts);
    setTabOrder(gridAccounts, expNotes->Header());
    setTabOrder(expNotes->Header(), memoNote);
    setTabOrder(memoNote, vsbAccount);
}

void TKeyvaleGridPane::SetupAccountsGrid()
{
    connect(FAccountsModel, &TKeyvaleAccountsModel::UpdateApplied, this,
            &TKeyvaleGridPane::FollowUpdate);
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

    connect(gridAccounts, &QTableView::clicked, this, [this] {
        FHost.SetMenuStatesAll();
        DoAccountSelection();
    });
    connect(gridAccounts, &QTableView::doubleClicked, this, [this] {
        if (GetSelectedAccount() != nullptr)
            FHost.GridEditRequested();
    });
    connect(gridAccounts, &QTableView::customContextMenuRequested, this,
            [this](const QPoint& position) { FHost.pumAccountsPopup(position); });
    connect(expNotes, &TKeyvaleExpander::ExpandedChanged, this, &TKeyvaleGridPane::expNotesResize);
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

QString TKeyvaleGridPane::CategoryNameOf(int groupID)
{
    // The categories in hand answer without a query per cell; an id they do not know is
    // looked up in the vault.
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    for (const auto& group : FSession.Categories().Groups()) {
        if (group->GroupID == groupID)
            return group->GroupName;
    }
    return FSession.Categories().GroupNameOf(groupID);
}

// --- loading and searching ------------------------------------------------------------------

void TKeyvaleGridPane::LoadAccountsForGroup(int groupID, bool dontSelectAccount)
{
    FillAccountsGrid(groupID, dontSelectAccount, true);
}

void TKeyvaleGridPane::SetSortDirection(bool ascending)
{
    EnsureKeyValeAppSettings().ColumnDirection = ascending;
    LoadAccountsForGroup(FSession.Categories().SelectedGroupID(), false);
}

void TKeyvaleGridPane::SearchAccountsForGroup()
{
    FillAccountsGrid(FSession.Categories().SelectedGroupID(), false, false);
}

void TKeyvaleGridPane::FillAccountsGrid(int groupID, bool dontSelectAccount, bool reread)
{
    // The load runs to its end before any input is handled, and while the session is busy a
    // change in the tree starts no second load. The tree is not disabled meanwhile: that would
    // send the keyboard focus to the next control and back, and a screen reader would announce
    // both at every arrow key in the tree.
    const TKeyvaleBusyScope loading(FSession.Work());

    bool completed = true;
    if (!FSession.Vault().Connected()) {
        GridClear();
    } else {
        FHost.StatusLine().SetStatusText(QStringLiteral("Loading Accounts..."));
        // Every change of the vault reloads the grid, so the rows in hand are the item's
        // accounts as stored: a new search text only narrows them again.
        if (!reread && FGridLoaded && FAccountsModel->GroupID() == groupID) {
            completed = FAccountsModel->SetSearchText(txtSearch->text());
        } else {
            // What an unlock read off the UI thread spares the first load of the vault its pass
            // over it; the model checks that it is what the load would read.
            if (std::optional<TKeyvaleViewIDs> firstView = FSession.Reads().TakeFirstView())
                FAccountsModel->OfferViewIDs(std::move(*firstView));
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
    FHost.StatusLine().SetStatusText(QString());
    FHost.Tree().SetRecycleBinCount(FAccountsModel->TrashCount());
}

void TKeyvaleGridPane::SelectFirstGridRow()
{
    gridAccounts->clearSelection();
    if (FAccountsModel->rowCount() > 0)
        gridAccounts->selectionModel()->setCurrentIndex(FAccountsModel->index(0, 0),
                                                        QItemSelectionModel::NoUpdate);
    DoAccountSelection();
}

void TKeyvaleGridPane::GridClear()
{
    FGridLoaded = false;
    try {
        FAccountsModel->Clear();
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("GridClear"));
    }
}

// --- selection ------------------------------------------------------------------------------

int TKeyvaleGridPane::GetSelectedRowCount()
{
    return ::GetSelectedRowCount(*gridAccounts, FSession.Vault().Connected());
}

TKeyvaleAccount* TKeyvaleGridPane::GetSelectedAccount()
{
    return ::GetSelectedAccount(*gridAccounts, FSession.Vault().Connected());
}

int TKeyvaleGridPane::GetSelectedRow()
{
    return ::GetSelectedRow(*gridAccounts, FSession.Vault().Connected());
}

int TKeyvaleGridPane::GetSelectedAccountID()
{
    return ::GetSelectedAccountID(*gridAccounts);
}

std::vector<TKeyvaleAccount*> TKeyvaleGridPane::GetSelectedAccounts()
{
    return ::GetSelectedAccounts(*gridAccounts, FSession.Vault().Connected());
}

bool TKeyvaleGridPane::SelectAccountByID(int accountID)
{
    if (::SelectAccountByID(*gridAccounts, accountID))
        return true;
    KeyvaleLogIgnoredException(QStringLiteral("SelectAccountByID"));
    return false;
}

void TKeyvaleGridPane::FocusSelectedAccount()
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

void TKeyvaleGridPane::DoAccountSelection()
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

void TKeyvaleGridPane::memoNoteClick()
{
    if (memoNote->toPlainText() == KeyvaleHiddenNotePlaceholder())
        memoNote->setPlainText(FMemoNoteHidden);
}

bool TKeyvaleGridPane::GridEventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (watched != gridAccounts)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The release of a key whose press the grid did not take (it ran a shortcut or
        // answered a dialog) belongs to that command, and is no use of the grid.
        if (event->type() == QEvent::KeyRelease &&
            !FKeys.KeyReleaseIsActivity(gridAccounts, key->key()))
            return false;
        // One key press is one user action from its press to its release (repeats included),
        // so a change the press made survives the reset of the release.
        const bool sameKey = key->key() == FKeyPressKey && FKeyPressAction != 0 &&
                             (key->isAutoRepeat() || event->type() == QEvent::KeyRelease);
        if (!sameKey) {
            FKeyPressKey = key->key();
            FKeyPressAction = 0; // a new action
        }
        const TKeyvaleUserAction action(FSession.Work(), FKeyPressAction);
        FKeyPressAction = FSession.Work().CurrentUserAction();
        if (event->type() == QEvent::KeyPress)
            FKeys.NoteKeyPress(gridAccounts, key->key());
        FSession.Backup().UserInteractionReset();
        const bool deleteKey = key->key() == Qt::Key_Delete;
        if (deleteKey && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return true; // Ctrl+Delete does nothing here
        if (event->type() == QEvent::KeyPress) {
            if (KeyvaleOpenPopupForKey(*gridAccounts, *key))
                return true;
            // The grid offers no copy of its cells: a cell shows "••••" for a hidden
            // password, and the details view has the copy functions that know the values.
            if (key->matches(QKeySequence::Copy))
                return true;
            if (!deleteKey)
                return GridKeyPress(static_cast<QKeyEvent*>(event));
            FHost.GridDeleteRequested();
            return true;
        }
        DoAccountSelection();
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (watched == gridAccounts->viewport()) {
            FSession.Backup().UserInteractionReset();
            FHost.SetMenuStatesAll();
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
        }
        return false;
    default:
        return false;
    }
}

bool TKeyvaleGridPane::GridKeyPress(QKeyEvent* event)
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

bool TKeyvaleGridPane::FirstDownSelectsFirstRow() const
{
    // Only while the user has neither selected a row nor moved the current one off the first.
    const QModelIndex current = gridAccounts->currentIndex();
    return !FAccountsModel->SearchText().isEmpty() && FAccountsModel->rowCount() > 0 &&
           !gridAccounts->selectionModel()->hasSelection() &&
           (!current.isValid() || current.row() == 0);
}

// --- view modes and the notes panel ---------------------------------------------------------

void TKeyvaleGridPane::UpdateViewMode()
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

void TKeyvaleGridPane::SetNotesPanelVisibility()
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

void TKeyvaleGridPane::expNotesResize()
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

void TKeyvaleGridPane::LoadColumns(bool setWidths)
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

void TKeyvaleGridPane::RestoreColumnWidths()
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    try {
        switch (settings.ViewMode) {
        case TKeyvaleViewMode::List:
            FHost.SetGroupsPanelWidth(settings.GroupSize);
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
        KeyvaleLogIgnoredException(QStringLiteral("RestoreColumnWidths"));
    }
}

void TKeyvaleGridPane::SaveColumnWidths()
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    switch (settings.ViewMode) {
    case TKeyvaleViewMode::List:
        settings.GroupSize = FHost.GroupsPanelWidth();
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

void TKeyvaleGridPane::SetupDetailsView()
{
    vsbAccount->SetSelectionFunc([this] { return GetSelectedAccounts(); });
    vsbAccount->SetCategoryNameFunc([this](int groupID) { return CategoryNameOf(groupID); });
    vsbAccount->SetSaveDialogFunc([this](const QString& title, const QString& folder,
                                         const QString& fileName, const QString& filter) {
        dlgSave.Title = title;
        dlgSave.InitialDir = folder;
        dlgSave.FileName = fileName;
        dlgSave.Filter = filter;
        return KeyvaleUi().SaveFileDialog(window(), dlgSave);
    });
    vsbAccount->SetTimedMessageFunc(
        [this](const QString& message) { FHost.StatusLine().SetTimedMessage(message); });
}

void TKeyvaleGridPane::CreatePropertyControlsIfNeeded()
{
    // The custom rows are captioned with the settings' labels when they are made.
    if (!vsbAccount->PropertiesInitialized())
        vsbAccount->SetCustomFieldNames(EnsureKeyValeAppSettings().CustomFields);
    vsbAccount->CreatePropertyControlsIfNeeded();
}

void TKeyvaleGridPane::UpdateAccountsSelection()
{
    vsbAccount->UpdateAccountsSelection();
}

void TKeyvaleGridPane::UpdatePropertyControlNames()
{
    vsbAccount->UpdatePropertyControlNames(EnsureKeyValeAppSettings().ViewMode);
}

void TKeyvaleGridPane::btnSearchClick()
{
    if (FAccountsModel->LoadingCancelled())
        return; // a cancelled fill is still winding down; its search is already queued
    FSession.Backup().UserInteractionReset();
    if (FSession.Work().Busy()) {
        // The running fill lies beneath this call; it stops at its next row check, and the
        // new fill runs from the event loop once it has returned.
        FAccountsModel->CancelLoading();
        timerSearchDeferred->start();
        return;
    }
    FAccountsModel->ResumeLoading();
    SearchAccountsForGroup();
    FHost.SetMenuStatesAll();
}

void TKeyvaleGridPane::RunDeferredSearch()
{
    if (FSession.Work().Busy()) {
        timerSearchDeferred->start();
        return;
    }
    FAccountsModel->ResumeLoading();
    SearchAccountsForGroup();
    FHost.SetMenuStatesAll();
}

void TKeyvaleGridPane::txtSearchKeyUp(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        btnSearchClick();
    } else if (key == Qt::Key_Escape) {
        {
            const QSignalBlocker blocker(txtSearch); // one reload, by the search below
            txtSearch->clear();
        }
        btnSearchClear->hide();
        btnSearchClick();
    }
}

void TKeyvaleGridPane::txtSearchChangeTracking()
{
    const bool empty = txtSearch->text().isEmpty();
    btnSearchClear->setVisible(!empty);
    if (empty)
        btnSearchClearClick();
}

void TKeyvaleGridPane::btnSearchClearClick()
{
    {
        const QSignalBlocker blocker(txtSearch);
        txtSearch->clear();
    }
    btnSearchClear->hide();
    SearchAccountsForGroup();
}

void TKeyvaleGridPane::KeepListPanelWidth()
{
    // Only a panel on the screen has a width of the user's; a hidden one (no vault open) has
    // whatever size Qt gave it, and its width is kept in FListPanelWidth meanwhile.
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.ViewMode == TKeyvaleViewMode::List && layGrid->isVisible())
        settings.ColumnWidthList = layGrid->width();
}

void TKeyvaleGridPane::ApplyPreferences(TKeyvaleViewMode previousViewMode)
{
    const bool sameMode = EnsureKeyValeAppSettings().ViewMode == previousViewMode;
    // The selection is kept by account, not by row: the rows are read anew.
    std::vector<int> selectedIDs;
    int currentID = -1;
    if (sameMode) {
        for (const TKeyvaleAccount* account : GetSelectedAccounts())
            selectedIDs.push_back(account->AccountID);
        if (const TKeyvaleAccount* account = GetSelectedAccount())
            currentID = account->AccountID;
    }

    const int listPanelWidth = FListPanelWidth;
    const bool listPanelShown = layGrid->isVisible();
    // The grid's columns are rebuilt at their default width; the same columns keep the widths
    // the user gave them.
    QHeaderView* header = gridAccounts->horizontalHeader();
    QStringList columnsBefore;
    QList<int> widthsBefore;
    for (int i = 0; i < header->count(); ++i) {
        columnsBefore << FAccountsModel->headerData(i, Qt::Horizontal).toString();
        widthsBefore << header->sectionSize(i);
    }
    UpdateViewMode();
    if (sameMode && EnsureKeyValeAppSettings().ViewMode == TKeyvaleViewMode::Grid &&
        header->count() == columnsBefore.size()) {
        bool sameColumns = true;
        for (int i = 0; i < header->count() && sameColumns; ++i)
            sameColumns =
                FAccountsModel->headerData(i, Qt::Horizontal).toString() == columnsBefore[i];
        for (int i = 0; sameColumns && i < header->count(); ++i)
            header->resizeSection(i, widthsBefore[i]);
    }
    if (sameMode && !listPanelShown &&
        EnsureKeyValeAppSettings().ViewMode == TKeyvaleViewMode::List)
        FListPanelWidth = listPanelWidth; // the hidden panel keeps the width it will be shown at
    LoadAccountsForGroup(FSession.Categories().SelectedGroupID(), false);

    QItemSelectionModel* selection = gridAccounts->selectionModel();
    selection->clearSelection();
    if (sameMode) {
        for (const int id : selectedIDs) {
            const int row = FAccountsModel->RowOfAccountID(id);
            if (row >= 0)
                selection->select(FAccountsModel->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        const int current = currentID >= 0 ? FAccountsModel->RowOfAccountID(currentID) : -1;
        if (current >= 0)
            selection->setCurrentIndex(FAccountsModel->index(current, 0),
                                       QItemSelectionModel::NoUpdate);
    } else if (FAccountsModel->rowCount() > 0) {
        selection->select(FAccountsModel->index(0, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(FAccountsModel->index(0, 0), QItemSelectionModel::NoUpdate);
    }

    DoAccountSelection();
    gridAccounts->viewport()->update();
    UpdatePropertyControlNames();
    UpdateAccountsSelection();
}

bool TKeyvaleGridPane::eventFilter(QObject* watched, QEvent* event)
{
    if (GridEventFilter(watched, event))
        return true;
    if (watched == txtSearch) {
        if (const std::optional<int> key = FKeys.KeyUpOf(watched, *event))
            txtSearchKeyUp(*key);
    }
    return QWidget::eventFilter(watched, event);
}

void TKeyvaleGridPane::ClearSearchText()
{
    {
        const QSignalBlocker blocker(txtSearch);
        txtSearch->setText(QString()); // with the undo history of what was typed
    }
    btnSearchClear->hide();
}

void TKeyvaleGridPane::StopDeferredSearch()
{
    timerSearchDeferred->stop();
}
