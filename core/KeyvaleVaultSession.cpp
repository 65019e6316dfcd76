#include "KeyvaleVaultSession.h"

#include "CRCodecVfs.h"
#include "KeyValeSettings.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleStoredDate.h"
#include "fzrtFileUtils.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <sqlite3.h>
#include <stdexcept>

namespace {

constexpr int kBackupTick = 15000; // milliseconds between the timer's ticks
constexpr int kMinuteMilliseconds = 60000;
// Up to this many accounts written in place, the counts move by their rows (two reads of each);
// more are counted afresh by the subscribers, in one pass over the vault.
constexpr std::size_t kMembershipLimit = 1000;

// A writer that died in the middle of a commit under another name of the vault file (a hard
// link) left its journal beside that name, where the engine opening the file by this name does
// not look: it would find the vault half-written, and a change saved here would later be undone
// by that journal. The vault is first rolled back through that name, which needs no key. False
// when the journal still waits there: nothing may then be written under any name.
bool SettleInterruptedCommit(TKeyvaleVaultLock& lock, const QString& userName,
                             const QString& password)
{
    const QString other = lock.InterruptedName();
    if (other.isEmpty())
        return true;
    if (KeyvaleVaultJournalWaits(other)) {
        TKeyvaleSqlConnection settling;
        DatabaseSetupLiteConnection(settling, other, userName, password, false);
        // Its first read rolls the journal back, whether the key reads the vault or not.
        DatabaseConnectVaultReadOnly(settling);
        settling.Close();
        if (KeyvaleVaultJournalWaits(other)) {
            qWarning().noquote() << "An interrupted commit could not be rolled back through"
                                 << other;
            return false;
        }
    }
    lock.InterruptionSettled();
    return true;
}

} // namespace

TKeyvaleVaultSession::TKeyvaleVaultSession(QObject* parent)
    : QObject(parent), FBackupTimer(new QTimer(this))
{
    FBackupTimer->setObjectName(QStringLiteral("timerBackup"));
    FBackupTimer->setInterval(kBackupTick);
    connect(FBackupTimer, &QTimer::timeout, this, &TKeyvaleVaultSession::BackupTimerTick);
}

TKeyvaleVaultSession::~TKeyvaleVaultSession()
{
    blockSignals(true);
    StopBackground();
    FBackupTimer->stop();
    FConnection.Close();
    FLock.Release();
    ForgetLogin();
}

// --- the open vault ----------------------------------------------------------------------------

TKeyvaleOpenedVault TKeyvaleVaultSession::OpenVaultConnection(const QString& fileName,
                                                              const QString& userName,
                                                              const QString& password,
                                                              bool checkPages)
{
    TKeyvaleOpenedVault opened;
    opened.Connection = std::make_unique<TKeyvaleSqlConnection>();
    TKeyvaleSqlConnection& connection = *opened.Connection;
    DatabaseSetupLiteConnection(connection, fileName, userName, password, false);
    // One writer per vault: a second window would overwrite the first one's saves unseen.
    const TKeyvaleVaultLockState lock = opened.Lock.Acquire(fileName);
    if (lock == TKeyvaleVaultLockState::Elsewhere) {
        opened.Result = TKeyvaleVaultOpenResult::OpenElsewhere;
        return opened;
    }
    if (!SettleInterruptedCommit(opened.Lock, userName, password)) {
        opened.Result = TKeyvaleVaultOpenResult::Damaged;
        return opened;
    }
    // Without a writable folder no journal can be made beside the vault: the engine would open
    // it for writing and fail at the first change. It is read as it is instead.
    opened.ReadOnly =
        lock == TKeyvaleVaultLockState::Unwritable || !KeyvaleFolderWritable(fileName);
    connection.ReadOnly = opened.ReadOnly;
    // A failure half-way leaves nothing open: the connection goes with the exception.
    if (!checkPages) {
        opened.Result = DatabaseConnectVaultReadOnly(connection);
        // A file that cannot be written is opened by the engine for reading only.
        if (connection.Connected())
            opened.ReadOnly = opened.ReadOnly || connection.FileReadOnly();
        return opened;
    }
    opened.Result = DatabaseConnectVault(connection, true);
    if (connection.Connected()) {
        opened.ReadOnly = opened.ReadOnly || connection.FileReadOnly();
        if (!opened.ReadOnly)
            TidyAcceptedVault(connection);
    }
    return opened;
}

void TKeyvaleVaultSession::TidyAcceptedVault(TKeyvaleSqlConnection& connection)
{
    DatabaseCreateEmailTable(connection);
    DatabaseDropLeftoverTables(connection);
    DatabaseRemoveColdJournal(connection);
}

