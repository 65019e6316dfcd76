#pragma once

#include "KeyvaleVaultSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

// Lets the work the session runs off the UI thread end and hands its outcome over on this
// thread. Only the session's own queued calls (to its work part) are delivered meanwhile: no timer
// fires and no other event runs, so a test sees what the outcome did and nothing else. False when
// the work did not end within the time.
inline bool FinishBackgroundWork(TKeyvaleVaultSession& session, int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents(&session.Work(), QEvent::MetaCall);
        if (!session.Work().InBackground())
            return true;
        if (waited.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Work the session runs off the UI thread that holds on until let go (or the object goes), as a
// backup copy the automatic backup began would: meanwhile the session is in the background and
// nothing else may use its connection.
class THeldBackgroundWork
{
public:
    explicit THeldBackgroundWork(TKeyvaleVaultSession& session)
    {
        session.Vault().RunInBackground<bool>(
            [released = FRelease.get_future().share()](TKeyvaleSqlConnection&,
                                                       const std::atomic<bool>&) {
                released.wait();
                return true;
            },
            {});
    }
    ~THeldBackgroundWork() { LetGo(); }
    THeldBackgroundWork(const THeldBackgroundWork&) = delete;
    THeldBackgroundWork& operator=(const THeldBackgroundWork&) = delete;

    void LetGo()
    {
        if (!std::exchange(FLetGo, true))
            FRelease.set_value();
    }

private:
    std::promise<void> FRelease;
    bool FLetGo = false;
};
