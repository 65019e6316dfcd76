#pragma once

// One write to the open vault from outside the session's own commands (an import, a web-site
// icon, the e-mail settings), handed out by the session so that such writes keep its rules: the
// session is busy for the write's life, a read-only vault refuses it with the same error as any
// other write, everything goes into one engine transaction, and the views are told what changed
// once, when it is committed.
//
//   TKeyvaleVaultWrite write(session);   // refused here: nothing open, read-only, work running
//   write.AddAccount(account);           // the named writes, as many as the work needs
//   write.Commit();                      // written; AccountsUpdated follows
//
// Destroyed without Commit it rolls back and tells nothing.
//
// The write is made and destroyed on the session's thread. In between, work the session runs off
// that thread (RunOffUiThread) may use it, since the connection is that work's alone then; a
// Commit there leaves the announcement for the session's thread, after the work's outcome was
// handled.

#include "KeyvaleDatabaseExchange.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlBlob.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TKeyvaleAccount;
class TKeyvaleAccountRowWriter;
class TKeyvaleSqlConnection;
class TKeyvaleSqlTransaction;
class TKeyvaleVaultSession;

class TKeyvaleVaultWrite
{
public:
    // Opens the write: std::runtime_error when no vault is open or work off the UI thread has
    // the connection, the engine's read-only error (TKeyvaleSqlError, KeyvaleVaultReadOnlyMessage)
    // when the vault can only be read.
    explicit TKeyvaleVaultWrite(TKeyvaleVaultSession& session);
    // Throws what opening a write would throw now for want of an open vault that can be
    // written; for a caller that opens its write later (once work under way has ended).
    static void CheckWritable(TKeyvaleVaultSession& session);
    ~TKeyvaleVaultWrite();
    TKeyvaleVaultWrite(const TKeyvaleVaultWrite&) = delete;
    TKeyvaleVaultWrite& operator=(const TKeyvaleVaultWrite&) = delete;

    // --- what the writes need to know of the vault, read inside the transaction -------------

    // Every category (DatabaseGetGroups' order), and the id of "Unspecified" (-1 without one).
    std::vector<TKeyvaleGroup> Groups();
    int UnspecifiedGroupID();

    // --- the writes -------------------------------------------------------------------------

    // A new category under parentID (KeyvaleNoParent: at the top level); its id.
    int AddGroup(const QString& name, int parentID);
    // A new row for the account (TKeyvaleAccountRowWriter::Insert: its icon file, when it names
    // a fresh one, is loaded); its id.
    int AddAccount(TKeyvaleAccount& account);
    // The same with the icon's bytes given (null: no icon).
    int AddAccount(TKeyvaleAccount& account, const QByteArray* icon);
    // A new attachment of the account holding value as it is.
    void AddAttachment(int accountID, const QString& fileName, const QString& attachedDate,
                       const TKeyvaleSqlValue& value);
    // A new attachment of the account filled from the blob in row `row` of table.column of
    // another database (an import's source file), piece by piece through the copy returned,
    // which the caller steps and lets go of before the write ends.
    std::unique_ptr<TKeyvaleBlobCopy> AddAttachmentCopy(int accountID, const QString& fileName,
                                                        const QString& attachedDate,
                                                        TKeyvaleSqlConnection& source,
                                                        const QString& table, qint64 row,
                                                        const QString& column);
    // Stores the icon's bytes as the account's web-site icon, nothing else of it changing;
    // false when there is no such account.
    bool StoreAccountIcon(int accountID, const QByteArray& icon);
    // The e-mail settings row, replacing the one stored.
    void StoreEmailSettings(const TKeyvaleEmailSettings& settings);
    // Gives the memory of the vault's page cache back (after a large attachment was written,
    // whose pages nothing reads again). Harmless after Commit.
    void ReleaseCachedPages() noexcept;

    // Commits. The session's busy state ends, and the views are told once: accounts or
    // categories added are announced with a reload of the categories and counts
    // (TKeyvaleVaultSession::NotifyAccountsChanged, with the ids added), icons alone as an
    // Icons update; the e-mail settings concern no view. On a failure everything is rolled back,
    // nothing is told and the error propagates.
    void Commit();
    // Rolls everything back and ends the write without telling anything; harmless once ended.
    void Rollback() noexcept;

private:
    // The open vault's connection, once the session may hand out a write now (throws as the
    // constructor does).
    static TKeyvaleSqlConnection& WritableVault(TKeyvaleVaultSession& session);
    // Runs the step on the session's thread: at once when this is it, else once the work that
    // holds the connection has ended and its outcome was handled; never once the session is
    // gone.
    void OnSessionThread(std::function<void()> step);
    void EndBusy() noexcept;

    TKeyvaleVaultSession& FSession;
    TKeyvaleSqlConnection& FConnection;
    quint64 FGeneration; // of the vault the write was opened on
    std::unique_ptr<TKeyvaleSqlTransaction> FTransaction;
    std::unique_ptr<TKeyvaleAccountRowWriter> FRows; // made by the first account
    bool FBusy = false;
    QList<int> FAddedAccounts;
    bool FAddedGroups = false;
    std::vector<int> FIcons; // accounts whose icon was stored
};
