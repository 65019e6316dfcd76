#pragma once

// The open vault's categories and the counts the tree shows (see KeyvaleVaultSession.h for the
// parts of the session and who holds which): the categories in tree order, the one whose
// accounts are shown, the number of accounts each counted id (a fixed view, a security check,
// a category) selects, and the writes of categories.
//
//   GroupsChanged()  the categories were read again or written (LoadGroups, AddGroup,
//                    EditGroup, DeleteGroup)
//
// Everything here runs on the UI thread, while no work off it has the connection.

#include "KeyvaleGroup.h"
#include "KeyvaleOpenVault.h"
#include "KeyvaleVaultReads.h"
#include "KeyvaleVaultWork.h"

#include <QObject>
#include <QString>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct TKeyvaleAccountsUpdate;

class TKeyvaleCategories : public QObject
{
    Q_OBJECT

public:
    TKeyvaleCategories(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work, TKeyvaleVaultReads& reads,
                       QObject* parent = nullptr);
    TKeyvaleCategories(const TKeyvaleCategories&) = delete;
    TKeyvaleCategories& operator=(const TKeyvaleCategories&) = delete;

    // --- the categories in hand ----------------------------------------------------------------

    // Id of the tree item whose accounts are shown: a category id or a view's virtual id.
    int SelectedGroupID() const { return FSelectedGroupID; }
    void SetSelectedGroupID(int groupID) { FSelectedGroupID = groupID; }
    // The open vault's categories, in tree order (LoadGroups).
    const TKeyvaleGroupList& Groups() const { return FGroups; }
    // Takes the categories as given, with the id of the category that receives the accounts no
    // other takes (DatabaseUnspecifiedGroupID; -1 when the vault has none), and emits
    // GroupsChanged.
    void SetGroups(TKeyvaleGroupList groups, int unspecifiedGroupID);
    // Reads the open vault's categories in tree order: the top-level categories by name, their
    // children, then the Unspecified category; emits GroupsChanged. False when they are the
    // ones in hand already (same ids, names and parents).
    bool LoadGroups();
    // That category's id; -1 when the vault has none or no categories were set.
    int UnspecifiedGroupID() const { return FUnspecifiedGroupID; }
    // True for that category, decided by its id: whatever a tree item or a menu shows for it,
    // and whatever other category has a name like it.
    bool IsUnspecifiedGroup(int groupID) const
    {
        return FUnspecifiedGroupID > 0 && groupID == FUnspecifiedGroupID;
    }
    // The vault goes (TKeyvaleOpenVault::OnClose): the categories and counts in hand with it.
    void Forget();

    // --- names and ids read from the vault -----------------------------------------------------

    // The category's name; "Trash" for the Trash, empty for an id the vault does not have (one
    // not in hand is looked up in the vault).
    QString GroupName(int groupID);
    // The name of a category as stored; "Trash" for the Trash, empty for an id the vault does
    // not know.
    QString GroupNameOf(int groupID);
    // The id of the category of that name (letter case aside, DatabaseGetGroupID); -1 when
    // there is none or no vault is open.
    int GroupIDOf(const QString& groupName);
    // True when a category other than exceptGroupID under parentID has the name (blanks around
    // and ASCII letter case aside); false without an open vault.
    bool GroupNameExists(const QString& name, int parentID, int exceptGroupID);

    // --- the counts of the tree ----------------------------------------------------------------

    // The ids whose counts AccountsUpdated moves: the fixed views, the security checks and
    // the categories in hand.
    std::vector<int> CountedGroupIDs() const;
    // The number of accounts the filter of a counted id (a fixed view, a security check or a
    // category) selects, as last counted and moved by every write through the session since;
    // none when not known (before CountGroups, or after a write that could not tell).
    std::optional<int> GroupCount(int groupID) const;
    // True for a category added through the session that no account has joined since: a view
    // of it has nothing to read.
    bool KnownEmpty(int groupID) const;
    // Takes counts made elsewhere (in the pass of a grid's load), in the order of ids.
    void SetGroupCounts(const std::vector<int>& ids, const std::vector<int>& counts);
    // Counts every id of CountedGroupIDs in one pass over the vault.
    void CountGroups();
    // Moves the counts in hand by the update's changes.
    void MoveCounts(const TKeyvaleAccountsUpdate& update);
    // Counts every counted id afresh, in one pass with the shown view's ids
    // (TKeyvaleVaultReads::ReadShownView), and puts the changes and the view into the update.
    void Recount(TKeyvaleAccountsUpdate& update);

    // --- writes of categories ------------------------------------------------------------------

    // Each writes in one transaction, busy meanwhile, refuses while read-only, reads the
    // categories again and moves the counts; GroupsChanged follows the commit. A failure writes
    // nothing, emits nothing and propagates.
    // A new category under parentID (-1: at the top level); its id.
    int AddGroup(const QString& name, int parentID);
    void EditGroup(int groupID, const QString& name, int parentID);
    // Deletes the category and its children; their accounts go to Unspecified. How many did.
    int DeleteGroup(int groupID);

Q_SIGNALS:
    void GroupsChanged();

private:
    TKeyvaleOpenVault& FVault;
    TKeyvaleVaultWork& FWork;
    TKeyvaleVaultReads& FReads;
    int FSelectedGroupID = -1;
    TKeyvaleGroupList FGroups;
    int FUnspecifiedGroupID = -1;
    std::unordered_map<int, int> FGroupCounts; // GroupCount; empty when not known
    std::unordered_set<int> FAddedGroups;      // added since the counts were last taken
};
