#include "KeyvaleAccountRowSource.h"

#include "CRCodecReadAhead.h"
#include "CRHugePages.h"
#include "CRSecureMemory.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <utility>

// What the rows are read with while some remain: a prepared statement by id for single rows,
// one in table order for rows in bulk, the columns found once.
struct TKeyvaleAccountRowSource::Reading
{
    explicit Reading(TKeyvaleSqlConnection& connection)
        : Connection(connection),
          ById(connection, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?")),
          InTableOrder(connection, QStringLiteral("SELECT * FROM accounts WHERE AccountID>? "
                                                  "ORDER BY AccountID")),
          Reader(ById), FavIconColumn(ById.ColumnIndex(KeyvaleAccountIconColumn().Name))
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
    std::string PackScratch; // a row's values are packed here first, then kept at their size
    int FavIconColumn;
    std::size_t Next = 0; // rows before it in display order have been passed
    bool Failed = false;  // a read failed: the remaining rows are left empty
    // The table-order reading: the last id read, whether it reached the end, and each id's row.
    qint64 ScannedTo = std::numeric_limits<qint64>::min();
    bool ScanDone = false;
    QHash<int, std::size_t> RowOfID;
    // The same as a table by id, when the ids are dense enough (they nearly always are): a
    // look-up per row of the table is a large share of the reading otherwise.
    TKeyvaleHugePageVector<std::size_t> DenseRowOfID;
    bool IndexBuilt = false;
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
    TKeyvaleViewIDs View;
    TDateTime Now = 0;
    std::unique_ptr<Reading> Reads;
    std::unique_ptr<TKeyvaleAccountRowReader> Unpacker;
};

bool TKeyvaleViewIDs::Read(TKeyvaleSqlConnection& connection,
                           const std::function<bool()>& cancelled)
{
    TKeyvaleGroupAccounts view;
    if (!DatabaseGroupAccountIDs(connection, GroupID, Now, OrderColumn, Ascending, view, cancelled,
                                 CountedGroupIDs))
        return false;
    // A large view's rows take megabytes of fresh memory: made here, where the ids were read.
    Rows = TKeyvaleAccountRows(view.AccountIDs.size());
    for (std::size_t i = 0; i < Rows.size(); ++i)
        Rows[i].AccountID = view.AccountIDs[i];
    TrashCount = view.TrashCount;
    GroupCounts = std::move(view.GroupCounts);
    return true;
}

bool TKeyvaleViewIDs::Answers(int groupID, const QString& orderColumn, bool ascending,
                              const std::vector<int>& countedGroupIDs) const
{
    return GroupID == groupID && OrderColumn == orderColumn && Ascending == ascending &&
           CountedGroupIDs == countedGroupIDs;
}

bool TKeyvaleAccountRowSource::Prepare(TKeyvaleSqlConnection& connection, int groupID,
                                       const QDateTime& now, const QString& orderColumn,
                                       bool ascending, const std::function<bool()>& cancelled,
                                       const std::vector<int>& countedGroupIDs)
{
    FPrepared.reset();
    TKeyvaleViewIDs ids;
    ids.GroupID = groupID;
    ids.Now = now;
    ids.OrderColumn = orderColumn;
    ids.Ascending = ascending;
    ids.CountedGroupIDs = countedGroupIDs;
    if (!ids.Read(connection, cancelled))
        return false;
    Prepare(connection, std::move(ids));
    return true;
}

void TKeyvaleAccountRowSource::Prepare(TKeyvaleSqlConnection& connection, TKeyvaleViewIDs ids)
{
    FPrepared.reset();
    auto prepared = std::make_unique<Prepared>();
    prepared->Now = DateTimeFromQDateTime(ids.Now);
    prepared->View = std::move(ids);
    prepared->Reads = std::make_unique<Reading>(connection);
    prepared->Unpacker = std::make_unique<TKeyvaleAccountRowReader>(prepared->Reads->Reader);
    FPrepared = std::move(prepared);
}

void TKeyvaleAccountRowSource::Switch()
{
    if (!FPrepared)
        return;
    std::unique_ptr<Prepared> prepared = std::move(FPrepared);
    SetAside();
    FRows.swap(prepared->View.Rows);
    FNow = prepared->Now;
    FTrashCount = prepared->View.TrashCount;
    FGroupCounts = std::move(prepared->View.GroupCounts);
    FUnpacker = std::move(prepared->Unpacker);
    if (!FRows.empty())
        FReading = std::move(prepared->Reads);
}

void TKeyvaleAccountRowSource::Close()
{
    FPrepared.reset();
    SetAside();
    FTrashCount = 0;
    FGroupCounts.clear();
}

// Blocks of one huge page, so a view's values take a page fault per 2 MB rather than per 4 KB:
// on a large vault the faults of fresh memory cost more than copying the values into it.
TKeyvaleAccountRowSource::PackedBlock::PackedBlock(std::size_t size)
    : Size(KeyvaleHugePageRoundUp(size))
{
    Bytes = static_cast<char*>(KeyvaleMapHugePages(Size));
    if (Bytes == nullptr)
        throw std::bad_alloc();
}

TKeyvaleAccountRowSource::PackedBlock::~PackedBlock()
{
    if (Bytes != nullptr) {
        // The values were secrets: wiped before the memory goes back to the system.
        SecureWipe(Bytes, Used);
        KeyvaleUnmapHugePages(Bytes, Size);
    }
}

TKeyvaleAccountRowSource::PackedBlock::PackedBlock(PackedBlock&& other) noexcept
    : Bytes(std::exchange(other.Bytes, nullptr)), Size(std::exchange(other.Size, 0)),
      Used(std::exchange(other.Used, 0))
{}

TKeyvaleAccountRowSource::PackedBlock&
TKeyvaleAccountRowSource::PackedBlock::operator=(PackedBlock&& other) noexcept
{
    if (this != &other) {
        PackedBlock gone(std::move(*this));
        Bytes = std::exchange(other.Bytes, nullptr);
        Size = std::exchange(other.Size, 0);
        Used = std::exchange(other.Used, 0);
    }
    return *this;
}

std::string_view TKeyvaleAccountRowSource::KeepPacked(std::string_view packed)
{
    constexpr std::size_t kBlockSize = KeyvaleHugePageSize;
    if (packed.empty())
        return {};
    if (FPacked.empty() || FPacked.back().Size - FPacked.back().Used < packed.size())
        FPacked.emplace_back(std::max(kBlockSize, packed.size()));
    PackedBlock& block = FPacked.back();
    char* start = block.Bytes + block.Used;
    std::memcpy(start, packed.data(), packed.size());
    block.Used += packed.size();
    return {start, packed.size()};
}

void TKeyvaleAccountRowSource::SetAside()
{
    FReading.reset();
    std::move(FPacked.begin(), FPacked.end(), std::back_inserter(FSetAsidePacked));
    FPacked.clear();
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
            return true;
    }
    FSetAside.shrink_to_fit();
    // Then the packed values the rows pointed into, a block at a time.
    while (!FSetAsidePacked.empty()) {
        FSetAsidePacked.pop_back();
        if (overBudget && overBudget())
            break;
    }
    return !FSetAsidePacked.empty();
}

