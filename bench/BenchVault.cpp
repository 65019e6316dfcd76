// Encrypted vaults against plain ones, side by side in one run: inserting accounts, reading all
// of them through a fresh connection (every page decrypted once) and through an open one (no
// page decrypted again), and counting every category, view and check. The cold scan reads the
// same pages as the cold load without turning rows into objects, which shows the page work alone.
// Each case reports the vault's page count as the counter "pages"; the OpenSSL cases give the bare
// Blowfish-CBC work of that many pages, so that (encrypted - plain) can be set against it. The
// vaults are made when the first case that needs one runs, so listing the cases makes none.

#include "OpenSslPages.h"
#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

const QString& Password()
{
    static const QString password = QStringLiteral("bench vault password");
    return password;
}

// Scratch files of the run; also the data folder, where every new vault gets its backup folder.
QTemporaryDir& Scratch()
{
    static QTemporaryDir folder;
    return folder;
}

QString ScratchPath(const QString& name)
{
    return Scratch().filePath(name);
}

// The vaults the cases share, made once, on first use: the large ones of the read and count
// cases, and one of the insert cases' size for the OpenSSL encryption case's page count.
struct TLargeVault
{
    QString Path;
    std::int64_t Pages = 0;
    int PageSize = 0;
};

const TLargeVault& LargeVault(bool encrypted, int accounts)
{
    static std::map<std::pair<bool, int>, TLargeVault> vaults;
    TLargeVault& vault = vaults[{encrypted, accounts}];
    if (vault.Path.isEmpty()) {
        vault.Path =
            ScratchPath(QStringLiteral("large-%1-%2.kvd")
                            .arg(encrypted ? QStringLiteral("enc") : QStringLiteral("plain"))
                            .arg(accounts));
        std::vector<TKeyvaleAccount> generated = VaultBench::GenerateAccounts(accounts);
        VaultBench::CreateVault(vault.Path, encrypted ? Password() : QString(), generated);
        vault.Pages = VaultBench::PageCount(vault.Path);
        vault.PageSize = VaultBench::PageSize(vault.Path);
    }
    return vault;
}

std::unique_ptr<TKeyvaleSqlConnection> Open(const QString& path, bool encrypted)
{
    auto vault = std::make_unique<TKeyvaleSqlConnection>();
    DatabaseSetupLiteConnection(*vault, path, QString(), encrypted ? Password() : QString(), false);
    vault->Connect();
    return vault;
}

void VaultInsert(benchmark::State& state, bool encrypted)
{
    const std::vector<TKeyvaleAccount> accounts =
        VaultBench::GenerateAccounts(static_cast<int>(state.range(0)));
    const QString path = ScratchPath(encrypted ? QStringLiteral("insert-enc.kvd")
                                               : QStringLiteral("insert-plain.kvd"));
    for (auto _ : state) {
        std::vector<TKeyvaleAccount> copy = accounts;
        VaultBench::CreateVault(path, encrypted ? Password() : QString(), copy);
    }
    state.counters["pages"] = static_cast<double>(VaultBench::PageCount(path));
}

