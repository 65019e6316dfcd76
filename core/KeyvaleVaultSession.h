#pragma once

// The open vault as the rest of the program sees it, without any widget: the connection, the
// login it was opened with (the password in wiped storage), the category whose accounts are
// shown, the categories in tree order, the automatic backup with the user actions that decide
// whether an armed backup survives, and one busy state for work that must not be interrupted.
//
// The session tells what changed through its signals; the window, the tree, the grid, the
// details view and the dialogs hold it by reference and follow them:
//
//   VaultOpened()          a vault was opened (the connection is connected)
//   VaultClosed()          the open vault was closed (the login is wiped)
//   AccountsUpdated(u)     accounts were written (a save, a copy, favourite marks, an icon,
//                          a move to a category or the Trash, a delete, the Trash emptied,
//                          an import): which accounts, what happened to them, which views
//                          select them now and how each count moved, for the views to follow
//                          row by row; the session's counts are right when it goes out
//   GroupsChanged()        the categories were read again or written (LoadGroups, AddGroup,
//                          EditGroup, DeleteGroup)
//   BusyChanged(busy)      work began or ended during which no command may start
//   BackgroundChanged(on)  the connection went to work off the UI thread, or came back
//   StatusMessage(text)    what the automatic backup has to tell the user
//
// Changes go through the session on the UI thread; nothing here is thread-safe. Long work on
// the file (an unlock, a re-key, a backup copy, an export) runs on a thread of its own through
// RunInBackground, so the window keeps painting: the session is busy from its start until its
// outcome was handled, and nothing on the UI thread touches the connection meanwhile. The
// connection is lent to the work's thread for that time (TKeyvaleSqlConnection::Lend), and every
// read and write through the session checks at its start that the calling thread holds it.

#include "CRHugePages.h"
#include "KeyvaleAccount.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabaseExchange.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultLock.h"
#include "KeyvaleWorker.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QTimer;
struct TKeyvaleAccountSave;
struct TKeyvaleFileAttachment;
struct TKeyvaleAccountSaveResult;
struct TKeyvaleViewIDs;

// Accounts written in place through the session, told with what a view needs to follow them
// without reading the vault again: the accounts as now stored, and how far each count of the
// categories, views and security checks moved.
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
    // whose count changed is among them; empty when none did (Icons). The session's counts
    // (GroupCount) have moved already when the update goes out.
    std::vector<int> CountedIDs;
    std::vector<int> CountChanges;
    // For each account of AccountIDs, whether each id of CountedIDs selects it now (1 or 0);
    // empty when that could not be told row by row (Reloaded, a move or delete of very many
    // accounts): the session counted afresh, and a view reads its rows again.
    std::vector<std::vector<int>> Memberships;
    // When the session counted afresh: the ids of the view last shown (SetShownView), read in
    // the same pass as the counts, for the view to take instead of a pass of its own
    // (TKeyvaleAccountsModel::OfferViewIDs, moved out of here); null when none was read.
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

// What work run off the UI thread came to: its value, or the exception it ended with.
template <class R> class TKeyvaleOutcome
{
public:
    TKeyvaleOutcome() = default;
    explicit TKeyvaleOutcome(R value) : FValue(std::move(value)) {}
    explicit TKeyvaleOutcome(std::exception_ptr error) : FError(std::move(error)) {}
    // The value; the work's exception is thrown again here.
    R& Get()
    {
        if (FError)
            std::rethrow_exception(FError);
        return *FValue;
    }
    bool Failed() const { return FError != nullptr; }

private:
    std::optional<R> FValue;
    std::exception_ptr FError;
};

// A vault opened on a connection of its own (TKeyvaleVaultSession::OpenVaultConnection), not yet
// the session's.
struct TKeyvaleOpenedVault
{
    TKeyvaleVaultOpenResult Result = TKeyvaleVaultOpenResult::Ok;
    std::unique_ptr<TKeyvaleSqlConnection> Connection; // connected only when Result is Ok
    // This process's lock on the vault, held from before the engine first reads it.
    TKeyvaleVaultLock Lock;
    // The vault opened for reading only: its file or its folder cannot be written.
    bool ReadOnly = false;
};

