#pragma once

// The vault session's work off the UI thread and its busy state (see KeyvaleVaultSession.h for
// the parts of the session and who holds which).
//
// Long work on the vault file (an unlock, a re-key, a backup copy, an export) runs on a thread
// of its own, so the window keeps painting: the session is busy from its start until its
// outcome was handled, and nothing on the UI thread touches the connection meanwhile. One run
// at a time. Work that needs the open vault's connection is started through
// TKeyvaleOpenVault::RunInBackground, which hands it the connection; this part knows nothing of
// the vault.
//
//   BusyChanged(busy)      work began or ended during which no command may start
//   BackgroundChanged(on)  the connection went to work off the UI thread, or came back
//
// Everything here runs on the UI thread; nothing is thread-safe.

#include "KeyvaleIgnoredException.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleWorker.h"

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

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

class TKeyvaleVaultWork : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleVaultWork(QObject* parent = nullptr);
    // Waits for the work running off the UI thread and drops its outcome.
    ~TKeyvaleVaultWork() override;
    TKeyvaleVaultWork(const TKeyvaleVaultWork&) = delete;
    TKeyvaleVaultWork& operator=(const TKeyvaleVaultWork&) = delete;

    // --- busy ----------------------------------------------------------------------------------

    // Work runs that must not be interrupted (a fill of the grid, a rebuild of the tree, rows
    // being written, a backup being copied): no command starts and no backup is taken
    // meanwhile. Held through TKeyvaleBusyScope; scopes nest.
    bool Busy() const { return FBusyDepth > 0; }

    // --- work off the UI thread ------------------------------------------------------------------

    // Runs work on a thread of its own, busy from now until done has returned on the UI thread;
    // done gets work's value or the exception it threw. With BusyUntil::WorkEnds the busy state
    // ends just before done runs instead, in the same call (no event comes between): for a done
    // whose handlers take the busy state themselves, as the tree and the grid do when a vault
    // opened. BackgroundChanged(true) tells the views to leave the connection alone meanwhile.
    // One run at a time: a second one while one runs is refused with std::logic_error (commands
    // do not start while busy). StopBackground (a close, the session's end) waits for the run
    // and drops its outcome: done never runs then.
    enum class BusyUntil
    {
        DoneReturns,
        WorkEnds
    };
    template <class R>
    void RunOffUiThread(std::function<R(const std::atomic<bool>&)> work,
                        std::function<void(TKeyvaleOutcome<R>)> done,
                        BusyUntil busyUntil = BusyUntil::DoneReturns);
    // The connection each run holds off the UI thread: lent from its start, borrowed by the
    // work's thread while it runs, taken back before its done (TKeyvaleSqlConnection::Lend).
    // The open vault sets its own as it is built, and null as it goes.
    void LendWhileRunning(TKeyvaleSqlConnection* connection) { FLent = connection; }
    // True while work runs off the UI thread (until its done begins).
    bool InBackground() const { return FInBackground; }
    // Waits for the work running off the UI thread and drops its outcome; harmless without one.
    void StopBackground();
    // Runs step on the UI thread once no work runs off it and its outcome was handled; at once
    // when none runs. For work on the connection that a dialog starts when the user asks, which
    // a run begun meanwhile (a backup copy the timer began) would otherwise meet. Dropped when
    // context goes first.
    void WhenConnectionFree(QObject* context, std::function<void()> step);

    // --- user actions --------------------------------------------------------------------------

    // A user action is one command or one key press. The command dispatcher opens one for the
    // whole run of a command (TKeyvaleUserAction); the grid opens one at a key's press and
    // re-enters it at that key's release. A backup armed inside an action survives the
    // UserInteractionReset calls of that same action (TKeyvaleAutoBackup); any later activity
    // cancels it. Opening an action inside another joins the outer one. Returns the action's
    // serial.
    quint64 BeginUserAction();
    // Re-enters an earlier action (the release of the key whose press began it); serial 0
    // begins a new one.
    void ResumeUserAction(quint64 serial);
    void EndUserAction();
    // Serial of the last action begun, and of the action running (0 outside any).
    quint64 LastUserAction() const { return FLastUserAction; }
    quint64 CurrentUserAction() const { return FCurrentUserAction; }

