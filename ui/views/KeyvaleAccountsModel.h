#pragma once

// The accounts grid's model: one account object per row, the cell texts produced from it on
// demand, loading for a category, view or security check, the search over the loaded rows,
// sorting by a header click, and the selection helpers the main window forwards to.

#include "CRHugePages.h"
#include "KeyvaleAccount.h"
#include "KeyvaleVaultSession.h"
#include "views/KeyvaleAccountFields.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QFont;
class QTableView;
class QTimer;
class TKeyvaleAccountRowSource;
class TKeyvaleVaultSession;
struct TKeyvaleAccountsUpdate;
struct TKeyvaleViewIDs;

// The four bullets a hidden user name, password or note shows as.
QString KeyvaleMaskedText();

// Which values are shown masked.
struct TKeyvaleHideOptions
{
    bool HideUsernames = false;
    bool HidePasswords = true;
    bool HideNotes = false;
};
// The options of the global settings, or the defaults when there are none.
TKeyvaleHideOptions HideOptionsFromSettings();

// The name of a category id, for the Category column and the details view.
using TKeyvaleCategoryNameFunc = std::function<QString(int groupID)>;
// Polled after every row of a load and every few hundred rows of a search; true stops it.
using TKeyvaleCancelCheck = std::function<bool()>;

// A date-time as the grid shows it: the locale's short date, a blank and its long time; the
// time is left out at exactly midnight.
QString AccountGridDateText(TDateTime value);
// The note on one line: every line feed and carriage return becomes one blank.
QString AccountNoteOneLine(const QString& note);
// The text of the account's cell in the column of field field.
QString AccountCellText(const TKeyvaleAccount& account, int field, const TKeyvaleHideOptions& hide,
                        const TKeyvaleCategoryNameFunc& categoryName);
// The search text as a load and the search use it: leading and trailing blanks removed.
QString AccountSearchTextOf(const QString& text);

// What the notes panel under the grid shows for the selection.
struct TKeyvaleNotesPanelState
{
    bool Enabled = false;
    QString Text;       // shown in the memo
    QString HiddenText; // the real note while the memo shows the placeholder
};
// The placeholder of a hidden note; a click on the memo while it shows this reveals the note.
QString KeyvaleHiddenNotePlaceholder();
// account is the single selected account, or null for none or several.
TKeyvaleNotesPanelState NotesPanelStateFor(const TKeyvaleAccount* account, bool hideNotes);

class TKeyvaleAccountsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // The account id of a row (any column).
    static constexpr int AccountIDRole = Qt::UserRole + 1;
    // The field number of a column (header data).
    static constexpr int FieldRole = Qt::UserRole + 2;
    // The band colour of the account's password strength (any column), as a QColor.
    static constexpr int StrengthColorRole = Qt::UserRole + 3;

    explicit TKeyvaleAccountsModel(QObject* parent = nullptr);
    // A model of the session's open vault: Load reads through its connection, the rows follow
    // the session's changes of accounts (ApplyUpdate), and they go when the vault closes.
    explicit TKeyvaleAccountsModel(TKeyvaleVaultSession& session, QObject* parent = nullptr);
    ~TKeyvaleAccountsModel() override;
    // Connects the model to its session's signals (the constructor does); connected once
    // however often it is called.
    void FollowSession();

    // --- columns --------------------------------------------------------------------------
    // Rebuilds the columns from field numbers (numbers outside 0-35 are dropped) and empties
    // the grid: the caller reloads. The sort column is forgotten.
    void SetColumns(const QList<int>& fields);
    const QList<int>& Columns() const { return FColumns; }
    // The field number of a column, -1 outside.
    int FieldOfColumn(int column) const;

    // --- what the cells show -------------------------------------------------------------
    // Which values are masked; until set, the global settings' as they stand.
    void SetHideOptions(const TKeyvaleHideOptions& options);
    TKeyvaleHideOptions HideOptions() const;
    void SetCategoryNameFunc(TKeyvaleCategoryNameFunc func);
    // The icon of an account without its own.
    void SetDefaultIcon(const QIcon& icon);

    // --- loading and searching -----------------------------------------------------------
    // Refills the grid with the accounts that the category id's filter selects (the same
    // predicate the category tree counts with), ordered by the sort column's table column in
    // the given direction, then narrowed by the search text, read from the session's vault
    // (any session: the model's own may be none). Without an open vault the grid is emptied. A
    // cancelled load leaves the grid as it was and returns false.
    //
    // The load reads only the ids of the view's accounts in their order, so the row count is
    // final at once; the first rows are read before it returns, every other row when the view
    // first asks for it or when the fill running from the event loop reaches it, a slice of a
    // few milliseconds at a time. While a search text is set, only rows the fill has reached
    // are judged, so matching rows are appended as it goes on. The vault must stay open until
    // Clear, another load or FinishFill. The counts of countedGroupIDs (as
    // DatabaseGroupGetCounts gives them) are taken in the same pass over the vault: GroupCounts.
    bool LoadAccounts(TKeyvaleVaultSession& session, int groupID, const QString& searchText,
                      bool ascending, const TKeyvaleCancelCheck& cancelled = {},
                      const std::vector<int>& countedGroupIDs = {});
    // The table column a load now reads the view's ids in the order of: the sort column's, else
    // the Title's.
    QString LoadOrderColumn() const;
    // Ids of the next load read elsewhere, such as off the UI thread with the vault's opening:
    // the next LoadAccounts whose view, order, direction and counted ids they answer
    // (TKeyvaleViewIDs::Answers) takes them instead of a pass over the vault. Any load, Clear
    // and SetColumns let go of them.
    void OfferViewIDs(TKeyvaleViewIDs ids);
    // LoadAccounts through the open vault of the model's session (without one, or without a
    // session, the grid is emptied).
    bool Load(int groupID, const QString& searchText, bool ascending,
              const std::vector<int>& countedGroupIDs = {});
    // Narrows the loaded accounts by a new search text without reading the vault again. A
    // cancelled search leaves the rows as they were and returns false.
    bool SetSearchText(const QString& searchText, const TKeyvaleCancelCheck& cancelled = {});
    // A search that supersedes a running load or search asks it to stop at its next row:
    // every load and search polls this request beside its own check. The request holds until
    // ResumeLoading, when the superseding search is about to run.
    void CancelLoading() { FCancelLoadingAccounts = true; }
    void ResumeLoading() { FCancelLoadingAccounts = false; }
    bool LoadingCancelled() const { return FCancelLoadingAccounts; }
    // The search text in effect, trimmed.
    const QString& SearchText() const;
    // Frees every row's account and leaves no row; a running fill stops.
    void Clear();
    // True while rows of the last load remain to be read.
    bool IsFilling() const;
    // Reads every remaining row now.
    void FinishFill();
    // The rest of the fill as work for the thread the session's connection works on while the
    // model's reads are held (an unlock's page check): every row not read yet is read and packed
    // there, and the step the work returns, run on the UI thread, gives them to the rows, so the
    // event loop's fill has only to show them. Null when no row remains to be read.
    TKeyvaleOpenVault::TBesideCheck FillElsewhere();
    // One slice of the work the event loop does after a load: reads remaining rows for about
    // budget (at least minRows of them), then frees the accounts of earlier loads. False
    // when nothing is left to do.
    bool ContinueFill(std::chrono::nanoseconds budget, std::size_t minRows = 1);
    // While held, the model reads nothing from the vault (its connection works on another
    // thread): rows not read yet show empty cells and the event loop's fill waits. Let go, the
    // fill goes on and those rows are painted again.
    void HoldReads(bool hold);

    int GroupID() const { return FGroupID; }
    // Accounts in the Trash at the last load.
    int TrashCount() const { return FTrashCount; }
    // The counts the last load was asked for, in the order of its countedGroupIDs.
    const std::vector<int>& GroupCounts() const;
    // Accounts of the view before the search narrowed them.
    int LoadedCount() const;

    // --- rows -----------------------------------------------------------------------------
    // The row's account, read from the vault first when the fill has not reached it yet.
    TKeyvaleAccount* AccountAt(int row) const;
    // Reads the accounts of those rows that are not read yet, in one read of the vault.
    void ReadRowsAt(const std::vector<int>& rows) const;
    // The id of the row's account without reading it; -1 outside.
    int AccountIDAt(int row) const;
    // The first row showing the account of that id, -1 when none. While a search text is set
    // and a fill runs, the rest of the fill is read first, so rows not yet judged count too.
    int RowOfAccountID(int accountID);
    // Tells the model that the row's account was changed in place (cells and search).
    void AccountChanged(int row);
    // Sets the row's icon from an icon blob (an empty blob: the default icon).
    void SetAccountIcon(int row, const QByteArray& favIcon);
    // Removes one row and frees its account.
    void RemoveAccountRow(int row);
    // Follows the session's changes of accounts, row by row: a saved account's row changes in
    // place (it moves when its text in the order column changed, and leaves when the view no
    // longer selects it); a new account gets a row when the view selects it; favourite marks
    // and icons change their rows; rows of accounts moved or deleted that the view no longer
    // selects leave; the Trash's rows go when it was emptied. What cannot be followed row by
    // row (an import, very many accounts) reads the view again, taking the rows the session
    // read with its recount. A failure in following it is logged: the write is stored.
    // UpdateApplied follows in any case.
    void ApplyUpdate(const TKeyvaleAccountsUpdate& update);
    // Puts a saved account into the view with that icon blob: in place of the row of its id, or
    // as a new row when the view has none. The search text decides whether it shows; when its
    // text in the order column (the sort column, else the Title) changed, or it is new, it
    // moves to its place in the order the rows are shown in, the selection following it.
    // Returns the row showing it, -1 when the search text hides it.
    int PutAccount(const TKeyvaleAccount& account, const QByteArray& favIcon);

    // --- sorting --------------------------------------------------------------------------
    // The field number of the column last sorted by a header click, -1 when none. The next
    // load reads the accounts in the order of this field's table column.
    int SortField() const { return FSortField; }

    // --- QAbstractTableModel ---------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Sorts the rows shown by the column's cell texts, ignoring case; rows with equal texts
    // keep their order. The selection follows its rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

