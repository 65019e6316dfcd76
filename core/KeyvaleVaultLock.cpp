#include "KeyvaleVaultLock.h"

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

} // namespace

TKeyvaleVaultLock::~TKeyvaleVaultLock()
{
    Release();
}

TKeyvaleVaultLock::TKeyvaleVaultLock(TKeyvaleVaultLock&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)), FPath(std::move(other.FPath))
{}

TKeyvaleVaultLock& TKeyvaleVaultLock::operator=(TKeyvaleVaultLock&& other) noexcept
{
    if (this != &other) {
        Release();
        FFd = std::exchange(other.FFd, -1);
        FPath = std::move(other.FPath);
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
    const QString lockFile = LockFileName(vaultFile);
    const QByteArray path = QFile::encodeName(lockFile);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Mode 0600 (less if the umask takes more away): the file holds nothing secret, but
        // whether the vault is open is its owner's business.
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0)
            return LockedElsewhere(vaultFile) ? TKeyvaleVaultLockState::Elsewhere
                                              : TKeyvaleVaultLockState::Unwritable;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return TKeyvaleVaultLockState::Elsewhere;
            return TKeyvaleVaultLockState::Unwritable;
        }
        if (SameFile(fd, path)) {
            FFd = fd;
            FPath = lockFile;
            return TKeyvaleVaultLockState::Held;
        }
        ::close(fd); // the holder removed it as it let go: try the name again
    }
    return TKeyvaleVaultLockState::Elsewhere;
}

void TKeyvaleVaultLock::Release() noexcept
{
    if (FFd < 0)
        return;
    // Removed while still locked, so nobody takes a lock on a file that is on its way out
    // (a taker checks that the name still names the file it locked).
    const QByteArray path = QFile::encodeName(FPath);
    if (SameFile(FFd, path))
        ::unlink(path.constData());
    ::close(FFd);
    FFd = -1;
    FPath.clear();
}

bool TKeyvaleVaultLock::LockedElsewhere(const QString& vaultFile)
{
    const QByteArray path = QFile::encodeName(LockFileName(vaultFile));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false; // no lock file: nobody has the vault open
    // A shared lock is refused only while someone holds the exclusive one; released at once.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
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