std::size_t TKeyvaleAccountRowSource::Passed() const
{
    return FReading ? FReading->Next : FRows.size();
}

void TKeyvaleAccountRowSource::Store(TKeyvaleAccountRow& row, const TKeyvaleSqlStatement* found)
{
    row.Read = true;
    if (found != nullptr) {
        FReading->Reader.Pack(*found, FReading->PackScratch);
        row.Packed = KeepPacked(FReading->PackScratch);
        if (FReading->FavIconColumn >= 0)
            row.FavIcon = found->Blob(FReading->FavIconColumn);
    }
}

void TKeyvaleAccountRowSource::Fetch(std::size_t index)
{
    TKeyvaleAccountRow& row = FRows[index];
    if (row.Read)
        return;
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
}

TKeyvaleAccountRow& TKeyvaleAccountRowSource::Row(std::size_t index)
{
    Fetch(index);
    TKeyvaleAccountRow& row = FRows[index];
    if (!row.Account) {
        row.Account = std::make_unique<TKeyvaleAccount>(FNow);
        row.Account->AccountID = row.AccountID;
        if (!row.Packed.empty() && FUnpacker)
            FUnpacker->ReadPacked(row.Packed, *row.Account, FNow);
    }
    return row;
}

std::string_view TKeyvaleAccountRowSource::PackedValues(std::size_t index)
{
    Fetch(index);
    return FRows[index].Packed;
}

const TKeyvaleAccount&
TKeyvaleAccountRowSource::PeekAccount(std::size_t index, TKeyvaleAccount& scratch,
                                      const std::bitset<KeyvaleAccountColumnCount>& columns)
{
    Fetch(index);
    const TKeyvaleAccountRow& row = FRows[index];
    if (row.Account)
        return *row.Account;
    if (row.Packed.empty() || !FUnpacker) {
        scratch = TKeyvaleAccount(FNow);
        scratch.AccountID = row.AccountID;
    } else {
        FUnpacker->ReadPacked(row.Packed, scratch, FNow, &columns);
    }
    return scratch;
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
        Fetch(i);
    }
}

