#include "CRHugePages.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <unordered_map>

int DatabaseGroupModify(TKeyvaleModifyMode mode, TKeyvaleSqlConnection& connection,
                        const QString& groupName, int groupID, int groupParent)
{
    switch (mode) {
    case TKeyvaleModifyMode::kmmAdd:
        connection.Execute(
            QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"),
            {groupName, qint64{groupParent}});
        return static_cast<int>(connection.LastInsertRowId());
    case TKeyvaleModifyMode::kmmEdit:
        connection.Execute(
            QStringLiteral("UPDATE groups SET GroupName=?, GroupParent=? WHERE GroupID=?"),
            {groupName, qint64{groupParent}, qint64{groupID}});
        return connection.Changes() > 0 ? groupID : -1;
    case TKeyvaleModifyMode::kmmDelete:
        connection.Execute(QStringLiteral("DELETE FROM groups WHERE GroupID=?"), {qint64{groupID}});
        return connection.Changes() > 0 ? 1 : 0;
    }
    return -1;
}

namespace {

// The filter of a category of the user's (the Trash is one too): its accounts by GroupID alone.
const QString kOneGroupCondition = QStringLiteral("GroupID=?");

} // namespace

TKeyvaleAccountFilter DatabaseGroupFilter(int groupID, const QDateTime& now)
{
    // The date limits are whole UTC days, as the engine's date('now', '-N day') gives them;
    // the stored date texts compare with them as texts.
    const QDate today = now.toUTC().date();
    const auto daysBack = [&today](int days) -> TKeyvaleSqlValue {
        return today.addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
    };
    const TKeyvaleSqlValue trash = qint64{kcTrash};

    switch (groupID) {
    case kcVeryWeak:
        return {QStringLiteral("PWStrength<20 AND Password!='' AND GroupID!=?"), {trash}};
    case kcWeak:
        return {QStringLiteral("PWStrength>19 AND PWStrength<40 AND Password!='' AND GroupID!=?"),
                {trash}};
    case kcSixToTwelveMonths:
        return {QStringLiteral("(PWModifiedDate < ?) AND (PWModifiedDate > ?) AND GroupID!=?"),
                {daysBack(180), daysBack(364), trash}};
    case kcOlderThanYear:
        return {QStringLiteral("PWModifiedDate <= ? AND GroupID!=?"), {daysBack(364), trash}};
    case kcFavorites:
        return {QStringLiteral("Favorite=1 AND GroupID!=?"), {trash}};
    case kcAllItems:
        return {QStringLiteral("GroupID!=?"), {trash}};
    default:
        return {kOneGroupCondition, {qint64{groupID}}};
    }
}

TKeyvaleAccountFilter DatabaseGroupFilter(int groupID)
{
    return DatabaseGroupFilter(groupID, KeyvaleNowDateTime());
}

TKeyvaleAccountFilter KeyvaleDatabaseInternal::GroupFilterColumns(const std::vector<int>& groupIDs,
                                                                  const QDateTime& now,
                                                                  const QString& before,
                                                                  const QString& after)
{
    TKeyvaleAccountFilter columns;
    for (std::size_t i = 0; i < groupIDs.size(); ++i) {
        const TKeyvaleAccountFilter filter = DatabaseGroupFilter(groupIDs[i], now);
        if (i > 0)
            columns.Condition += QStringLiteral(", ");
        columns.Condition += before + filter.Condition + after;
        columns.Parameters.insert(columns.Parameters.end(), filter.Parameters.begin(),
                                  filter.Parameters.end());
    }
    return columns;
}

int DatabaseGroupGetCount(TKeyvaleSqlConnection& connection, int groupID)
{
    return DatabaseGroupGetCounts(connection, {groupID}).front();
}

