/*
 * Keeps an in-memory copy of the open vault's categories in tree order and a map from counted ids
 * to account counts, and writes categories through the vault's connection. Each write runs its
 * database step while FWork is busy, adjusts the counts in hand, then calls LoadGroups, which
 * replaces the categories and emits GroupsChanged. Counts come from CountGroups, SetGroupCounts or
 * Recount, and MoveCounts shifts them. FAddedGroups marks categories added since the counts were
 * last taken, and it is emptied whenever the counts are replaced or forgotten.
 */
#include "KeyvaleCategories.h"

#include "KeyvaleAccountWrites.h"
#include "KeyvaleDatabase.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

TKeyvaleCategories::TKeyvaleCategories(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work,
                                       TKeyvaleVaultReads& reads, QObject* parent)
    : QObject(parent), FVault(vault), FWork(work), FReads(reads)
{}

void TKeyvaleCategories::Forget()
{
    FGroups.clear();
    FUnspecifiedGroupID = -1;
    FGroupCounts.clear();
    FAddedGroups.clear();
}

void TKeyvaleCategories::SetGroups(TKeyvaleGroupList groups, int unspecifiedGroupID)
{
    FGroups = std::move(groups);
    FUnspecifiedGroupID = unspecifiedGroupID;
    Q_EMIT GroupsChanged();
}

std::vector<int> TKeyvaleCategories::CountedGroupIDs() const
{
    // Fixed ids first, then each category in tree order; the counts vectors elsewhere are parallel
    // to this list, so its order must not change between a count and its use.
    std::vector<int> ids(std::begin(KeyvaleCountedViews), std::end(KeyvaleCountedViews));
    for (const auto& group : FGroups)
        ids.push_back(group->GroupID);
    return ids;
}

bool TKeyvaleCategories::LoadGroups()
{
    const std::vector<TKeyvaleGroup> stored = DatabaseGetGroups(FVault.Connection());
    const int unspecified = DatabaseUnspecifiedGroupID(FVault.Connection());
    TKeyvaleGroupList groups;
    // KeyvaleGroupsInTreeOrder decides the order, and each group is moved into its own heap object
    // for the list.
    for (TKeyvaleGroup& group : KeyvaleGroupsInTreeOrder(stored, unspecified))
        groups.push_back(std::make_unique<TKeyvaleGroup>(std::move(group)));
    // Compares element by element with the list in hand, so a change of order alone also counts as
    // a change.
    const bool same =
        unspecified == FUnspecifiedGroupID && groups.size() == FGroups.size() &&
        std::equal(groups.begin(), groups.end(), FGroups.begin(), [](const auto& a, const auto& b) {
            return a->GroupID == b->GroupID && a->GroupName == b->GroupName &&
                   a->GroupParentID == b->GroupParentID;
        });
    // Called even when nothing differs, so GroupsChanged is emitted on every load; only the return
    // value reports whether anything changed.
    SetGroups(std::move(groups), unspecified);
    return !same;
}

QString TKeyvaleCategories::GroupName(int groupID)
{
    // The Trash is named without a lookup in the categories or the vault.
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    for (const auto& group : FGroups) {
        if (group->GroupID == groupID)
            return group->GroupName;
    }
    // The vault is consulted only while connected; without a connection an unknown id gives an
    // empty name.
    return FVault.Connected() ? DatabaseGetGroupName(FVault.Connection(), groupID) : QString();
}

std::optional<int> TKeyvaleCategories::GroupCount(int groupID) const
{
    const auto found = FGroupCounts.find(groupID);
    if (found == FGroupCounts.end())
        return std::nullopt;
    return found->second;
}

bool TKeyvaleCategories::KnownEmpty(int groupID) const
{
    // Both marks are needed: the category was added since the last count, and its count is still
    // exactly 0. A MoveCounts that raises the count above 0 ends it.
    return FAddedGroups.count(groupID) > 0 && GroupCount(groupID) == 0;
}

void TKeyvaleCategories::SetGroupCounts(const std::vector<int>& ids, const std::vector<int>& counts)
{
    FGroupCounts.clear();
    FAddedGroups.clear();
    // Pairs stop at the shorter vector: three ids with two counts leave the third id unknown.
    for (std::size_t i = 0; i < ids.size() && i < counts.size(); ++i)
        FGroupCounts[ids[i]] = counts[i];
}

void TKeyvaleCategories::CountGroups()
{
    const std::vector<int> ids = CountedGroupIDs();
    SetGroupCounts(ids, DatabaseGroupGetCounts(FVault.Connection(), ids));
}

