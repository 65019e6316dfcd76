#pragma once

// The right-hand pane of the main window: the search row, the accounts grid with the notes
// panel under it and, in List mode, the details view right of the list. It holds the vault
// session it shows and reads the accounts of the session's selected tree item. It follows the
// session by itself: once the grid's rows followed a change of accounts, the pane chooses the
// selection from the same change and the notes and the details follow it; it empties when the
// vault closes. What it needs
// of the window around it (the status line, the menus, the tree's Trash item, the width of the
// tree's panel) it asks through TKeyvaleGridPaneHost. Its widgets carry the object names the
// program, the tests and the accessibility bus look them up by.

#include "KeyvaleAccount.h"
#include "support/KeyvaleUiServices.h"

#include <QString>
#include <QWidget>

#include <vector>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;
class TKeyvaleAccountsModel;
class TKeyvaleCategoryTree;
class TKeyvaleDetailsView;
class TKeyvaleExpander;
class TKeyvaleKeyTracker;
class TKeyvaleStatusLine;
class TKeyvaleVaultSession;
struct TKeyvaleAccountsUpdate;
enum class TKeyvaleViewMode : int;

// What the grid pane asks of the window it sits in.
class TKeyvaleGridPaneHost
{
public:
    // The status line, for the load's note and the timed messages of the details.
    virtual TKeyvaleStatusLine& StatusLine() = 0;
    // The selection changed by the user's hand: the commands that depend on it follow.
    virtual void SetMenuStatesAll() = 0;
    // The category tree, whose Trash item follows a load with the Trash's count.
    virtual TKeyvaleCategoryTree& Tree() = 0;
    // The grid's context menu at a point of its viewport.
    virtual void pumAccountsPopup(const QPoint& position) = 0;
    // A double click on an account, and the Delete key in the grid.
    virtual void GridEditRequested() = 0;
    virtual void GridDeleteRequested() = 0;
    // The tree panel's width, kept in the settings beside the list panel's.
    virtual int GroupsPanelWidth() const = 0;
    virtual void SetGroupsPanelWidth(int width) = 0;

protected:
    virtual ~TKeyvaleGridPaneHost() = default;
};

class TKeyvaleGridPane : public QWidget
{
    Q_OBJECT

public:
    TKeyvaleGridPane(TKeyvaleVaultSession& session, TKeyvaleKeyTracker& keys,
                     TKeyvaleGridPaneHost& host, QWidget* parent);

    // The grid, its model and the search field, for the window's layout and its handlers of
    // the session's changes.
    QTableView* AccountsGrid() const { return gridAccounts; }
    TKeyvaleAccountsModel* AccountsModel() const { return FAccountsModel; }
    QLineEdit* SearchField() const { return txtSearch; }
    TKeyvaleDetailsView* DetailsView() const { return vsbAccount; }
    // The details view's place, disabled while the editor is open.
    QWidget* AccountPanel() const { return layAccount; }

    // Connects the pane to the session's signals (the constructor does); connected once however
    // often it is called. The grid's model and the details view follow through the pane's
    // model (TKeyvaleAccountsModel::FollowSession, UpdateApplied).
    void FollowSession();

    // --- loading and searching ------------------------------------------------------------

    // Refills the grid for a tree item's id and the search text. Without dontSelectAccount
    // the selection is cleared and the notes panel and details view follow it; callers that
    // pass true select an account themselves (SelectAccountByID).
    void LoadAccountsForGroup(int groupID, bool dontSelectAccount);
    // The grid's rows in ascending or descending order of the sort column, read again in it;
    // the direction is kept in the settings.
    void SetSortDirection(bool ascending);
    // Narrows the grid to the search text; the rows are read again only when the grid does
    // not hold the selected item's accounts of the open vault.
    void SearchAccountsForGroup();
    // Frees every row's account; never raises.
    void GridClear();
    // What a load does once the rows are in: no row selected, the first one current, and the
    // details and the menus following.
    void SelectFirstGridRow();
    // While the tree is rebuilt: the ids whose counts the grid's load takes in its own pass
    // over the vault, and the counts it took.
    std::vector<int>& TreeCountIDs() { return FTreeCountIDs; }
    std::vector<int>& TreeCounts() { return FTreeCounts; }

    // --- the search row -------------------------------------------------------------------

