#pragma once

// The accounts of one view of a vault, read as they are needed: the ids in display order
// first, so the number of rows is known at once, then each row's stored values when it is
// first asked for or when a slice of reading reaches it. The values are kept packed as stored;
// a row's account object is made only when it is asked for (painted, selected, handed to a
// command). Rows of a view that was replaced are set aside and freed a slice at a time.

#include "CRHugePages.h"
#include "KeyvaleAccount.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleSearchMatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TKeyvaleAccountRowReader;

// Puts items into a new order in place: new item i is the old item order[i]; order holds every
// index once. Moves each item once, with no second copy of the items.
template <class T, class Allocator>
void KeyvalePermuteInPlace(std::vector<T, Allocator>& items, const std::vector<std::size_t>& order)
{
    std::vector<bool> placed(items.size(), false);
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start])
            continue;
        // Follow the cycle through start: each place takes the item its order names.
        T held = std::move(items[start]);
        std::size_t at = start;
        for (;;) {
            placed[at] = true;
            const std::size_t from = order[at];
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}
class TKeyvaleSqlConnection;
class TKeyvaleSqlStatement;

// One row of a view: its id at once, its stored values and icon once read, its account once
// asked for.
struct TKeyvaleAccountRow
{
    std::unique_ptr<TKeyvaleAccount> Account; // null until asked for
    QByteArray FavIcon;                       // the stored icon bytes; empty for none
    // The stored values (TKeyvaleAccountRowReader::Pack), kept in the view's packed store;
    // empty for a row that was not found.
    std::string_view Packed;
    // What the first search learnt of Packed, for the next ones (MatchRows).
    TKeyvaleSearchSpan SearchSpan;
    // Last, so the span, the id and the flag share what is left of the row's last 16 bytes: a
    // large view has a row for every account.
    int AccountID = -1;
    bool Read = false; // Packed and FavIcon hold what the vault had
};

// A view's rows, one for each of its accounts.
using TKeyvaleAccountRows = TKeyvaleHugePageVector<TKeyvaleAccountRow>;

// The ids of one view in display order with the counts taken beside them
// (DatabaseGroupAccountIDs), as the rows of a view not read yet, together with what they were
// read for. They are read on any thread, through any connection of the vault, and handed to the
// row source that shows them (TKeyvaleAccountRowSource::Prepare), so that neither the pass over
// the vault nor the making of a row per account need run where the rows are shown: the unlock
// reads them with the opening, off the UI thread.
struct TKeyvaleViewIDs
{
    int GroupID = 0;
    QDateTime Now; // the load's one reading of the clock
    QString OrderColumn;
    bool Ascending = true;
    std::vector<int> CountedGroupIDs;

    // What Read found: a row for each account of the view, in display order, holding its id
    // alone; the accounts in the Trash; the counts of CountedGroupIDs, in that order.
    TKeyvaleAccountRows Rows;
    int TrashCount = 0;
    std::vector<int> GroupCounts;

    // Reads the rows' ids and the counts through the connection; false when cancelled stopped
    // the reading. Errors of the vault propagate.
    bool Read(TKeyvaleSqlConnection& connection, const std::function<bool()>& cancelled = {});
    // True when these ids are what a load of that view, order and counted ids reads.
    bool Answers(int groupID, const QString& orderColumn, bool ascending,
                 const std::vector<int>& countedGroupIDs) const;
};

class TKeyvaleAccountRowSource
{
public:
    // Asked now and then during a slice; true ends it.
    using TOverBudget = std::function<bool()>;
    // Told the index of each row a slice passes in display order, in that order.
    using TRowPassed = std::function<void(std::size_t index)>;

    // A slice asks its budget after every this many rows: a row takes microseconds, reading
    // the clock for each would cost more than it saves.
    static constexpr std::size_t RowsPerBudgetCheck = 16;
    // A search (MatchRows) takes another thread for every this many rows, up to the cores it
    // may use: fewer would not pay for starting the thread.
    static constexpr std::size_t RowsPerSearchThread = 4096;

    TKeyvaleAccountRowSource();
    ~TKeyvaleAccountRowSource();
    TKeyvaleAccountRowSource(const TKeyvaleAccountRowSource&) = delete;
    TKeyvaleAccountRowSource& operator=(const TKeyvaleAccountRowSource&) = delete;