void TKeyvaleCategories::MoveCounts(const TKeyvaleAccountsUpdate& update)
{
    // An id whose count is not in hand stays unknown; no entry is made for it, so an unknown count
    // is never turned into a guess.
    for (std::size_t i = 0; i < update.CountedIDs.size() && i < update.CountChanges.size(); ++i) {
        const auto found = FGroupCounts.find(update.CountedIDs[i]);
        if (found != FGroupCounts.end())
            found->second += update.CountChanges[i];
    }
}

int TKeyvaleCategories::AddGroup(const QString& name, int parentID)
{
    FVault.CheckWritable();
    int groupID = -1;
    {
        // Busy and the transaction both end at the closing brace, before any count is touched; a
        // throw from the insert or the commit skips everything below.
        const TKeyvaleBusyScope busy(FWork);
        TKeyvaleSqlTransaction transaction(FVault.Connection());
        groupID = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, FVault.Connection(), name, -1,
                                      parentID);
        transaction.Commit();
    }
    // A new category holds no account yet.
    if (!FGroupCounts.empty()) {
        // Done only when counts are known at all, because an empty map means "not known" and a
        // single entry would make the other ids look counted.
        FGroupCounts[groupID] = 0;
        FAddedGroups.insert(groupID);
    }
    LoadGroups();
    return groupID;
}

void TKeyvaleCategories::EditGroup(int groupID, const QString& name, int parentID)
{
    FVault.CheckWritable();
    {
        const TKeyvaleBusyScope busy(FWork);
        TKeyvaleSqlTransaction transaction(FVault.Connection());
        DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, FVault.Connection(), name, groupID,
                            parentID);
        transaction.Commit();
    }
    // A category counts its own accounts only: a new name or parent moves no count.
    LoadGroups();
}

int TKeyvaleCategories::DeleteGroup(int groupID)
{
    FVault.CheckWritable();
    std::vector<int> children;
    // Only direct children of the category in hand are gathered, in reverse tree order.
    for (auto it = FGroups.rbegin(); it != FGroups.rend(); ++it) {
        if ((*it)->GroupParentID == groupID)
            children.push_back((*it)->GroupID);
    }
    int moved = 0;
    {
        const TKeyvaleBusyScope busy(FWork);
        moved = DatabaseDeleteGroupWithChildren(FVault.Connection(), groupID, children);
    }
    // The accounts of the deleted categories went to Unspecified; no other view moved.
    const std::optional<int> unspecified = GroupCount(FUnspecifiedGroupID);
    // Example: Unspecified held 5 and 3 accounts moved, so it now holds 8, and the deleted ids
    // lose their counts. Without a known Unspecified count, every count is dropped.
    if (unspecified) {
        FGroupCounts[FUnspecifiedGroupID] = *unspecified + moved;
        children.push_back(groupID);
        for (const int gone : children)
            FGroupCounts.erase(gone);
    } else {
        FGroupCounts.clear();
        FAddedGroups.clear();
    }
    LoadGroups();
    return moved;
}

bool TKeyvaleCategories::GroupNameExists(const QString& name, int parentID, int exceptGroupID)
{
    return FVault.Connected() &&
           DatabaseGroupNameExists(FVault.Connection(), name, parentID, exceptGroupID);
}

QString TKeyvaleCategories::GroupNameOf(int groupID)
{
    return DatabaseGetGroupName(FVault.Connection(), groupID);
}

int TKeyvaleCategories::GroupIDOf(const QString& groupName)
{
    if (!FVault.Connected())
        return -1;
    return DatabaseGetGroupID(FVault.Connection(), groupName);
}

void TKeyvaleCategories::Recount(TKeyvaleAccountsUpdate& update)
{
    const std::vector<int> ids = CountedGroupIDs();
    std::vector<int> counts;
    // The grid reads the shown view again anyway: its ids come with the counts, in one pass.
    if (std::shared_ptr<TKeyvaleViewIDs> view = FReads.ReadShownView(ids)) {
        // The view's counts are in the order of ids, because ReadShownView was given that list.
        counts = view->GroupCounts;
        update.ShownView = std::move(view);
    } else {
        counts = DatabaseGroupGetCounts(FVault.Connection(), ids);
    }
    std::vector<int> changes(ids.size(), 0);
    // Each change is taken against the previous count, with an unknown count taken as 0. From 4 to
    // 6 gives +2; from unknown to 6 gives +6.
    for (std::size_t i = 0; i < ids.size() && i < counts.size(); ++i)
        changes[i] = counts[i] - GroupCount(ids[i]).value_or(0);
    SetGroupCounts(ids, counts);
    update.CountedIDs = ids;
    update.CountChanges = std::move(changes);
    // The update then holds no membership entries alongside the fresh counts and view.
    update.Memberships.clear();
}