TKeyvaleVaultOpenResult TKeyvaleVaultSession::AdoptOpenedVault(TKeyvaleOpenedVault& opened,
                                                               const QString& userName,
                                                               const QString& password)
{
    FLastOpenResult = opened.Result;
    if (!opened.Connection->Connected()) {
        // The file stays named for the caller's message; the secrets go with the connection.
        FConnection.Database = opened.Connection->Database;
        return FLastOpenResult;
    }
    FConnection.TakeOver(*opened.Connection);
    FLock = std::move(opened.Lock);
    FReadOnly = opened.ReadOnly;
    FUserName = userName;
    FPassword.Assign(password);
    Q_EMIT VaultOpened();
    return FLastOpenResult;
}

TKeyvaleVaultOpenResult TKeyvaleVaultSession::Open(const QString& fileName, const QString& userName,
                                                   const QString& password)
{
    Close();
    TKeyvaleOpenedVault opened;
    try {
        opened = OpenVaultConnection(fileName, userName, password);
    } catch (...) {
        ForgetLogin();
        throw;
    }
    return AdoptOpenedVault(opened, userName, password);
}

void TKeyvaleVaultSession::OpenInBackground(
    const QString& fileName, const QString& userName, const QString& password,
    std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done, TFirstReads firstReads,
    std::function<TBesideCheck()> besideCheck)
{
    Close();
    // The work and the hand-over read the password from here, each into a copy it wipes.
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    // Until the check is done: the engine's cache and the view's values take up the memory the
    // read-ahead gives back.
    const auto spare = std::make_shared<const TKeyvaleSpareHugePages>();
    RunInBackground<TKeyvaleOpenedVault>(
        [fileName, userName, secret, spare, firstReads = std::move(firstReads)](
            TKeyvaleSqlConnection&, const std::atomic<bool>& cancel) {
            TKeyvaleOpenedVault opened;
            {
                QString text = secret->ToString();
                const TKeyvaleWipeOnExit wipeText(text);
                opened = OpenVaultConnection(fileName, userName, text, false);
            }
            if (firstReads && opened.Result == TKeyvaleVaultOpenResult::Ok &&
                opened.Connection->Connected()) {
                try {
                    // The first reads visit nearly every page: the file layer reads them all at
                    // once and decrypts them on several threads, for the cache to keep.
                    const TKeyvaleSqlReadTransaction reading(*opened.Connection);
                    sqlite3_file_control(opened.Connection->Handle(), "main", KeyvaleFcntlReadAhead,
                                         nullptr);
                    firstReads(*opened.Connection, cancel);
                } catch (...) {
                    KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                }
            }
            return opened;
        },
        [this, userName, secret, spare, besideCheck = std::move(besideCheck),
         done = std::move(done)](TKeyvaleOutcome<TKeyvaleOpenedVault> outcome) mutable {
            TKeyvaleOutcome<TKeyvaleVaultOpenResult> result;
            try {
                TKeyvaleOpenedVault& opened = outcome.Get();
                QString text = secret->ToString();
                const TKeyvaleWipeOnExit wipeText(text);
                FCheckPending = true;
                const TKeyvaleVaultOpenResult adopted = AdoptOpenedVault(opened, userName, text);
                if (adopted == TKeyvaleVaultOpenResult::Ok && Connected()) {
                    // No event comes between the two runs: the session stays busy throughout.
                    CheckOpenedVault(besideCheck ? besideCheck() : TBesideCheck{}, std::move(done),
                                     spare);
                    return;
                }
                FCheckPending = false;
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(adopted);
            } catch (...) {
                Close();
                ForgetLogin();
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(std::current_exception());
            }
            if (done)
                done(std::move(result));
        },
        BusyUntil::WorkEnds);
}

void TKeyvaleVaultSession::CheckOpenedVault(
    TBesideCheck besideCheck, std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
    std::shared_ptr<const TKeyvaleSpareHugePages> spare)
{
    struct TChecked
    {
        TKeyvaleVaultOpenResult Result = TKeyvaleVaultOpenResult::Ok;
        std::function<void()> Step;
    };
    RunInBackground<TChecked>(
        [besideCheck = std::move(besideCheck), readOnly = FReadOnly,
         spare](TKeyvaleSqlConnection& connection, const std::atomic<bool>& cancel) {
            TChecked checked;
            if (besideCheck) {
                try {
                    checked.Step = besideCheck(connection, cancel);
                } catch (...) {
                    KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                }
            }
            // The first reads left the pages of the accounts in the cache.
            checked.Result = DatabaseAcceptVault(connection, true, true);
            if (checked.Result == TKeyvaleVaultOpenResult::Ok && !readOnly)
                TidyAcceptedVault(connection);
            return checked;
        },
        [this, spare, done = std::move(done)](TKeyvaleOutcome<TChecked> outcome) {
            TKeyvaleOutcome<TKeyvaleVaultOpenResult> result;
            FCheckPending = false;
            try {
                TChecked& checked = outcome.Get();
                if (checked.Result != TKeyvaleVaultOpenResult::Ok) {
                    // As for a vault refused at once: the file stays named for the caller's
                    // message, the secrets go with the connection.
                    const QString file = FConnection.Database;
                    Close();
                    FConnection.Database = file;
                    FLastOpenResult = checked.Result;
                } else if (checked.Step) {
                    try {
                        checked.Step();
                    } catch (...) {
                        KeyvaleLogIgnoredException(QStringLiteral("OpenInBackground"));
                    }
                }
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(checked.Result);
            } catch (...) {
                // A vault whose check failed half-way is not left half open.
                Close();
                result = TKeyvaleOutcome<TKeyvaleVaultOpenResult>(std::current_exception());
            }
            if (done)
                done(std::move(result));
        });
}