Q_SIGNALS:
    // The rows followed the session's change of accounts (ApplyUpdate): what shows the rows'
    // selection chooses it from the same update, whatever else heard of the change before.
    void UpdateApplied(const TKeyvaleAccountsUpdate& update);

private:
    struct RowState;
    class Needle;

    QString CellText(const TKeyvaleAccount& account, int field) const;
    // No rows, for a view of that id without a vault.
    void ClearForGroup(int groupID, const QString& searchText);
    // The index into the row source of a model row (0 <= row < rowCount()).
    std::size_t SourceIndex(int row) const;
    // The account of a row of the source, read first when the fill has not reached it.
    TKeyvaleAccount& SourceAccount(std::size_t index) const;
    // Whether the search text lets the row of the source through.
    bool Matches(const Needle& needle, std::size_t index) const;
    QIcon RowIcon(std::size_t index) const;
    // Marks the rows the fill has passed that the search text lets through; false when
    // cancelled.
    bool MatchRows(const Needle& needle, const TKeyvaleCancelCheck& cancelled,
                   std::vector<char>& matches) const;
    // The caller's check together with the stop request of CancelLoading.
    TKeyvaleCancelCheck WithStopRequest(const TKeyvaleCancelCheck& cancelled) const;
    void RebuildVisible();
    // The field whose cell texts the rows are ordered by.
    int OrderField() const;
    // Where the row of the source at index belongs in the order of the others: its index once
    // moved there.
    std::size_t OrderedIndexOf(std::size_t index) const;
    // One slice of the fill: minRows rows in display order, then more until overBudget says
    // so, or with toEnd every remaining row; rows the search lets through are appended, with
    // the model's notice when notify is set.
    void ReadRows(std::size_t minRows, const std::function<bool()>& overBudget, bool notify,
                  bool toEnd);
    // The rows' part of ApplyUpdate, and its parts: a saved or new account, favourite marks
    // and icons of the update's accounts, and the view read again.
    void FollowRows(const TKeyvaleAccountsUpdate& update);
    void ApplySaved(const TKeyvaleAccountsUpdate& update, std::size_t account);
    void ApplyMarks(const TKeyvaleAccountsUpdate& update);
    void ApplyIcons(const TKeyvaleAccountsUpdate& update);
    void Reload(const TKeyvaleAccountsUpdate& update);
    // Whether the view selects the update's account now: as the session read it, else judged
    // from the account's category and mark.
    bool ViewSelects(const TKeyvaleAccountsUpdate& update, std::size_t account,
                     const TKeyvaleAccount& stored) const;
    // Tells the session which view the next recount should read with the counts.
    void TellShownView();
    // The index into the row source of the account's row; FSource->Count() when it has none.
    std::size_t SourceIndexOfID(int accountID) const;
    // The grid row showing the row of the source at index; -1 when the search hides it.
    int VisibleRowOf(std::size_t index) const;
    // Keeps the index of SourceIndexOfID: rows were put in another order or replaced; a row
    // was removed; a row moved from one index to another (a new row comes from Count()).
    void ForgetRowIndex();
    void NoteRowRemoved(int accountID);
    void NoteRowMoved(int accountID, std::size_t to);
    // Drops the places of removed rows from the source (RemoveAccountRow leaves them there), so
    // that every row of the source is a row of the view again. Waits while the fill runs.
    void CompactRemovedRows();
    // Starts the event loop's slices when a fill or freeing is pending.
    void ScheduleFill();
    // True while rows remain to be read or freed.
    bool HasWorkLeft() const;
    // Moves every row's state out of the view, to be freed a slice at a time with the rows.
    void SetAsideStates();

    TKeyvaleVaultSession* FSession = nullptr; // the vault Load reads; null: none
    QList<int> FColumns;
    std::optional<TKeyvaleHideOptions> FHide;
    TKeyvaleCategoryNameFunc FCategoryName;
    QIcon FDefaultIcon;
    mutable std::unique_ptr<QFont> FCellFont; // made on first use: needs the GUI application

    // Every account of the view in display order, read on demand; the model asks it.
    std::unique_ptr<TKeyvaleAccountRowSource> FSource;
    TKeyvaleHugePageVector<RowState> FStates; // one per row of the source, in the same order
    std::size_t FRemovedRows = 0;             // rows of the source marked Removed
    TKeyvaleHugePageVector<RowState> FSetAsideStates; // of earlier loads, freed a slice at a time
    // The accounts of rows removed since the event loop's last slice: a change of accounts is
    // told with the rows' own accounts, which live while it is told.
    std::vector<std::unique_ptr<TKeyvaleAccount>> FRemovedAccounts;
    TKeyvaleHugePageVector<int> FVisible;  // indices into the source that the search lets through
    std::unique_ptr<const Needle> FNeedle; // the search text in effect, never null
    QTimer* FFillTimer = nullptr;
    int FGroupID = NoGroup;
    int FTrashCount = 0;
    int FSortField = -1;
    bool FAscending = true;              // the direction of the last load or sort
    bool FLoadAscending = true;          // the direction of the last load through the session
    bool FCancelLoadingAccounts = false; // a superseding search asked the load to stop
    bool FReadsHeld = false;             // HoldReads

    std::unique_ptr<TKeyvaleViewIDs> FOfferedIDs; // OfferViewIDs; null when none

    // Where each account's row was in the source, made at the first look-up after a load. A row
    // moved shifts the rows between by one, so an entry may be off by up to FRowIndexDrift
    // rows: it is looked for beside its place, and the index is made afresh once the drift
    // grows too far. A removed row keeps its place (CompactRemovedRows makes the index afresh).
    // Empty: not made.
    mutable std::unordered_map<int, std::size_t> FRowIndex;
    mutable std::size_t FRowIndexDrift = 0;

    static constexpr int NoGroup = -2;
};

