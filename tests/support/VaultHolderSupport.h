#pragma once

// Two processes on one vault, and a vault that cannot be written, made on purpose.
//
// TVaultHolder forks a child that opens a vault the way the program does (its lock, then the
// engine) and keeps it open until it is killed or let go; the parent learns once the child
// holds it. TReadOnlyVaultFile makes the engine's file layer open one file for reading only,
// as it does for a file the process may not write: a real read-only condition that holds for
// the superuser too, whom file modes do not stop.

#include "KeyvaleVaultSession.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <csignal>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

class TVaultHolder
{
public:
    TVaultHolder(const QString& vault, const QString& password)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe");
        FChild = fork();
        if (FChild < 0)
            throw std::runtime_error("fork");
        if (FChild == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char status = 'x';
            try {
                TKeyvaleOpenedVault opened =
                    TKeyvaleOpenVault::OpenVaultConnection(vault, QString(), password);
                if (opened.Result == TKeyvaleVaultOpenResult::Ok)
                    status = 'k';
                if (::write(ready[1], &status, 1) != 1)
                    _exit(2);
                char any = 0;
                while (::read(release[0], &any, 1) < 0) {
                }
            } catch (...) {
                if (::write(ready[1], &status, 1) != 1)
                    _exit(2);
            }
            _exit(0); // never back into the test framework
        }
        ::close(ready[1]);
        ::close(release[0]);
        FRelease = release[1];
        char status = 0;
        ssize_t got = 0;
        do {
            got = ::read(ready[0], &status, 1);
        } while (got < 0);
        ::close(ready[0]);
        FHolds = got == 1 && status == 'k';
    }
    ~TVaultHolder() { Kill(); }
    TVaultHolder(const TVaultHolder&) = delete;
    TVaultHolder& operator=(const TVaultHolder&) = delete;

    // True when the child opened the vault and holds it.
    bool Holds() const { return FHolds; }
    // Ends the child as a crash would (SIGKILL): nothing of it gets to clean up.
    void Kill()
    {
        if (FChild <= 0)
            return;
        ::kill(FChild, SIGKILL);
        Reap();
    }
    // Lets the child close the vault and end normally.
    void Release()
    {
        if (FChild <= 0)
            return;
        ::close(FRelease);
        FRelease = -1;
        Reap();
    }

private:
    void Reap()
    {
        int status = 0;
        while (waitpid(FChild, &status, 0) < 0) {
        }
        FChild = -1;
        if (FRelease >= 0)
            ::close(FRelease);
        FRelease = -1;
    }

    pid_t FChild = -1;
    int FRelease = -1;
    bool FHolds = false;
};

namespace read_only_detail {

struct TState
{
    QByteArray Path;
    decltype(sqlite3_vfs::xOpen) Open = nullptr;
};

inline TState& State()
{
    static TState state;
    return state;
}

inline int ReadOnlyOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                        int* outFlags)
{
    TState& state = State();
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr && state.Path == name &&
        (flags & SQLITE_OPEN_READWRITE) != 0)
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    return state.Open(vfs, name, file, flags, outFlags);
}

} // namespace read_only_detail

// While it lives, the file is opened for reading only by every connection of this process.
class TReadOnlyVaultFile
{
public:
    explicit TReadOnlyVaultFile(const QString& path)
    {
        using namespace read_only_detail;
        State().Path = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        sqlite3_vfs* lower = sqlite3_vfs_find("unix");
        State().Open = lower->xOpen;
        lower->xOpen = ReadOnlyOpen;
    }
    ~TReadOnlyVaultFile()
    {
        using namespace read_only_detail;
        sqlite3_vfs_find("unix")->xOpen = State().Open;
        State() = {};
    }
    TReadOnlyVaultFile(const TReadOnlyVaultFile&) = delete;
    TReadOnlyVaultFile& operator=(const TReadOnlyVaultFile&) = delete;
};