void TKeyvaleVaultSession::Close()
{
    // Work on the file ends first; its outcome has nobody left to tell.
    StopBackground();
    FCheckPending = false;
    // Without its vault a pending backup has nothing to copy, whoever armed it.
    BackupStop();
    // What an unlock read ahead belongs to its vault and goes with it.
    FFirstView.reset();
    ++FVaultGeneration;
    if (!FConnection.Connected())
        return;
    FConnection.Close();
    FLock.Release();
    FReadOnly = false;
    ForgetLogin();
    FGroups.clear();
    FUnspecifiedGroupID = -1;
    FGroupCounts.clear();
    FAddedGroups.clear();
    FShownGroupID = kNoShownView;
    Q_EMIT VaultClosed();
}

void TKeyvaleVaultSession::ForgetLogin()
{
    FConnection.Database.clear();
    FConnection.SetEncryptionKey(QString()); // its wiped copy of the master password
    FUserName.clear();
    FPassword.Clear();
}

void TKeyvaleVaultSession::CheckWritable() const
{
    if (ReadOnly())
        throw TKeyvaleSqlError(SQLITE_READONLY, KeyvaleVaultReadOnlyMessage().toStdString());
}

void TKeyvaleVaultSession::ChangeLogin(const QString& userName, const QString& password)
{
    FConnection.CheckThread();
    CheckWritable();
    QString key = userName + password;
    const TKeyvaleWipeOnExit wipeKey(key);
    FConnection.EncryptDatabase(key);
    FUserName = userName;
    FPassword.Assign(password);
}

void TKeyvaleVaultSession::ChangeLoginInBackground(const QString& userName, const QString& password,
                                                   std::function<void(TKeyvaleOutcome<bool>)> done)
{
    CheckWritable();
    QString keyText = userName + password;
    const TKeyvaleWipeOnExit wipeKeyText(keyText);
    const auto key = std::make_shared<const TKeyvaleSecretText>(keyText);
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    RunInBackground<bool>(
        [key](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
            QString text = key->ToString();
            const TKeyvaleWipeOnExit wipeKey(text);
            connection.EncryptDatabase(text);
            return true;
        },
        [this, userName, secret, done = std::move(done)](TKeyvaleOutcome<bool> outcome) {
            if (!outcome.Failed()) {
                FUserName = userName;
                FPassword = *secret;
            }
            if (done)
                done(std::move(outcome));
        });
}

void TKeyvaleVaultSession::SetGroups(TKeyvaleGroupList groups, int unspecifiedGroupID)
{
    FGroups = std::move(groups);
    FUnspecifiedGroupID = unspecifiedGroupID;
    Q_EMIT GroupsChanged();
}

// --- changes of accounts -----------------------------------------------------------------------

void TKeyvaleVaultSession::WriteAccounts(TKeyvaleAccountsUpdate::TKind kind,
                                         const std::vector<TKeyvaleAccount*>& accounts,
                                         const std::function<void()>& write)
{
    CheckWritable();
    const std::vector<const TKeyvaleAccount*> written(accounts.begin(), accounts.end());
    const std::vector<int> ids = CountedGroupIDs();
    std::vector<std::vector<int>> before;
    {
        const TKeyvaleBusyScope busy(*this);
        before = Memberships(written, ids);
        write();
    }
    EmitUpdate(kind, written, ids, before);
}

void TKeyvaleVaultSession::DeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts,
                                          bool toRecycleBin,
                                          const std::function<void(int)>& progress)
{
    FConnection.CheckThread();
    WriteAccounts(toRecycleBin ? TKeyvaleAccountsUpdate::TKind::Moved
                               : TKeyvaleAccountsUpdate::TKind::Deleted,
                  accounts,
                  [&] { DatabaseDeleteAccounts(FConnection, accounts, toRecycleBin, progress); });
}

void TKeyvaleVaultSession::AssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts,
                                                 int groupID,
                                                 const std::function<void(int)>& progress)
{
    FConnection.CheckThread();
    WriteAccounts(TKeyvaleAccountsUpdate::TKind::Moved, accounts,
                  [&] { DatabaseAssignAccountsToGroup(FConnection, accounts, groupID, progress); });
}

