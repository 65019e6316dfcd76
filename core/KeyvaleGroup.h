#pragma once

#include <QLatin1String>
#include <QString>

#include <iterator>
#include <memory>
#include <vector>

// Category ids. Real categories are positive rows of the groups table; the negative ids name
// the fixed views and the security checks of the category tree. -2 names nothing and is
// treated like a real id.
enum KeyvaleCategoryId : qint32
{
    kcUnspecified = 1,    // first category of a new vault; receives the accounts of deleted ones
    kcAllItems = -1,      // every account outside the Trash
    kcTrash = -3,         // accounts whose GroupID is -3
    kcFavorites = -4,     // Favorite set, outside the Trash
    kcOlderThanYear = -5, // password changed 364 days ago or earlier
    kcSixToTwelveMonths = -6, // password changed more than 180 and less than 364 days ago
    kcWeak = -7,              // strength 20 to 39, non-empty password
    kcVeryWeak = -8,          // strength below 20, non-empty password
};

// The fixed views and the security checks, whose counts the category tree shows beside the
// categories', in the order they are counted.
inline constexpr int KeyvaleCountedViews[] = {
    kcAllItems, kcFavorites, kcTrash, kcVeryWeak, kcWeak, kcSixToTwelveMonths, kcOlderThanYear};

// Name of the category that receives the accounts no other category takes: the first
// category of a new vault (kcUnspecified there), found by this name in any vault.
inline constexpr QLatin1String KeyvaleUnspecifiedGroupName("Unspecified");

// Parent id of a top-level category.
inline constexpr qint32 KeyvaleNoParent = -1;

// One category: a row of the groups table.
class TKeyvaleGroup
{
public:
    qint32 GroupID = 0;
    QString GroupName;
    qint32 GroupParentID = KeyvaleNoParent;
};

// The ids whose counts a rebuild of the category tree takes in one pass over the vault: the
// fixed views and the security checks (KeyvaleCountedViews), then the categories in the order
// given (the tree's, KeyvaleGroupsInTreeOrder).
inline std::vector<int> KeyvaleTreeCountedIDs(const std::vector<TKeyvaleGroup>& groups)
{
    std::vector<int> ids(std::begin(KeyvaleCountedViews), std::end(KeyvaleCountedViews));
    ids.reserve(ids.size() + groups.size());
    for (const TKeyvaleGroup& group : groups)
        ids.push_back(group.GroupID);
    return ids;
}

// The categories in the tree's order: the top-level ones as given, then the children, and the
// category that takes orphaned accounts (unspecifiedGroupID) last. The counts read for the tree
// are in this order, so every reader of them must place the categories so.
inline std::vector<TKeyvaleGroup> KeyvaleGroupsInTreeOrder(const std::vector<TKeyvaleGroup>& stored,
                                                           int unspecifiedGroupID)
{
    std::vector<TKeyvaleGroup> groups;
    groups.reserve(stored.size());
    for (const TKeyvaleGroup& group : stored) {
        if (group.GroupParentID < 1 && group.GroupID != unspecifiedGroupID)
            groups.push_back(group);
    }
    for (const TKeyvaleGroup& group : stored) {
        if (group.GroupParentID > 0 && group.GroupID != unspecifiedGroupID)
            groups.push_back(group);
    }
    for (const TKeyvaleGroup& group : stored) {
        if (group.GroupID == unspecifiedGroupID) {
            groups.push_back(group);
            break;
        }
    }
    return groups;
}

// The main window's list of categories; it owns them.
using TKeyvaleGroupList = std::vector<std::unique_ptr<TKeyvaleGroup>>;
