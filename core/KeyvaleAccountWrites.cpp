/*
 * Writes accounts to the open vault and tells subscribers what changed through AccountsUpdated,
 * moving the category counts with each write. For each write of known accounts, the counted
 * categories each account belongs to are read before the write (Memberships) and again after it
 * (EmitUpdate). The difference between the two readings moves the counts in place through
 * MoveCounts. When a reading is missing, because there were too many accounts or a read failed,
 * the counts are taken afresh through Recount. The accessors of TKeyvaleAccountsUpdate answer from
 * the counted ids, changes and memberships an update carries.
 */
#include "KeyvaleAccountWrites.h"

#include "KeyvaleDatabase.h"

#include <exception>
#include <iterator>
#include <utility>

namespace {

// Up to this many accounts written in place, the counts move by their rows (two reads of each);
// more are counted afresh by the subscribers, in one pass over the vault.
constexpr std::size_t kMembershipLimit = 1000;

} // namespace

TKeyvaleAccountWrites::TKeyvaleAccountWrites(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work,
                                             TKeyvaleCategories& categories,
                                             TKeyvaleVaultReads& reads, QObject* parent)
    : QObject(parent), FVault(vault), FWork(work), FCategories(categories), FReads(reads)
{}

void TKeyvaleAccountWrites::WriteAccounts(TKeyvaleAccountsUpdate::TKind kind,
                                          const std::vector<TKeyvaleAccount*>& accounts,
                                          const std::function<void()>& write)
{
    // Checked before anything is read, so a vault that cannot be written gets neither a read nor
    // an update.
    FVault.CheckWritable();
    // Memberships and EmitUpdate take const pointers; the write itself still uses the mutable
    // accounts.
    const std::vector<const TKeyvaleAccount*> written(accounts.begin(), accounts.end());
    const std::vector<int> ids = FCategories.CountedGroupIDs();
    std::vector<std::vector<int>> before;
    {
        // The reading before and the write share one busy scope, so no other work of the vault
        // runs between them; the update is emitted only after the scope ends.
        const TKeyvaleBusyScope busy(FWork);
        before = Memberships(written, ids);
        write();
    }
    EmitUpdate(kind, written, ids, before);
}

void TKeyvaleAccountWrites::NotifyIconsStored(const std::vector<int>& accountIDs)
{
    TKeyvaleAccountsUpdate update;
    update.Kind = TKeyvaleAccountsUpdate::TKind::Icons;
    update.AccountIDs = accountIDs;
    Q_EMIT AccountsUpdated(update);
}

void TKeyvaleAccountWrites::DeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts,
                                           bool toRecycleBin,
                                           const std::function<void(int)>& progress)
{
    // Accounts sent to the Trash stay in the vault under another category, so they count as moved;
    // the others are deleted for good.
    WriteAccounts(toRecycleBin ? TKeyvaleAccountsUpdate::TKind::Moved
                               : TKeyvaleAccountsUpdate::TKind::Deleted,
                  accounts, [&] {
                      DatabaseDeleteAccounts(FVault.Connection(), accounts, toRecycleBin, progress);
                  });
}

void TKeyvaleAccountWrites::AssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts,
                                                  int groupID,
                                                  const std::function<void(int)>& progress)
{
    WriteAccounts(TKeyvaleAccountsUpdate::TKind::Moved, accounts, [&] {
        DatabaseAssignAccountsToGroup(FVault.Connection(), accounts, groupID, progress);
    });
}

std::optional<int> TKeyvaleAccountsUpdate::CountChange(int groupID) const
{
    // CountedIDs and CountChanges pair by position, for example ids {3, 7} with changes {+1, -2}
    // give -2 for 7; a group that is not counted, or has no change at its position, gives nullopt.
    for (std::size_t i = 0; i < CountedIDs.size() && i < CountChanges.size(); ++i) {
        if (CountedIDs[i] == groupID)
            return CountChanges[i];
    }
    return std::nullopt;
}

bool TKeyvaleAccountsUpdate::NeedsReload() const
{
    // Empty Memberships on a move or delete means EmitUpdate could not follow the rows and took
    // the counts afresh, so views must read their rows again.
    return Kind == TKind::Reloaded ||
           ((Kind == TKind::Moved || Kind == TKind::Deleted) && Memberships.empty());
}

std::optional<bool> TKeyvaleAccountsUpdate::Selects(std::size_t account, int groupID) const
{
    // account is a position in the update's accounts, not an id; a position with no membership
    // reading is unknown.
    if (account >= Memberships.size())
        return std::nullopt;
    const std::vector<int>& membership = Memberships[account];
    // An empty membership, left by a failed read, fails the bound and gives nullopt.
    for (std::size_t i = 0; i < CountedIDs.size() && i < membership.size(); ++i) {
        if (CountedIDs[i] == groupID)
            return membership[i] != 0;
    }
    return std::nullopt;
}

