#pragma once

// The statements the database engine runs while a log is alive, on every connection the process
// opens meanwhile, on whatever thread: for tests of how often the program reads a table, which
// no result of its own shows (a second pass over the vault gives the same rows, only later).

#include <algorithm>
#include <cctype>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

// One run of a statement, from its first step to its end or reset.
struct TSqlStatementRun
{
    std::string Sql;             // the statement's text, with its parameters unbound
    sqlite3_int64 FullScanSteps; // the rows it stepped through in full passes over a table
    bool Reads(const std::string& table) const
    {
        std::string lower = Sql;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.find(table) != std::string::npos;
    }
};

class TSqlStatementLog
{
public:
    // Connections opened before the log are not watched: open the vault after making it.
    TSqlStatementLog()
    {
        {
            const std::lock_guard lock(State().Mutex);
            State().Log = this;
        }
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Watch));
    }
    ~TSqlStatementLog()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Watch));
        // Connections still open keep their hook, which finds no log from now on.
        const std::lock_guard lock(State().Mutex);
        State().Log = nullptr;
    }
    TSqlStatementLog(const TSqlStatementLog&) = delete;
    TSqlStatementLog& operator=(const TSqlStatementLog&) = delete;

    std::vector<TSqlStatementRun> Runs() const
    {
        const std::lock_guard lock(State().Mutex);
        return FRuns;
    }

    // The runs that passed over the whole of a table whose name the text holds (lower case).
    std::vector<TSqlStatementRun> FullPasses(const std::string& table) const
    {
        std::vector<TSqlStatementRun> passes;
        for (const TSqlStatementRun& run : Runs()) {
            if (run.FullScanSteps > 0 && run.Reads(table))
                passes.push_back(run);
        }
        return passes;
    }

private:
    struct TState
    {
        std::mutex Mutex;
        TSqlStatementLog* Log = nullptr;
    };
    static TState& State()
    {
        static TState state;
        return state;
    }

    static int Watch(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &Ended, nullptr);
        return SQLITE_OK;
    }

    // Told when a run of the statement ends; its counter starts again for the next run.
    static int Ended(unsigned, void*, void* statement, void*)
    {
        auto* stmt = static_cast<sqlite3_stmt*>(statement);
        const char* sql = sqlite3_sql(stmt);
        const sqlite3_int64 steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
        const std::lock_guard lock(State().Mutex);
        if (State().Log != nullptr)
            State().Log->FRuns.push_back({sql != nullptr ? sql : "", steps});
        return 0;
    }

    std::vector<TSqlStatementRun> FRuns;
};
