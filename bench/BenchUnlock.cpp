#include "KeyvaleAccountsModel.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "VaultBenchSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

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
const QString& VaultFileOfSize(int ACount)
{
    static std::map<int, std::unique_ptr<BenchVaultFile>> vaults;
    std::unique_ptr<BenchVaultFile>& vault = vaults[ACount];
    if (!vault) {
        vault = std::make_unique<BenchVaultFile>();
        vault->Path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(ACount);
        VaultBench::CreateVault(vault->Path, kPassword, accounts);
    }
    return vault->Path;
}

double Milliseconds(std::chrono::steady_clock::duration ADuration)
{
    return std::chrono::duration<double, std::milli>(ADuration).count();
}

// The window's opening of a vault whose password was accepted, its page check included.
bool OpenLikeTheWindow(TKeyvaleSqlConnection& AConnection, const QString& APath)
{
    DatabaseSetupLiteConnection(AConnection, APath, QString(), kPassword, false);
    if (DatabaseConnectVault(AConnection, true) != TKeyvaleVaultOpenResult::Ok)
        return false;
    DatabaseCreateEmailTable(AConnection);
    return true;
}

void BM_UnlockAndFill(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    double check = 0;
    double open = 0;
    double fill = 0;
    int rows = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!DatabaseCheckPassword(path, kPassword)) {
            state.SkipWithError("the password was refused");
            return;
        }
        const Clock::time_point checked = Clock::now();
        TKeyvaleSqlConnection connection;
        if (!OpenLikeTheWindow(connection, path)) {
            state.SkipWithError("the vault did not open");
            return;
        }
        const Clock::time_point opened = Clock::now();
        TKeyvaleAccountsModel model;
        model.SetColumns(AccountColumnsFromSettings(TKeyvaleViewMode::Grid, QString()));
        model.LoadAccounts(connection, kcAllItems, QString(), true);
        while (model.ContinueFill(std::chrono::milliseconds(8))) {
        }
        const Clock::time_point filled = Clock::now();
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
    state.counters["check_ms"] = check / n;
    state.counters["open_ms"] = open / n;
    state.counters["fill_ms"] = fill / n;
}

} // namespace

BENCHMARK(BM_UnlockAndFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // New vaults get a backup folder in the data folder: keep it out of the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
