/*
 * Keeps one open-file delegate per process in a guarded pointer. Installing it makes it a child
 * and event filter of the application object, so each FileOpen event sent to that object becomes a
 * path handed to the callback. Uninstalling deletes it. An exception from the callback is shown
 * through ShowApplicationException and does not leave the filter.
 */
#include "ApplicationDelegate.h"

#include "KeyvaleApplication.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QPointer>

namespace {

QPointer<TNSApplicationDelegate2>& Installed()
{
    // A QPointer, so it reads null once the delegate is destroyed with its parent, the application
    // object.
    static QPointer<TNSApplicationDelegate2> delegate;
    return delegate;
}

} // namespace

TNSApplicationDelegate2::TNSApplicationDelegate2(TOpenFileEvent onOpenFile, QObject* parent)
    : QObject(parent), FOnOpenFile(std::move(onOpenFile))
{}

bool TNSApplicationDelegate2::application(const QString& fileName)
{
    if (!FOnOpenFile)
        return false;
    try {
        FOnOpenFile(fileName);
        return true;
    } catch (const std::exception& error) {
        ShowApplicationException(error);
        return false;
    }
}

bool TNSApplicationDelegate2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::FileOpen) {
        const auto* openEvent = static_cast<QFileOpenEvent*>(event);
        // A file event that came as a URL has no local file name, so the path is taken from the
        // URL instead.
        const QString path =
            openEvent->file().isEmpty() ? openEvent->url().toLocalFile() : openEvent->file();
        event->setAccepted(application(path));
        // The event is consumed either way; its accepted flag tells the sender whether the file
        // was opened.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void InstallApplicationDelegate2(TOpenFileEvent onOpenFile)
{
    if (!Installed().isNull())
        throw EAssertionFailed("Assertion failure (ApplicationDelegate.cpp, line " +
                               std::to_string(__LINE__) + ")");
    QCoreApplication* application = QCoreApplication::instance();
    auto* delegate = new TNSApplicationDelegate2(std::move(onOpenFile), application);
    application->installEventFilter(delegate);
    Installed() = delegate;
}

TNSApplicationDelegate2* InstalledApplicationDelegate()
{
    return Installed().data();
}

void UninstallApplicationDelegate2()
{
    delete Installed().data();
    Installed() = nullptr;
}