namespace {

// Counts the accounts of many category ids in one pass over the table. A category's filter
// (GroupID=?) is answered by the row's GroupID as the engine compares it: an integer, or a real
// with an integral value; a text or blob never equals a number. The views with conditions of
// their own (favourites, the security checks, All Items) have their condition as a column of
// the pass: a few columns a row, however many categories the vault has.
class TGroupCounter
{
public:
    TGroupCounter(const std::vector<int>& groupIDs, const QDateTime& now)
        : FCounts(groupIDs.size(), 0)
    {
        std::vector<int> conditioned;
        for (std::size_t i = 0; i < groupIDs.size(); ++i) {
            const TKeyvaleAccountFilter filter = DatabaseGroupFilter(groupIDs[i], now);
            if (filter.Condition == kOneGroupCondition)
                FByGroupID.emplace(std::get<qint64>(filter.Parameters.front()), i);
            else {
                FConditioned.push_back(i);
                conditioned.push_back(groupIDs[i]);
            }
        }
        FColumns = KeyvaleDatabaseInternal::GroupFilterColumns(
            conditioned, now, QStringLiteral("("), QStringLiteral(") IS 1"));
    }

    // The columns a pass selects for the views with conditions (", " before each), and their
    // parameters in order.
    QString Columns() const
    {
        return FConditioned.empty() ? QString() : QStringLiteral(", ") + FColumns.Condition;
    }
    const std::vector<TKeyvaleSqlValue>& Parameters() const { return FColumns.Parameters; }

    // The row's GroupID in column groupColumn, the conditions from firstCondition on.
    void Count(const TKeyvaleSqlStatement& row, int groupColumn, int firstCondition)
    {
        if (!FByGroupID.empty()) {
            if (const std::optional<qint64> groupID = GroupIDOf(row, groupColumn)) {
                const auto [first, last] = FByGroupID.equal_range(*groupID);
                for (auto i = first; i != last; ++i)
                    ++FCounts[i->second];
            }
        }
        for (std::size_t i = 0; i < FConditioned.size(); ++i) {
            if (row.Int(firstCondition + static_cast<int>(i)) != 0)
                ++FCounts[FConditioned[i]];
        }
    }

    const std::vector<int>& Counts() const { return FCounts; }