std::optional<int> TKeyvaleAccountsUpdate::CountChange(int groupID) const
{
    for (std::size_t i = 0; i < CountedIDs.size() && i < CountChanges.size(); ++i) {
        if (CountedIDs[i] == groupID)
            return CountChanges[i];
    }
    return std::nullopt;
}

bool TKeyvaleAccountsUpdate::NeedsReload() const
{
    return Kind == TKind::Reloaded ||
           ((Kind == TKind::Moved || Kind == TKind::Deleted) && Memberships.empty());
}

std::optional<bool> TKeyvaleAccountsUpdate::Selects(std::size_t account, int groupID) const
{
    if (account >= Memberships.size())
        return std::nullopt;
    const std::vector<int>& membership = Memberships[account];
    for (std::size_t i = 0; i < CountedIDs.size() && i < membership.size(); ++i) {
        if (CountedIDs[i] == groupID)
            return membership[i] != 0;
    }
    return std::nullopt;
}

std::vector<int> TKeyvaleVaultSession::CountedGroupIDs() const
{
    std::vector<int> ids(std::begin(KeyvaleCountedViews), std::end(KeyvaleCountedViews));
    for (const auto& group : FGroups)
        ids.push_back(group->GroupID);
    return ids;
}

std::vector<std::vector<int>>
TKeyvaleVaultSession::Memberships(const std::vector<const TKeyvaleAccount*>& accounts,
                                  const std::vector<int>& ids)
{
    std::vector<std::vector<int>> memberships;
    if (accounts.size() > kMembershipLimit)
        return memberships;
    memberships.reserve(accounts.size());
    // Many reads take the engine's lock once; for a single one the transaction costs more.
    std::optional<TKeyvaleSqlReadTransaction> reading;
    if (accounts.size() > 1)
        reading.emplace(FConnection);
    for (const TKeyvaleAccount* account : accounts) {
        try {
            memberships.push_back(DatabaseGroupMemberships(FConnection, account->AccountID, ids));
        } catch (const std::exception&) {
            // Only the counts are at stake: they are counted afresh.
            KeyvaleLogIgnoredException(QStringLiteral("Memberships"));
            memberships.emplace_back();
        }
    }
    return memberships;
}

void TKeyvaleVaultSession::EmitUpdate(TKeyvaleAccountsUpdate::TKind kind,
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
        const bool wasNowhere = added && (a >= before.size() || before[a].empty());
        known = after[a].size() == ids.size() && (wasNowhere || before[a].size() == ids.size());
        for (std::size_t i = 0; known && i < ids.size(); ++i)
            changes[i] += after[a][i] - (wasNowhere ? 0 : before[a][i]);
    }
    if (known) {
        update.CountedIDs = ids;
        update.CountChanges = std::move(changes);
        update.Memberships = after;
        MoveCounts(update);
    } else {
        // Too many accounts to read row by row, or rows that could not be read: the counts
        // are taken afresh, with the shown view's rows in the same pass.
        Recount(update);
    }
    Q_EMIT AccountsUpdated(update);
}

TKeyvaleAccountSaveResult TKeyvaleVaultSession::SaveAccount(TKeyvaleAccount& account,
                                                            const TKeyvaleAccountSave& changes)
{
    FConnection.CheckThread();
    CheckWritable();
    const bool adding = changes.Mode == TKeyvaleModifyMode::kmmAdd;
    const std::vector<int> ids = CountedGroupIDs();
    const std::vector<std::vector<int>> before =
        adding ? std::vector<std::vector<int>>{} : Memberships({&account}, ids);
    const TKeyvaleAccountSaveResult result = DatabaseSaveAccount(FConnection, account, changes);
    EmitUpdate(adding ? TKeyvaleAccountsUpdate::TKind::Added : TKeyvaleAccountsUpdate::TKind::Saved,
               {&account}, ids, before);
    return result;
}

int TKeyvaleVaultSession::DuplicateAccount(const TKeyvaleAccount& source)
{
    FConnection.CheckThread();
    CheckWritable();
    const int newID = DatabaseDuplicateAccount(FConnection, source);
    // The copy as stored (its title, its attachments) is what the views show.
    std::optional<TKeyvaleAccount> copy = DatabaseReadAccount(FConnection, newID);
    if (!copy) {
        NotifyAccountsChanged({newID});
        return newID;
    }
    EmitUpdate(TKeyvaleAccountsUpdate::TKind::Added, {&*copy}, CountedGroupIDs(), {});
    return newID;
}