// --- the search over the rows ------------------------------------------------------------

namespace {

// Rows in memory order are sorted by the stretch of this many bytes (a power of two) their
// values begin in: finer than a page, whose rows would come in display order, each at random.
constexpr unsigned kSearchBucketShift = 8;
// The search looks for a stop request every this many rows.
constexpr std::size_t kRowsPerStopCheck = 256;

} // namespace

// One row's stored values as a search takes them.
struct TKeyvaleAccountRowSource::SearchedRow
{
    std::string_view Packed;
    std::uint32_t Index = 0; // the row's
    TKeyvaleSearchSpan Span;
};

void TKeyvaleAccountRowSource::RowsInMemoryOrder(std::size_t count,
                                                 std::vector<SearchedRow>& stored,
                                                 std::vector<std::uint32_t>& made) const
{
    stored.clear();
    made.clear();
    count = std::min(count, FRows.size());
    // A counting sort by the stretch of memory each row's values begin in, the view's blocks
    // side by side in the order of their addresses: linear in the rows, where sorting them by
    // address cost as much as judging them. Rows without values go last.
    struct Extent
    {
        std::uintptr_t Begin;
        std::size_t Used;
        std::size_t FirstBucket;
    };
    std::vector<Extent> extents;
    extents.reserve(FPacked.size());
    for (const PackedBlock& block : FPacked)
        extents.push_back({reinterpret_cast<std::uintptr_t>(block.Bytes), block.Used, 0});
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.Begin < b.Begin; });
    std::size_t buckets = 0;
    for (Extent& extent : extents) {
        extent.FirstBucket = buckets;
        buckets += (extent.Used >> kSearchBucketShift) + 1;
    }
    const std::size_t outside = buckets;
    const auto bucketOf = [&](const char* at) {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        // The last block that begins at or before the values.
        const auto after = std::upper_bound(
            extents.begin(), extents.end(), address,
            [](std::uintptr_t value, const Extent& extent) { return value < extent.Begin; });
        if (after == extents.begin())
            return outside;
        const Extent& extent = *(after - 1);
        const std::uintptr_t offset = address - extent.Begin;
        return offset < extent.Used ? extent.FirstBucket + (offset >> kSearchBucketShift) : outside;
    };
    const auto kMade = static_cast<std::uint32_t>(outside + 1);
    std::vector<std::uint32_t> bucketOfRow(count);
    std::vector<std::uint32_t> starts(outside + 2, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const TKeyvaleAccountRow& row = FRows[i];
        if (row.Account) {
            made.push_back(static_cast<std::uint32_t>(i));
            bucketOfRow[i] = kMade;
            continue;
        }
        const auto bucket = static_cast<std::uint32_t>(bucketOf(row.Packed.data()));
        bucketOfRow[i] = bucket;
        ++starts[bucket + 1];
    }
    for (std::size_t b = 1; b < starts.size(); ++b)
        starts[b] += starts[b - 1];
    // The values go with their row: looked up by index in memory order, the rows themselves
    // would be read at random.
    stored.resize(count - made.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (bucketOfRow[i] != kMade) {
            const TKeyvaleAccountRow& row = FRows[i];
            stored[starts[bucketOfRow[i]]++] = {row.Packed, static_cast<std::uint32_t>(i),
                                                row.SearchSpan};
        }
    }
}