    // Reads the ids of the accounts the category id's filter selects, ordered by orderColumn
    // (DatabaseGroupAccountIDs), with now as the load's one reading of the clock, and makes
    // ready what their rows are read with; no account is read yet and the rows in hand stay
    // as they are until Switch. cancelled is asked after every row; false when it stopped the
    // reading, and nothing is prepared then. The counts of countedGroupIDs are taken in the
    // same pass (GroupCounts). Errors of the vault propagate.
    bool Prepare(TKeyvaleSqlConnection& connection, int groupID, const QDateTime& now,
                 const QString& orderColumn, bool ascending,
                 const std::function<bool()>& cancelled = {},
                 const std::vector<int>& countedGroupIDs = {});
    // The same with ids read before (TKeyvaleViewIDs::Read, which must have returned true),
    // through this connection or another of the same vault: only what the rows are read with
    // is made ready here, through this connection.
    void Prepare(TKeyvaleSqlConnection& connection, TKeyvaleViewIDs ids);
    // The prepared view becomes the rows; the rows before are set aside to be freed. The
    // connection must stay open until Close, the next Switch or the last row is passed; once
    // it is closed the rows not read yet get empty accounts.
    void Switch();
    // Sets every row aside to be freed; nothing more is read.
    void Close();

    // The view's rows in display order.
    std::size_t Count() const { return FRows.size(); }
    int AccountIDAt(std::size_t index) const { return FRows[index].AccountID; }
    // Accounts in the Trash when the ids were read.
    int TrashCount() const { return FTrashCount; }
    // The counts of the ids Prepare was given, as they were when the ids were read.
    const std::vector<int>& GroupCounts() const { return FGroupCounts; }
    // The load's time: the default of a row's unreadable dates.
    TDateTime Now() const { return FNow; }

    // True once the row's values were read from the vault.
    bool IsRead(std::size_t index) const { return FRows[index].Read; }
    // The row with its account, read by id the first time. A row that is gone from the vault
    // since the ids were read, or that cannot be read (the vault closed, a read failed), gets an
    // empty account with its id; after a failure nothing more is read. Never throws.
    TKeyvaleAccountRow& Row(std::size_t index);
    // The row's account when one was made (Row), else null; reads nothing.
    TKeyvaleAccount* MadeAccount(std::size_t index) const { return FRows[index].Account.get(); }
    // The row's stored values (TKeyvaleAccountRowReader::Pack), read by id the first time;
    // empty for a row that was not found.
    std::string_view PackedValues(std::size_t index);
    // The row's account as Row gives it, without making one: the made account, or scratch
    // with the members of the given columns (indices into KeyvaleAccountColumns) set, and the
    // others as an earlier call left them. For keys of every row, such as a sort's.
    const TKeyvaleAccount& PeekAccount(std::size_t index, TKeyvaleAccount& scratch,
                                       const std::bitset<KeyvaleAccountColumnCount>& columns);
    // Reads the rows of those indices not read yet, within one read of the vault: far cheaper
    // than one by one for many rows.
    void ReadRows(const std::vector<std::size_t>& indices);

    // Judges the rows [0, count), which must have been passed (count <= Passed()), by the
    // search text: matches[i] becomes 1 for a row that holds it, else 0. A row whose account
    // was made is judged by the account, which has the last word (it may have been changed in
    // place), on the calling thread; the others by their stored values, on as many threads as
    // the process may use cores, each taking a run of rows whose values are neighbours in
    // memory, and what the search learns of their values is kept for the next search. cancelled
    // is asked on the calling thread after every row with an account and every few hundred
    // others; false when it stopped the search, and matches then means nothing.
    bool MatchRows(const TKeyvaleSearchNeedle& needle, std::size_t count,
                   std::vector<char>& matches, const std::function<bool()>& cancelled = {});

    // Every row of the view not read yet, read and packed on another thread through a connection
    // of the vault while this view reads nothing (its connection works there): ReadElsewhere
    // gives the work, which keeps a copy of the view's ids and touches nothing of this object;
    // TakeRead, back on this object's thread, gives the rows what the work read. Rows that
    // changed meanwhile, or that the work did not find, are read here as ever.
    class TReadElsewhere;
    using TReadElsewhereWork = std::function<std::shared_ptr<TReadElsewhere>(
        TKeyvaleSqlConnection& connection, const std::function<bool()>& cancelled)>;
    TReadElsewhereWork ReadElsewhere() const;
    void TakeRead(TReadElsewhere& read);

