/*
 * Reads a file only when it is a regular file, optionally within a size limit. KeyvaleFileFacts
 * stats the path and reports its kind and size. KeyvaleReadRegularFile checks the path with it,
 * opens the file without blocking, checks the open descriptor again and reads in 64 KiB pieces. It
 * stops one byte past the limit, so a file that grew during the read is caught. Refusals throw
 * TKeyvaleFileRefused; failed system calls throw std::runtime_error.
 */
#include "KeyvaleRegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Native(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Closes a descriptor however the read ends.
class TDescriptor
{
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    ~TDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

} // namespace

TKeyvaleFileFacts KeyvaleFileFacts(const QString& fileName)
{
    // An empty name or a path stat cannot reach returns the facts as they were constructed.
    TKeyvaleFileFacts facts;
    if (fileName.isEmpty())
        return facts;
    struct stat status
    {
    };
    // stat follows links: a link to a regular file is that file.
    if (::stat(Native(fileName).c_str(), &status) != 0)
        return facts;
    // Directories, devices, FIFOs and sockets are all reported as Other.
    if (!S_ISREG(status.st_mode)) {
        facts.Kind = TKeyvaleFileKind::Other;
        return facts;
    }
    facts.Kind = TKeyvaleFileKind::Regular;
    facts.Size = static_cast<qint64>(status.st_size);
    return facts;
}

QByteArray KeyvaleReadRegularFile(const QString& fileName, qint64 maxBytes)
{
    const std::string name = Native(fileName);
    const auto refuse = [&fileName](const char* why) {
        throw TKeyvaleFileRefused("Cannot read file \"" + fileName.toStdString() + "\": " + why);
    };
    if (KeyvaleFileFacts(fileName).Kind != TKeyvaleFileKind::Regular)
        refuse("not a regular file");
    // Without O_NONBLOCK an open of a FIFO waits for a writer.
    const TDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        throw std::runtime_error("Cannot open file \"" + fileName.toStdString() +
                                 "\": " + std::strerror(errno));
    struct stat status
    {
    };
    // The path may have been replaced between the stat and the open; fstat checks what the
    // descriptor really opened.
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        refuse("not a regular file");
    // A negative maxBytes means no limit.
    if (maxBytes >= 0 && status.st_size > maxBytes)
        refuse("the file is too large");

    // The size may change while it is read; the read never goes past the limit.
    const qint64 cap = maxBytes >= 0 ? maxBytes + 1 : std::numeric_limits<qint64>::max();
    QByteArray bytes;
    // With maxBytes 100 the cap is 101. A file that grew to 150 bytes stops after 101 and is
    // refused below.
    bytes.reserve(static_cast<qsizetype>(std::min<qint64>(status.st_size, cap)));
    char buffer[65536];
    while (bytes.size() < cap) {
        const auto want = static_cast<size_t>(std::min<qint64>(sizeof buffer, cap - bytes.size()));
        const ssize_t got = ::read(fd.Get(), buffer, want);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Cannot read file \"" + fileName.toStdString() +
                                     "\": " + std::strerror(errno));
        }
        // Zero bytes means end of file.
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<qsizetype>(got));
    }
    if (maxBytes >= 0 && bytes.size() > maxBytes)
        refuse("the file is too large");
    return bytes;
}