std::vector<std::vector<int>>
TKeyvaleAccountWrites::Memberships(const std::vector<const TKeyvaleAccount*>& accounts,
                                   const std::vector<int>& ids)
{
    std::vector<std::vector<int>> memberships;
    // Above the limit no account is read at all, and the empty result makes EmitUpdate recount.
    if (accounts.size() > kMembershipLimit)
        return memberships;
    memberships.reserve(accounts.size());
    // Many reads take the engine's lock once; for a single one the transaction costs more.
    std::optional<TKeyvaleSqlReadTransaction> reading;
    if (accounts.size() > 1)
        reading.emplace(FVault.Connection());
    // The result keeps one entry per account, in order, so that positions match AccountIDs; a
    // failed read keeps its place with an empty entry.
    for (const TKeyvaleAccount* account : accounts) {
        try {
            memberships.push_back(
                DatabaseGroupMemberships(FVault.Connection(), account->AccountID, ids));
        } catch (const std::exception&) {
            // Only the counts are at stake: they are counted afresh.
            KeyvaleLogIgnoredException(QStringLiteral("Memberships"));
            memberships.emplace_back();
        }
    }
    return memberships;
}

void TKeyvaleAccountWrites::EmitUpdate(TKeyvaleAccountsUpdate::TKind kind,
                                       const std::vector<const TKeyvaleAccount*>& accounts,
                                       const std::vector<int>& ids,
                                       const std::vector<std::vector<int>>& before)
{
    TKeyvaleAccountsUpdate update;
    update.Kind = kind;
    update.AccountIDs.reserve(accounts.size());
    for (const TKeyvaleAccount* account : accounts)
        update.AccountIDs.push_back(account->AccountID);
    // The rows of moved and deleted accounts leave views, and their objects with them.
    const bool leaving = kind == TKeyvaleAccountsUpdate::TKind::Moved ||
                         kind == TKeyvaleAccountsUpdate::TKind::Deleted;
    // Leaving accounts' objects may go with their rows, so subscribers get only their ids.
    if (!leaving)
        update.Accounts = accounts;
    const bool added = kind == TKeyvaleAccountsUpdate::TKind::Added;
    // A deleted row is in no view any more: nothing is left to read.
    const std::vector<std::vector<int>> after =
        kind == TKeyvaleAccountsUpdate::TKind::Deleted
            ? std::vector<std::vector<int>>(before.size() == accounts.size() ? accounts.size() : 0,
                                            std::vector<int>(ids.size(), 0))
            : Memberships(accounts, ids);
    // A new row was in no view before; any other row read neither before nor after leaves
    // the counts unknown.
    bool known = after.size() == accounts.size() && (added || before.size() == accounts.size());
    std::vector<int> changes(ids.size(), 0);
    for (std::size_t a = 0; known && a < accounts.size(); ++a) {
        // An added account has no reading before (SaveAccount and DuplicateAccount pass none), so
        // it counts as having been in no category.
        const bool wasNowhere = added && (a >= before.size() || before[a].empty());
        // Any membership of the wrong length, such as the empty one from a failed read, makes the
        // whole update unknown and stops the sum.
        known = after[a].size() == ids.size() && (wasNowhere || before[a].size() == ids.size());
        for (std::size_t i = 0; known && i < ids.size(); ++i)
            changes[i] += after[a][i] - (wasNowhere ? 0 : before[a][i]);
    }
    if (known) {
        update.CountedIDs = ids;
        update.CountChanges = std::move(changes);
        update.Memberships = after;
        FCategories.MoveCounts(update);
    } else {
        // Too many accounts to read row by row, or rows that could not be read: the counts
        // are taken afresh, with the shown view's rows in the same pass.
        FCategories.Recount(update);
    }
    Q_EMIT AccountsUpdated(update);
}

TKeyvaleAccountSaveResult TKeyvaleAccountWrites::SaveAccount(TKeyvaleAccount& account,
                                                             const TKeyvaleAccountSave& changes)
{
    FVault.CheckWritable();
    const bool adding = changes.Mode == TKeyvaleModifyMode::kmmAdd;
    const std::vector<int> ids = FCategories.CountedGroupIDs();
    // A new account is in no category yet, so nothing is read before.
    const std::vector<std::vector<int>> before =
        adding ? std::vector<std::vector<int>>{} : Memberships({&account}, ids);
    // When the save throws, no update is emitted and the exception reaches the caller.
    const TKeyvaleAccountSaveResult result =
        DatabaseSaveAccount(FVault.Connection(), account, changes);
    EmitUpdate(adding ? TKeyvaleAccountsUpdate::TKind::Added : TKeyvaleAccountsUpdate::TKind::Saved,
               {&account}, ids, before);
    return result;
}

