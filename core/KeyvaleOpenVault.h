#pragma once

// The open vault of the session (see KeyvaleVaultSession.h for the parts of the session and who
// holds which): its connection, the process's lock on its file, the login it was opened with
// (the password in wiped storage), and whether it may be written.
//
// This is the one object that holds the vault's connection. The session's other parts and the
// write it hands out (TKeyvaleVaultWrite) reach it through the private Connection() they are
// friends for, which checks that the calling thread may use it now; everything outside core/
// reads and writes through those parts, never through the connection.
//
//   VaultOpened()  a vault was opened (the connection is connected)
//   VaultClosed()  the open vault was closed (the login is wiped)
//
// The connection is used by one thread at a time: on the UI thread, except while work started
// through RunInBackground has it (TKeyvaleVaultWork::InBackground); nothing on the UI thread
// touches it then.

#include "CRHugePages.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultLock.h"
#include "KeyvaleVaultWork.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class TKeyvaleVaultSession;

// A vault opened on a connection of its own (TKeyvaleOpenVault::OpenVaultConnection), not yet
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

class TKeyvaleOpenVault : public QObject
{
    Q_OBJECT

public:
    TKeyvaleOpenVault(TKeyvaleVaultWork& work, QObject* parent = nullptr);
    // Closes the vault when one is open; no signal goes out.
    ~TKeyvaleOpenVault() override;
    TKeyvaleOpenVault(const TKeyvaleOpenVault&) = delete;
    TKeyvaleOpenVault& operator=(const TKeyvaleOpenVault&) = delete;

    // Closes the vault in hand, then opens the file with the login; the engine checks every
    // page first, and a vault that fails the check is not opened. Ok (and VaultOpened) when it
    // is open; otherwise the reason, and the login is not kept. A failure of the engine on the
    // way leaves nothing open and propagates.
    TKeyvaleVaultOpenResult Open(const QString& fileName, const QString& userName,
                                 const QString& password);
    // The same off the UI thread, in two runs, busy from the first's start to the second's end.
    // The first opens the vault unable to write and reads what the views show first;
    // VaultOpened then goes out (its handlers fill the tree and the first rows of the grid), so
    // the first screenful waits for no check. The second run checks every page while the window
    // shows them and takes no input; a vault that fails the check is closed again (VaultClosed)
    // before anything could change it, and only one that passes may be written (its e-mail
    // table and leftover tables are seen to then). done gets the result, or the engine's
    // failure (nothing is left open then). The login travels in wiped storage.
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
    // Makes a vault opened on a connection of its own the session's, as Open does with the one
    // it opened (its lock too, when it holds one), and emits VaultOpened; for callers that
    // open a vault their own way, such as benchmarks that time each step. The result of the
    // opening is returned.
    TKeyvaleVaultOpenResult AdoptVault(TKeyvaleOpenedVault& opened, const QString& userName,
                                       const QString& password);
    // Ends the work off the UI thread, lets the other parts forget the vault (OnClose), closes
    // the connection, wipes its key and the login and emits VaultClosed. Harmless without an
    // open vault (no signal).
    void Close();
    // What the other parts keep of the open vault goes with it: leaving runs at the start of
    // every Close, with or without an open vault; closed once an open vault's connection was
    // closed, before VaultClosed goes out. The session sets them as it builds its parts.
    void OnClose(std::function<void()> leaving, std::function<void()> closed);