    static std::optional<qint64> GroupIDOf(const TKeyvaleSqlStatement& row, int column)
    {
        switch (row.Type(column)) {
        case SQLITE_INTEGER:
            return row.Int(column);
        case SQLITE_FLOAT: {
            const double value = row.Double(column);
            if (std::trunc(value) == value && std::fabs(value) < 9.0e18)
                return static_cast<qint64>(value);
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

private:
    std::vector<int> FCounts;
    std::unordered_multimap<qint64, std::size_t> FByGroupID; // a category's id, its count
    std::vector<std::size_t> FConditioned;                   // the counts of the other views
    TKeyvaleAccountFilter FColumns;
};

} // namespace

std::vector<int> DatabaseGroupGetCounts(TKeyvaleSqlConnection& connection,
                                        const std::vector<int>& groupIDs)
{
    if (groupIDs.empty())
        return {};
    try {
        TGroupCounter counter(groupIDs, KeyvaleNowDateTime());
        TKeyvaleSqlStatement rows(connection, QStringLiteral("SELECT GroupID") + counter.Columns() +
                                                  QStringLiteral(" FROM accounts"));
        rows.BindAll(counter.Parameters());
        while (rows.Step())
            counter.Count(rows, 0, 1);
        return counter.Counts();
    } catch (...) {
        // Counts that cannot be taken show as unknown; the vault itself is unharmed.
        KeyvaleLogIgnoredException(QStringLiteral("DatabaseGroupGetCounts"));
        return std::vector<int>(groupIDs.size(), -1);
    }
}

namespace {

// One row's ORDER BY key: its storage class, then the number, or the folded bytes in the arena.
struct TOrderKey
{
    int Class = 0; // 0 NULL, 1 number, 2 text, 3 blob: the engine's order of classes
    bool IsInteger = true;
    qint64 Integer = 0;
    double Real = 0;
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

int CompareNumbers(const TOrderKey& a, const TOrderKey& b)
{
    if (a.IsInteger && b.IsInteger)
        return a.Integer < b.Integer ? -1 : a.Integer > b.Integer ? 1 : 0;
    // 80-bit long double holds every 64-bit integer exactly.
    const long double x = a.IsInteger ? static_cast<long double>(a.Integer) : a.Real;
    const long double y = b.IsInteger ? static_cast<long double>(b.Integer) : b.Real;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

bool DatabaseGroupAccountIDs(TKeyvaleSqlConnection& connection, int groupID, const QDateTime& now,
                             const QString& orderColumn, bool ascending,
                             TKeyvaleGroupAccounts& result, const std::function<bool()>& cancelled,
                             const std::vector<int>& countedGroupIDs)
{
    if (!IsPlainSqlIdentifier(orderColumn))
        throw std::invalid_argument("not a plain column name: " + orderColumn.toStdString());
    const TKeyvaleAccountFilter filter = DatabaseGroupFilter(groupID, now);
    // Every row once: the filter as a column, so the Trash and the other counts are taken in
    // the same pass.
    std::vector<int> counted = countedGroupIDs;
    counted.push_back(kcTrash);
    TGroupCounter counter(counted, now);
    TKeyvaleSqlStatement rows(connection, QStringLiteral("SELECT AccountID, GroupID, ") +
                                              orderColumn + QStringLiteral(", (") +
                                              filter.Condition + QStringLiteral(")") +
                                              counter.Columns() + QStringLiteral(" FROM accounts"));
    std::vector<TKeyvaleSqlValue> parameters = filter.Parameters;
    parameters.insert(parameters.end(), counter.Parameters().begin(), counter.Parameters().end());
    rows.BindAll(parameters);

    // One entry per account each: of a large vault, megabytes of fresh memory.
    TKeyvaleHugePageVector<int> ids;
    TKeyvaleHugePageVector<TOrderKey> keys;
    // The folded key bytes of every row, one after the other.
    TKeyvaleHugePageVector<char> arena;
    while (rows.Step()) {
        counter.Count(rows, 1, 4);
        if (rows.Int(3) != 0) {
            TOrderKey key;
            switch (rows.Type(2)) {
            case SQLITE_INTEGER:
                key.Class = 1;
                key.Integer = rows.Int(2);
                break;
            case SQLITE_FLOAT:
                key.Class = 1;
                key.IsInteger = false;
                key.Real = rows.Double(2);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = rows.Type(2) == SQLITE_TEXT;
                key.Class = text ? 2 : 3;
                const std::string_view bytes = rows.Bytes(2);
                key.Offset = arena.size();
                key.Length = bytes.size();
                KeyvaleReserveMore(arena, bytes.size());
                arena.insert(arena.end(), bytes.begin(), bytes.end());
                if (text) {
                    // NOCASE folds A-Z only; every other byte compares as it is.
                    for (std::size_t i = key.Offset; i < arena.size(); ++i) {
                        if (arena[i] >= 'A' && arena[i] <= 'Z')
                            arena[i] = static_cast<char>(arena[i] - 'A' + 'a');
                    }
                }
                break;
            }
            default:
                break;
            }
            KeyvaleReserveMore(ids);
            ids.push_back(static_cast<int>(rows.Int(0)));
            KeyvaleReserveMore(keys);
            keys.push_back(key);
        }
        if (cancelled && cancelled())
            return false;
    }

    const auto compare = [&arena](const TOrderKey& a, const TOrderKey& b) {
        if (a.Class != b.Class)
            return a.Class < b.Class ? -1 : 1;
        if (a.Class == 0)
            return 0;
        if (a.Class == 1)
            return CompareNumbers(a, b);
        const std::string_view x(arena.data() + a.Offset, a.Length);
        const std::string_view y(arena.data() + b.Offset, b.Length);
        // Bytes compare unsigned, as the engine's memcmp does.
        const int c = x.compare(y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    };
    // Most keys differ within their first eight bytes: each entry carries them as a number, so
    // most comparisons never reach the arena.
    struct TSortEntry
    {
        std::uint64_t Prefix = 0; // a text or blob key's first 8 bytes, big-endian, zero-padded
        std::uint32_t Index = 0;
        std::uint32_t Class = 0;
    };
    // Account ids are ints: no table holds more rows than an index of 32 bits can tell apart.
    if (ids.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many accounts to sort");
    TKeyvaleHugePageVector<TSortEntry> order(ids.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const TOrderKey& key = keys[i];
        std::uint64_t prefix = 0;
        if (key.Class >= 2) {
            const std::size_t length = std::min<std::size_t>(key.Length, 8);
            for (std::size_t b = 0; b < 8; ++b) {
                const auto byte =
                    b < length ? static_cast<unsigned char>(arena[key.Offset + b]) : 0;
                prefix = (prefix << 8) | byte;
            }
        }
        order[i] = {prefix, i, static_cast<std::uint32_t>(key.Class)};
    }
    // Rows of equal keys keep the table's order, as in a stable sort, without the stable sort's
    // buffer of another index per row. Prefixes that differ order their keys as the bytes do
    // (a shorter key's padding is less than any byte where the other differs); equal ones leave
    // it to the whole keys.
    std::sort(order.begin(), order.end(), [&](const TSortEntry& a, const TSortEntry& b) {
        int c = 0;
        if (a.Class != b.Class)
            c = a.Class < b.Class ? -1 : 1;
        else if (a.Class >= 2 && a.Prefix != b.Prefix)
            c = a.Prefix < b.Prefix ? -1 : 1;
        else
            c = compare(keys[a.Index], keys[b.Index]);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.Index < b.Index;
    });
    result.AccountIDs.clear();
    result.AccountIDs.reserve(order.size());
    for (const TSortEntry& entry : order)
        result.AccountIDs.push_back(ids[entry.Index]);
    result.GroupCounts.assign(counter.Counts().begin(), counter.Counts().end() - 1);
    result.TrashCount = counter.Counts().back();
    return true;
}

// The categories in the order the tree lists them; the name look-ups take the first match in
// the same order, and of names alike the older row comes first.
std::vector<TKeyvaleGroup> DatabaseGetGroups(TKeyvaleSqlConnection& connection)
{
    std::vector<TKeyvaleGroup> groups;
    TKeyvaleSqlStatement query(
        connection, QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups "
                                   "ORDER BY GroupName COLLATE NOCASE ASC, GroupID ASC"));
    while (query.Step()) {
        TKeyvaleGroup group;
        group.GroupID = static_cast<qint32>(query.Int(0));
        group.GroupName = query.Text(1);
        group.GroupParentID = static_cast<qint32>(query.Int(2));
        groups.push_back(std::move(group));
    }
    return groups;
}

QString DatabaseGetGroupName(TKeyvaleSqlConnection& connection, int groupID)
{
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    if (!connection.Connected())
        return {};
    TKeyvaleSqlStatement name(connection,
                              QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"));
    name.BindInt(1, groupID);
    return name.Step() ? name.Text(0) : QString();
}

int DatabaseGetGroupID(TKeyvaleSqlConnection& connection, const QString& groupName)
{
    if (!connection.Connected())
        return -1;
    // Compared here rather than by the engine's NOCASE, which folds A-Z only: a name matches
    // without regard to case in every script.
    for (const TKeyvaleGroup& group : DatabaseGetGroups(connection)) {
        if (group.GroupName.compare(groupName, Qt::CaseInsensitive) == 0)
            return group.GroupID;
    }
    return -1;
}

int DatabaseUnspecifiedGroupID(TKeyvaleSqlConnection& connection)
{
    return DatabaseGetGroupID(connection, KeyvaleUnspecifiedGroupName);
}

bool DatabaseGroupNameExists(TKeyvaleSqlConnection& connection, const QString& groupName,
                             int parentID, int exceptGroupID)
{
    // Equality, not LIKE: a name holding "%" or "_" must not match other names.
    TKeyvaleSqlStatement query(
        connection, QStringLiteral("SELECT 1 FROM groups WHERE trim(GroupName) = ? COLLATE NOCASE "
                                   "AND GroupParent=? AND GroupID<>? LIMIT 1"));
    query.BindText(1, groupName.trimmed());
    query.BindInt(2, parentID);
    query.BindInt(3, exceptGroupID);
    return query.Step();
}

int DatabaseMoveAccountsToUnspecified(TKeyvaleSqlConnection& connection, int oldGroupID)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow());
    const int target = DatabaseUnspecifiedGroupID(connection);
    connection.Execute(
        QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE GroupID=?"),
        {qint64{target}, stamp, qint64{oldGroupID}});
    return connection.Changes();
}