class TKeyvaleVaultSession : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleVaultSession(QObject* parent = nullptr);
    // Closes the vault when one is open; no signal goes out.
    ~TKeyvaleVaultSession() override;
    TKeyvaleVaultSession(const TKeyvaleVaultSession&) = delete;
    TKeyvaleVaultSession& operator=(const TKeyvaleVaultSession&) = delete;

    // --- the open vault ------------------------------------------------------------------------

    // Closes the vault in hand, then opens the file with the login; the engine checks every
    // page first, and a vault that fails the check is not opened. Ok (and VaultOpened) when it
    // is open; otherwise the reason, and the login is not kept. A failure of the engine on the
    // way leaves nothing open and propagates.
    TKeyvaleVaultOpenResult Open(const QString& fileName, const QString& userName,
                                 const QString& password);
    // The same off the UI thread, in two runs, the session busy from the first's start to the
    // second's end. The first opens the vault unable to write and reads what the views show
    // first; VaultOpened then goes out (its handlers fill the tree and the first rows of the
    // grid), so the first screenful waits for no check. The second run checks every page while
    // the window shows them and takes no input; a vault that fails the check is closed again
    // (VaultClosed) before anything could change it, and only one that passes may be written
    // (its e-mail table and leftover tables are seen to then). done gets the result, or the
    // engine's failure (nothing is left open then). The login travels in wiped storage.
    //
    // firstReads, when given, runs on the opening's thread and connection once the vault is open,
    // before the hand-over: the reads the views make first of a vault (the grid's ids and the
    // tree's counts take a pass over every account), which leave the UI thread little to do on
    // VaultOpened. It keeps what it read where its caller finds it then, and stops early when
    // cancel is set (a close while it runs). A failure in it is logged and opens the vault all
    // the same: the views read for themselves.
    //
    // besideCheck, when given, is asked on the UI thread once VaultOpened was handled for work
    // that runs on the opening's thread and connection before the check (the grid's reading of
    // every row); the step the work returns runs on the UI thread before done, when the vault
    // passed. A failure in it is logged: the views read for themselves.
    using TFirstReads =
        std::function<void(TKeyvaleSqlConnection&, const std::atomic<bool>& cancel)>;
    using TBesideCheck = std::function<std::function<void()>(TKeyvaleSqlConnection&,
                                                             const std::atomic<bool>& cancel)>;
    void OpenInBackground(const QString& fileName, const QString& userName, const QString& password,
                          std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
                          TFirstReads firstReads = {},
                          std::function<TBesideCheck()> besideCheck = {});
    // The opening itself, on a new connection and on any thread: the vault's lock first (a vault
    // another window has open is refused with OpenElsewhere before the engine reads it), the
    // page check, then TidyAcceptedVault. A vault whose file or folder cannot be written opens
    // for reading only. A failure of the engine closes the connection, lets go of the lock and
    // propagates. Without checkPages the vault is opened unable to write and neither the check
    // nor the tidying happens: the connection's owner runs DatabaseAcceptVault and the rest (as
    // OpenInBackground does).
    static TKeyvaleOpenedVault OpenVaultConnection(const QString& fileName, const QString& userName,
                                                   const QString& password, bool checkPages = true);
    // What a vault that passed its check and can be written gets before it is used: the e-mail
    // table, no leftover tables, no leftover cold journal.
    static void TidyAcceptedVault(TKeyvaleSqlConnection& connection);
    // Stops the automatic backup, closes the connection, wipes its key and the login, forgets
    // the categories and emits VaultClosed. Harmless without an open vault (no signal).
    void Close();
    bool Connected() const { return FConnection.Connected(); }
    // True while the open vault can only be read (its file or folder cannot be written): every
    // write through the session is refused with the engine's read-only error, whose text is
    // KeyvaleVaultReadOnlyMessage.
    bool ReadOnly() const { return Connected() && FReadOnly; }
    // The connection; connected only while a vault is open.
    TKeyvaleSqlConnection& Connection() { return FConnection; }
    // The connection of the open vault; null while none is open.
    TKeyvaleSqlConnection* OpenConnection() { return Connected() ? &FConnection : nullptr; }
    // The file of the vault last set up (empty once it was closed).
    QString FileName() const { return FConnection.Database; }
    TKeyvaleVaultOpenResult LastOpenResult() const { return FLastOpenResult; }
    // True from the VaultOpened of OpenInBackground until its page check has ended: the vault
    // is shown but may yet be refused.
    bool CheckPending() const { return FCheckPending; }
    // The login the open vault was opened with; empty while none is open. Each call of
    // Password makes a fresh copy, which the caller wipes (KeyvaleWipeString) once used.
    const QString& UserName() const { return FUserName; }
    QString Password() const { return FPassword.ToString(); }
    // Re-keys the open vault in one engine transaction and keeps the new login. When the
    // re-key fails the file and the session keep the old one.
    void ChangeLogin(const QString& userName, const QString& password);
    // The same off the UI thread; the new login is kept before done runs, and done gets the
    // re-key's failure when there is one (the old login is kept then).
    void ChangeLoginInBackground(const QString& userName, const QString& password,
                                 std::function<void(TKeyvaleOutcome<bool>)> done);

    // --- what is shown of it ------------------------------------------------------------------

    // Id of the tree item whose accounts are shown: a category id or a view's virtual id.
    int SelectedGroupID() const { return FSelectedGroupID; }
    void SetSelectedGroupID(int groupID) { FSelectedGroupID = groupID; }
    // The open vault's categories, in tree order (LoadGroups).
    const TKeyvaleGroupList& Groups() const { return FGroups; }
    // Takes the categories as given, with the id of the category that receives the accounts no
    // other takes (DatabaseUnspecifiedGroupID; -1 when the vault has none), and emits
    // GroupsChanged.
    void SetGroups(TKeyvaleGroupList groups, int unspecifiedGroupID);
    // That category's id; -1 when the vault has none or no categories were set.
    int UnspecifiedGroupID() const { return FUnspecifiedGroupID; }
    // True for that category, decided by its id: whatever a tree item or a menu shows for it,
    // and whatever other category has a name like it.
    bool IsUnspecifiedGroup(int groupID) const
    {
        return FUnspecifiedGroupID > 0 && groupID == FUnspecifiedGroupID;
    }

    // --- reads for the window's parts (KeyvaleVaultSessionReads.cpp) --------------------------
    // The grid pane, the editor, the export and the icons read the open vault through these,
    // never through the connection.

    // The name of a category; "Trash" for the Trash, empty for an id the vault does not know.
    QString GroupNameOf(int groupID);
    // The account's attached files (names and ids; no vault open: none) and its stored icon.
    std::vector<TKeyvaleFileAttachment> AccountAttachments(int accountID);
    std::optional<QByteArray> AccountIcon(int accountID);

    // --- changes of accounts -----------------------------------------------------------------

    // Each writes all rows in one transaction, with the session busy meanwhile; progress is
    // told the number of rows written so far. AccountsUpdated (Moved, or Deleted for a delete
    // that skips the Trash) follows when the transaction was committed; a failure writes
    // nothing, emits nothing and propagates.
    void DeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts, bool toRecycleBin,
                        const std::function<void(int)>& progress = {});
    void AssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts, int groupID,
                               const std::function<void(int)>& progress = {});
    // Deletes every account in the Trash with its attachments, in one transaction, busy
    // meanwhile; AccountsUpdated (Emptied) follows the commit. Returns how many accounts went.
    int EmptyTrash();
    // For accounts written elsewhere (an import): the categories are read again, every count
    // is counted afresh (in one pass with the shown view's ids), and AccountsUpdated
    // (Reloaded) tells the subscribers.
    void NotifyAccountsChanged(const QList<int>& ids);

    // The ids whose counts AccountsUpdated moves: the fixed views, the security checks and
    // the categories in hand.
    std::vector<int> CountedGroupIDs() const;
    // Writes an account with its attachments in one transaction (DatabaseSaveAccount: kmmAdd
    // gives it its new id). AccountsUpdated (Saved or Added) follows the commit; a failure
    // writes nothing, emits nothing and propagates.
    TKeyvaleAccountSaveResult SaveAccount(TKeyvaleAccount& account,
                                          const TKeyvaleAccountSave& changes);
    // Writes a copy of the account (with its icon and attachments) as a new row, the source
    // left as it is; AccountsUpdated (Added, the copy as stored) follows. The new row's id.
    int DuplicateAccount(const TKeyvaleAccount& source);
    // Sets the favourite mark of every account to favorite and writes it, all rows in one
    // transaction; AccountsUpdated (Favorites) follows the commit. On a failure nothing is
    // written, the accounts keep their marks and the failure propagates.
    void WriteAccountFavorites(const std::vector<TKeyvaleAccount*>& accounts, bool favorite);

    // --- what the dialogs read and write --------------------------------------------------------

    // Dialogs reach the open vault only through these, never through the connection. Writes
    // hold the busy state and are refused on a read-only vault like every other write.

    // True when a category other than exceptGroupID under parentID has the name (blanks around
    // and ASCII letter case aside); false without an open vault.
    bool GroupNameExists(const QString& name, int parentID, int exceptGroupID);
    // A copy of the open vault's file at target, taken while no change is under way
    // (DatabaseCopyVaultFile), with the session busy; Failed without an open vault, Waiting
    // while work runs off the UI thread.
    TKeyvaleBackupResult CopyVaultFile(const QString& target);
    // Gives the open vault a backup folder of its own under baseFolder and returns it
    // (DatabaseNewBackupFolder); throws when that fails or no vault is open.
    QString NewBackupFolder(const QString& baseFolder);

    // --- categories and the counts of the tree ----------------------------------------------

    // Reads the open vault's categories in tree order: the top-level categories by name, their
    // children, then the Unspecified category; emits GroupsChanged. False when they are the
    // ones in hand already (same ids, names and parents).
    bool LoadGroups();
    // The category's name; "Trash" for the Trash, empty for an id the vault does not have (one
    // not in hand is looked up in the vault).
    QString GroupName(int groupID);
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
    // Each writes in one transaction with the session busy, refuses while read-only, reads the
    // categories again and moves the counts; GroupsChanged follows the commit. A failure writes
    // nothing, emits nothing and propagates.
    // A new category under parentID (-1: at the top level); its id.
    int AddGroup(const QString& name, int parentID);
    void EditGroup(int groupID, const QString& name, int parentID);
    // Deletes the category and its children; their accounts go to Unspecified. How many did.
    int DeleteGroup(int groupID);

    // --- busy ----------------------------------------------------------------------------------

    // Work runs that must not be interrupted (a fill of the grid, a rebuild of the tree, rows
    // being written, a backup being copied): no command starts and no backup is taken
    // meanwhile. Held through TKeyvaleBusyScope; scopes nest.
    bool Busy() const { return FBusyDepth > 0; }

    // --- work off the UI thread ------------------------------------------------------------------

    // Runs work on a thread of its own with the session's connection, the session busy from now
    // until done has returned on the UI thread; done gets work's value or the exception it threw.
    // With BusyUntil::WorkEnds the busy state ends just before done runs instead, in the same
    // call (no event comes between): for a done whose handlers take the busy state themselves,
    // as the tree and the grid do when a vault opened. Nothing on the UI thread may touch the
    // connection meanwhile: BackgroundChanged(true) tells the views to leave it alone. One run at
    // a time: a second one while one runs is refused with std::logic_error (commands do not start
    // while the session is busy). Close and the session's end wait for the run and drop its
    // outcome: done never runs on a closed session.
    enum class BusyUntil
    {
        DoneReturns,
        WorkEnds
    };
    template <class R>
    void RunInBackground(std::function<R(TKeyvaleSqlConnection&, const std::atomic<bool>&)> work,
                         std::function<void(TKeyvaleOutcome<R>)> done,
                         BusyUntil busyUntil = BusyUntil::DoneReturns);
    // True while work runs off the UI thread (until its done begins).
    bool InBackground() const { return FInBackground; }
    // Waits for the work running off the UI thread and drops its outcome; harmless without one.
    void StopBackground();
    // Runs step on the UI thread once no work runs off it and its outcome was handled; at once
    // when none runs. For work on the connection that a dialog starts when the user asks, which
    // a run begun meanwhile (a backup copy the timer began) would otherwise meet. Dropped when
    // context goes first.
    void WhenConnectionFree(QObject* context, std::function<void()> step);

    // --- user actions and the automatic backup -------------------------------------------------

    // A user action is one command or one key press. The command dispatcher opens one for the
    // whole run of a command (TKeyvaleUserAction); the grid opens one at a key's press and
    // re-enters it at that key's release. A backup armed inside an action survives the
    // UserInteractionReset calls of that same action; any later activity cancels it. Opening
    // an action inside another joins the outer one. Returns the action's serial.
    quint64 BeginUserAction();
    // Re-enters an earlier action (the release of the key whose press began it); serial 0
    // begins a new one.
    void ResumeUserAction(quint64 serial);
    void EndUserAction();
    // Serial of the last action begun, and of the action running (0 outside any).
    quint64 LastUserAction() const { return FLastUserAction; }
    quint64 CurrentUserAction() const { return FCurrentUserAction; }
    // User activity: a pending backup is dropped, unless the running action armed it.
    void UserInteractionReset();

    // Arms the automatic backup after a change to the vault: the timer ticks every 15 s and
    // the backup is considered once a minute has passed since the last arming.
    void BackupResetTimer();
    // Stops the automatic backup, whoever armed it.
    void BackupStop();
    // The timer's tick: once the minute is up, a backup is made when the vault was written
    // after its last backup. A tick while the session is busy or inside a transaction waits
    // for the next.
    void BackupTimerTick();
    // One backup of the open vault into its backup folder, copied off the UI thread; done gets
    // the new file's path, or empty when none was made (refused at once while busy). With
    // purgeOld the vault's older backups are deleted afterwards. Failures go to StatusMessage.
    void BackupNow(bool purgeOld, std::function<void(const QString&)> done = {});
    // Deletes the open vault's backups in folder that are more than ten minutes old, never
    // keepFile (the backup just made).
    void BackupPurgeOld(const QString& folder, const QString& keepFile = QString());
    // The open vault's own backup folder under the settings' BackupFolder (created when
    // missing, with a trailing "/"); empty when no vault is open.
    QString BackupFolder();
    // The timer itself (object name "timerBackup").
    QTimer& BackupTimer() { return *FBackupTimer; }

    // --- the window's parts without the connection (KeyvaleVaultSessionViews.cpp) ------------
    // The grid's model, the details view, the window's own writes and the dialogs' work off the
    // UI thread go through these, so that nothing under ui/ holds the connection.

    // Prepares the row source for a view of the open vault (TKeyvaleAccountRowSource::Prepare,
    // with its arguments); false when cancelled stopped the reading. The source reads its rows
    // through the connection from then on.
    bool PrepareAccountRows(TKeyvaleAccountRowSource& rows, int groupID, const QDateTime& now,
                            const QString& orderColumn, bool ascending,
                            const std::function<bool()>& cancelled = {},
                            const std::vector<int>& countedGroupIDs = {});
    // The same with ids read before (TKeyvaleViewIDs::Read, on any connection of the vault).
    void PrepareAccountRows(TKeyvaleAccountRowSource& rows, TKeyvaleViewIDs ids);
    // Work for OpenInBackground's besideCheck that reads the rows of a view not read yet
    // (TKeyvaleAccountRowSource::ReadElsewhere) on the opening's connection; the step it
    // returns gives what was read to taken, on the UI thread. No step when the reading found
    // nothing to give (cancelled).
    using TRowsRead = std::shared_ptr<TKeyvaleAccountRowSource::TReadElsewhere>;
    static TBesideCheck ReadRowsBesideCheck(TKeyvaleAccountRowSource::TReadElsewhereWork read,
                                            std::function<void(TRowsRead)> taken);
    // The stored bytes of an attached file; none when the vault has no such file or none is
    // open.
    std::optional<QByteArray> AttachmentData(int fileID);
    // True when the open vault has an account of that id.
    bool HasAccount(int accountID);
    // The id of the category of that name (letter case aside, DatabaseGetGroupID); -1 when
    // there is none or no vault is open.
    int GroupIDOf(const QString& groupName);
    // Moves the accounts of the category to Unspecified in one write with the session busy,
    // refused while read-only (DatabaseMoveAccountsToUnspecified); the counts are read
    // again and AccountsUpdated (Reloaded) follows. How many moved.
    int MoveAccountsToUnspecified(int oldGroupID);
    // Makes a vault opened on a connection of its own the session's, as Open does with the one
    // it opened (its lock too, when it holds one), and emits VaultOpened; for callers that
    // open a vault their own way, such as benchmarks that time each step. The result of the
    // opening is returned.
    TKeyvaleVaultOpenResult AdoptVault(TKeyvaleOpenedVault& opened, const QString& userName,
                                       const QString& password);
    // RunInBackground for work that reaches the vault through objects of its own (an import
    // that holds the open vault): the same busy state and the same one run at a time, and the
    // views leave the connection alone meanwhile.
    template <class R>
    void RunOffUiThread(std::function<R(const std::atomic<bool>&)> work,
                        std::function<void(TKeyvaleOutcome<R>)> done,
                        BusyUntil busyUntil = BusyUntil::DoneReturns);

    // --- the unlock at the password prompt ----------------------------------------------------

    // OpenInBackground whose opening also reads, on its thread and connection, what the tree
    // and the grid show first of the vault: the categories' and views' counts in the tree's
    // order and the ids of All Items in the grid's order (orderColumn, ascending), the clock
    // read as now. That pass over every account would otherwise hold the UI thread on
    // VaultOpened, whose handlers take what it read with TakeFirstView. done as
    // OpenInBackground's.
    void OpenReadingFirstView(const QString& fileName, const QString& userName,
                              const QString& password, const QDateTime& now,
                              const QString& orderColumn, bool ascending,
                              std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
                              std::function<TBesideCheck()> besideCheck = {});
    // What the opening of OpenReadingFirstView read, once; empty when it read nothing (it was
    // cancelled or failed), after the open's done and after Close.
    std::optional<TKeyvaleViewIDs> TakeFirstView();

    // --- web-site icons fetched for the open vault ----------------------------------------------

    // Changes each time the vault in hand is closed: work asked for while a vault was open
    // tells by it that the same vault is still open, whatever file is open now.
    quint64 VaultGeneration() const { return FVaultGeneration; }
    // True while a transaction is open on the vault at hand (an import's, which may last for
    // minutes); false without one, and while work off the UI thread has the connection.
    bool InTransaction() const;

    // --- the view the grid shows, read again with a recount ------------------------------------

    // The view the grid last loaded: its tree item's id, the table column its rows are ordered
    // by and the direction. When a write cannot be followed row by row, the session counts
    // afresh and reads that view's ids in the same pass (TKeyvaleAccountsUpdate::ShownView),
    // so the grid's reload takes no pass of its own.
    void SetShownView(int groupID, const QString& orderColumn, bool ascending);

    // --- one account written by its modify mode (the window's former forwarder) ------------

    // Adds, edits or deletes (for good) the account, as its mode says, through SaveAccount or
    // DeleteAccounts; an edit of an account no longer in the vault writes nothing.
    void DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account);

    // --- writes and reads for exchange/ (KeyvaleVaultSessionExchange.cpp) ---------------------
    // The imports, the web-site icons and the e-mail settings write the open vault through a
    // TKeyvaleVaultWrite the session hands out, and read it through these, never through the
    // connection. The reads throw std::runtime_error when no vault is at hand (none is open, or
    // work off the UI thread has the connection).

    friend class TKeyvaleVaultWrite;
    // Every account's id, web address and whether it has an icon, by id; the row of one
    // account (none without it).
    std::vector<TKeyvaleIconRow> IconRows();
    std::optional<TKeyvaleIconRow> IconRow(int accountID);
    // The e-mail settings stored in the vault; none when it holds none.
    std::optional<TKeyvaleEmailSettings> EmailSettings();

