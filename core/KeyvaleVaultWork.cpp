/*
 * Keeps the session's busy depth, its one run at a time off the UI thread with the connection lent
 * to it, waits for that connection to be free, and keeps nested user actions. Busy and user
 * actions are depth counts: only the first entry and the last exit signal or change the serial.
 * BeginBackground and EndBackground bracket a run; StopBackground closes one whose done never
 * runs.
 */
#include "KeyvaleVaultWork.h"

#include <QTimer>

#include <memory>
#include <stdexcept>

TKeyvaleVaultWork::TKeyvaleVaultWork(QObject* parent) : QObject(parent) {}

TKeyvaleVaultWork::~TKeyvaleVaultWork()
{
    // Blocked first, so stopping a run here tells no one of the busy or background change.
    blockSignals(true);
    StopBackground();
}

// --- busy ----------------------------------------------------------------------------------------

void TKeyvaleVaultWork::EnterBusy()
{
    // Enter, Enter, Leave, Leave emits BusyChanged(true) once at 0→1 and BusyChanged(false) once
    // at 1→0.
    if (FBusyDepth++ == 0)
        Q_EMIT BusyChanged(true);
}

void TKeyvaleVaultWork::LeaveBusy()
{
    // A Leave at depth 0 does nothing: the depth never goes below 0.
    if (FBusyDepth > 0 && --FBusyDepth == 0)
        Q_EMIT BusyChanged(false);
}

// --- work off the UI thread ----------------------------------------------------------------------

void TKeyvaleVaultWork::BeginBackground()
{
    // Checked before lending, so a refused run changes no lend, busy state or signal.
    if (FWorker.Running())
        throw std::logic_error("Other work on the vault is still running.");
    // The work's thread holds the connection until its outcome is in (see EndBackground).
    if (FLent != nullptr)
        FLent->Lend();
    // This busy part is left by the run's done handler or by StopBackground, not by EndBackground.
    EnterBusy();
    FInBackground = true;
    Q_EMIT BackgroundChanged(true);
}

void TKeyvaleVaultWork::EndBackground()
{
    // Taken back before BackgroundChanged(false), so that signal's receivers may use the
    // connection.
    if (FLent != nullptr)
        FLent->TakeBack();
    FInBackground = false;
    Q_EMIT BackgroundChanged(false);
}

void TKeyvaleVaultWork::WhenConnectionFree(QObject* context, std::function<void()> step)
{
    if (!FInBackground) {
        step();
        return;
    }
    // The link is shared with the functor so it can disconnect itself.
    const auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(this, &TKeyvaleVaultWork::BackgroundChanged, context,
                    [this, context, link, step = std::move(step)](bool running) {
                        // A new run beginning is no free connection; only the end counts.
                        if (running)
                            return;
                        // What the call needs, before the disconnect lets this functor go.
                        TKeyvaleVaultWork* const work = this;
                        QObject* const receiver = context;
                        std::function<void()> next = step;
                        disconnect(*link);
                        // The run's done follows this signal in the same call, and may begin
                        // another run: look again once it has returned.
                        QTimer::singleShot(0, receiver, [work, receiver, next] {
                            work->WhenConnectionFree(receiver, next);
                        });
                    });
}

void TKeyvaleVaultWork::StopBackground()
{
    if (!FWorker.Running())
        return;
    // Stop waits and drops the outcome, so done never runs; the two calls below balance
    // BeginBackground's lend and busy entry.
    FWorker.Stop();
    EndBackground();
    LeaveBusy();
}

// --- user actions --------------------------------------------------------------------------------

quint64 TKeyvaleVaultWork::BeginUserAction()
{
    // Nested: the first Begin takes serial 5, say; a Begin inside it returns 5 too, depth 2.
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = ++FLastUserAction;
    return FCurrentUserAction;
}

void TKeyvaleVaultWork::ResumeUserAction(quint64 serial)
{
    if (serial == 0) {
        BeginUserAction();
        return;
    }
    // Inside another action the outer serial stays; the resumed one counts only at the outermost
    // level, and FLastUserAction is not advanced.
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = serial;
}

void TKeyvaleVaultWork::EndUserAction()
{
    // Current goes back to 0 only when the outermost action ends.
    if (FUserActionDepth > 0 && --FUserActionDepth == 0)
        FCurrentUserAction = 0;
}
