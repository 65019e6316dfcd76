#pragma once

// File modes as the file system shows them, and a umask set for the length of a scope.

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a path itself (a symbolic link is not followed); -1 when there is
// nothing at the path.
inline int FileMode(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Sets the process's umask and puts the old one back when the scope ends.
class TUmaskScope
{
public:
    explicit TUmaskScope(mode_t mask) : FOld(::umask(mask)) {}
    TUmaskScope(const TUmaskScope&) = delete;
    TUmaskScope& operator=(const TUmaskScope&) = delete;
    ~TUmaskScope() { ::umask(FOld); }

private:
    mode_t FOld;
};

// The umasks the file-mode tests run under: the usual one, and none at all (everything the
// program does not restrict itself comes out readable and writable by everyone).
inline constexpr mode_t TestUmasks[] = {022, 0};

// Prints a mode in octal in failure messages.
inline QString OctalMode(int mode)
{
    return mode < 0 ? QStringLiteral("missing") : QStringLiteral("0") + QString::number(mode, 8);
}