void TKeyvaleVaultSession::WriteAccountFavorites(const std::vector<TKeyvaleAccount*>& accounts,
                                                 bool favorite)
{
    FConnection.CheckThread();
    CheckWritable();
    const std::vector<const TKeyvaleAccount*> written(accounts.begin(), accounts.end());
    const std::vector<int> ids = CountedGroupIDs();
    const std::vector<std::vector<int>> before = Memberships(written, ids);
    std::vector<bool> marks;
    marks.reserve(accounts.size());
    for (const TKeyvaleAccount* account : accounts)
        marks.push_back(account->Favorite);
    try {
        TKeyvaleSqlTransaction transaction(FConnection);
        for (TKeyvaleAccount* account : accounts) {
            account->Favorite = favorite;
            DatabaseWriteAccountFavorite(FConnection, *account);
        }
        transaction.Commit();
    } catch (...) {
        for (std::size_t i = 0; i < accounts.size(); ++i)
            accounts[i]->Favorite = marks[i];
        throw;
    }
    EmitUpdate(TKeyvaleAccountsUpdate::TKind::Favorites, written, ids, before);
}

int TKeyvaleVaultSession::EmptyTrash()
{
    FConnection.CheckThread();
    CheckWritable();
    int deleted = 0;
    {
        const TKeyvaleBusyScope busy(*this);
        deleted = DatabaseEmptyRecycleBin(FConnection);
    }
    // Every other view and category leaves the Trash out: only its count moves.
    TKeyvaleAccountsUpdate update;
    update.Kind = TKeyvaleAccountsUpdate::TKind::Emptied;
    if (const auto trash = FGroupCounts.find(kcTrash); trash != FGroupCounts.end()) {
        update.CountedIDs = {kcTrash};
        update.CountChanges = {-trash->second};
        trash->second = 0;
    }
    Q_EMIT AccountsUpdated(update);
    return deleted;
}

// --- categories and the counts of the tree ------------------------------------------------------

void TKeyvaleVaultSession::NotifyAccountsChanged(const QList<int>& ids)
{
    FConnection.CheckThread();
    TKeyvaleAccountsUpdate update;
    update.Kind = TKeyvaleAccountsUpdate::TKind::Reloaded;
    update.AccountIDs.assign(ids.begin(), ids.end());
    // An import may have brought categories of its own.
    update.GroupsChanged = LoadGroups();
    Recount(update);
    Q_EMIT AccountsUpdated(update);
}

bool TKeyvaleVaultSession::LoadGroups()
{
    FConnection.CheckThread();
    const std::vector<TKeyvaleGroup> stored = DatabaseGetGroups(FConnection);
    const int unspecified = DatabaseUnspecifiedGroupID(FConnection);
    TKeyvaleGroupList groups;
    for (TKeyvaleGroup& group : KeyvaleGroupsInTreeOrder(stored, unspecified))
        groups.push_back(std::make_unique<TKeyvaleGroup>(std::move(group)));
    const bool same =
        unspecified == FUnspecifiedGroupID && groups.size() == FGroups.size() &&
        std::equal(groups.begin(), groups.end(), FGroups.begin(), [](const auto& a, const auto& b) {
            return a->GroupID == b->GroupID && a->GroupName == b->GroupName &&
                   a->GroupParentID == b->GroupParentID;
        });
    SetGroups(std::move(groups), unspecified);
    return !same;
}

QString TKeyvaleVaultSession::GroupName(int groupID)
{
    FConnection.CheckThread();
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    for (const auto& group : FGroups) {
        if (group->GroupID == groupID)
            return group->GroupName;
    }
    return Connected() ? DatabaseGetGroupName(FConnection, groupID) : QString();
}

std::optional<int> TKeyvaleVaultSession::GroupCount(int groupID) const
{
    const auto found = FGroupCounts.find(groupID);
    if (found == FGroupCounts.end())
        return std::nullopt;
    return found->second;
}

bool TKeyvaleVaultSession::KnownEmpty(int groupID) const
{
    return FAddedGroups.count(groupID) > 0 && GroupCount(groupID) == 0;
}

void TKeyvaleVaultSession::SetGroupCounts(const std::vector<int>& ids,
                                          const std::vector<int>& counts)
{
    FGroupCounts.clear();
    FAddedGroups.clear();
    for (std::size_t i = 0; i < ids.size() && i < counts.size(); ++i)
        FGroupCounts[ids[i]] = counts[i];
}

void TKeyvaleVaultSession::CountGroups()
{
    FConnection.CheckThread();
    const std::vector<int> ids = CountedGroupIDs();
    SetGroupCounts(ids, DatabaseGroupGetCounts(FConnection, ids));
}

void TKeyvaleVaultSession::MoveCounts(const TKeyvaleAccountsUpdate& update)
{
    for (std::size_t i = 0; i < update.CountedIDs.size() && i < update.CountChanges.size(); ++i) {
        const auto found = FGroupCounts.find(update.CountedIDs[i]);
        if (found != FGroupCounts.end())
            found->second += update.CountChanges[i];
    }
}

int TKeyvaleVaultSession::AddGroup(const QString& name, int parentID)
{
    FConnection.CheckThread();
    CheckWritable();
    int groupID = -1;
    {
        const TKeyvaleBusyScope busy(*this);
        TKeyvaleSqlTransaction transaction(FConnection);
        groupID = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, FConnection, name, -1, parentID);
        transaction.Commit();
    }
    // A new category holds no account yet.
    if (!FGroupCounts.empty()) {
        FGroupCounts[groupID] = 0;
        FAddedGroups.insert(groupID);
    }
    LoadGroups();
    return groupID;
}

