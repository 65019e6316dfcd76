#pragma once

// A writer that dies in the middle of a commit, at a point the test chooses rather than at a
// random moment: a forked process makes one change to a vault in one transaction and leaves
// with _exit just before its Nth write to the vault file (or after writing half of it), its
// rollback journal left beside the vault as a killed program leaves it. The writes are counted
// by a hook on the engine's "unix" file layer, below the page codec, set in the child only.

#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"

#include <QString>

#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace cut_commit_detail {

struct TState
{
    int CutAt = 0; // the number of the write the child dies at; 0: none
    bool HalfWay = false;
    int Writes = 0;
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
constexpr int kFailed = 201;

inline int CountingWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    TState& state = State();
    if (++state.Writes == state.CutAt) {
        if (state.HalfWay)
            state.Write(file, buffer, amount / 2, offset);
        _exit(kCut);
    }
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

} // namespace cut_commit_detail

enum class TCommitCut
{
    BeforeWrite, // the write never happens
    HalfWay      // half of the write's bytes reach the file
};

struct TCutCommitRun
{
    bool Cut = false; // the child died at the write
    int Writes = 0;   // without a cut: the writes the whole commit made to the vault file
};

// Runs change on the vault (opened with the key text) in one transaction in a child process,
// which dies at its writeNumber-th write to the vault file; with writeNumber 0 it commits and
// tells how many writes the commit made, so that a test can choose its cuts on a copy first.
// Throws when the child fails otherwise.
inline TCutCommitRun CutCommit(const QString& path, const QString& key, int writeNumber,
                               TCommitCut cut,
                               const std::function<void(TKeyvaleSqlConnection&)>& change)
{
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("no fork");
    if (child == 0) {
        using namespace cut_commit_detail;
        int status = kFailed;
        try {
            TState& state = State();
            state.CutAt = writeNumber;
            state.HalfWay = cut == TCommitCut::HalfWay;
            // This process only: the parent's engine keeps its own file layer.
            sqlite3_vfs* lower = sqlite3_vfs_find("unix");
            state.Open = lower->xOpen;
            lower->xOpen = CountingOpen;
            TKeyvaleSqlConnection vault;
            DatabaseSetupLiteConnection(vault, path, QString(), key, false);
            vault.Connect();
            state.Writes = 0; // only the commit's writes count
            TKeyvaleSqlTransaction transaction(vault);
            change(vault);
            transaction.Commit();
            status = state.Writes < kCut ? state.Writes : kFailed;
        } catch (...) {
            status = kFailed;
        }
        _exit(status);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == cut_commit_detail::kFailed)
        throw std::runtime_error("the writer failed");
    TCutCommitRun run;
    run.Cut = WEXITSTATUS(status) == cut_commit_detail::kCut;
    run.Writes = run.Cut ? writeNumber : WEXITSTATUS(status);
    return run;
}
