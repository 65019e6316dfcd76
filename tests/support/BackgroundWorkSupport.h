#pragma once

#include "KeyvaleVaultSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <chrono>
#include <thread>

// Lets the work the session runs off the UI thread end and hands its outcome over on this
// thread. Only the session's own queued calls are delivered meanwhile: no timer fires and no
// other event runs, so a test sees what the outcome did and nothing else. False when the work
// did not end within the time.
inline bool FinishBackgroundWork(TKeyvaleVaultSession& session, int timeoutMs = 60000)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents(&session, QEvent::MetaCall);
        if (!session.InBackground())
            return true;
        if (waited.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
