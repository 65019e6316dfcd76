/*
 * Wraps event delivery so that a std::exception thrown by any handler is reported and the event
 * counts as not handled. Every report goes through an optional, replaceable reporter, with a
 * critical message box over the active window as the fallback.
 */
#include "KeyvaleApplication.h"

#include <QMessageBox>

namespace {

std::function<void(const QString&)>& Reporter()
{
    static std::function<void(const QString&)> reporter;
    return reporter;
}

} // namespace

TKeyvaleApplication::TKeyvaleApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("KeyVale"));
    setOrganizationName(QStringLiteral("Brightfen Software"));
    setDesktopFileName(QStringLiteral("keyvale"));
}

bool TKeyvaleApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowApplicationException(error);
    }
    // Reached only after a caught exception, so the event is reported as not handled.
    return false;
}

void ShowApplicationException(const std::exception& error)
{
    const QString message = QString::fromUtf8(error.what());
    if (const auto& reporter = Reporter()) {
        reporter(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("KeyVale"), message);
}

void SetApplicationExceptionReporter(std::function<void(const QString&)> reporter)
{
    Reporter() = std::move(reporter);
}
