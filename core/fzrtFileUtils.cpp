#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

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

constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;
constexpr mode_t kPrivateFolderMode = S_IRWXU;

// A file descriptor that is closed when it goes out of scope.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() { Close(); }

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    // False when closing reported an error: on some file systems a failed write shows only
    // here.
    bool Close()
    {
        if (FFd < 0)
            return true;
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

bool IsFolder(const QByteArray& path)
{
    struct stat info = {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CopyContents(int source, int target)
{
    // The kernel copies without the bytes passing through this process (and may share the
    // blocks on file systems that can); where it cannot, the bytes go through a buffer.
    bool copied = false;
    for (;;) {
        const ssize_t moved =
            ::copy_file_range(source, nullptr, target, nullptr, std::size_t{1} << 30, 0);
        if (moved > 0) {
            copied = true;
            continue;
        }
        // Some file systems (proc, sys) report nothing to copy at once: the buffer decides.
        if (moved == 0 && copied)
            return true;
        if (moved == 0)
            break;
        if (errno == EINTR)
            continue;
        // Nothing moved yet: the file systems do not offer it, so copy through a buffer. A
        // failure half-way is a failure of the copy.
        if (copied || (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP &&
                       errno != EINVAL && errno != EBADF))
            return false;
        break;
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

constexpr qsizetype kTemporaryNameBytes = 200; // room for the dots and the tail within 255
constexpr qsizetype kRandomTailLength = 6;     // what mkostemp puts in place of "XXXXXX"
constexpr qint64 kStaleTemporaryMinutes = 10;

// The target's name as its temporary copies carry it: cut to kTemporaryNameBytes, never in the
// middle of a character (a name cut there would not survive the way back through QString).
QByteArray TemporaryNamePart(const QString& target)
{
    QByteArray name = QFile::encodeName(QFileInfo(target).fileName());
    if (name.size() > kTemporaryNameBytes) {
        qsizetype end = kTemporaryNameBytes;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.truncate(end);
    }
    return name;
}

// The temporary name of a copy on its way to Target: hidden, beside it (a rename stays in one
// file system) and recognisable as a copy of it should a crash leave it behind.
QByteArray TemporaryCopyPattern(const QString& target)
{
    const QFileInfo info(target);
    return QFile::encodeName(info.absolutePath()) + "/." + TemporaryNamePart(target) + ".XXXXXX";
}

// The temporary files this process is writing, each with a descriptor that holds its lock
// (flock) until the file is renamed or removed. Another process sees the lock; this process
// never even opens its own live temporaries to test it, since closing a descriptor would drop
// the engine's locks on a file it has open.
class TLiveTemporaries
{
public:
    void Add(const QByteArray& name, int lockFd)
    {
        struct stat info = {};
        if (::fstat(lockFd, &info) != 0) {
            ::close(lockFd);
            return;
        }
        const std::lock_guard<std::mutex> guard(FMutex);
        const auto old = FFiles.find(name);
        if (old != FFiles.end())
            ::close(old->second.Fd);
        FFiles[name] = {lockFd, info.st_dev, info.st_ino};
    }
    void Release(const QByteArray& name)
    {
        const std::lock_guard<std::mutex> guard(FMutex);
        const auto found = FFiles.find(name);
        if (found == FFiles.end())
            return;
        ::close(found->second.Fd);
        FFiles.erase(found);
    }
    bool Holds(dev_t device, ino_t inode)
    {
        const std::lock_guard<std::mutex> guard(FMutex);
        for (const auto& [name, file] : FFiles) {
            if (file.Device == device && file.Inode == inode)
                return true;
        }
        return false;
    }

private:
    struct TFile
    {
        int Fd;
        dev_t Device;
        ino_t Inode;
    };
    std::mutex FMutex;
    std::map<QByteArray, TFile> FFiles;
};

TLiveTemporaries& LiveTemporaries()
{
    static TLiveTemporaries live;
    return live;
}

// Locks the new temporary file open at fd for as long as this process writes it.
void HoldTemporary(const QByteArray& name, int fd)
{
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0)
        return;
    // A new file: nobody else has a reason to hold it.
    ::flock(lockFd, LOCK_EX | LOCK_NB);
    LiveTemporaries().Add(name, lockFd);
}

// True when the status is that of a leftover of ours that nobody has written to for a while:
// a regular file of this user, mode 0600, one link, last written more than
// kStaleTemporaryMinutes whole minutes from now.
bool LooksLikeStaleTemporary(const struct stat& info, const QDateTime& now)
{
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600 ||
        info.st_nlink != 1)
        return false;
    const qint64 written = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                           static_cast<qint64>(info.st_mtim.tv_nsec / 1000000);
    return std::llabs(now.toMSecsSinceEpoch() - written) / 60000 > kStaleTemporaryMinutes;
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a journal of the engine beside a temporary file when it is ours and stale; with
// anyAge, whatever its age (its file is being removed).
bool RemoveTemporaryJournal(const QByteArray& journal, const QDateTime& now, bool anyAge)
{
    struct stat info = {};
    if (::lstat(journal.constData(), &info) != 0)
        return false;
    if (anyAge) {
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
            return false;
    } else if (!LooksLikeStaleTemporary(info, now)) {
        return false;
    }
    return ::unlink(journal.constData()) == 0;
}

// Replacing a link would leave the file it names untouched: a write goes through to that file.
QString WriteThroughTarget(const QString& target)
{
    const QFileInfo info(target);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        return info.canonicalFilePath();
    return target;
}

// Makes a rename in the folder survive a crash of the system; a failure here loses nothing
// that the rename did not already do.
void SyncFolder(const QString& folder)
{
    TFileDescriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());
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

bool TzrtFiles::TryOpen(const QString& sCommand)
{
    const QUrl url = UrlToOpen(sCommand);
    const UrlOpener& opener = Opener();
    return !url.isEmpty() && opener && opener(url);
}

QString TzrtFiles::GetUniqueFilename(const QString& path, const QString& filePart,
                                     const QString& extension)
{
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString candidate = folder + filePart + extension;
    for (quint64 counter = 1; NameIsTaken(candidate); ++counter)
        candidate = folder + filePart + QString::number(counter) + extension;
    return candidate;
}

bool TzrtFiles::IsSupportedFormat(const QString& fileName, const QString& filter)
{
    const QString pattern = QLatin1Char('*') + ExtractFileExt(fileName) + QLatin1Char(';');
    return filter.toLower().contains(pattern.toLower());
}

void TzrtFiles::DeleteFileWithoutError(const QString& fileName)
{
    if (NameIsTaken(fileName))
        QFile::remove(fileName);
}

bool TzrtFiles::RecycleFile(const QString& fileName)
{
    if (!NameIsTaken(fileName))
        return true;
    if (!QFile::moveToTrash(fileName))
        return false;
    return !NameIsTaken(fileName);
}

namespace {

// The bytes of a text file: lines the way a string list splits them (CR LF, CR and LF each end
// a line, and a break at the very end does not start another, empty line), ended by LF, UTF-8
// after a byte-order mark.
QByteArray TextFileBytes(const QString& content)
{
    QString text = content;
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');

    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    return bytes;
}

} // namespace

bool TzrtFiles::SaveTextToFile(const QString& content, const QString& fileName)
{
    const QByteArray bytes = TextFileBytes(content);

    // Written beside the target and renamed over it, so a failed write leaves the old file.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TzrtFiles::ReplaceBadFileCharacters(QString& sFileName, const QString& replaceWith)
{
    for (const QLatin1Char c : kBadFileCharacters)
        sFileName.replace(c, replaceWith);
}

TDateTime TzrtFiles::GetModifiedDateTime(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (!modified.isValid())
        throw std::runtime_error("Cannot read the modification time of " + fileName.toStdString());
    return DateTimeFromQDateTime(modified);
}

bool TzrtFiles::ForcePrivateDirectories(const QString& folderPath)
{
    if (folderPath.isEmpty())
        return false;
    // The missing folders, outermost first: only these are ours to give a mode.
    QStringList missing;
    QString path = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
    for (;;) {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        if (errno != ENOENT)
            return false;
        missing.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return false;
        path = parent;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), kPrivateFolderMode) != 0) {
            // Made meanwhile by someone else: not ours, so its mode stays.
            if (errno == EEXIST && IsFolder(name))
                continue;
            return false;
        }
        // The umask may have taken some of the owner's own rights as well.
        if (::chmod(name.constData(), kPrivateFolderMode) != 0)
            return false;
    }
    return true;
}

bool TzrtFiles::CreatePrivateFile(const QString& fileName, QString* errorText)
{
    const QByteArray name = QFile::encodeName(fileName);
    // O_EXCL also refuses a symbolic link, dangling or not: the file is always a new one.
    TFileDescriptor fd(::open(
        name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    const bool created = fd.Valid();
    int error = created ? 0 : errno;
    // The umask may have taken some of the owner's own rights as well.
    if (error == 0 && ::fchmod(fd.Get(), kPrivateFileMode) != 0)
        error = errno;
    if (!fd.Close() && error == 0)
        error = errno;
    if (error == 0)
        return true;
    if (created)
        ::unlink(name.constData());
    if (errorText != nullptr)
        *errorText = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

namespace {

thread_local QString tLastWriteError;

// Keeps the system's reason for a failed write for TzrtFiles::LastWriteError; false.
bool NoteWriteFailure(int error)
{
    tLastWriteError = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                 : QStringLiteral("the file could not be written");
    return false;
}

// Writes a new file of mode 0600 under a temporary name beside the target, flushes it to the
// disk and renames it into place only when whole, so a failure or a crash never leaves a
// partial file under the target's name (nor harms the file that was there).
bool ReplacePrivately(const QString& targetFile, const std::function<bool(int)>& writeContents)
{
    if (targetFile.isEmpty())
        return false;
    // Replacing a link would leave the file it names untouched: write through to that file.
    const QString target = WriteThroughTarget(targetFile);
    TzrtFiles::RemoveStalePrivateTemporaries(target, QDateTime::currentDateTime());
    QByteArray temporary = TemporaryCopyPattern(target);
    // mkostemp makes a new file of mode 0600, so nothing written there is ever readable by
    // others, not even for a moment.
    TFileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file.Valid())
        return NoteWriteFailure(errno);
    HoldTemporary(temporary, file.Get());
    bool done = ::fchmod(file.Get(), kPrivateFileMode) == 0 && writeContents(file.Get()) &&
                ::fsync(file.Get()) == 0;
    int failure = done ? 0 : errno;
    const bool closed = file.Close();
    if (done && !closed)
        failure = errno;
    if (!done || !closed) {
        ::unlink(temporary.constData());
        LiveTemporaries().Release(temporary);
        return NoteWriteFailure(failure);
    }
    return TzrtFiles::RenamePrivateFile(QFile::decodeName(temporary), target);
}

} // namespace

QString TzrtFiles::LastWriteError()
{
    return tLastWriteError;
}

bool TzrtFiles::SavePrivateTextToFile(const QString& content, const QString& fileName)
{
    return SavePrivateUtf8TextToFile(content.toUtf8(), fileName);
}

bool TzrtFiles::SavePrivateUtf8TextToFile(QByteArray text, const QString& fileName)
{
    // The line rules of SaveTextToFile, on the bytes: CR and LF are never part of a longer
    // UTF-8 sequence.
    if (text.contains('\r')) {
        text.replace("\r\n", "\n");
        text.replace('\r', '\n');
    }
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    static const char bom[] = "\xEF\xBB\xBF";
    return ReplacePrivately(fileName, [&text](int file) {
        return WriteAll(file, bom, 3) &&
               WriteAll(file, text.constData(), static_cast<std::size_t>(text.size()));
    });
}

QString TzrtFiles::CreatePrivateTemporaryFile(const QString& target)
{
    if (target.isEmpty())
        return QString();
    const QString destination = WriteThroughTarget(target);
    RemoveStalePrivateTemporaries(destination, QDateTime::currentDateTime());
    QByteArray temporary = TemporaryCopyPattern(destination);
    TFileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid())
        return QString();
    // Held until the file is renamed or discarded, while the engine writes it.
    HoldTemporary(temporary, fd.Get());
    bool done = ::fchmod(fd.Get(), kPrivateFileMode) == 0;
    done = fd.Close() && done;
    if (!done) {
        ::unlink(temporary.constData());
        LiveTemporaries().Release(temporary);
        return QString();
    }
    return QFile::decodeName(temporary);
}

bool TzrtFiles::RenamePrivateFile(const QString& temporaryFile, const QString& target)
{
    const QString destination = WriteThroughTarget(target);
    const QByteArray temporary = QFile::encodeName(temporaryFile);
    if (::rename(temporary.constData(), QFile::encodeName(destination).constData()) != 0) {
        const int failure = errno;
        ::unlink(temporary.constData());
        LiveTemporaries().Release(temporary);
        return NoteWriteFailure(failure);
    }
    LiveTemporaries().Release(temporary);
    SyncFolder(QFileInfo(destination).absolutePath());
    return true;
}

void TzrtFiles::DiscardPrivateTemporaryFile(const QString& temporaryFile)
{
    if (temporaryFile.isEmpty())
        return;
    const QByteArray temporary = QFile::encodeName(temporaryFile);
    ::unlink(temporary.constData());
    ::unlink((temporary + "-journal").constData());
    LiveTemporaries().Release(temporary);
}

QByteArray TzrtFiles::PrivateTemporaryTargetPart(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    const qsizetype tail = kRandomTailLength + 1;
    if (bytes.size() < 1 + 1 + tail || bytes[0] != '.' || bytes.contains('/') ||
        bytes[bytes.size() - tail] != '.')
        return QByteArray();
    for (qsizetype i = bytes.size() - kRandomTailLength; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return QByteArray();
    }
    return bytes.mid(1, bytes.size() - 1 - tail);
}

QByteArray TzrtFiles::PrivateTemporaryTargetPartOf(const QString& target)
{
    return TemporaryNamePart(target);
}

bool TzrtFiles::RemoveStalePrivateTemporary(const QString& path, const QDateTime& now)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat named = {};
    if (::lstat(name.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return false;
    if (LiveTemporaries().Holds(named.st_dev, named.st_ino) || !LooksLikeStaleTemporary(named, now))
        return false;
    TFileDescriptor fd(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened = {};
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameInode(named, opened))
        return false;
    // A writer that is still alive, in another KeyVale for instance, holds the lock.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    // The name must still be the file that was looked at.
    struct stat again = {};
    if (::lstat(name.constData(), &again) != 0 || !SameInode(named, again))
        return false;
    if (::unlink(name.constData()) != 0)
        return false;
    RemoveTemporaryJournal(name + "-journal", now, true);
    return true;
}

QStringList TzrtFiles::RemoveStalePrivateTemporaries(const QString& target, const QDateTime& now)
{
    QStringList removed;
    if (target.isEmpty())
        return removed;
    const QFileInfo info(target);
    const QByteArray part = TemporaryNamePart(target);
    const QDir folder(info.absolutePath());
    static const QLatin1String journalSuffix("-journal");
    const QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder.filePath(name);
        if (PrivateTemporaryTargetPart(name) == part) {
            if (RemoveStalePrivateTemporary(path, now))
                removed << name;
            continue;
        }
        // The journal of a temporary file that is gone already.
        if (name.endsWith(journalSuffix) &&
            PrivateTemporaryTargetPart(name.chopped(journalSuffix.size())) == part) {
            struct stat file = {};
            const QByteArray main = QFile::encodeName(path.chopped(journalSuffix.size()));
            if (::lstat(main.constData(), &file) != 0 && errno == ENOENT &&
                RemoveTemporaryJournal(QFile::encodeName(path), now, false))
                removed << name;
        }
    }
    return removed;
}

bool TzrtFiles::CopyPrivateFile(const QString& sourceFile, const QString& targetFile)
{
    TFileDescriptor source(::open(QFile::encodeName(sourceFile).constData(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid())
        return NoteWriteFailure(errno);
    return ReplacePrivately(targetFile,
                            [&source](int copy) { return CopyContents(source.Get(), copy); });
}

bool TzrtFiles::WritePrivateFile(const QString& targetFile, const QByteArray& contents)
{
    if (QFileInfo(targetFile).isRelative())
        return false;
    return ReplacePrivately(targetFile, [&contents](int file) {
        return WriteAll(file, contents.constData(), static_cast<std::size_t>(contents.size()));
    });
}

bool KeyvaleSameFile(const QString& path1, const QString& path2)
{
    if (path1 == path2)
        return true;
    const QFileInfo first(path1);
    const QFileInfo second(path2);
    if (first.exists() && second.exists()) {
        std::error_code error;
        const bool same = std::filesystem::equivalent(
            std::filesystem::path(QFile::encodeName(path1).toStdString()),
            std::filesystem::path(QFile::encodeName(path2).toStdString()), error);
        if (!error)
            return same;
    }
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}
