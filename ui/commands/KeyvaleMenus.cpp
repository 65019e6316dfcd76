// What the menu commands need besides the window: the addresses the Help menu opens, the
// checks that decide what an account's web address and associated application may open, and
// the starter of programs.

#include "commands/KeyvaleMenus.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

TKeyvaleProcessStarter& ProcessStarter()
{
    static TKeyvaleProcessStarter starter;
    return starter;
}

} // namespace

bool KeyvaleStartProcess(const QString& program, const QStringList& arguments)
{
    if (const TKeyvaleProcessStarter& starter = ProcessStarter())
        return starter(program, arguments);
    return QProcess::startDetached(program, arguments);
}

// --- addresses, application launch -------------------------------------------------------

QUrl KeyvaleQuickStartGuideUrl()
{
    return QUrl(QStringLiteral("https://www.brightfen.com/keyvale/quick-start-guide/"));
}

QUrl KeyvaleSupportUrl()
{
    return QUrl(QStringLiteral("https://www.brightfen.com/support/"));
}

QUrl KeyvaleWebsiteUrl(const QString& accountUrl)
{
    const QString text = accountUrl.trimmed();
    if (text.isEmpty())
        return {};
    // A scheme of its own that is not a port number after a host ("example.com:8080").
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.?)"));
    const QRegularExpressionMatch match = scheme.match(text);
    QString address = text;
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        const QString next = match.captured(2);
        const bool port = !next.isEmpty() && next.at(0).isDigit();
        if (name == QLatin1String("http") || name == QLatin1String("https")) {
            if (!text.mid(match.capturedLength(1)).startsWith(QLatin1String("://")))
                return {};
        } else if (!port) {
            return {};
        } else {
            address = QStringLiteral("http://") + text;
        }
    } else {
        address = QStringLiteral("http://") + text;
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString urlScheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (urlScheme != QLatin1String("http") && urlScheme != QLatin1String("https")))
        return {};
    return url;
}

TKeyvaleLaunch KeyvaleLaunchFor(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix() == QLatin1String("desktop"))
        return {QStringLiteral("gio"), {QStringLiteral("launch"), info.absoluteFilePath()}};
    if (info.isFile() && info.isExecutable())
        return {info.absoluteFilePath(), {}};
    return {};
}

void SetKeyvaleProcessStarter(TKeyvaleProcessStarter starter)
{
    ProcessStarter() = std::move(starter);
}