Q_SIGNALS:
    void VaultOpened();
    void VaultClosed();
    void AccountsUpdated(const TKeyvaleAccountsUpdate& update);
    void GroupsChanged();
    void BusyChanged(bool busy);
    void BackgroundChanged(bool running);
    void StatusMessage(const QString& text);

private:
    friend class TKeyvaleBusyScope;
    void EnterBusy();
    void LeaveBusy();
    // The two ends of a run off the UI thread (RunInBackground).
    void BeginBackground();
    void EndBackground();
    // Makes the opened vault the session's, with its login, and emits VaultOpened; a vault
    // that did not open leaves only its file name and result.
    TKeyvaleVaultOpenResult AdoptOpenedVault(TKeyvaleOpenedVault& opened, const QString& userName,
                                             const QString& password);
    // The second run of OpenInBackground: besideCheck's work and the page check of the open
    // vault; done as OpenInBackground's. Spare is held until done has run.
    void CheckOpenedVault(TBesideCheck besideCheck,
                          std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
                          std::shared_ptr<const TKeyvaleSpareHugePages> spare);
    // Runs the write with the session busy, the accounts' memberships read before it;
    // AccountsUpdated of that kind follows when it returned.
    void WriteAccounts(TKeyvaleAccountsUpdate::TKind kind,
                       const std::vector<TKeyvaleAccount*>& accounts,
                       const std::function<void()>& write);
    // Moves the counts in hand by the update's changes.
    void MoveCounts(const TKeyvaleAccountsUpdate& update);
    // Wipes the login and the connection's key and forgets the file.
    void ForgetLogin();
    // Each account's membership of the counted ids (DatabaseGroupMemberships), read before
    // a write; empty for one whose row could not be read.
    std::vector<std::vector<int>> Memberships(const std::vector<const TKeyvaleAccount*>& accounts,
                                              const std::vector<int>& ids);
    // Emits AccountsUpdated with the counts moved from the memberships before to those after.
    void EmitUpdate(TKeyvaleAccountsUpdate::TKind kind,
                    const std::vector<const TKeyvaleAccount*>& accounts,
                    const std::vector<int>& ids, const std::vector<std::vector<int>>& before);

    // Refuses a write while the vault is read-only.
    void CheckWritable() const;

    TKeyvaleSqlConnection FConnection;
    TKeyvaleVaultLock FLock; // held while a vault is open
    bool FReadOnly = false;
    QString FUserName;
    TKeyvaleSecretText FPassword;
    TKeyvaleVaultOpenResult FLastOpenResult = TKeyvaleVaultOpenResult::Ok;
    int FSelectedGroupID = -1;
    TKeyvaleGroupList FGroups;
    int FUnspecifiedGroupID = -1;
    std::unordered_map<int, int> FGroupCounts; // GroupCount; empty when not known
    std::unordered_set<int> FAddedGroups;      // added since the counts were last taken
    int FBusyDepth = 0;

    QTimer* FBackupTimer = nullptr;
    int FBackupElapsed = 0; // milliseconds counted since the backup was armed
    int FBackupMinutes = 0;
    quint64 FLastUserAction = 0;    // serial of the last user action begun
    quint64 FCurrentUserAction = 0; // the action running; 0 outside any
    int FUserActionDepth = 0;
    quint64 FBackupArmedAction = 0; // the action that armed the backup; 0: armed outside any
    bool FInBackground = false;
    bool FCheckPending = false; // CheckPending
    // What OpenReadingFirstView's opening read (written on its thread before the hand-over);
    // null when no such opening is under way.
    std::shared_ptr<std::optional<TKeyvaleViewIDs>> FFirstView;
    quint64 FVaultGeneration = 1; // VaultGeneration

    // The view the grid shows (SetShownView); FShownGroupID is kNoShownView for none.
    static constexpr int kNoShownView = -1000;
    int FShownGroupID = kNoShownView;
    QString FShownOrderColumn;
    bool FShownAscending = true;
    // Counts every counted id afresh, in one pass with the shown view's ids, and puts the
    // changes and the view into the update.
    void Recount(TKeyvaleAccountsUpdate& update);

    TKeyvaleWorker FWorker{this}; // last: it ends first
};

