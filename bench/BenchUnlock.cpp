#include "KeyvaleAccountsModel.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "VaultBenchSupport.h"
#include "WindowBenchMain.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>
#include <sqlite3.h>

// Unlocking a large vault as the user does: the password check at the prompt, the window's
// own connection, and the accounts grid filled to its last row.

namespace {

const QString kPassword = QStringLiteral("unlock benchmark password");

struct BenchVaultFile
{
    QTemporaryDir Folder;
    QString Path;
};

// A vault of N accounts (encrypted, the generated accounts of the other benchmarks), made once
// per size; every unlock opens it afresh.
const QString& VaultFileOfSize(int count)
{
    static std::map<int, std::unique_ptr<BenchVaultFile>> vaults;
    std::unique_ptr<BenchVaultFile>& vault = vaults[count];
    if (!vault) {
        vault = std::make_unique<BenchVaultFile>();
        vault->Path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(count);
        VaultBench::CreateVault(vault->Path, kPassword, accounts);
    }
    return vault->Path;
}

double Milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The window's opening of a vault whose password was accepted, its page check included.
bool OpenLikeTheWindow(TKeyvaleSqlConnection& connection, const QString& path,
                       bool quickCheck = true)
{
    DatabaseSetupLiteConnection(connection, path, QString(), kPassword, false);
    if (DatabaseConnectVault(connection, quickCheck) != TKeyvaleVaultOpenResult::Ok)
        return false;
    DatabaseCreateEmailTable(connection);
    return true;
}

void UnlockAndFill(benchmark::State& state, bool quickCheck)
{
    using Clock = std::chrono::steady_clock;
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    double check = 0;
    double open = 0;
    double fill = 0;
    int rows = 0;
    int misses = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!DatabaseCheckPassword(path, kPassword)) {
            state.SkipWithError("the password was refused");
            return;
        }
        const Clock::time_point checked = Clock::now();
        TKeyvaleSqlConnection connection;
        if (!OpenLikeTheWindow(connection, path, quickCheck)) {
            state.SkipWithError("the vault did not open");
            return;
        }
        const Clock::time_point opened = Clock::now();
        int missed = 0;
        int unused = 0;
        sqlite3_db_status(connection.Handle(), SQLITE_DBSTATUS_CACHE_MISS, &unused, &unused, 1);
        TKeyvaleAccountsModel model;
        model.SetColumns(AccountColumnsFromSettings(TKeyvaleViewMode::Grid, QString()));
        model.LoadAccounts(connection, kcAllItems, QString(), true);
        while (model.ContinueFill(std::chrono::milliseconds(8))) {
        }
        const Clock::time_point filled = Clock::now();
        // Pages the fill had to read from the file: few when the check left them in the cache.
        sqlite3_db_status(connection.Handle(), SQLITE_DBSTATUS_CACHE_MISS, &missed, &unused, 0);
        misses = missed;
        rows = model.rowCount();
        check += Milliseconds(checked - start);
        open += Milliseconds(opened - checked);
        fill += Milliseconds(filled - opened);
        state.PauseTiming(); // the model and the connection are released outside the time
        model.Clear();
        connection.Close();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["fill_misses"] = misses;
    state.counters["check_ms"] = check / n;
    state.counters["open_ms"] = open / n;
    state.counters["fill_ms"] = fill / n;
}

void BM_UnlockAndFill(benchmark::State& state)
{
    UnlockAndFill(state, true);
}

// The same without the page check, as vaults were opened before it: the yardstick of its
// cost when both run in one process (--benchmark_enable_random_interleaving).
void BM_UnlockAndFillUnchecked(benchmark::State& state)
{
    UnlockAndFill(state, false);
}

// The page check alone: on a fresh connection (every page read and decrypted) and again on a
// connection whose cache already holds every page (the check's own work).
void QuickCheck(benchmark::State& state, bool warmCache)
{
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    TKeyvaleSqlConnection warm;
    if (warmCache && !OpenLikeTheWindow(warm, path)) {
        state.SkipWithError("the vault did not open");
        return;
    }
    for (auto _ : state) {
        if (warmCache) {
            TKeyvaleSqlStatement check(warm, QStringLiteral("PRAGMA quick_check(1)"));
            benchmark::DoNotOptimize(check.Step());
            continue;
        }
        TKeyvaleSqlConnection cold;
        DatabaseSetupLiteConnection(cold, path, QString(), kPassword, false);
        if (DatabaseConnectVault(cold, true) != TKeyvaleVaultOpenResult::Ok) {
            state.SkipWithError("the check failed");
            return;
        }
    }
    state.counters["pages"] = static_cast<double>(VaultBench::PageCount(path));
}

void BM_QuickCheckCold(benchmark::State& state)
{
    QuickCheck(state, false);
}

void BM_QuickCheckWarm(benchmark::State& state)
{
    QuickCheck(state, true);
}

} // namespace

BENCHMARK(BM_QuickCheckCold)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheckWarm)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockAndFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockAndFillUnchecked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
