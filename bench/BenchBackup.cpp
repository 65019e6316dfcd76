// One automatic backup of a large vault (the last-backup time written into the vault, then the
// file copied under a shared lock to a temporary name, flushed and renamed into place) beside
// plain copies of the same file: one without and one with the flush to the disk, which every
// backup pays so that a crash never leaves half a backup. The vault is made once, when the
// first case runs.

#include "KeyvaleBackup.h"
#include "KeyvaleStoredDate.h"
#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

using VaultBench::Password;
using VaultBench::ScratchPath;

const QString& LargeVault(int accounts)
{
    static QString path;
    if (path.isEmpty()) {
        path = ScratchPath(QStringLiteral("large-%1.kvd").arg(accounts));
        std::vector<TKeyvaleAccount> generated = VaultBench::GenerateAccounts(accounts);
        VaultBench::CreateVault(path, Password(), generated);
    }
    return path;
}

void BM_AutoBackup(benchmark::State& state)
{
    const QString& vault = LargeVault(static_cast<int>(state.range(0)));
    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, vault, QString(), Password(), false);
    connection.Connect();
    const QString target = ScratchPath(QStringLiteral("backup.kvd"));
    const QString stamp = DatabaseDateTimeToSQLDateTime(45000.5);
    for (auto _ : state) {
        if (DatabaseBackupVault(connection, target, stamp) != TKeyvaleBackupResult::Copied)
            state.SkipWithError("no backup");
    }
    state.SetBytesProcessed(state.iterations() * QFile(vault).size());
}

void PlainCopy(benchmark::State& state, bool flush)
{
    const QString& vault = LargeVault(static_cast<int>(state.range(0)));
    const std::filesystem::path source(QFile::encodeName(vault).toStdString());
    const std::filesystem::path target(
        QFile::encodeName(ScratchPath(QStringLiteral("plain.kvd"))).toStdString());
    for (auto _ : state) {
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing);
        if (flush) {
            const int descriptor = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0 || ::fsync(descriptor) != 0)
                state.SkipWithError("no flush");
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    state.SetBytesProcessed(state.iterations() * QFile(vault).size());
}

void BM_PlainFileCopy(benchmark::State& state)
{
    PlainCopy(state, false);
}

void BM_PlainFileCopyFlushed(benchmark::State& state)
{
    PlainCopy(state, true);
}

constexpr int kAccounts = 100000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!VaultBench::KeepDataInScratch())
        return 1;
    benchmark::Initialize(&argc, argv);
    const auto minimum = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    for (const auto& [name, function] :
         {std::pair{"BM_AutoBackup", &BM_AutoBackup},
          std::pair{"BM_PlainFileCopy", &BM_PlainFileCopy},
          std::pair{"BM_PlainFileCopyFlushed", &BM_PlainFileCopyFlushed}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Arg(kAccounts)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", minimum);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
