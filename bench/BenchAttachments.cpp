// Memory of large values on their way between files: a shared file's attachment imported into a
// vault, a vault's attachment exported into a shared file, and a CSV file of one long line read.
// Each case reports, beside its time, how far resident memory rose above what the process held
// when the case began ("peak_MB", from the kernel's high-water mark, reset before the case) and
// that rise over the size of the value ("per_value", the figure to hold below 2 for the
// attachments); the import also reports its longest step on the UI thread ("longest_call_ms",
// the longest the wizard's window goes without painting) and the time of the opening check
// ("start_ms") and of the commit ("commit_ms"), which the wizard runs off the UI thread, as
// here. Run each case in a process of its own
// (--benchmark_filter) so that no case inherits another's heap. Sizes in MB:
// KEYVALE_BENCH_ATTACHMENT_MB (default 200).

#include "KeyvaleCsvReader.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleSharedFileReader.h"
#include "KeyvaleSharedFileWriter.h"
#include "KeyvaleVaultSession.h"
#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace {

using VaultBench::Password;
using VaultBench::ScratchPath;

constexpr qint64 kMB = 1024 * 1024;

qint64 ValueMB()
{
    bool ok = false;
    const qint64 mb = qEnvironmentVariableIntValue("KEYVALE_BENCH_ATTACHMENT_MB", &ok);
    return ok && mb > 0 ? mb : 200;
}

qint64 StatusKB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field)))
                .trimmed()
                .split(' ')
                .front()
                .toLongLong();
    }
    return 0;
}

// Hands the heap that making the files left behind back to the system and starts the
// high-water mark afresh at what the process holds now; answers that in KB.
qint64 ResetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return StatusKB("VmRSS:");
}

void ReportPeak(benchmark::State& state, qint64 startKB, qint64 valueBytes)
{
    const double rise = static_cast<double>(StatusKB("VmHWM:") - startKB) / 1024.0;
    state.counters["value_MB"] = static_cast<double>(valueBytes) / kMB;
    state.counters["peak_MB"] = rise;
    state.counters["per_value"] = rise * kMB / static_cast<double>(valueBytes);
}

std::unique_ptr<TKeyvaleSqlConnection> OpenFile(const QString& path, const QString& password)
{
    auto connection = std::make_unique<TKeyvaleSqlConnection>();
    DatabaseSetupLiteConnection(*connection, path, QString(), password, false);
    connection->Connect();
    return connection;
}

// A new vault file (shared or not: the same kind) with one account holding one attachment of
// the size, written a piece at a time so that making it costs no memory of that size.
QString FileWithAttachment(const QString& name, const QString& password, qint64 size)
{
    const QString path = ScratchPath(name);
    QFile::remove(path);
    DatabaseCreateNew(path, QString(), password, false);
    VaultBench::AddLargeAttachment(*OpenFile(path, password), size);
    return path;
}

void BM_SharedImportAttachment(benchmark::State& state)
{
    const qint64 size = ValueMB() * kMB;
    const QString shared = FileWithAttachment(QStringLiteral("large.kvs"), Password(), size);
    const QString target = ScratchPath(QStringLiteral("target.kvd"));
    qint64 start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        DatabaseCreateNew(target, QString(), Password(), false);
        TKeyvaleVaultSession session;
        TKeyvaleOpenedVault opened;
        opened.Connection = OpenFile(target, Password());
        session.Vault().AdoptVault(opened, QString(), Password());
        start = ResetPeak();
        state.ResumeTiming();
        using Clock = std::chrono::steady_clock;
        const auto ms = [](Clock::duration span) {
            return std::chrono::duration<double, std::milli>(span).count();
        };
        TKeyvaleSharedFileImport import(session, shared, Password());
        // The opening and the commit run on a thread of their own, as in the wizard.
        const auto offThread = [&import](auto work) {
            const Clock::time_point before = Clock::now();
            std::thread(work, &import).join();
            return Clock::now() - before;
        };
        TKeyvaleSharedFileRefusal refusal = TKeyvaleSharedFileRefusal::NotAVault;
        state.counters["start_ms"] = ms(offThread(
            [&refusal](TKeyvaleSharedFileImport* running) { refusal = running->OpenFile(); }));
        if (refusal != TKeyvaleSharedFileRefusal::None) {
            state.SkipWithError("the shared file was refused");
            return;
        }
        import.BeginImport(); // the vault's write, on the session's thread
        // Opening and checking the file, before any attachment is copied.
        state.counters["start_peak_MB"] = static_cast<double>(StatusKB("VmHWM:") - start) / 1024.0;
        // The wizard runs one call per turn of the event loop: the longest call is the longest
        // the window goes without painting.
        Clock::duration longest{};
        while (!import.AtEnd()) {
            const Clock::time_point before = Clock::now();
            import.ImportNext();
            longest = std::max(longest, Clock::now() - before);
        }
        state.counters["longest_call_ms"] = ms(longest);
        state.counters["commit_ms"] =
            ms(offThread([](TKeyvaleSharedFileImport* running) { running->Finish(); }));
        if (import.Imported() != 1)
            state.SkipWithError("the account was not imported");
    }
    ReportPeak(state, start, size);
}

void BM_SharedExportAttachment(benchmark::State& state)
{
    const qint64 size = ValueMB() * kMB;
    const QString source = FileWithAttachment(QStringLiteral("source.kvd"), Password(), size);
    const QString shared = ScratchPath(QStringLiteral("out.kvs"));
    qint64 start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(shared);
        auto vault = OpenFile(source, Password());
        const std::vector<int> ids = KeyvaleExportAccountIDs(*vault, {});
        start = ResetPeak();
        state.ResumeTiming();
        if (!ExportToSharedFile(shared, QStringLiteral("share password"), *vault, ids))
            state.SkipWithError("the shared file was not written");
    }
    ReportPeak(state, start, size);
}

void BM_CsvReadOneLongLine(benchmark::State& state)
{
    const qint64 size = ValueMB() * kMB;
    const QString path = ScratchPath(QStringLiteral("long.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("title,\"") < 0)
            throw std::runtime_error("cannot write the CSV file");
        const QByteArray piece(static_cast<qsizetype>(kMB), 'n');
        for (qint64 written = 0; written < size; written += piece.size())
            file.write(piece);
        file.write("\",last\n");
    }
    qint64 start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        start = ResetPeak();
        state.ResumeTiming();
        TKeyvaleCsvContent content;
        if (!KeyvaleLoadCsvFile(path, content) || content.Records.size() != 1 ||
            content.Records.front().Fields.size() != 3)
            state.SkipWithError("the line was not read");
    }
    // The text of the value alone takes two bytes a character.
    ReportPeak(state, start, size);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!VaultBench::KeepDataInScratch())
        return 1;
    benchmark::Initialize(&argc, argv);
    for (const auto& [name, function] :
         {std::pair{"BM_SharedImportAttachment", &BM_SharedImportAttachment},
          std::pair{"BM_SharedExportAttachment", &BM_SharedExportAttachment},
          std::pair{"BM_CsvReadOneLongLine", &BM_CsvReadOneLongLine}})
        benchmark::RegisterBenchmark(name, function)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
