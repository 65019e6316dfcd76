#pragma once

// Writes of accounts told to the views (see KeyvaleVaultSession.h for the parts of the session
// and who holds which): a save, a copy, favourite marks, an icon, a move to a category or the
// Trash, a delete, the Trash emptied, an import's rows.
//
//   AccountsUpdated(u)  accounts were written: which accounts, what happened to them, which
//                       views select them now and how each count moved, for the views to
//                       follow row by row; the counts (TKeyvaleCategories) are right when it
//                       goes out
//
// Everything here runs on the UI thread, while no work off it has the connection.

#include "KeyvaleAccount.h"
#include "KeyvaleCategories.h"
#include "KeyvaleOpenVault.h"
#include "KeyvaleVaultReads.h"
#include "KeyvaleVaultWork.h"

#include <QList>
#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TKeyvaleAccountSave;
struct TKeyvaleAccountSaveResult;
struct TKeyvaleViewIDs;

// Accounts written in place, told with what a view needs to follow them without reading the
// vault again: the accounts as now stored, and how far each count of the categories, views and
// security checks moved.
struct TKeyvaleAccountsUpdate
{
    enum class TKind
    {
        Saved,     // one existing account written as a whole
        Added,     // one new account (a new row, or a copy of another)
        Favorites, // the favourite mark of the accounts set or cleared
        Moved,     // the accounts went to another category, or to the Trash
        Deleted,   // the accounts were deleted for good, with their attachments
        Icons,     // the web-site icon of the accounts was stored, nothing else of them
        Emptied,   // every account in the Trash was deleted for good (AccountIDs is empty)
        Reloaded   // accounts were written elsewhere (an import): anything may have changed
    };
    TKind Kind = TKind::Saved;
    // The accounts as stored (Saved, Added, Favorites); they live while the signal runs. Empty
    // for Moved and Deleted: a view lets go of those rows on the way, and AccountIDs names them.
    std::vector<const TKeyvaleAccount*> Accounts;
    // The ids of the accounts written, in the order written (for Reloaded, those the writer
    // named, if any).
    std::vector<int> AccountIDs;
    // For each id of CountedIDs, how many accounts its filter selects more (fewer when
    // negative) than before the write; an id not counted before has its whole count. Every id
    // whose count changed is among them; empty when none did (Icons). The counts in hand
    // (TKeyvaleCategories::GroupCount) have moved already when the update goes out.
    std::vector<int> CountedIDs;
    std::vector<int> CountChanges;
    // For each account of AccountIDs, whether each id of CountedIDs selects it now (1 or 0);
    // empty when that could not be told row by row (Reloaded, a move or delete of very many
    // accounts): the counts were taken afresh, and a view reads its rows again.
    std::vector<std::vector<int>> Memberships;
    // When the counts were taken afresh: the ids of the view last shown
    // (TKeyvaleVaultReads::SetShownView), read in the same pass as the counts, for the view to
    // take instead of a pass of its own (TKeyvaleAccountsModel::OfferViewIDs, moved out of
    // here); null when none was read.
    std::shared_ptr<TKeyvaleViewIDs> ShownView;
    // Reloaded: the categories were read again and differ from those in hand before.
    bool GroupsChanged = false;

    // True when the rows of the update cannot be followed one by one: a view reads its rows
    // again (Reloaded; Moved or Deleted without Memberships).
    bool NeedsReload() const;

    // The change of the id's count; none when the id is not among CountedIDs.
    std::optional<int> CountChange(int groupID) const;
    // Whether the id's filter selects the account AccountIDs[account] now; none when not known.
    std::optional<bool> Selects(std::size_t account, int groupID) const;
};

class TKeyvaleAccountWrites : public QObject
{
    Q_OBJECT

public:
    TKeyvaleAccountWrites(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work,
                          TKeyvaleCategories& categories, TKeyvaleVaultReads& reads,
                          QObject* parent = nullptr);
    TKeyvaleAccountWrites(const TKeyvaleAccountWrites&) = delete;
    TKeyvaleAccountWrites& operator=(const TKeyvaleAccountWrites&) = delete;

