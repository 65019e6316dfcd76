// Encrypted vaults against plain ones, side by side in one run: inserting accounts, reading all
// of them through a fresh connection (every page decrypted once) and through an open one (no
// page decrypted again), and counting every category, view and check. The cold scan reads the
// same pages as the cold load without turning rows into objects, which shows the page work alone.
// Each case reports the vault's page count as the counter "pages"; the OpenSSL cases give the bare
// Blowfish-CBC work of that many pages, so that (encrypted - plain) can be set against it. The
// vaults are made when the first case that needs one runs, so listing the cases makes none.

#include "KeyValeSettings.h"
#include "KeyvaleCsvImport.h"
#include "KeyvaleCsvReader.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleImportMatching.h"
#include "KeyvaleStoredDate.h"
#include "OpenSslPages.h"
#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using VaultBench::Password;
using VaultBench::ScratchPath;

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

// The export of every account to a CSV file, as the export command runs it on the open vault:
// the scope's list, the rows read and written as text, the file written and renamed into place.
void BM_CsvExport(benchmark::State& state)
{
    const TLargeVault& vault = LargeVault(true, static_cast<int>(state.range(0)));
    auto connection = Open(vault.Path, true);
    const QString file = ScratchPath(QStringLiteral("export.csv"));
    const QStringList labels = TKeyValeAppSettings::DefaultCustomFields();
    for (auto _ : state) {
        const std::vector<int> ids = KeyvaleExportAccountIDs(*connection, {});
        if (ExportAccountsToTextFile(*connection, ids, TjxmExportFormat::efCSV, file, labels) !=
            TKeyvaleExportOutcome::Ok)
            state.SkipWithError("export failed");
    }
    state.counters["bytes"] = static_cast<double>(QFile(file).size());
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

// --- CSV: reading a large export and importing it -----------------------------------------

QString CsvQuoted(QString value)
{
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    value.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    value.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// A file in the export's format (mark, 55-column header, every value quoted) of the accounts
// of the large vault, made once.
const QString& LargeCsv(int accounts)
{
    static std::map<int, QString> files;
    QString& path = files[accounts];
    if (!path.isEmpty())
        return path;
    path = ScratchPath(QStringLiteral("large-%1.csv").arg(accounts));
    QStringList header{
        QStringLiteral("Title"),   QStringLiteral("Username"), QStringLiteral("Password"),
        QStringLiteral("Website"), QStringLiteral("Email1"),   QStringLiteral("Email2"),
        QStringLiteral("Company"), QStringLiteral("FileName"), QStringLiteral("Note")};
    for (int i = 0; i < 20; ++i)
        header << QStringLiteral("Custom%1").arg(i);
    header << QStringLiteral("Application") << QStringLiteral("RegKey")
           << QStringLiteral("GroupName") << QStringLiteral("CreationDate")
           << QStringLiteral("ModifiedDate") << QStringLiteral("PWModifiedDate");
    for (int i = 0; i < 20; ++i)
        header << QStringLiteral("CuName%1").arg(i);
    QString text;
    const auto line = [&text](const QStringList& values) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += CsvQuoted(values[i]);
        }
        text += QLatin1Char('\n');
    };
    line(header);
    for (const TKeyvaleAccount& a : VaultBench::GenerateAccounts(accounts)) {
        QStringList values{a.Title,  a.Username, a.Password, a.URL, a.Email1,
                           a.Email2, a.Company,  a.FileName, a.Note};
        for (const QString& custom : a.Custom)
            values << custom;
        values << a.Application << a.RegKey << QStringLiteral("Category %1").arg(a.GroupID)
               << DatabaseDateTimeToSQLDateTime(a.CreationDate)
               << DatabaseDateTimeToSQLDateTime(a.ModifiedDate)
               << DatabaseDateTimeToSQLDateTime(a.PWModifiedDate);
        for (const QString& label : a.CuName)
            values << label;
        line(values);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF") != 3 ||
        file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write the CSV file");
    return path;
}

void BM_CsvRead(benchmark::State& state)
{
    const QString& path = LargeCsv(static_cast<int>(state.range(0)));
    std::size_t records = 0;
    for (auto _ : state) {
        TKeyvaleCsvContent content;
        if (!KeyvaleLoadCsvFile(path, content))
            state.SkipWithError("cannot read the CSV file");
        records = content.Records.size();
        benchmark::DoNotOptimize(content.Records.data());
    }
    if (records != static_cast<std::size_t>(state.range(0)) + 1)
        state.SkipWithError("records lost");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * QFileInfo(path).size());
}

// A fresh vault for each round, made outside the timing.
std::unique_ptr<TKeyvaleSqlConnection> FreshVault(benchmark::State& state, const QString& path)
{
    state.PauseTiming();
    QFile::remove(path);
    DatabaseCreateNew(path, QString(), Password(), false);
    auto vault = Open(path, true);
    state.ResumeTiming();
    return vault;
}

// Matching (automatic, by the header) and inserting every record in one transaction, no pauses.
void BM_CsvImport(benchmark::State& state)
{
    TKeyvaleCsvContent content;
    if (!KeyvaleLoadCsvFile(LargeCsv(static_cast<int>(state.range(0))), content))
        state.SkipWithError("cannot read the CSV file");
    const QString path = ScratchPath(QStringLiteral("import.kvd"));
    int imported = 0;
    for (auto _ : state) {
        auto vault = FreshVault(state, path);
        TKeyvaleCsvImportSettings settings;
        for (const QString& name : content.Records.front().Fields)
            settings.MatchFields << KeyvaleAutoMatchTarget(name).value_or(QStringLiteral("None"));
        settings.IgnoreFirstRecord = true;
        settings.ImportDateTime = 45000.0;
        TKeyvaleCsvImport import(*vault, content.Records, settings);
        import.Start();
        while (!import.AtEnd())
            import.ImportNext();
        import.Finish();
        imported = import.Imported();
        state.PauseTiming();
        vault.reset();
        state.ResumeTiming();
    }
    if (imported != state.range(0))
        state.SkipWithError("accounts lost");
}

// The storage layer's insert of as many accounts into a fresh vault, for BM_CsvImport to be
// set against.
void BM_VaultInsertRows(benchmark::State& state)
{
    const std::vector<TKeyvaleAccount> accounts =
        VaultBench::GenerateAccounts(static_cast<int>(state.range(0)));
    const QString path = ScratchPath(QStringLiteral("insert-rows.kvd"));
    for (auto _ : state) {
        auto vault = FreshVault(state, path);
        std::vector<TKeyvaleAccount> copy = accounts;
        VaultBench::InsertAccounts(*vault, copy);
        state.PauseTiming();
        vault.reset();
        state.ResumeTiming();
    }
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
    if (!VaultBench::KeepDataInScratch())
        return 1;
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
    benchmark::RegisterBenchmark("BM_CsvExport", BM_CsvExport)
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

    benchmark::RegisterBenchmark("BM_CsvRead", BM_CsvRead)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_CsvImport", BM_CsvImport)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_VaultInsertRows", BM_VaultInsertRows)
        ->Arg(kLargeAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
