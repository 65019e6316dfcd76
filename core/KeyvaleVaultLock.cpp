#include "KeyvaleVaultLock.h"

#include "KeyvaleGlobal.h"
#include "fzrtFileUtils.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A lock file that its holder removed between our open and our lock is no longer the vault's:
// the name is opened again, a few times at most.
constexpr int kAttempts = 4;
// The longest name a lock file of the data folder records (a path is far shorter).
constexpr qint64 kMaxRecordedName = 64 * 1024;

// The file a path names, through symbolic links as the engine follows them: every spelling of
// a vault meets at one lock file, and its journal is made beside the file itself.
QString ResolvedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool SameFile(int fd, const QByteArray& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The lock file in the data folder of the file a path names (through symbolic links): named
// after its device and inode, which every name of the file shares. Empty when the file cannot
// be looked at.
QString FileLockName(const QString& vaultFile, bool makeFolder)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(vaultFile).constData(), &info) != 0)
        return QString();
    const QString folder = GetKeyvaleDataFolder() + QStringLiteral("Locks/");
    if (makeFolder)
        TzrtFiles::ForcePrivateDirectories(folder);
    return folder + QStringLiteral("%1-%2.lock")
                        .arg(static_cast<qulonglong>(info.st_dev), 0, 16)
                        .arg(static_cast<qulonglong>(info.st_ino));
}

// Takes the exclusive lock of a lock file, made when missing. On Held, fd is its descriptor.
TKeyvaleVaultLockState TakeLockFile(const QByteArray& path, int& fd)
{
    fd = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Mode 0600 (less if the umask takes more away): the file holds nothing secret, but
        // whether the vault is open is its owner's business.
        const int opened =
            ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (opened < 0)
            return TKeyvaleVaultLockState::Unwritable;
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(opened);
            if (error == EWOULDBLOCK)
                return TKeyvaleVaultLockState::Elsewhere;
            return TKeyvaleVaultLockState::Unwritable;
        }
        if (SameFile(opened, path)) {
            fd = opened;
            return TKeyvaleVaultLockState::Held;
        }
        ::close(opened); // the holder removed it as it let go: try the name again
    }
    return TKeyvaleVaultLockState::Elsewhere;
}

void DropLockFile(int& fd, QString& path, bool remove = true) noexcept
{
    if (fd < 0)
        return;
    // Removed while still locked, so nobody takes a lock on a file that is on its way out
    // (a taker checks that the name still names the file it locked).
    const QByteArray name = QFile::encodeName(path);
    if (remove && SameFile(fd, name))
        ::unlink(name.constData());
    ::close(fd);
    fd = -1;
    path.clear();
}

bool LockFileHeld(const QString& lockFile)
{
    if (lockFile.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(lockFile);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false; // no lock file: nobody has the vault open
    // A shared lock is refused only while someone holds the exclusive one; released at once.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// The name a lock file of the data folder records.
QString RecordedName(int fd)
{
    QByteArray recorded;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::pread(fd, buffer, sizeof buffer, recorded.size())) != 0) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        recorded.append(buffer, got);
        if (recorded.size() > kMaxRecordedName)
            break;
    }
    return QFile::decodeName(recorded);
}

void RecordName(int fd, const QString& name)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, encoded.constData(), static_cast<std::size_t>(encoded.size()), 0) !=
            encoded.size())
        qWarning() << "The name of the open vault was not recorded with its lock.";
}

} // namespace

TKeyvaleVaultLock::~TKeyvaleVaultLock()
{
    Release();
}

TKeyvaleVaultLock::TKeyvaleVaultLock(TKeyvaleVaultLock&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath)),
      FFileFd(std::exchange(other.FFileFd, -1)), FFilePath(std::move(other.FFilePath)),
      FInterruptedName(std::move(other.FInterruptedName)), FName(std::move(other.FName))
{}

TKeyvaleVaultLock& TKeyvaleVaultLock::operator=(TKeyvaleVaultLock&& other) noexcept
{
    if (this != &other) {
        Release();
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
        FFileFd = std::exchange(other.FFileFd, -1);
        FFilePath = std::move(other.FFilePath);
        FInterruptedName = std::move(other.FInterruptedName);
        FName = std::move(other.FName);
    }
    return *this;
}

QString TKeyvaleVaultLock::LockFileName(const QString& vaultFile)
{
    return ResolvedPath(vaultFile) + QStringLiteral(".lock");
}

TKeyvaleVaultLockState TKeyvaleVaultLock::Acquire(const QString& vaultFile)
{
    Release();
    const QString name = ResolvedPath(vaultFile);
    // The file's own lock first: a second window on another name of the file is told so,
    // whatever that name's folder allows. A data folder that cannot be written leaves the lock
    // beside the vault alone on guard, as it is for another computer.
    const QString fileLock = FileLockName(vaultFile, true);
    if (!fileLock.isEmpty()) {
        const TKeyvaleVaultLockState state = TakeLockFile(QFile::encodeName(fileLock), FFileFd);
        if (state == TKeyvaleVaultLockState::Elsewhere)
            return state;
        if (state == TKeyvaleVaultLockState::Held) {
            FFilePath = fileLock;
            // A name left by a holder that never let go stays recorded until what it may have
            // left half-done is settled (InterruptionSettled).
            const QString recorded = RecordedName(FFileFd);
            if (!recorded.isEmpty() && recorded != name && KeyvaleSameFile(recorded, name))
                FInterruptedName = recorded;
            else
                RecordName(FFileFd, name);
            FName = name;
        } else {
            qWarning().noquote() << "No lock of the vault file could be made in" << fileLock;
        }
    }

    const QString lockFile = LockFileName(vaultFile);
    const TKeyvaleVaultLockState state = TakeLockFile(QFile::encodeName(lockFile), FFd);
    if (state == TKeyvaleVaultLockState::Held) {
        FPath = lockFile;
        return state;
    }
    // A vault that cannot be written is only read: nothing to guard against another writer.
    Release();
    if (state == TKeyvaleVaultLockState::Unwritable && LockFileHeld(lockFile))
        return TKeyvaleVaultLockState::Elsewhere;
    return state;
}

void TKeyvaleVaultLock::InterruptionSettled()
{
    if (FFileFd < 0 || FInterruptedName.isEmpty())
        return;
    RecordName(FFileFd, FName);
    FInterruptedName.clear();
}

void TKeyvaleVaultLock::Release() noexcept
{
    DropLockFile(FFd, FPath);
    DropLockFile(FFileFd, FFilePath, FInterruptedName.isEmpty());
    FInterruptedName.clear();
    FName.clear();
}

bool TKeyvaleVaultLock::LockedElsewhere(const QString& vaultFile)
{
    return LockFileHeld(FileLockName(vaultFile, false)) || LockFileHeld(LockFileName(vaultFile));
}

QString KeyvaleVaultOpenElsewhereMessage()
{
    return QStringLiteral("This vault is open in another KeyVale window.");
}

bool KeyvaleFolderWritable(const QString& fileName)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(ResolvedPath(fileName)).absolutePath());
    return ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) == 0;
}