void TKeyvaleVaultSession::EditGroup(int groupID, const QString& name, int parentID)
{
    FConnection.CheckThread();
    CheckWritable();
    {
        const TKeyvaleBusyScope busy(*this);
        TKeyvaleSqlTransaction transaction(FConnection);
        DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, FConnection, name, groupID, parentID);
        transaction.Commit();
    }
    // A category counts its own accounts only: a new name or parent moves no count.
    LoadGroups();
}

int TKeyvaleVaultSession::DeleteGroup(int groupID)
{
    FConnection.CheckThread();
    CheckWritable();
    std::vector<int> children;
    for (auto it = FGroups.rbegin(); it != FGroups.rend(); ++it) {
        if ((*it)->GroupParentID == groupID)
            children.push_back((*it)->GroupID);
    }
    int moved = 0;
    {
        const TKeyvaleBusyScope busy(*this);
        moved = DatabaseDeleteGroupWithChildren(FConnection, groupID, children);
    }
    // The accounts of the deleted categories went to Unspecified; no other view moved.
    const std::optional<int> unspecified = GroupCount(FUnspecifiedGroupID);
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

// --- busy ----------------------------------------------------------------------------------------

void TKeyvaleVaultSession::EnterBusy()
{
    if (FBusyDepth++ == 0)
        Q_EMIT BusyChanged(true);
}

void TKeyvaleVaultSession::LeaveBusy()
{
    if (FBusyDepth > 0 && --FBusyDepth == 0)
        Q_EMIT BusyChanged(false);
}

// --- work off the UI thread ----------------------------------------------------------------------

void TKeyvaleVaultSession::BeginBackground()
{
    if (FWorker.Running())
        throw std::logic_error("Other work on the vault is still running.");
    // The work's thread holds the connection until its outcome is in (see EndBackground).
    FConnection.Lend();
    EnterBusy();
    FInBackground = true;
    Q_EMIT BackgroundChanged(true);
}

void TKeyvaleVaultSession::EndBackground()
{
    FConnection.TakeBack();
    FInBackground = false;
    Q_EMIT BackgroundChanged(false);
}

void TKeyvaleVaultSession::WhenConnectionFree(QObject* context, std::function<void()> step)
{
    if (!FInBackground) {
        step();
        return;
    }
    const auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(this, &TKeyvaleVaultSession::BackgroundChanged, context,
                    [this, context, link, step = std::move(step)](bool running) {
                        if (running)
                            return;
                        // What the call needs, before the disconnect lets this functor go.
                        TKeyvaleVaultSession* const session = this;
                        QObject* const receiver = context;
                        std::function<void()> next = step;
                        disconnect(*link);
                        // The run's done follows this signal in the same call, and may begin
                        // another run: look again once it has returned.
                        QTimer::singleShot(0, receiver, [session, receiver, next] {
                            session->WhenConnectionFree(receiver, next);
                        });
                    });
}

void TKeyvaleVaultSession::StopBackground()
{
    if (!FWorker.Running())
        return;
    FWorker.Stop();
    EndBackground();
    LeaveBusy();
}

// --- user actions --------------------------------------------------------------------------------

quint64 TKeyvaleVaultSession::BeginUserAction()
{
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = ++FLastUserAction;
    return FCurrentUserAction;
}

void TKeyvaleVaultSession::ResumeUserAction(quint64 serial)
{
    if (serial == 0) {
        BeginUserAction();
        return;
    }
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = serial;
}

void TKeyvaleVaultSession::EndUserAction()
{
    if (FUserActionDepth > 0 && --FUserActionDepth == 0)
        FCurrentUserAction = 0;
}

// Any user activity (a command, a page other than Main, a category selection, a search, use
// of the grid) drops a pending automatic backup, so the backup runs only once the window has
// been left alone. A command's own change, however, arms the backup in the middle of the
// command, between the resets that begin and end it (and a key press's change between the
// resets of its press and its release). Such an arming must outlive the resets of the same
// action, or a change made through a command would never be backed up: BackupResetTimer
// records the user action it ran in (see BeginUserAction), and a reset made inside that same
// action leaves the timer running. A reset outside every action, or inside a later one,
// stops it.
void TKeyvaleVaultSession::UserInteractionReset()
{
    if (FCurrentUserAction != 0 && FBackupArmedAction == FCurrentUserAction)
        return;
    BackupStop();
}

// --- the automatic backup ------------------------------------------------------------------------

void TKeyvaleVaultSession::BackupResetTimer()
{
    FBackupMinutes = 1;
    FBackupElapsed = 0;
    // A running timer keeps its period: re-arming restarts the count, not the ticks, so the
    // check comes 45 to 60 seconds after the last change.
    if (FBackupTimer->interval() != kBackupTick)
        FBackupTimer->setInterval(kBackupTick);
    if (!FBackupTimer->isActive())
        FBackupTimer->start();
    FBackupArmedAction = FCurrentUserAction;
}

void TKeyvaleVaultSession::BackupStop()
{
    FBackupTimer->stop();
    FBackupArmedAction = 0;
}

void TKeyvaleVaultSession::BackupTimerTick()
{
    if (!FBackupTimer->isActive())
        return; // a tick that arrives after the timer was stopped
    if (!Connected() || FileName().isEmpty()) {
        BackupStop();
        return;
    }
    if (Busy())
        return;
    FConnection.CheckThread();

    FBackupElapsed += FBackupTimer->interval();
    if (FBackupElapsed < FBackupMinutes * kMinuteMilliseconds)
        return;
    // A command's transaction (an import holds one for minutes) leaves the file half written:
    // the timer stays armed and checks again at its next tick.
    if (FConnection.InTransaction())
        return;

    try {
        const TDateTime lastWrite = TzrtFiles::GetModifiedDateTime(FileName());
        const TDateTime lastBackup =
            DatabaseSQLDateTimeToDateTime(DatabaseGetLastBackupTime(FConnection), 0.0);
        BackupStop();
        if (KeyvaleBackupDue(lastWrite, lastBackup))
            BackupNow(true);
    } catch (const std::exception&) {
        BackupStop();
        // No backup is made until the next change arms the timer again: the user hears why.
        Q_EMIT StatusMessage(QStringLiteral("Auto Backup Failed: ") +
                             KeyvaleLogIgnoredException(QStringLiteral("timerBackupTimer")));
    }
}

QString TKeyvaleVaultSession::BackupFolder()
{
    FConnection.CheckThread();
    if (!Connected())
        return QString();
    return DatabaseGetBackupFolder(FConnection, EnsureKeyValeAppSettings().BackupFolder);
}

void TKeyvaleVaultSession::BackupNow(bool purgeOld, std::function<void(const QString&)> done)
{
    if (Busy() || !Connected()) {
        if (done)
            done(QString());
        return;
    }
    // What the copy needs of the UI thread is taken here: the settings' folder and the time.
    const QDateTime now = KeyvaleNowDateTime();
    const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(now));
    const QString backupBase = EnsureKeyValeAppSettings().BackupFolder;
    const QString vaultFile = FileName();
    struct TCopy
    {
        TKeyvaleBackupResult Result;
        QString Path;
    };
    RunInBackground<TCopy>(
        [=](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
            const QString path = DatabaseGetBackupFolder(connection, backupBase) +
                                 KeyvaleBackupFileName(vaultFile, now);
            return TCopy{DatabaseBackupVault(connection, path, stamp), path};
        },
        [this, purgeOld, done = std::move(done)](TKeyvaleOutcome<TCopy> outcome) {
            QString result;
            try {
                const TCopy& copy = outcome.Get();
                switch (copy.Result) {
                case TKeyvaleBackupResult::Copied:
                    result = copy.Path;
                    if (purgeOld)
                        BackupPurgeOld(QFileInfo(copy.Path).absolutePath(), copy.Path);
                    break;
                case TKeyvaleBackupResult::Waiting:
                    // The vault is busy: the backup is tried again at the timer's next tick.
                    if (purgeOld) {
                        BackupResetTimer();
                        FBackupElapsed = FBackupMinutes * kMinuteMilliseconds;
                        FBackupArmedAction = 0;
                    }
                    break;
                case TKeyvaleBackupResult::Failed:
                    Q_EMIT StatusMessage(QStringLiteral("Auto Backup File Copy failed."));
                    break;
                }
            } catch (const std::exception&) {
                KeyvaleLogIgnoredException(QStringLiteral("DoAutoDatabaseBackup"));
                Q_EMIT StatusMessage(QStringLiteral("Auto Backup Failed."));
            }
            if (done)
                done(result);
        });
}

