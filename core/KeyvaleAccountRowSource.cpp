#include "KeyvaleAccountRowSource.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>

// What the rows are read with while some remain: a prepared statement by id for single rows,
// one in table order for rows in bulk, the columns found once.
struct TKeyvaleAccountRowSource::Reading
{
    explicit Reading(TKeyvaleSqlConnection& connection)
        : Connection(connection),
          ById(connection, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?")),
          InTableOrder(connection, QStringLiteral("SELECT * FROM accounts WHERE AccountID>? "
                                                  "ORDER BY AccountID")),
          Reader(ById), FavIconColumn(ById.ColumnIndex(QStringLiteral("FavIcon")))
    {}

    // A read would go through a closed connection: nothing more is read from now on.
    bool CanRead()
    {
        if (!Failed && !Connection.Connected())
            Failed = true;
        return !Failed;
    }

    TKeyvaleSqlConnection& Connection;
    TKeyvaleSqlStatement ById;
    TKeyvaleSqlStatement InTableOrder; // the same columns as ById
    TKeyvaleAccountRowReader Reader;
    int FavIconColumn;
    std::size_t Next = 0; // rows before it in display order have been passed
    bool Failed = false;  // a read failed: the remaining rows are left empty
    // The table-order reading: the last id read, whether it reached the end, and each id's row.
    qint64 ScannedTo = std::numeric_limits<qint64>::min();
    bool ScanDone = false;
    QHash<int, std::size_t> RowOfID;
};

namespace {

// Freeing checks its budget every this many rows: freeing one takes microseconds.
constexpr std::size_t kRowsPerFreeCheck = 8;

// A slice's count of rows, asking the budget after every RowsPerBudgetCheck of them.
class TBudgetCounter
{
public:
    explicit TBudgetCounter(const TKeyvaleAccountRowSource::TOverBudget& overBudget)
        : FOverBudget(overBudget)
    {}

