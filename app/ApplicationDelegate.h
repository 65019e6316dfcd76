#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

// Called with the full path of a file the desktop asks the program to open.
using TOpenFileEvent = std::function<void(const QString&)>;

// Raised when a guarded invariant of the program does not hold.
class EAssertionFailed : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Receives the desktop's open-file requests (QFileOpenEvent, sent for example when a file is
// dropped on the program's icon or handed over by a file manager) and passes each path to the
// callback. Exactly one exists per process, installed on the application object.
class TNSApplicationDelegate2 : public QObject
{
    Q_OBJECT

public:
    explicit TNSApplicationDelegate2(TOpenFileEvent onOpenFile, QObject* parent = nullptr);

    // Opens one file: false without a callback; otherwise calls it and answers true, unless it
    // throws, in which case the error is shown like any other and the answer is false.
    bool application(const QString& fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TOpenFileEvent FOnOpenFile;
};

// Installs the one delegate with the given callback. A second call throws EAssertionFailed.
void InstallApplicationDelegate2(TOpenFileEvent onOpenFile);
// The installed delegate, or null.
TNSApplicationDelegate2* InstalledApplicationDelegate();
// Removes the installed delegate (the process keeps one until it ends; tests start over).
void UninstallApplicationDelegate2();