void VaultLoadAllCold(benchmark::State& state, bool encrypted)
{
    const TLargeVault& vault = LargeVault(encrypted, static_cast<int>(state.range(0)));
    std::vector<TKeyvaleAccount> accounts;
    accounts.reserve(static_cast<std::size_t>(state.range(0)) + 10);
    for (auto _ : state) {
        auto connection = Open(vault.Path, encrypted);
        VaultBench::LoadAccounts(*connection, accounts);
    }
    if (accounts.size() < static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the vault lost accounts");
    state.counters["pages"] = static_cast<double>(vault.Pages);
}

// The page work of a cold read without the row mapping: a fresh connection counts the accounts,
// which visits every page of the accounts table.
void VaultScanCold(benchmark::State& state, bool encrypted)
{
    const TLargeVault& vault = LargeVault(encrypted, static_cast<int>(state.range(0)));
    qint64 count = 0;
    for (auto _ : state) {
        auto connection = Open(vault.Path, encrypted);
        TKeyvaleSqlStatement rows(*connection, QStringLiteral("SELECT COUNT(*) FROM accounts"));
        count = rows.Step() ? rows.Int(0) : 0;
    }
    if (count < state.range(0))
        state.SkipWithError("the vault lost accounts");
    state.counters["pages"] = static_cast<double>(vault.Pages);
}

void VaultLoadAllWarm(benchmark::State& state, bool encrypted)
{
    const TLargeVault& vault = LargeVault(encrypted, static_cast<int>(state.range(0)));
    auto connection = Open(vault.Path, encrypted);
    std::vector<TKeyvaleAccount> accounts;
    accounts.reserve(static_cast<std::size_t>(state.range(0)) + 10);
    VaultBench::LoadAccounts(*connection, accounts);
    for (auto _ : state) {
        VaultBench::LoadAccounts(*connection, accounts);
        benchmark::DoNotOptimize(accounts.data());
    }
    state.counters["pages"] = static_cast<double>(vault.Pages);
}

void VaultCountAll(benchmark::State& state, bool encrypted, bool onePass = false)
{
    const TLargeVault& vault = LargeVault(encrypted, static_cast<int>(state.range(0)));
    auto connection = Open(vault.Path, encrypted);
    const std::vector<int> ids = VaultBench::CountedIds(*connection);
    const long long expected = VaultBench::CountAll(*connection, ids);
    if (VaultBench::CountAllOnePass(*connection, ids) != expected)
        state.SkipWithError("the one-pass counts differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(onePass ? VaultBench::CountAllOnePass(*connection, ids)
                                         : VaultBench::CountAll(*connection, ids));
    state.counters["pages"] = static_cast<double>(vault.Pages);
}

void BM_VaultInsert(benchmark::State& state)
{
    VaultInsert(state, true);
}
void BM_VaultInsert_Plain(benchmark::State& state)
{
    VaultInsert(state, false);
}
void BM_VaultLoadAllCold(benchmark::State& state)
{
    VaultLoadAllCold(state, true);
}
void BM_VaultLoadAllCold_Plain(benchmark::State& state)
{
    VaultLoadAllCold(state, false);
}
void BM_VaultScanCold(benchmark::State& state)
{
    VaultScanCold(state, true);
}
void BM_VaultScanCold_Plain(benchmark::State& state)
{
    VaultScanCold(state, false);
}
void BM_VaultLoadAllWarm(benchmark::State& state)
{
    VaultLoadAllWarm(state, true);
}
void BM_VaultLoadAllWarm_Plain(benchmark::State& state)
{
    VaultLoadAllWarm(state, false);
}
void BM_VaultCountAll(benchmark::State& state)
{
    VaultCountAll(state, true);
}
void BM_VaultCountAll_Plain(benchmark::State& state)
{
    VaultCountAll(state, false);
}
void BM_VaultCountAllOnePass(benchmark::State& state)
{
    VaultCountAll(state, true, true);
}

// OpenSSL's bf-cbc over the pages of an encrypted vault of range(0) accounts.
void OpenSslBlowfishPages(benchmark::State& state, bool encrypt)
{
    const TLargeVault& vault = LargeVault(true, static_cast<int>(state.range(0)));
    VaultBench::OpenSslBlowfishOverPages(state, vault.Pages, vault.PageSize, encrypt);
}

void BM_OpenSslBlowfishDecryptPages(benchmark::State& state)
{
    OpenSslBlowfishPages(state, false);
}
void BM_OpenSslBlowfishEncryptPages(benchmark::State& state)
{
    OpenSslBlowfishPages(state, true);
}

constexpr int InsertAccounts = 10000;
constexpr int kLargeAccounts = 100000;

} // namespace

int main(int argc, char** argv)
{
    // Hundreds of thousands of small texts are made and freed per case: keep freed memory in the
    // heap instead of handing it back to the system and faulting it in again, which would
    // otherwise be most of what the read cases measure, and most of their noise.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    QCoreApplication application(argc, argv);
    if (!Scratch().isValid())
        return 1;
    // New vaults make their backup folders below the data folder: keep them in the scratch.
    qputenv("XDG_DATA_HOME", QFile::encodeName(ScratchPath(QStringLiteral("data"))));
    benchmark::Initialize(&argc, argv);

    const auto unit = benchmark::kMillisecond;
    // Other work on the machine only ever adds time: with repetitions, the minimum is the
    // figure to compare.
    const auto minimum = [](const std::vector<double>& values) {
        return *std::min_element(values.begin(), values.end());
    };
    benchmark::RegisterBenchmark("BM_VaultInsert", BM_VaultInsert)
        ->Arg(InsertAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultInsert_Plain", BM_VaultInsert_Plain)
        ->Arg(InsertAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_OpenSslBlowfishEncryptPages", BM_OpenSslBlowfishEncryptPages)
        ->Arg(InsertAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultLoadAllCold", BM_VaultLoadAllCold)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultLoadAllCold_Plain", BM_VaultLoadAllCold_Plain)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_OpenSslBlowfishDecryptPages", BM_OpenSslBlowfishDecryptPages)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultScanCold", BM_VaultScanCold)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultScanCold_Plain", BM_VaultScanCold_Plain)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultLoadAllWarm", BM_VaultLoadAllWarm)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultLoadAllWarm_Plain", BM_VaultLoadAllWarm_Plain)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultCountAll", BM_VaultCountAll)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultCountAllOnePass", BM_VaultCountAllOnePass)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultCountAll_Plain", BM_VaultCountAll_Plain)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