    // True until every row has been passed in display order.
    bool IsReading() const { return FReading != nullptr; }
    // Rows [0, Passed()) have been read and passed in display order.
    std::size_t Passed() const;
    // One slice of reading. First minRows rows are passed in display order whatever the
    // budget; then, with inDisplayOrder, the next rows in display order, otherwise the rows
    // in table order (pages one after the other instead of at random) and, once that has read
    // every row, the remaining ones in display order, which are read already. The budget is
    // asked after every RowsPerBudgetCheck rows beyond the first minRows. passed is told
    // every row passed in display order.
    void ReadSlice(std::size_t minRows, const TOverBudget& overBudget, bool inDisplayOrder,
                   const TRowPassed& passed = {});
    // Reads every remaining row, in table order, and passes them in display order.
    void ReadAll(const TRowPassed& passed = {});

    // Takes the row out of the view and frees its account.
    void Remove(std::size_t index);
    // Adds a row at the end of the view holding the account as given and that icon: counted
    // as read and passed. Rows not passed yet are read first.
    void Append(std::unique_ptr<TKeyvaleAccount> account, const QByteArray& favIcon);
    // Moves the row at index from to index to; the rows between shift by one, the others stay.
    // Rows not passed yet are read first.
    void Move(std::size_t from, std::size_t to);
    // Puts the rows into a new display order: new row i is the old row order[i]; order holds
    // every index once. Rows not passed yet are read first, as the order of passing would no
    // longer be the display order.
    void Reorder(const std::vector<std::size_t>& order);

    // True while rows of earlier views wait to be freed.
    bool HasSetAside() const { return !FSetAside.empty() || !FSetAsidePacked.empty(); }
    // Frees rows of earlier views until the budget (asked every few rows) says so; false when
    // none remain.
    bool FreeSetAside(const TOverBudget& overBudget);

private:
    struct Reading;
    struct Prepared;
    struct SearchedRow;

    // The rows [0, count), read already, as a search takes them: the indices of those whose
    // account was made (made) and the others' values (stored) in the order they lie in memory,
    // to a few hundred bytes. A pass over many rows in that order streams through memory,
    // where display order would wait for it at nearly every row.
    void RowsInMemoryOrder(std::size_t count, std::vector<SearchedRow>& stored,
                           std::vector<std::uint32_t>& made) const;

    // Gives the row its values from the statement's current row, or none when found is null.
    void Store(TKeyvaleAccountRow& row, const TKeyvaleSqlStatement* found);
    // Reads the row's values by id when they are not read yet.
    void Fetch(std::size_t index);
    // The row of an id the table-order reading met; Count() when the view has none.
    std::size_t IndexOfScannedID(int accountID);
    // Reads rows in table order until overBudget says so or all are read.
    void ScanRows(const TOverBudget& overBudget);
    void SetAside();
    // Copies a row's packed values into the view's store, which holds many rows per block: a
    // block of memory per row would make the allocator the largest cost of a fill.
    std::string_view KeepPacked(std::string_view packed);

    struct PackedBlock
    {
        PackedBlock() = default;
        explicit PackedBlock(std::size_t size);
        ~PackedBlock();
        PackedBlock(PackedBlock&& other) noexcept;
        PackedBlock& operator=(PackedBlock&& other) noexcept;
        char* Bytes = nullptr;
        std::size_t Size = 0;
        std::size_t Used = 0;
    };

    TKeyvaleAccountRows FRows;                // the view, in display order
    TKeyvaleAccountRows FSetAside;            // rows of earlier views, freed a slice at a time
    std::vector<PackedBlock> FPacked;         // the packed values of the view's rows
    std::vector<PackedBlock> FSetAsidePacked; // of the rows set aside, freed after them
    std::unique_ptr<Reading> FReading;        // while rows remain to be passed
    std::unique_ptr<Prepared> FPrepared;      // between Prepare and Switch
    std::unique_ptr<TKeyvaleAccountRowReader> FUnpacker; // turns the view's values into accounts
    TDateTime FNow = 0;
    int FTrashCount = 0;
    std::vector<int> FGroupCounts;
};