    // Writes an account with its attachments in one transaction (DatabaseSaveAccount: kmmAdd
    // gives it its new id). AccountsUpdated (Saved or Added) follows the commit; a failure
    // writes nothing, emits nothing and propagates.
    TKeyvaleAccountSaveResult SaveAccount(TKeyvaleAccount& account,
                                          const TKeyvaleAccountSave& changes);
    // Writes a copy of the account (with its icon and attachments) as a new row, the source
    // left as it is; AccountsUpdated (Added, the copy as stored) follows. The new row's id.
    int DuplicateAccount(const TKeyvaleAccount& source);
    // Adds, edits or deletes (for good) the account, as its mode says, through SaveAccount or
    // DeleteAccounts; an edit of an account no longer in the vault writes nothing.
    void DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account);
    // Sets the favourite mark of every account to favorite and writes it, all rows in one
    // transaction; AccountsUpdated (Favorites) follows the commit. On a failure nothing is
    // written, the accounts keep their marks and the failure propagates.
    void WriteAccountFavorites(const std::vector<TKeyvaleAccount*>& accounts, bool favorite);

    // Each writes all rows in one transaction, busy meanwhile; progress is told the number of
    // rows written so far. AccountsUpdated (Moved, or Deleted for a delete that skips the
    // Trash) follows when the transaction was committed; a failure writes nothing, emits
    // nothing and propagates.
    void DeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts, bool toRecycleBin,
                        const std::function<void(int)>& progress = {});
    void AssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts, int groupID,
                               const std::function<void(int)>& progress = {});
    // Deletes every account in the Trash with its attachments, in one transaction, busy
    // meanwhile; AccountsUpdated (Emptied) follows the commit. Returns how many accounts went.
    int EmptyTrash();
    // Moves the accounts of the category to Unspecified in one write, busy meanwhile, refused
    // while read-only (DatabaseMoveAccountsToUnspecified); the counts are read again and
    // AccountsUpdated (Reloaded) follows. How many moved.
    int MoveAccountsToUnspecified(int oldGroupID);
    // For web-site icons stored elsewhere (TKeyvaleVaultWrite), nothing else of the accounts
    // changed: AccountsUpdated (Icons) tells the subscribers.
    void NotifyIconsStored(const std::vector<int>& accountIDs);
    // For accounts written elsewhere (an import): the categories are read again, every count
    // is counted afresh (in one pass with the shown view's ids), and AccountsUpdated
    // (Reloaded) tells the subscribers.
    void NotifyAccountsChanged(const QList<int>& ids);

Q_SIGNALS:
    void AccountsUpdated(const TKeyvaleAccountsUpdate& update);

private:
    // Runs the write busy, the accounts' memberships read before it; AccountsUpdated of that
    // kind follows when it returned.
    void WriteAccounts(TKeyvaleAccountsUpdate::TKind kind,
                       const std::vector<TKeyvaleAccount*>& accounts,
                       const std::function<void()>& write);
    // Each account's membership of the counted ids (DatabaseGroupMemberships), read before
    // a write; empty for one whose row could not be read.
    std::vector<std::vector<int>> Memberships(const std::vector<const TKeyvaleAccount*>& accounts,
                                              const std::vector<int>& ids);
    // Emits AccountsUpdated with the counts moved from the memberships before to those after.
    void EmitUpdate(TKeyvaleAccountsUpdate::TKind kind,
                    const std::vector<const TKeyvaleAccount*>& accounts,
                    const std::vector<int>& ids, const std::vector<std::vector<int>>& before);

    TKeyvaleOpenVault& FVault;
    TKeyvaleVaultWork& FWork;
    TKeyvaleCategories& FCategories;
    TKeyvaleVaultReads& FReads;
};