    void btnSearchClick();
    // The search's fill, deferred until a running fill has returned.
    void RunDeferredSearch();
    void txtSearchKeyUp(int key);
    void txtSearchChangeTracking();
    void btnSearchClearClick();
    // Empties the search field without a search (the vault is closing).
    void ClearSearchText();
    // No deferred search runs any more (the window is closing).
    void StopDeferredSearch();

    // --- selection ------------------------------------------------------------------------

    // The selection; rows are the model's rows. Nothing counts as selected without a vault.
    int GetSelectedRowCount();
    TKeyvaleAccount* GetSelectedAccount();
    int GetSelectedRow();
    int GetSelectedAccountID();
    std::vector<TKeyvaleAccount*> GetSelectedAccounts();
    bool SelectAccountByID(int accountID);
    // The notes panel and the details view for the current selection.
    void DoAccountSelection();
    // Gives the grid the focus with its current cell on the selected account, in view.
    void FocusSelectedAccount();
    // A click on the notes memo reveals a hidden note.
    void memoNoteClick();

    // --- view modes, the notes panel and column widths ------------------------------------

    // Applies the settings' view mode; the grid is left empty for the caller to reload.
    void UpdateViewMode();
    void SetNotesPanelVisibility();
    // The notes expander was expanded or collapsed by hand.
    void expNotesResize();
    // Rebuilds the grid's columns from the settings (every column 125 wide) and empties it.
    void LoadColumns(bool setWidths);
    void RestoreColumnWidths();
    void SaveColumnWidths();
    // In List view the list panel's width goes into the settings before the preferences open.
    void KeepListPanelWidth();
    // The preferences were saved: applies the view mode and the grid's settings, keeping the
    // selected rows when the view mode stayed as it was.
    void ApplyPreferences(TKeyvaleViewMode previousViewMode);

    // --- details view ---------------------------------------------------------------------

    void CreatePropertyControlsIfNeeded();
    void UpdateAccountsSelection();
    void UpdatePropertyControlNames();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selection after the grid's rows followed a change of accounts: a new or saved account
    // is selected; where rows left the view, or it was read again, none is selected and the
    // first row is current, as after a load; otherwise the selection stays. The notes and the
    // details follow.
    void FollowUpdate(const TKeyvaleAccountsUpdate& update);
    // The vault closed: the grid, the notes and the details empty.
    void ShowVaultClosed();
    // The categories changed: the Category column and row show their names as they are now.
    void ShowGroupsChanged();
    void CreateComponents();
    void SetupAccountsGrid();
    void SetupDetailsView();
    // The load behind LoadAccountsForGroup and SearchAccountsForGroup; reread false narrows
    // the rows in hand when they are the item's.
    void FillAccountsGrid(int groupID, bool dontSelectAccount, bool reread);
    bool GridEventFilter(QObject* watched, QEvent* event);
    // Lets the grid handle a key and brings the current row into view when the key moved it.
    bool GridKeyPress(QKeyEvent* event);
    bool FirstDownSelectsFirstRow() const;
    // The name of a category for the Category column and row.
    QString CategoryNameOf(int groupID);

    TKeyvaleVaultSession& FSession;
    TKeyvaleKeyTracker& FKeys;
    TKeyvaleGridPaneHost& FHost;

    QLineEdit* txtSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnSearchClear = nullptr;
    QSplitter* splitViewer = nullptr; // list panel | details, List mode
    QWidget* layGrid = nullptr;       // the grid and its notes panel
    QSplitter* splitNotes = nullptr;  // grid above the notes panel
    QTableView* gridAccounts = nullptr;
    TKeyvaleAccountsModel* FAccountsModel = nullptr;
    TKeyvaleExpander* expNotes = nullptr;
    QPlainTextEdit* memoNote = nullptr;
    QWidget* layAccount = nullptr; // the details view's place
    QWidget* recAcctBackground = nullptr;
    TKeyvaleDetailsView* vsbAccount = nullptr;
    QTimer* timerSearchDeferred = nullptr;
    TKeyvaleFileDialog dlgSave; // the details view's chooser for an attachment's export

    std::vector<int> FTreeCountIDs;
    std::vector<int> FTreeCounts;
    quint64 FKeyPressAction = 0; // the user action of the grid's last key press
    int FKeyPressKey = 0;
    bool FGridLoaded = false;        // the grid holds the rows of its model's item
    QString FMemoNoteHidden;         // the note behind the memo's placeholder
    int FListPanelWidth = 0;         // the list panel's width, also while it is not on screen
    bool FGridKeyForwarding = false; // GridKeyPress is handing a key to the grid
};