Q_SIGNALS:
    void BusyChanged(bool busy);
    void BackgroundChanged(bool running);

private:
    friend class TKeyvaleBusyScope;
    // A write handed out holds the busy state from its start to its commit or rollback, which
    // may come on the work's thread; it leaves it on the UI thread then.
    friend class TKeyvaleVaultWrite;
    void EnterBusy();
    void LeaveBusy();
    // The two ends of a run off the UI thread (RunOffUiThread).
    void BeginBackground();
    void EndBackground();

    int FBusyDepth = 0;
    bool FInBackground = false;
    TKeyvaleSqlConnection* FLent = nullptr; // LendWhileRunning
    quint64 FLastUserAction = 0;            // serial of the last user action begun
    quint64 FCurrentUserAction = 0;         // the action running; 0 outside any
    int FUserActionDepth = 0;

    TKeyvaleWorker FWorker{this}; // last: it ends first
};

// Busy for the life of the object, however the scope is left.
class TKeyvaleBusyScope
{
public:
    explicit TKeyvaleBusyScope(TKeyvaleVaultWork& work) : FWork(&work) { work.EnterBusy(); }
    ~TKeyvaleBusyScope() { Release(); }
    TKeyvaleBusyScope(const TKeyvaleBusyScope&) = delete;
    TKeyvaleBusyScope& operator=(const TKeyvaleBusyScope&) = delete;
    // Ends the scope's part of the busy state before the object goes.
    void Release()
    {
        if (FWork != nullptr)
            std::exchange(FWork, nullptr)->LeaveBusy();
    }

private:
    TKeyvaleVaultWork* FWork;
};

// One user action for the life of the object (see TKeyvaleVaultWork::BeginUserAction): the
// command dispatcher opens one as the first thing it does for a command.
class TKeyvaleUserAction
{
public:
    explicit TKeyvaleUserAction(TKeyvaleVaultWork& work) : FWork(work) { work.BeginUserAction(); }
    TKeyvaleUserAction(TKeyvaleVaultWork& work, quint64 resumed) : FWork(work)
    {
        work.ResumeUserAction(resumed);
    }
    ~TKeyvaleUserAction() { FWork.EndUserAction(); }
    TKeyvaleUserAction(const TKeyvaleUserAction&) = delete;
    TKeyvaleUserAction& operator=(const TKeyvaleUserAction&) = delete;

private:
    TKeyvaleVaultWork& FWork;
};

template <class R>
void TKeyvaleVaultWork::RunOffUiThread(std::function<R(const std::atomic<bool>&)> work,
                                       std::function<void(TKeyvaleOutcome<R>)> done,
                                       BusyUntil busyUntil)
{
    BeginBackground();
    FWorker.Start<TKeyvaleOutcome<R>>(
        [connection = FLent, work = std::move(work)](const std::atomic<bool>& cancel) {
            std::optional<TKeyvaleSqlBorrow> borrowed;
            if (connection != nullptr)
                borrowed.emplace(*connection);
            try {
                return TKeyvaleOutcome<R>(work(cancel));
            } catch (...) {
                return TKeyvaleOutcome<R>(std::current_exception());
            }
        },
        [this, busyUntil, done = std::move(done)](TKeyvaleOutcome<R> outcome) {
            // The busy state ends once, however done is left.
            struct TLeave
            {
                TKeyvaleVaultWork* Work;
                ~TLeave()
                {
                    if (Work != nullptr)
                        Work->LeaveBusy();
                }
            } leave{this};
            EndBackground();
            if (busyUntil == BusyUntil::WorkEnds)
                std::exchange(leave.Work, nullptr)->LeaveBusy();
            if (done)
                done(std::move(outcome));
        });
}
