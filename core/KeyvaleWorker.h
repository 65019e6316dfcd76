#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

// One piece of blocking work (a network transfer, a pass over a vault file) on a thread of its
// own, with its outcome handed back to the thread of the object that owns it, by a queued call:
// the owner's event loop keeps running meanwhile and no loop is ever nested.
//
// The owner keeps the worker as a member. The work gets a cancel flag and must not touch the
// owner or any widget; what it makes it returns (an exception must not leave it:
// TKeyvaleVaultWork::RunOffUiThread hands one back as the outcome). When it returns, done(result)
// runs on the owner's thread, unless the worker was stopped or destroyed first. Stopping sets the
// cancel flag and joins the thread: it waits only as long as the work takes to notice the flag (a
// libcurl transfer: at most about a second; work on a vault that cannot stop half-way, such as a
// re-key: until it is done). Because the owner's destructor stops the worker
// before the owner's QObject part goes, the queued call always has a live receiver.
class TKeyvaleWorker
{
public:
    explicit TKeyvaleWorker(QObject* owner) : FOwner(owner) {}
    ~TKeyvaleWorker() { Stop(); }
    TKeyvaleWorker(const TKeyvaleWorker&) = delete;
    TKeyvaleWorker& operator=(const TKeyvaleWorker&) = delete;

    // Starts work on a new thread (a running one is stopped first, its outcome dropped).
    template <typename TResult>
    void Start(std::function<TResult(const std::atomic<bool>& cancel)> work,
               std::function<void(TResult)> done)
    {
        Stop();
        FCancel = false;
        const std::weak_ptr<int> run = FRun = std::make_shared<int>(0);
        // The outcome and done wait here for the queued call; a stop empties them at once, so
        // that nothing they hold (a secret, an open connection) outlives the stop.
        const auto handover = std::make_shared<THandover<TResult>>();
        handover->Done = std::move(done);
        FDrop = [handover] {
            handover->Result.reset();
            handover->Done = nullptr;
        };
        FThread = std::thread([this, run, handover, work = std::move(work)] {
            handover->Result.emplace(work(FCancel));
            QMetaObject::invokeMethod(
                FOwner,
                [this, run, handover] {
                    if (run.expired())
                        return; // stopped, or started again, since
                    FRun.reset();
                    FDrop = nullptr;
                    if (FThread.joinable())
                        FThread.join(); // it has nothing left to do but end
                    TResult result = std::move(*handover->Result);
                    handover->Result.reset();
                    const std::function<void(TResult)> finish = std::exchange(handover->Done, {});
                    finish(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    // True from Start until done has run (or the worker was stopped).
    bool Running() const { return FRun != nullptr; }
    // Asks the work to end early; done still runs with what it returns.
    void Cancel() { FCancel = true; }
    // Cancels, waits for the thread, and drops the outcome: done never runs.
    void Stop()
    {
        FCancel = true;
        FRun.reset();
        if (FThread.joinable())
            FThread.join();
        if (const std::function<void()> drop = std::exchange(FDrop, {}))
            drop();
    }

private:
    QObject* FOwner;
    std::thread FThread;
    std::atomic<bool> FCancel{false};
    // The current run; the queued call of an earlier one finds its token gone.
    std::shared_ptr<int> FRun;
    std::function<void()> FDrop; // empties the current run's hand-over

    template <typename TResult> struct THandover
    {
        std::optional<TResult> Result;
        std::function<void(TResult)> Done;
    };
};
