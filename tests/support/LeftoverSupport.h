#pragma once

// Leftovers of writers that died half-way, made the way the program's own writer makes them.

#include "fzrtFileUtils.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// A temporary file for target as the program's writer makes it, left behind by a process that
// ends before renaming or removing it (its lock ends with it). Returns the temporary's path;
// empty when the writer could not make one.
inline QString LeaveTemporaryBehind(const QString& target)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QString();
    const pid_t child = ::fork();
    if (child < 0)
        return QString();
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray made = QFile::encodeName(TzrtFiles::CreatePrivateTemporaryFile(target));
        const ssize_t written = ::write(fds[1], made.constData(), static_cast<size_t>(made.size()));
        ::_exit(written == made.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray made;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        made.append(buffer, got);
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return QFile::decodeName(made);
}
