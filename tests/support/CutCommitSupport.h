#pragma once

// A writer that dies in the middle of a commit, at a point the test chooses rather than at a
// random moment: a forked process makes one change to a vault in one transaction and leaves
// with _exit just before the Nth page it writes to the vault file reaches the file (or once
// half of that page has), its rollback journal left beside the vault as a killed program leaves
// it. The pages are counted by their bytes, not by write calls: the page codec may write several
// consecutive pages in one call, and a cut inside such a write lets the pages before the cut
// reach the file and none after it. The count is taken by a hook on the engine's "unix" file
// layer, below the page codec, set in the child only.

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"

#include <QString>

#include <cerrno>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace cut_commit_detail {

struct TState
{
    int CutAt = 0; // the number of the page the child dies at; 0: none
    bool HalfWay = false;
    int PageSize = 0; // 0 until the commit starts: nothing is counted before
    int Pages = 0;
    decltype(sqlite3_vfs::xOpen) Open = nullptr;
    decltype(sqlite3_io_methods::xWrite) Write = nullptr;
    sqlite3_io_methods Methods{};
};

inline TState& State()
{
    static TState state;
    return state;
}

// Exit codes of the child.
constexpr int kCut = 200;
constexpr int kDone = 0;
constexpr int kFailed = 201;

inline int CountingWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    TState& state = State();
    if (state.PageSize == 0)
        return state.Write(file, buffer, amount, offset);
    // Every write of an encrypted vault is made of whole pages.
    if (amount <= 0 || amount % state.PageSize != 0 || offset % state.PageSize != 0)
        _exit(kFailed);
    const int pages = amount / state.PageSize;
    if (state.CutAt > state.Pages && state.CutAt <= state.Pages + pages) {
        const int whole = state.CutAt - state.Pages - 1; // the pages before the cut
        const int bytes = whole * state.PageSize + (state.HalfWay ? state.PageSize / 2 : 0);
        if (bytes > 0 && state.Write(file, buffer, bytes, offset) != SQLITE_OK)
            _exit(kFailed);
        _exit(kCut);
    }
    state.Pages += pages;
    return state.Write(file, buffer, amount, offset);
}

inline int CountingOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                        int* outFlags)
{
    TState& state = State();
    const int rc = state.Open(vfs, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr) {
        state.Write = file->pMethods->xWrite;
        state.Methods = *file->pMethods;
        state.Methods.xWrite = CountingWrite;
        file->pMethods = &state.Methods;
    }
    return rc;
}

inline int PageSizeOf(TKeyvaleSqlConnection& vault)
{
    sqlite3_stmt* statement = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(vault.CheckedHandle(), "PRAGMA page_size", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        size = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (size <= 0)
        throw std::runtime_error("no page size");
    return size;
}

} // namespace cut_commit_detail

enum class TCommitCut
{
    BeforePage, // none of the page reaches the file
    HalfWay     // the first half of the page reaches the file
};

struct TCutCommitRun
{
    bool Cut = false; // the child died at the page
    int Pages = 0;    // without a cut: the pages the whole commit wrote to the vault file
};

// Runs change on the vault (opened with the key text) in one transaction in a child process,
// which dies at the pageNumber-th page it writes to the vault file, counting from the first
// page the transaction writes there (a page written twice counts twice); with pageNumber 0 it
// commits and tells how many pages the commit wrote, so that a test can choose its cuts on a
// copy first. Throws when the child fails otherwise.
inline TCutCommitRun CutCommit(const QString& path, const QString& key, int pageNumber,
                               TCommitCut cut,
                               const std::function<void(TKeyvaleSqlConnection&)>& change)
{
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        throw std::runtime_error("no fork");
    }
    if (child == 0) {
        using namespace cut_commit_detail;
        close(channel[0]);
        int status = kFailed;
        try {
            TState& state = State();
            state.CutAt = pageNumber;
            state.HalfWay = cut == TCommitCut::HalfWay;
            // This process only: the parent's engine keeps its own file layer.
            sqlite3_vfs* lower = sqlite3_vfs_find("unix");
            state.Open = lower->xOpen;
            lower->xOpen = CountingOpen;
            TKeyvaleSqlConnection vault;
            DatabaseSetupLiteConnection(vault, path, QString(), key, false);
            vault.Connect();
            state.PageSize = PageSizeOf(vault); // only the transaction's pages count
            TKeyvaleSqlTransaction transaction(vault);
            change(vault);
            transaction.Commit();
            const int pages = state.Pages;
            if (write(channel[1], &pages, sizeof pages) == static_cast<ssize_t>(sizeof pages))
                status = kDone;
        } catch (...) {
            status = kFailed;
        }
        _exit(status);
    }
    close(channel[1]);
    int pages = 0;
    ssize_t got = 0;
    while ((got = read(channel[0], &pages, sizeof pages)) < 0 && errno == EINTR) {
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status))
        throw std::runtime_error("the writer failed");
    TCutCommitRun run;
    switch (WEXITSTATUS(status)) {
    case cut_commit_detail::kCut:
        run.Cut = true;
        run.Pages = pageNumber;
        break;
    case cut_commit_detail::kDone:
        if (got != static_cast<ssize_t>(sizeof pages))
            throw std::runtime_error("the writer told no page count");
        run.Pages = pages;
        break;
    default:
        throw std::runtime_error("the writer failed");
    }
    return run;
}
