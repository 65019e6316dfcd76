#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the main thread, so that the program can close its
// main window the normal way (settings, recent list and position saved, vault closed).
// The signal handler only writes a byte to a socket pair; the notifier reads it in the loop.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

private:
    void HandleSignal();

    std::function<void()> FOnTerminate;
    QSocketNotifier* FNotifier = nullptr;
};
