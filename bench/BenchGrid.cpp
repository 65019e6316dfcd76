#include "KeyvaleAccountsModel.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

// The accounts grid on large vaults, headless: reading every account of All Items into a
// filled model, and narrowing a filled model by one search text as the user types it.

namespace {

// A vault of N generated accounts, made once per size and kept open for the whole run.
struct BenchVault
{
    QTemporaryDir Folder;
    TKeyvaleSqlConnection Connection;
};

TKeyvaleAccount GeneratedAccount(int AIndex)
{
    const QString n = QString::number(AIndex);
    TKeyvaleAccount account;
    account.Title = QStringLiteral("Account ") + n + QStringLiteral(" Online Banking");
    account.GroupID = 1 + AIndex % 14;
    account.Company = QStringLiteral("Company ") + QString::number(AIndex % 997);
    account.Username = QStringLiteral("user") + n;
    account.Password = QStringLiteral("Pa55-w0rd-") + QString::number(AIndex * 7919 % 100003);
    account.PasswordStrength = AIndex % 101;
    account.URL = QStringLiteral("https://site") + n + QStringLiteral(".example.com/login");
    account.Email1 = QStringLiteral("user") + n + QStringLiteral("@example.com");
    account.Note = QStringLiteral("Security question: first pet's name.\nRecovery codes kept "
                                  "in the safe, drawer ") +
                   QString::number(AIndex % 31);
    account.SetCustomValues(0, QStringLiteral("Telephone"),
                            QStringLiteral("+1 555 ") + QString::number(1000000 + AIndex));
    account.Favorite = AIndex % 50 == 0;
    return account;
}

TKeyvaleSqlConnection& VaultOfSize(int ACount)
{
    static std::map<int, std::unique_ptr<BenchVault>> vaults;
    std::unique_ptr<BenchVault>& vault = vaults[ACount];
    if (!vault) {
        vault = std::make_unique<BenchVault>();
        const QString path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        // An empty key for now: the cost measured here is the grid's, not the page codec's.
        DatabaseCreateNew(path, QString(), QString(), false);
        DatabaseSetupLiteConnection(vault->Connection, path, QString(), QString(), false);
        vault->Connection.Connect();
        TKeyvaleSqlTransaction transaction(vault->Connection);
        for (int i = 0; i < ACount; ++i) {
            TKeyvaleAccount account = GeneratedAccount(i);
            TKeyvaleSqlRecord record;
            DatabaseAssignAccountToRecord(record, account);
            SqlInsertRecord(vault->Connection, QStringLiteral("accounts"), record);
        }
        transaction.Commit();
    }
    return vault->Connection;
}

QList<int> DefaultColumns()
{
    return AccountColumnsFromSettings(TKeyvaleViewMode::Grid, QString());
}

void BM_GridFill(benchmark::State& state)
{
    TKeyvaleSqlConnection& connection = VaultOfSize(static_cast<int>(state.range(0)));
    TKeyvaleAccountsModel model;
    model.SetColumns(DefaultColumns());
    for (auto _ : state) {
        model.LoadAccounts(connection, kcAllItems, QString(), true);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = model.rowCount();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_GridSearch(benchmark::State& state)
{
    TKeyvaleSqlConnection& connection = VaultOfSize(static_cast<int>(state.range(0)));
    TKeyvaleAccountsModel model;
    model.SetColumns(DefaultColumns());
    model.LoadAccounts(connection, kcAllItems, QString(), true);
    // Typed in lower case; found in the web addresses of about one account in a thousand, so
    // every row is searched to its end.
    const QString search = QStringLiteral("site123");
    for (auto _ : state) {
        model.SetSearchText(search);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["matches"] = model.rowCount();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_GridFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // New vaults get a backup folder in the data folder: keep it out of the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