    // Counts one row; true when the budget is used up.
    bool CountRow()
    {
        return ++FRows % TKeyvaleAccountRowSource::RowsPerBudgetCheck == 0 && FOverBudget &&
               FOverBudget();
    }

private:
    const TKeyvaleAccountRowSource::TOverBudget& FOverBudget;
    std::size_t FRows = 0;
};

} // namespace

TKeyvaleAccountRowSource::TKeyvaleAccountRowSource() = default;
TKeyvaleAccountRowSource::~TKeyvaleAccountRowSource() = default;

struct TKeyvaleAccountRowSource::Prepared
{
    TKeyvaleGroupAccounts View;
    TDateTime Now = 0;
    std::unique_ptr<Reading> Reads;
};

bool TKeyvaleAccountRowSource::Prepare(TKeyvaleSqlConnection& connection, int groupID,
                                       const QDateTime& now, const QString& orderColumn,
                                       bool ascending, const std::function<bool()>& cancelled)
{
    FPrepared.reset();
    auto prepared = std::make_unique<Prepared>();
    if (!DatabaseGroupAccountIDs(connection, groupID, now, orderColumn, ascending, prepared->View,
                                 cancelled))
        return false;
    prepared->Now = DateTimeFromQDateTime(now);
    prepared->Reads = std::make_unique<Reading>(connection);
    FPrepared = std::move(prepared);
    return true;
}

void TKeyvaleAccountRowSource::Switch()
{
    if (!FPrepared)
        return;
    std::unique_ptr<Prepared> prepared = std::move(FPrepared);
    std::vector<TKeyvaleAccountRow> rows(prepared->View.AccountIDs.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].AccountID = prepared->View.AccountIDs[i];
    SetAside();
    FRows.swap(rows);
    FNow = prepared->Now;
    FTrashCount = prepared->View.TrashCount;
    if (!FRows.empty())
        FReading = std::move(prepared->Reads);
}

void TKeyvaleAccountRowSource::Close()
{
    FPrepared.reset();
    SetAside();
    FTrashCount = 0;
}

void TKeyvaleAccountRowSource::SetAside()
{
    FReading.reset();
    if (FSetAside.empty())
        FSetAside.swap(FRows);
    else
        FSetAside.insert(FSetAside.end(), std::make_move_iterator(FRows.begin()),
                         std::make_move_iterator(FRows.end()));
    FRows.clear();
}

bool TKeyvaleAccountRowSource::FreeSetAside(const TOverBudget& overBudget)
{
    std::size_t freed = 0;
    while (!FSetAside.empty()) {
        FSetAside.pop_back();
        if (++freed % kRowsPerFreeCheck == 0 && overBudget && overBudget())
            break;
    }
    if (FSetAside.empty())
        FSetAside.shrink_to_fit();
    return !FSetAside.empty();
}

std::size_t TKeyvaleAccountRowSource::Passed() const
{
    return FReading ? FReading->Next : FRows.size();
}

void TKeyvaleAccountRowSource::Store(TKeyvaleAccountRow& row, const TKeyvaleSqlStatement* found)
{
    row.Account = std::make_unique<TKeyvaleAccount>(FNow);
    row.Account->AccountID = row.AccountID;
    if (found != nullptr) {
        FReading->Reader.Read(*found, *row.Account, FNow);
        if (FReading->FavIconColumn >= 0)
            row.FavIcon = found->Blob(FReading->FavIconColumn);
    }
}

TKeyvaleAccountRow& TKeyvaleAccountRowSource::Row(std::size_t index)
{
    TKeyvaleAccountRow& row = FRows[index];
    if (row.Account)
        return row;
    const TKeyvaleSqlStatement* found = nullptr;
    if (FReading && FReading->CanRead()) {
        TKeyvaleSqlStatement& byId = FReading->ById;
        try {
            byId.Reset();
            byId.BindInt(1, row.AccountID);
            if (byId.Step())
                found = &byId;
        } catch (const std::exception&) {
            // Reached from painting, where nothing may throw: the rows not read stay empty.
            FReading->Failed = true;
        }
    }
    Store(row, found);
    if (found != nullptr)
        FReading->ById.Reset();
    return row;
}

void TKeyvaleAccountRowSource::ReadRows(const std::vector<std::size_t>& indices)
{
    if (!FReading)
        return;
    std::optional<TKeyvaleSqlReadTransaction> reading;
    for (const std::size_t i : indices) {
        if (i >= FRows.size() || IsRead(i))
            continue;
        if (!reading && FReading->CanRead())
            reading.emplace(FReading->Connection);
        Row(i);
    }
}

void TKeyvaleAccountRowSource::ReadSlice(std::size_t minRows, const TOverBudget& overBudget,
                                         bool inDisplayOrder, const TRowPassed& passed)
{
    if (!FReading)
        return;
    // One read transaction for the slice: each read by id would otherwise lock and check the
    // file on its own, several system calls a row.
    std::optional<TKeyvaleSqlReadTransaction> reading;
    if (FReading->CanRead())
        reading.emplace(FReading->Connection);
    const auto passNext = [&] {
        const std::size_t i = FReading->Next;
        Row(i);
        ++FReading->Next;
        if (passed)
            passed(i);
    };
    // The first rows in display order, whatever else: what the view shows first.
    for (std::size_t done = 0; FReading->Next < FRows.size() && done < minRows; ++done)
        passNext();
    TBudgetCounter budget(overBudget);
    // In table order the display order then only passes over rows already read.
    if (!inDisplayOrder && !FReading->ScanDone)
        ScanRows(overBudget);
    if (inDisplayOrder || FReading->ScanDone) {
        while (FReading->Next < FRows.size()) {
            passNext();
            if (budget.CountRow())
                break;
        }
    }
    if (FReading->Next >= FRows.size()) {
        reading.reset();
        FReading.reset();
    }
}

void TKeyvaleAccountRowSource::ReadAll(const TRowPassed& passed)
{
    // Every row is read before any is shown, so the pages may as well be visited in order.
    ReadSlice(0, {}, false, passed);
}

std::size_t TKeyvaleAccountRowSource::IndexOfScannedID(int accountID)
{
    const auto found = FReading->RowOfID.constFind(accountID);
    if (found == FReading->RowOfID.cend() || FRows.empty())
        return FRows.size();
    // Rows removed since the index was built moved the later rows up by as many places; the
    // row of a removed id is not found at all.
    std::size_t i = std::min(found.value(), FRows.size() - 1);
    while (FRows[i].AccountID != accountID) {
        if (i == 0)
            return FRows.size();
        --i;
    }
    return i;
}

void TKeyvaleAccountRowSource::ScanRows(const TOverBudget& overBudget)
{
    Reading& reading = *FReading;
    if (!reading.CanRead()) {
        reading.ScanDone = true;
        return;
    }
    if (reading.RowOfID.isEmpty()) {
        reading.RowOfID.reserve(static_cast<qsizetype>(FRows.size()));
        for (std::size_t i = 0; i < FRows.size(); ++i)
            reading.RowOfID.insert(FRows[i].AccountID, i);
    }
    TBudgetCounter budget(overBudget);
    try {
        reading.InTableOrder.Reset();
        reading.InTableOrder.BindInt(1, reading.ScannedTo);
        for (;;) {
            if (!reading.InTableOrder.Step()) {
                reading.ScanDone = true;
                break;
            }
            reading.ScannedTo = reading.InTableOrder.Int(0);
            const std::size_t index = IndexOfScannedID(static_cast<int>(reading.ScannedTo));
            if (index < FRows.size() && !IsRead(index))
                Store(FRows[index], &reading.InTableOrder);
            if (budget.CountRow())
                break;
        }
        reading.InTableOrder.Reset();
    } catch (const std::exception&) {
        reading.InTableOrder.Reset();
        reading.Failed = true;
        reading.ScanDone = true;
    }
}

void TKeyvaleAccountRowSource::Remove(std::size_t index)
{
    if (index >= FRows.size())
        return;
    FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(index));
    if (!FReading)
        return;
    if (index < FReading->Next)
        --FReading->Next;
    if (FReading->Next >= FRows.size()) // nothing left to pass
        FReading.reset();
}

void TKeyvaleAccountRowSource::Reorder(const std::vector<std::size_t>& order)
{
    ReadAll();
    std::vector<TKeyvaleAccountRow> ordered;
    ordered.reserve(FRows.size());
    for (const std::size_t i : order)
        ordered.push_back(std::move(FRows[i]));
    FRows.swap(ordered);
}