    bool Connected() const { return FConnection.Connected(); }
    // True while the open vault can only be read (its file or folder cannot be written): every
    // write through the session is refused with the engine's read-only error, whose text is
    // KeyvaleVaultReadOnlyMessage.
    bool ReadOnly() const { return Connected() && FReadOnly; }
    // Refuses a write while the vault is read-only (throws TKeyvaleSqlError).
    void CheckWritable() const;
    // The file of the vault last set up (empty once it was closed).
    QString FileName() const { return FConnection.Database; }
    TKeyvaleVaultOpenResult LastOpenResult() const { return FLastOpenResult; }
    // True from the VaultOpened of OpenInBackground until its page check has ended: the vault
    // is shown but may yet be refused.
    bool CheckPending() const { return FCheckPending; }
    // Changes each time the vault in hand is closed: work asked for while a vault was open
    // tells by it that the same vault is still open, whatever file is open now.
    quint64 VaultGeneration() const { return FVaultGeneration; }
    // True while a transaction is open on the vault at hand (an import's, which may last for
    // minutes); false without one, and while work off the UI thread has the connection.
    bool InTransaction() const;
    // True when the UI thread may read or write the open vault now: one is open and no work off
    // the UI thread has its connection.
    bool AtHand() const { return Connected() && !FWork.InBackground(); }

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

    // TKeyvaleVaultWork::RunOffUiThread for work on the open vault's connection, which it gets
    // for the length of the run; nothing on the UI thread touches it meanwhile.
    template <class R>
    void RunInBackground(
        std::function<R(TKeyvaleSqlConnection&, const std::atomic<bool>&)> work,
        std::function<void(TKeyvaleOutcome<R>)> done,
        TKeyvaleVaultWork::BusyUntil busyUntil = TKeyvaleVaultWork::BusyUntil::DoneReturns);

Q_SIGNALS:
    void VaultOpened();
    void VaultClosed();

private:
    // The parts of the session that read and write the open vault for the rest of the program.
    friend class TKeyvaleCategories;
    friend class TKeyvaleAccountWrites;
    friend class TKeyvaleVaultReads;
    friend class TKeyvaleAutoBackup;
    // The tests' and benchmarks' look at the vault beside the session (tests/support).
    friend struct TKeyvaleVaultTestPeer;
    // The one write of the vault handed out to exchange/ (an import, an icon, e-mail settings).
    friend class TKeyvaleVaultWrite;

    // The connection, for the thread that may use it now: the UI thread, or the work off it
    // while it runs (TKeyvaleVaultWork lends it). Any other use ends the program, naming call.
    TKeyvaleSqlConnection& Connection(TKeyvaleCallSite call = TKeyvaleCallSite::current())
    {
        FConnection.CheckThread(call);
        return FConnection;
    }

    // Makes the opened vault the session's, with its login, and emits VaultOpened; a vault
    // that did not open leaves only its file name and result.
    TKeyvaleVaultOpenResult AdoptOpenedVault(TKeyvaleOpenedVault& opened, const QString& userName,
                                             const QString& password);
    // The second run of OpenInBackground: besideCheck's work and the page check of the open
    // vault; done as OpenInBackground's. Spare is held until done has run.
    void CheckOpenedVault(TBesideCheck besideCheck,
                          std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
                          std::shared_ptr<const TKeyvaleSpareHugePages> spare);
    // Wipes the login and the connection's key and forgets the file.
    void ForgetLogin();

    TKeyvaleVaultWork& FWork;
    TKeyvaleSqlConnection FConnection;
    TKeyvaleVaultLock FLock; // held while a vault is open
    bool FReadOnly = false;
    QString FUserName;
    TKeyvaleSecretText FPassword;
    TKeyvaleVaultOpenResult FLastOpenResult = TKeyvaleVaultOpenResult::Ok;
    bool FCheckPending = false;     // CheckPending
    quint64 FVaultGeneration = 1;   // VaultGeneration
    std::function<void()> FLeaving; // OnClose
    std::function<void()> FClosed;
};

template <class R>
void TKeyvaleOpenVault::RunInBackground(
    std::function<R(TKeyvaleSqlConnection&, const std::atomic<bool>&)> work,
    std::function<void(TKeyvaleOutcome<R>)> done, TKeyvaleVaultWork::BusyUntil busyUntil)
{
    FWork.RunOffUiThread<R>(
        [connection = &FConnection, work = std::move(work)](const std::atomic<bool>& cancel) {
            return work(*connection, cancel);
        },
        std::move(done), busyUntil);
}