// The session is busy for the life of the object, however the scope is left.
class TKeyvaleBusyScope
{
public:
    explicit TKeyvaleBusyScope(TKeyvaleVaultSession& session) : FSession(&session)
    {
        session.EnterBusy();
    }
    ~TKeyvaleBusyScope() { Release(); }
    TKeyvaleBusyScope(const TKeyvaleBusyScope&) = delete;
    TKeyvaleBusyScope& operator=(const TKeyvaleBusyScope&) = delete;
    // Ends the scope's part of the busy state before the object goes.
    void Release()
    {
        if (FSession != nullptr)
            std::exchange(FSession, nullptr)->LeaveBusy();
    }

private:
    TKeyvaleVaultSession* FSession;
};

// One user action for the life of the object (see TKeyvaleVaultSession::BeginUserAction): the
// command dispatcher opens one as the first thing it does for a command.
class TKeyvaleUserAction
{
public:
    explicit TKeyvaleUserAction(TKeyvaleVaultSession& session) : FSession(session)
    {
        session.BeginUserAction();
    }
    TKeyvaleUserAction(TKeyvaleVaultSession& session, quint64 resumed) : FSession(session)
    {
        session.ResumeUserAction(resumed);
    }
    ~TKeyvaleUserAction() { FSession.EndUserAction(); }
    TKeyvaleUserAction(const TKeyvaleUserAction&) = delete;
    TKeyvaleUserAction& operator=(const TKeyvaleUserAction&) = delete;

private:
    TKeyvaleVaultSession& FSession;
};

