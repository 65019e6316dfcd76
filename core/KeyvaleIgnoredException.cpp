#include "KeyvaleIgnoredException.h"

#include <QDebug>

#include <exception>

QString KeyvaleLogIgnoredException(const QString& where)
{
    QString what = QStringLiteral("no exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            what = QString::fromUtf8(error.what());
        } catch (...) {
            what = QStringLiteral("an exception of unknown type");
        }
    }
    // Exception texts name files and the engine's complaints, never a password or a field's
    // contents.
    qWarning().noquote() << "KeyVale ignored a failure in" << where + QLatin1Char(':') << what;
    return what;
}
