#pragma once

// File modes as the file system shows them, a umask set for the length of a scope, and the
// entries of a folder that are not private.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>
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

// Every file and folder below root, by path.
inline std::map<QString, int> ModesBelow(const QString& root)
{
    std::map<QString, int> modes;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        modes[path] = FileMode(path);
    }
    return modes;
}

// Every file below root whose mode is not 0600 and every folder below it whose mode is not
// 0700, each as its path and its mode; empty when all are private. Symbolic links are listed
// as what they are, never followed.
inline QStringList NonPrivateEntries(const QString& root)
{
    QStringList found;
    for (const auto& [path, mode] : ModesBelow(root)) {
        const QFileInfo entry(path);
        if (entry.isSymLink())
            found << path + QStringLiteral(" symbolic link");
        else if (mode != (entry.isDir() ? 0700 : 0600))
            found << path + QLatin1Char(' ') + OctalMode(mode);
    }
    return found;
}
