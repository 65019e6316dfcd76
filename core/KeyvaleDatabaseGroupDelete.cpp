#include "KeyvaleDatabase.h"

int DatabaseDeleteGroupWithChildren(TKeyvaleSqlConnection& connection, int groupID,
                                    const std::vector<int>& childIDs)
{
    // A failure half-way would leave accounts pointing at deleted categories, which no view
    // but All Items shows: all of it, or nothing.
    TKeyvaleSqlTransaction transaction(connection);
    int moved = DatabaseMoveAccountsToUnspecified(connection, groupID);
    for (const int child : childIDs) {
        moved += DatabaseMoveAccountsToUnspecified(connection, child);
        DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, connection, QString(), child, -1);
    }
    DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, connection, QString(), groupID, -1);
    transaction.Commit();
    return moved;
}