template <class R>
void TKeyvaleVaultSession::RunInBackground(
    std::function<R(TKeyvaleSqlConnection&, const std::atomic<bool>&)> work,
    std::function<void(TKeyvaleOutcome<R>)> done, BusyUntil busyUntil)
{
    BeginBackground();
    FWorker.Start<TKeyvaleOutcome<R>>(
        [connection = &FConnection, work = std::move(work)](const std::atomic<bool>& cancel) {
            const TKeyvaleSqlBorrow borrowed(*connection);
            try {
                return TKeyvaleOutcome<R>(work(*connection, cancel));
            } catch (...) {
                return TKeyvaleOutcome<R>(std::current_exception());
            }
        },
        [this, busyUntil, done = std::move(done)](TKeyvaleOutcome<R> outcome) {
            // The busy state ends once, however done is left.
            struct TLeave
            {
                TKeyvaleVaultSession* Session;
                ~TLeave()
                {
                    if (Session != nullptr)
                        Session->LeaveBusy();
                }
            } leave{this};
            EndBackground();
            if (busyUntil == BusyUntil::WorkEnds)
                std::exchange(leave.Session, nullptr)->LeaveBusy();
            if (done)
                done(std::move(outcome));
        });
}

template <class R>
void TKeyvaleVaultSession::RunOffUiThread(std::function<R(const std::atomic<bool>&)> work,
                                          std::function<void(TKeyvaleOutcome<R>)> done,
                                          BusyUntil busyUntil)
{
    RunInBackground<R>(
        [work = std::move(work)](TKeyvaleSqlConnection&, const std::atomic<bool>& cancel) {
            return work(cancel);
        },
        std::move(done), busyUntil);
}

// Swallowed exceptions end here: a warning in the log names where and what (the text of the
// exception being handled, when called inside a handler). Returns that text, for a caller that
// tells the user. Exception texts name files and the engine's complaints, never a secret.
QString KeyvaleLogIgnoredException(const QString& where);
