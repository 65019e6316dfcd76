#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "VaultBenchSupport.h"
#include "VaultTestPeer.h"
#include "WindowBenchMain.h"
#include "views/KeyvaleAccountsModel.h"

#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

// The accounts grid on large vaults, headless: reading every account of All Items into a
// filled model, and narrowing a filled model by one search text as the user types it; and the
// model's row source alone, reading every row in table order and in display order.

namespace {

// A vault of N accounts as the storage benchmarks make them (encrypted, the same generated
// accounts), made once per size and kept open for the whole run.
// The grid loads through a session, as in the window.
struct BenchVault
{
    QTemporaryDir Folder;
    TKeyvaleVaultSession Session;
};

TKeyvaleVaultSession& VaultOfSize(int count)
{
    static std::map<int, std::unique_ptr<BenchVault>> vaults;
    std::unique_ptr<BenchVault>& vault = vaults[count];
    if (!vault) {
        vault = std::make_unique<BenchVault>();
        const QString path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        const QString password = QStringLiteral("grid benchmark password");
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(count);
        VaultBench::CreateVault(path, password, accounts);
        TKeyvaleOpenedVault opened;
        opened.Connection = std::make_unique<TKeyvaleSqlConnection>();
        DatabaseSetupLiteConnection(*opened.Connection, path, QString(), password, false);
        opened.Connection->Connect();
        vault->Session.Vault().AdoptVault(opened, QString(), password);
    }
    return vault->Session;
}

double Milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

QList<int> DefaultColumns()
{
    return AccountColumnsFromSettings(TKeyvaleViewMode::Grid, QString());
}

// Every row read into the model, as the event loop would go on with it, one slice after the
// other. The counters give what the UI thread waits for in one go: the load until it returns
// (the ids, the trash count and the first rows) and the longest slice after it.
void GridFill(benchmark::State& state, const QString& searchText, bool inView = false)
{
    using Clock = std::chrono::steady_clock;
    TKeyvaleVaultSession& session = VaultOfSize(static_cast<int>(state.range(0)));
    TKeyvaleAccountsModel model;
    model.SetColumns(DefaultColumns());
    // The window's grid, shown and painted: what the view does on a reset and on new rows.
    std::unique_ptr<QTableView> view;
    if (inView) {
        view = std::make_unique<QTableView>();
        ConfigureAccountsGrid(*view);
        view->setModel(&model);
        ApplyAccountsGridViewMode(*view, TKeyvaleViewMode::Grid);
        view->resize(1000, 700);
        view->show();
    }
    // Painting is an event of its own in the program, so it is timed on its own.
    double longestPaint = 0;
    const auto paint = [&view, &longestPaint] {
        if (!view)
            return;
        const auto start = std::chrono::steady_clock::now();
        view->grab(); // paints the visible cells now, as the next frame would
        longestPaint =
            std::max(longestPaint, Milliseconds(std::chrono::steady_clock::now() - start));
    };
    double longestLoad = 0;
    double longestSlice = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        model.LoadAccounts(session, kcAllItems, searchText, true);
        longestLoad = std::max(longestLoad, Milliseconds(Clock::now() - start));
        paint();
        for (;;) {
            const Clock::time_point slice = Clock::now();
            const bool more = model.ContinueFill(std::chrono::milliseconds(8));
            longestSlice = std::max(longestSlice, Milliseconds(Clock::now() - slice));
            paint();
            if (!more)
                break;
        }
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"] = model.rowCount();
    state.counters["load_ms"] = longestLoad;
    state.counters["slice_ms"] = longestSlice;
    if (view)
        state.counters["paint_ms"] = longestPaint;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The storage layer's warm load of every account on the same vault, the yardstick of a fill.
void BM_GridBaselineLoadAllWarm(benchmark::State& state)
{
    TKeyvaleSqlConnection& connection =
        TKeyvaleVaultTestPeer::Connection(VaultOfSize(static_cast<int>(state.range(0))));
    std::vector<TKeyvaleAccount> accounts;
    VaultBench::LoadAccounts(connection, accounts);
    for (auto _ : state) {
        VaultBench::LoadAccounts(connection, accounts);
        benchmark::DoNotOptimize(accounts.data());
    }
    state.counters["rows"] = static_cast<double>(accounts.size());
}

void BM_GridFill(benchmark::State& state)
{
    GridFill(state, QString());
}

// The same with a search text set, so rows are judged and appended as the fill reaches them.
void BM_GridFillSearching(benchmark::State& state)
{
    GridFill(state, QStringLiteral("qzw"));
}

// Both with a shown grid view painted after the load and after every slice.
void BM_GridFillInView(benchmark::State& state)
{
    GridFill(state, QString(), true);
}
void BM_GridFillSearchingInView(benchmark::State& state)
{
    GridFill(state, QStringLiteral("qzw"), true);
}

void BM_GridSearch(benchmark::State& state)
{
    TKeyvaleVaultSession& session = VaultOfSize(static_cast<int>(state.range(0)));
    TKeyvaleAccountsModel model;
    model.SetColumns(DefaultColumns());
    model.LoadAccounts(session, kcAllItems, QString(), true);
    model.FinishFill();
    // Typed in lower case; found in few accounts, so nearly every row is searched to its end.
    const QString search = QStringLiteral("qzw");
    // The first search of a view learns where each row's searched values lie; the next ones,
    // as the user goes on typing, build on it. The iterations time those.
    const auto start = std::chrono::steady_clock::now();
    model.SetSearchText(search);
    state.counters["first_ms"] = Milliseconds(std::chrono::steady_clock::now() - start);
    for (auto _ : state) {
        model.SetSearchText(search);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["matches"] = model.rowCount();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Every row of All Items read by the row source in slices of 8 ms, as the fill reads them:
// in table order (the pages one after the other) or in display order (by id, the pages at
// random), which a search text asks for.
void RowSourceRead(benchmark::State& state, bool inDisplayOrder)
{
    TKeyvaleSqlConnection& connection =
        TKeyvaleVaultTestPeer::Connection(VaultOfSize(static_cast<int>(state.range(0))));
    TKeyvaleAccountRowSource source;
    std::size_t rows = 0;
    for (auto _ : state) {
        source.Prepare(connection, kcAllItems, QDateTime::currentDateTime(),
                       QStringLiteral("Title"), true);
        source.Switch();
        while (source.IsReading()) {
            const auto start = std::chrono::steady_clock::now();
            source.ReadSlice(
                1,
                [&start] {
                    return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(8);
                },
                inDisplayOrder);
        }
        rows = source.Count();
        // Freeing is the event loop's work after a fill, not part of reading.
        state.PauseTiming();
        source.Close();
        while (source.FreeSetAside({})) {
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_GridRowSourceTableOrder(benchmark::State& state)
{
    RowSourceRead(state, false);
}
void BM_GridRowSourceDisplayOrder(benchmark::State& state)
{
    RowSourceRead(state, true);
}

} // namespace

BENCHMARK(BM_GridBaselineLoadAllWarm)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillSearching)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillInView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFillSearchingInView)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRowSourceTableOrder)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRowSourceDisplayOrder)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