bool TKeyvaleAccountRowSource::MatchRows(const TKeyvaleSearchNeedle& needle, std::size_t count,
                                         std::vector<char>& matches,
                                         const std::function<bool()>& cancelled)
{
    count = std::min(count, FRows.size());
    matches.assign(count, needle.IsEmpty() ? 1 : 0);
    if (needle.IsEmpty())
        return true;
    std::vector<SearchedRow> stored;
    std::vector<std::uint32_t> made;
    RowsInMemoryOrder(count, stored, made);
    const std::size_t threads = std::min<std::size_t>(
        TCodecReadAhead::Threads(), std::max<std::size_t>(stored.size() / RowsPerSearchThread, 1));
    const std::size_t share = (stored.size() + threads - 1) / threads;
    std::atomic<bool> stop = false;
    std::vector<std::exception_ptr> failures(threads);
    std::vector<char> learnt(threads, 0);
    // Only hits are written: rows are judged 0 until found, so the threads seldom write to the
    // same stretch of matches.
    const auto judgeShare = [&](std::size_t t, const std::function<bool()>& check) {
        const std::size_t end = std::min(stored.size(), (t + 1) * share);
        bool learntHere = false;
        try {
            for (std::size_t k = t * share; k < end; ++k) {
                SearchedRow& row = stored[k];
                if (row.Span.Kind == TKeyvaleSearchSpan::TKind::Unknown) {
                    row.Span = KeyvalePackedSearchSpan(row.Packed);
                    learntHere = true;
                }
                if (needle.MatchesPacked(row.Packed, row.Span))
                    matches[row.Index] = 1;
                if (k % kRowsPerStopCheck == 0 &&
                    (stop.load(std::memory_order_relaxed) || (check && check()))) {
                    stop = true;
                    break;
                }
            }
        } catch (...) {
            failures[t] = std::current_exception();
            stop = true;
        }
        learnt[t] = learntHere ? 1 : 0;
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t)
            workers.emplace_back(judgeShare, t, std::function<bool()>());
        for (std::size_t k = 0; k < made.size() && !stop; ++k) {
            matches[made[k]] = needle.MatchesAccount(*FRows[made[k]].Account) ? 1 : 0;
            if (cancelled && cancelled())
                stop = true;
        }
        if (!stop)
            judgeShare(0, cancelled);
    }
    // What was learnt holds whatever became of the search.
    if (std::find(learnt.begin(), learnt.end(), 1) != learnt.end()) {
        for (const SearchedRow& row : stored)
            FRows[row.Index].SearchSpan = row.Span;
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return !stop;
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
        Fetch(i);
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
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t indexed = kNone;
    const TKeyvaleHugePageVector<std::size_t>& dense = FReading->DenseRowOfID;
    if (!dense.empty()) {
        if (accountID >= 0 && static_cast<std::size_t>(accountID) < dense.size())
            indexed = dense[static_cast<std::size_t>(accountID)];
    } else {
        const auto found = FReading->RowOfID.constFind(accountID);
        if (found != FReading->RowOfID.cend())
            indexed = found.value();
    }
    if (indexed == kNone || FRows.empty())
        return FRows.size();
    // Rows removed since the index was built moved the later rows up by as many places; the
    // row of a removed id is not found at all.
    std::size_t i = std::min(indexed, FRows.size() - 1);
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
    if (!reading.IndexBuilt) {
        reading.IndexBuilt = true;
        int lowest = 0;
        int highest = 0;
        for (const TKeyvaleAccountRow& row : FRows) {
            lowest = std::min(lowest, row.AccountID);
            highest = std::max(highest, row.AccountID);
        }
        const auto span = static_cast<std::size_t>(highest) + 1;
        if (lowest >= 0 && span <= 4 * FRows.size() + 4096) {
            reading.DenseRowOfID.assign(span, std::numeric_limits<std::size_t>::max());
            for (std::size_t i = 0; i < FRows.size(); ++i)
                reading.DenseRowOfID[static_cast<std::size_t>(FRows[i].AccountID)] = i;
        } else {
            reading.RowOfID.reserve(static_cast<qsizetype>(FRows.size()));
            for (std::size_t i = 0; i < FRows.size(); ++i)
                reading.RowOfID.insert(FRows[i].AccountID, i);
        }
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

void TKeyvaleAccountRowSource::Append(std::unique_ptr<TKeyvaleAccount> account,
                                      const QByteArray& favIcon)
{
    ReadAll();
    TKeyvaleAccountRow row;
    row.AccountID = account->AccountID;
    row.Account = std::move(account);
    row.FavIcon = favIcon;
    row.Read = true;
    FRows.push_back(std::move(row));
}

void TKeyvaleAccountRowSource::Move(std::size_t from, std::size_t to)
{
    if (from >= FRows.size() || to >= FRows.size() || from == to)
        return;
    ReadAll();
    const auto at = [this](std::size_t i) {
        return FRows.begin() + static_cast<std::ptrdiff_t>(i);
    };
    if (from < to)
        std::rotate(at(from), at(from + 1), at(to + 1));
    else
        std::rotate(at(to), at(from), at(from + 1));
}

void TKeyvaleAccountRowSource::Reorder(const std::vector<std::size_t>& order)
{
    ReadAll();
    KeyvalePermuteInPlace(FRows, order);
}

// What ReadElsewhere read: the values of the view's rows by display index, packed into blocks of
// its own that the view takes over.
class TKeyvaleAccountRowSource::TReadElsewhere
{
public:
    TKeyvaleHugePageVector<int> IDs; // the view's ids in display order, as the work was given them
    TKeyvaleHugePageVector<std::string_view> Packed;
    // The icons found, by display index: few accounts have one.
    std::vector<std::pair<std::size_t, QByteArray>> FavIcons;
    TKeyvaleHugePageVector<char> Found;
    std::vector<PackedBlock> Blocks;
};

TKeyvaleAccountRowSource::TReadElsewhereWork TKeyvaleAccountRowSource::ReadElsewhere() const
{
    auto ids = std::make_shared<TKeyvaleHugePageVector<int>>();
    ids->reserve(FRows.size());
    for (const TKeyvaleAccountRow& row : FRows)
        ids->push_back(row.Read ? -1 : row.AccountID); // -1: in hand already
    return [ids](TKeyvaleSqlConnection& connection,
                 const std::function<bool()>& cancelled) -> std::shared_ptr<TReadElsewhere> {
        auto read = std::make_shared<TReadElsewhere>();
        // The work runs once, and the ids are its own from then on: a copy would be another
        // array as long as the view. (Run again, it would find no ids and give the view nothing:
        // its rows would be read as ever.)
        read->IDs = std::move(*ids);
        const std::size_t count = read->IDs.size();
        read->Packed.resize(count);
        read->Found.assign(count, 0);
        int highest = -1;
        for (const int id : read->IDs)
            highest = std::max(highest, id);
        if (highest < 0)
            return read;
        // Ids are dense in nearly every vault; a sparse one is looked up by hash.
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        const auto span = static_cast<std::size_t>(highest) + 1;
        TKeyvaleHugePageVector<std::size_t> dense;
        QHash<int, std::size_t> sparse;
        if (span <= 4 * count + 4096) {
            dense.assign(span, kNone);
            for (std::size_t i = 0; i < count; ++i) {
                if (read->IDs[i] >= 0)
                    dense[static_cast<std::size_t>(read->IDs[i])] = i;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                if (read->IDs[i] >= 0)
                    sparse.insert(read->IDs[i], i);
            }
        }
        const TKeyvaleSqlReadTransaction reading(connection);
        TKeyvaleSqlStatement rows(connection,
                                  QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
        TKeyvaleAccountRowReader reader(rows);
        const int favIconColumn = rows.ColumnIndex(KeyvaleAccountIconColumn().Name);
        std::string scratch;
        std::size_t passed = 0;
        while (rows.Step()) {
            if (++passed % RowsPerBudgetCheck == 0 && cancelled && cancelled())
                return nullptr;
            const qint64 id = rows.Int(0);
            std::size_t index = kNone;
            if (!dense.empty()) {
                if (id >= 0 && static_cast<std::size_t>(id) < dense.size())
                    index = dense[static_cast<std::size_t>(id)];
            } else if (id >= std::numeric_limits<int>::min() &&
                       id <= std::numeric_limits<int>::max()) {
                index = sparse.value(static_cast<int>(id), kNone);
            }
            if (index == kNone || read->Found[index] != 0)
                continue;
            reader.Pack(rows, scratch);
            if (!scratch.empty()) {
                if (read->Blocks.empty() ||
                    read->Blocks.back().Size - read->Blocks.back().Used < scratch.size())
                    read->Blocks.emplace_back(std::max(KeyvaleHugePageSize, scratch.size()));
                PackedBlock& block = read->Blocks.back();
                char* start = block.Bytes + block.Used;
                std::memcpy(start, scratch.data(), scratch.size());
                block.Used += scratch.size();
                read->Packed[index] = {start, scratch.size()};
            }
            if (favIconColumn >= 0) {
                QByteArray icon = rows.Blob(favIconColumn);
                if (!icon.isEmpty())
                    read->FavIcons.emplace_back(index, std::move(icon));
            }
            read->Found[index] = 1;
        }
        SecureWipe(scratch.data(), scratch.size());
        return read;
    };
}

void TKeyvaleAccountRowSource::TakeRead(TReadElsewhere& read)
{
    if (read.IDs.size() != FRows.size())
        return; // another view since
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        TKeyvaleAccountRow& row = FRows[i];
        if (row.Read || read.Found[i] == 0 || read.IDs[i] != row.AccountID)
            continue;
        row.Packed = read.Packed[i];
        row.Read = true;
        read.Found[i] = 2; // taken
    }
    for (auto& [index, icon] : read.FavIcons) {
        if (read.Found[index] == 2)
            FRows[index].FavIcon = std::move(icon);
    }
    // The blocks hold the values the rows point into now; they go with the view's own.
    for (PackedBlock& block : read.Blocks)
        FPacked.insert(FPacked.begin(), std::move(block));
    read.Blocks.clear();
    // Every row found is in hand: the reading in table order has nothing left to find.
    if (FReading)
        FReading->ScanDone = true;
}