void TKeyvaleVaultSession::BackupPurgeOld(const QString& folder, const QString& keepFile)
{
    try {
        KeyvaleBackupPurgeOld(folder, FileName(), keepFile, KeyvaleNowDateTime());
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("AutoBackupPurgeOld"));
        Q_EMIT StatusMessage(QStringLiteral("Auto Backup Purge Failed."));
    }
}

QString KeyvaleLogIgnoredException(const QString& where)
{
    QString what = QStringLiteral("no exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            what = QString::fromUtf8(error.what());
        } catch (...) {
            what = QStringLiteral("an exception of unknown type");
        }
    }
    // Exception texts name files and the engine's complaints, never a password or a field's
    // contents.
    qWarning().noquote() << "KeyVale ignored a failure in" << where + QLatin1Char(':') << what;
    return what;
}

bool TKeyvaleVaultSession::GroupNameExists(const QString& name, int parentID, int exceptGroupID)
{
    FConnection.CheckThread();
    return Connected() && DatabaseGroupNameExists(FConnection, name, parentID, exceptGroupID);
}

TKeyvaleBackupResult TKeyvaleVaultSession::CopyVaultFile(const QString& target)
{
    if (!Connected())
        return TKeyvaleBackupResult::Failed;
    if (FInBackground)
        return TKeyvaleBackupResult::Waiting; // the connection is the other thread's
    FConnection.CheckThread();
    const TKeyvaleBusyScope busy(*this);
    return DatabaseCopyVaultFile(FConnection, target);
}