// --- selection on a grid view over TKeyvaleAccountsModel ----------------------------------
// Rows are the model's rows; the header is not a row. connected is whether the vault's
// connection is connected.

// The number of selected rows; 0 when the vault is not connected.
int GetSelectedRowCount(const QTableView& grid, bool connected);
// The account of the selected row when exactly one is selected, else null.
TKeyvaleAccount* GetSelectedAccount(const QTableView& grid, bool connected);
// The selected row when exactly one is selected, else -1.
int GetSelectedRow(const QTableView& grid, bool connected);
// The id of the selected account when exactly one row is selected, else -1.
int GetSelectedAccountID(const QTableView& grid);
// The accounts of every selected row, in row order (empty when not connected).
std::vector<TKeyvaleAccount*> GetSelectedAccounts(const QTableView& grid, bool connected);
// Selects every row of the account with that id and unselects every other; the current cell
// becomes column 0 of the last such row, or of row 0 when none. False when that failed.
bool SelectAccountByID(QTableView& grid, int accountID);

// The grid's fixed look and behaviour (whole rows, several at once, never edited in place,
// rows 40 high, columns 125 wide, no cell borders), and the view mode's header: Grid shows
// the header row and a horizontal scroll bar; List shows neither and its one column spans
// the grid. Apply the mode after the model's columns were rebuilt: it clears the header's
// sort indicator, as the rebuilt columns have no sort column.
void ConfigureAccountsGrid(QTableView& grid);
void ApplyAccountsGridViewMode(QTableView& grid, TKeyvaleViewMode mode);
