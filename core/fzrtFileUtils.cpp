#include "fzrtFileUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {

TzrtFiles::UrlOpener& Opener()
{
    static TzrtFiles::UrlOpener opener;
    return opener;
}

bool HasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A dangling symbolic link still occupies its name, so it counts as present.
bool NameIsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What Open hands to the desktop: a local file for an absolute path or a file:// URL, the
// address itself for http and https. Everything else gives an empty URL and is not opened:
// the text may come from an account's web-address field, so only these harmless forms pass.
QUrl UrlToOpen(const QString& command)
{
    QString text = command.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty() || HasControlCharacters(text))
        return {};

    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);

    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        const QString host = url.host();
        const QString path = url.path(QUrl::FullyDecoded);
        if ((!host.isEmpty() &&
             host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) ||
            !path.startsWith(QLatin1Char('/')))
            return {};
        return QUrl::fromLocalFile(path);
    }
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url;
    return {};
}

const QLatin1Char kBadFileCharacters[] = {
    QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
    QLatin1Char('"'), QLatin1Char('<'),  QLatin1Char('>'), QLatin1Char('|'),
};

} // namespace

QString ExtractFileExt(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot) : QString();
}

void TzrtFiles::SetUrlOpener(UrlOpener opener)
{
    Opener() = std::move(opener);
}

void TzrtFiles::Open(const QString& sCommand)
{
    const QUrl url = UrlToOpen(sCommand);
    const UrlOpener& opener = Opener();
    if (url.isEmpty() || !opener)
        return;
    opener(url); // the outcome is the desktop's business; nothing is reported back
}

QString TzrtFiles::GetUniqueFilename(const QString& APath, const QString& AFilePart,
                                     const QString& AExtension)
{
    QString folder = APath;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString candidate = folder + AFilePart + AExtension;
    for (quint64 counter = 1; NameIsTaken(candidate); ++counter)
        candidate = folder + AFilePart + QString::number(counter) + AExtension;
    return candidate;
}

bool TzrtFiles::IsSupportedFormat(const QString& AFileName, const QString& AFilter)
{
    const QString pattern = QLatin1Char('*') + ExtractFileExt(AFileName) + QLatin1Char(';');
    return AFilter.toLower().contains(pattern.toLower());
}

void TzrtFiles::DeleteFileWithoutError(const QString& AFileName)
{
    if (NameIsTaken(AFileName))
        QFile::remove(AFileName);
}

bool TzrtFiles::RecycleFile(const QString& FileName)
{
    if (!NameIsTaken(FileName))
        return true;
    if (!QFile::moveToTrash(FileName))
        return false;
    return !NameIsTaken(FileName);
}

bool TzrtFiles::SaveTextToFile(const QString& AText, const QString& AFileName)
{
    // The text becomes lines the way a string list splits it: CR LF, CR and LF each end a
    // line, and a break at the very end does not start another (empty) line.
    QString text = AText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');

    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();

    // Written beside the target and renamed over it, so a failed write leaves the old file.
    QSaveFile file(AFileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TzrtFiles::ReplaceBadFileCharacters(QString& sFileName, const QString& ReplaceWith)
{
    for (const QLatin1Char c : kBadFileCharacters)
        sFileName.replace(c, ReplaceWith);
}

void TzrtFiles::RemoveBadFileCharacters(QString& sFileName)
{
    ReplaceBadFileCharacters(sFileName, QString());
}

TDateTime TzrtFiles::GetModifiedDateTime(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (!modified.isValid())
        throw std::runtime_error("Cannot read the modification time of " + AFileName.toStdString());
    return DateTimeFromQDateTime(modified);
}

qint64 TzrtFiles::GetFileSize(const QString& AFileName)
{
    if (!QFileInfo::exists(AFileName))
        return 0;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open " + AFileName.toStdString() + ": " +
                                 file.errorString().toStdString());
    return file.size();
}