QString TKeyvaleVaultSession::NewBackupFolder(const QString& baseFolder)
{
    FConnection.CheckThread();
    if (!Connected())
        throw std::runtime_error("No vault is open.");
    CheckWritable();
    const TKeyvaleBusyScope busy(*this);
    return DatabaseNewBackupFolder(FConnection, baseFolder);
}

// --- the unlock at the password prompt --------------------------------------------------------

void TKeyvaleVaultSession::OpenReadingFirstView(
    const QString& fileName, const QString& userName, const QString& password, const QDateTime& now,
    const QString& orderColumn, bool ascending,
    std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
    std::function<TBesideCheck()> besideCheck)
{
    const auto view = std::make_shared<std::optional<TKeyvaleViewIDs>>();
    const auto firstReads = [view, now, orderColumn, ascending](TKeyvaleSqlConnection& connection,
                                                                const std::atomic<bool>& cancel) {
        TKeyvaleViewIDs ids;
        ids.GroupID = kcAllItems;
        ids.Now = now;
        ids.OrderColumn = orderColumn;
        ids.Ascending = ascending;
        ids.CountedGroupIDs = KeyvaleTreeCountedIDs(KeyvaleGroupsInTreeOrder(
            DatabaseGetGroups(connection), DatabaseUnspecifiedGroupID(connection)));
        if (ids.Read(connection, [&cancel] { return cancel.load(); }))
            *view = std::move(ids);
    };
    OpenInBackground(
        fileName, userName, password,
        [this, done = std::move(done)](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) {
            FFirstView.reset(); // taken by VaultOpened when the vault opened
            if (done)
                done(std::move(outcome));
        },
        firstReads, std::move(besideCheck));
    // Set once OpenInBackground's own Close has run: the reads are this opening's.
    FFirstView = view;
}

std::optional<TKeyvaleViewIDs> TKeyvaleVaultSession::TakeFirstView()
{
    const auto view = std::exchange(FFirstView, nullptr);
    if (!view || !view->has_value())
        return std::nullopt;
    return std::move(*view);
}

// --- web-site icons fetched for the open vault ------------------------------------------------

bool TKeyvaleVaultSession::InTransaction() const
{
    return Connected() && !FInBackground && FConnection.InTransaction();
}

// --- the view the grid shows, read again with a recount ----------------------------------------

void TKeyvaleVaultSession::SetShownView(int groupID, const QString& orderColumn, bool ascending)
{
    FShownGroupID = groupID;
    FShownOrderColumn = orderColumn;
    FShownAscending = ascending;
}

void TKeyvaleVaultSession::Recount(TKeyvaleAccountsUpdate& update)
{
    const std::vector<int> ids = CountedGroupIDs();
    std::vector<int> counts;
    if (FShownGroupID != kNoShownView) {
        // The grid reads this view again anyway: its ids come with the counts, in one pass.
        auto view = std::make_shared<TKeyvaleViewIDs>();
        view->GroupID = FShownGroupID;
        view->Now = KeyvaleNowDateTime();
        view->OrderColumn = FShownOrderColumn;
        view->Ascending = FShownAscending;
        view->CountedGroupIDs = ids;
        view->Read(FConnection);
        counts = view->GroupCounts;
        update.ShownView = std::move(view);
    } else {
        counts = DatabaseGroupGetCounts(FConnection, ids);
    }
    std::vector<int> changes(ids.size(), 0);
    for (std::size_t i = 0; i < ids.size() && i < counts.size(); ++i)
        changes[i] = counts[i] - GroupCount(ids[i]).value_or(0);
    SetGroupCounts(ids, counts);
    update.CountedIDs = ids;
    update.CountChanges = std::move(changes);
    update.Memberships.clear();
}

// --- one account written by its modify mode -------------------------------------------------

void TKeyvaleVaultSession::DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account)
{
    FConnection.CheckThread();
    // The views and the counts follow AccountsUpdated.
    if (mode == TKeyvaleModifyMode::kmmDelete)
        DeleteAccounts({&account}, false);
    else if (mode == TKeyvaleModifyMode::kmmAdd || HasAccount(account.AccountID))
        SaveAccount(account, TKeyvaleAccountSave{mode, {}, {}});
}