int TKeyvaleAccountWrites::DuplicateAccount(const TKeyvaleAccount& source)
{
    FVault.CheckWritable();
    const int newID = DatabaseDuplicateAccount(FVault.Connection(), source);
    // The copy as stored (its title, its attachments) is what the views show.
    std::optional<TKeyvaleAccount> copy = DatabaseReadAccount(FVault.Connection(), newID);
    // A copy that cannot be read back falls back to a full reload and recount of the views.
    if (!copy) {
        NotifyAccountsChanged({newID});
        return newID;
    }
    // The copy is counted as added, with no reading before.
    EmitUpdate(TKeyvaleAccountsUpdate::TKind::Added, {&*copy}, FCategories.CountedGroupIDs(), {});
    return newID;
}

void TKeyvaleAccountWrites::WriteAccountFavorites(const std::vector<TKeyvaleAccount*>& accounts,
                                                  bool favorite)
{
    FVault.CheckWritable();
    const std::vector<const TKeyvaleAccount*> written(accounts.begin(), accounts.end());
    const std::vector<int> ids = FCategories.CountedGroupIDs();
    const std::vector<std::vector<int>> before = Memberships(written, ids);
    // The flags before the write, so the objects can be put back when the transaction fails.
    std::vector<bool> marks;
    marks.reserve(accounts.size());
    for (const TKeyvaleAccount* account : accounts)
        marks.push_back(account->Favorite);
    try {
        TKeyvaleSqlTransaction transaction(FVault.Connection());
        for (TKeyvaleAccount* account : accounts) {
            account->Favorite = favorite;
            DatabaseWriteAccountFavorite(FVault.Connection(), *account);
        }
        transaction.Commit();
    } catch (...) {
        for (std::size_t i = 0; i < accounts.size(); ++i)
            accounts[i]->Favorite = marks[i];
        throw;
    }
    EmitUpdate(TKeyvaleAccountsUpdate::TKind::Favorites, written, ids, before);
}

int TKeyvaleAccountWrites::EmptyTrash()
{
    FVault.CheckWritable();
    int deleted = 0;
    {
        const TKeyvaleBusyScope busy(FWork);
        deleted = DatabaseEmptyRecycleBin(FVault.Connection());
    }
    // Every other view and category leaves the Trash out: only its count moves.
    TKeyvaleAccountsUpdate update;
    update.Kind = TKeyvaleAccountsUpdate::TKind::Emptied;
    // Only a Trash that is counted has its count dropped, by all it held, to zero; otherwise the
    // update carries no counts.
    if (const std::optional<int> trash = FCategories.GroupCount(kcTrash)) {
        update.CountedIDs = {kcTrash};
        update.CountChanges = {-*trash};
        FCategories.MoveCounts(update);
    }
    Q_EMIT AccountsUpdated(update);
    return deleted;
}

void TKeyvaleAccountWrites::NotifyAccountsChanged(const QList<int>& ids)
{
    TKeyvaleAccountsUpdate update;
    update.Kind = TKeyvaleAccountsUpdate::TKind::Reloaded;
    // An empty list, as MoveAccountsToUnspecified sends, names no account; Reloaded makes every
    // view read its rows again (NeedsReload).
    update.AccountIDs.assign(ids.begin(), ids.end());
    // An import may have brought categories of its own.
    update.GroupsChanged = FCategories.LoadGroups();
    FCategories.Recount(update);
    Q_EMIT AccountsUpdated(update);
}

int TKeyvaleAccountWrites::MoveAccountsToUnspecified(int oldGroupID)
{
    FVault.CheckWritable();
    int moved = 0;
    {
        const TKeyvaleBusyScope busy(FWork);
        moved = DatabaseMoveAccountsToUnspecified(FVault.Connection(), oldGroupID);
    }
    // Which accounts moved is not known here: the counts are read again and the views too.
    if (moved > 0)
        NotifyAccountsChanged({});
    return moved;
}

void TKeyvaleAccountWrites::DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account)
{
    // The views and the counts follow AccountsUpdated.
    if (mode == TKeyvaleModifyMode::kmmDelete)
        DeleteAccounts({&account}, false);
    else if (mode == TKeyvaleModifyMode::kmmAdd || FReads.HasAccount(account.AccountID))
        SaveAccount(account, TKeyvaleAccountSave{mode, {}, {}});
}
