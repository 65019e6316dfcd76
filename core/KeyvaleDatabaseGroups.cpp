#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleGroup.h"

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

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
        return {QStringLiteral("GroupID=?"), {qint64{groupID}}};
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

std::vector<int> DatabaseGroupGetCounts(TKeyvaleSqlConnection& connection,
                                        const std::vector<int>& groupIDs)
{
    std::vector<int> counts(groupIDs.size(), -1);
    if (groupIDs.empty())
        return counts;
    try {
        // Each filter counts its rows in the same scan; the parameters follow in that order.
        const TKeyvaleAccountFilter columns = KeyvaleDatabaseInternal::GroupFilterColumns(
            groupIDs, KeyvaleNowDateTime(), QStringLiteral("COUNT(*) FILTER (WHERE "),
            QStringLiteral(")"));
        TKeyvaleSqlStatement count(connection, QStringLiteral("SELECT ") + columns.Condition +
                                                   QStringLiteral(" FROM accounts"));
        count.BindAll(columns.Parameters);
        if (count.Step()) {
            for (std::size_t i = 0; i < counts.size(); ++i)
                counts[i] = static_cast<int>(count.Int(static_cast<int>(i)));
        }
    } catch (...) {
        std::fill(counts.begin(), counts.end(), -1);
    }
    return counts;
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
                             TKeyvaleGroupAccounts& result, const std::function<bool()>& cancelled)
{
    if (!IsPlainSqlIdentifier(orderColumn))
        throw std::invalid_argument("not a plain column name: " + orderColumn.toStdString());
    const TKeyvaleAccountFilter filter = DatabaseGroupFilter(groupID, now);
    // Every row once: the filter as a column, so the Trash is counted in the same pass.
    TKeyvaleSqlStatement rows(connection, QStringLiteral("SELECT AccountID, GroupID, ") +
                                              orderColumn + QStringLiteral(", (") +
                                              filter.Condition + QStringLiteral(") FROM accounts"));
    rows.BindAll(filter.Parameters);

    std::vector<int> ids;
    std::vector<TOrderKey> keys;
    std::string arena; // the folded key bytes of every row, one after the other
    int trash = 0;
    while (rows.Step()) {
        if (rows.Int(1) == kcTrash)
            ++trash;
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
                arena.append(bytes);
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
            ids.push_back(static_cast<int>(rows.Int(0)));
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
    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = compare(keys[a], keys[b]);
        return ascending ? c < 0 : c > 0;
    });
    result.AccountIDs.clear();
    result.AccountIDs.reserve(order.size());
    for (const std::size_t i : order)
        result.AccountIDs.push_back(ids[i]);
    result.TrashCount = trash;
    return true;
}

// The categories in the order the tree lists them; the name look-ups take the first match in
// the same order.
std::vector<TKeyvaleGroup> DatabaseGetGroups(TKeyvaleSqlConnection& connection)
{
    std::vector<TKeyvaleGroup> groups;
    TKeyvaleSqlStatement query(connection,
                               QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups "
                                              "ORDER BY GroupName COLLATE NOCASE ASC"));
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
    const int target = DatabaseGetGroupID(connection, QStringLiteral("Unspecified"));
    connection.Execute(
        QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE GroupID=?"),
        {qint64{target}, stamp, qint64{oldGroupID}});
    return connection.Changes();
}
