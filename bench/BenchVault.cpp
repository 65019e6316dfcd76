// Encrypted vaults against plain ones, side by side in one run: inserting accounts, reading all
// of them through a fresh connection (every page decrypted once) and through an open one (no
// page decrypted again), and counting every category, view and check. The cold scan reads the
// same pages as the cold load without turning rows into objects, which shows the page work alone.
// Each case reports the vault's page count as the counter "pages"; the OpenSSL cases give the bare
// Blowfish-CBC work of that many pages, so that (encrypted - plain) can be set against it. The
// vaults are made when the first case that needs one runs, so listing the cases makes none.
// BM_StockSqliteInsert is the insert's baseline: the same rows into a file of the same schema
// through the system's SQLite alone (its own allocator and file layer), one prepared INSERT per
// row in one transaction.

#include "CREngineMemory.h"
#include "CRSecureMemory.h"
#include "KeyValeSettings.h"
#include "KeyvaleCsvImport.h"
#include "KeyvaleCsvReader.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleImportMatching.h"
#include "KeyvaleStoredDate.h"
#include "KeyvaleVaultSession.h"
#include "OpenSslPages.h"
#include "VaultBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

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
    const TEngineSlabs before = KeyvaleEngineSlabs();
    for (auto _ : state) {
        state.PauseTiming(); // the insert numbers its copy of the accounts
        std::vector<TKeyvaleAccount> copy = accounts;
        state.ResumeTiming();
        VaultBench::CreateVault(path, encrypted ? Password() : QString(), copy);
    }
    state.counters["pages"] = static_cast<double>(VaultBench::PageCount(path));
    // The engine's 2 MB page slabs mapped per insert: a handful, not one per page written.
    state.counters["slab_maps"] =
        static_cast<double>(KeyvaleEngineSlabs().Mapped - before.Mapped) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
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

// Resident memory of the process now, in MB.
double ResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// A long session of edits on an open vault: accounts saved one by one as the editor saves them
// (each its own transaction), the connection open throughout. slab_maps counts the engine's page
// slabs mapped over the session, rss_mb what the process holds at its end.
void BM_VaultEditSession(benchmark::State& state)
{
    const TLargeVault& vault = LargeVault(true, static_cast<int>(state.range(0)));
    auto connection = Open(vault.Path, true);
    std::vector<TKeyvaleAccount> accounts;
    VaultBench::LoadAccounts(*connection, accounts);
    const TEngineSlabs before = KeyvaleEngineSlabs();
    constexpr int kEdits = 200;
    std::size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEdits; ++i) {
            TKeyvaleAccount& account = accounts[next];
            next = (next + 7919) % accounts.size(); // spread over the whole table
            account.Note += QStringLiteral(" edited");
            if (!DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, *connection, account))
                state.SkipWithError("an edit failed");
        }
    }
    state.counters["edits"] = kEdits;
    state.counters["slab_maps"] = static_cast<double>(KeyvaleEngineSlabs().Mapped - before.Mapped);
    state.counters["rss_mb"] = ResidentMB();
}

// --- stock SQLite: the same rows through the engine's C API alone -------------------------------
//
// The engine in this process runs with the program's allocator and page codec (both set for the
// whole process once it starts). The baseline loads the system's SQLite a second time, into a
// link-map namespace of its own (dlmopen): a separate engine with its own settings, the C
// library's malloc and the plain unix file layer, as any other program would use it.
struct TStockSqlite
{
    decltype(&sqlite3_open_v2) Open = nullptr;
    decltype(&sqlite3_close_v2) Close = nullptr;
    decltype(&sqlite3_exec) Exec = nullptr;
    decltype(&sqlite3_prepare_v2) Prepare = nullptr;
    decltype(&sqlite3_bind_null) BindNull = nullptr;
    decltype(&sqlite3_bind_int64) BindInt = nullptr;
    decltype(&sqlite3_bind_double) BindDouble = nullptr;
    decltype(&sqlite3_bind_text) BindText = nullptr;
    decltype(&sqlite3_bind_blob) BindBlob = nullptr;
    decltype(&sqlite3_step) Step = nullptr;
    decltype(&sqlite3_reset) Reset = nullptr;
    decltype(&sqlite3_finalize) Finalize = nullptr;
    decltype(&sqlite3_errmsg) ErrorMessage = nullptr;
};

// Null when the library cannot be loaded apart.
const TStockSqlite* StockSqlite()
{
    static const std::optional<TStockSqlite> stock = []() -> std::optional<TStockSqlite> {
        void* library = dlmopen(LM_ID_NEWLM, "libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;
        TStockSqlite s;
        bool found = true;
        const auto bind = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            found = found && function != nullptr;
        };
        bind(s.Open, "sqlite3_open_v2");
        bind(s.Close, "sqlite3_close_v2");
        bind(s.Exec, "sqlite3_exec");
        bind(s.Prepare, "sqlite3_prepare_v2");
        bind(s.BindNull, "sqlite3_bind_null");
        bind(s.BindInt, "sqlite3_bind_int64");
        bind(s.BindDouble, "sqlite3_bind_double");
        bind(s.BindText, "sqlite3_bind_text");
        bind(s.BindBlob, "sqlite3_bind_blob");
        bind(s.Step, "sqlite3_step");
        bind(s.Reset, "sqlite3_reset");
        bind(s.Finalize, "sqlite3_finalize");
        bind(s.ErrorMessage, "sqlite3_errmsg");
        if (!found)
            return std::nullopt;
        return s;
    }();
    return stock ? &*stock : nullptr;
}

// The schema of a new vault, as its file keeps it: every table and index statement.
const std::vector<QByteArray>& VaultSchema()
{
    static const std::vector<QByteArray> statements = [] {
        const QString path = ScratchPath(QStringLiteral("schema.kvd"));
        DatabaseCreateNew(path, QString(), QString(), false);
        auto vault = Open(path, false);
        std::vector<QByteArray> sql;
        TKeyvaleSqlStatement rows(*vault,
                                  QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT "
                                                 "NULL AND name NOT LIKE 'sqlite%' "
                                                 "ORDER BY rowid"));
        while (rows.Step())
            sql.push_back(rows.Text(0).toUtf8());
        return sql;
    }();
    return statements;
}

// The accounts' rows as the storage layer writes them, in the engine's own terms: the column
// names of the INSERT, and per row one value per column (texts in UTF-8).
using TStockValue = std::variant<std::nullptr_t, qint64, double, std::string, QByteArray>;

struct TStockRows
{
    QByteArray Insert;
    std::vector<std::vector<TStockValue>> Rows; // texts as std::string, blobs as QByteArray
};

TStockRows StockRows(const std::vector<TKeyvaleAccount>& accounts)
{
    TStockRows rows;
    QStringList columns;
    for (TKeyvaleAccount account : accounts) {
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, account);
        if (columns.isEmpty()) {
            for (const auto& field : record.Fields())
                columns << field.first;
        }
        std::vector<TStockValue> values;
        for (const QString& column : columns) {
            const TKeyvaleSqlValue* value = record.Find(column);
            if (value == nullptr || std::holds_alternative<std::nullptr_t>(*value))
                values.emplace_back(nullptr);
            else if (const auto* number = std::get_if<qint64>(value))
                values.emplace_back(*number);
            else if (const auto* real = std::get_if<double>(value))
                values.emplace_back(*real);
            else if (const auto* text = std::get_if<QString>(value))
                values.emplace_back(text->toStdString());
            else
                values.emplace_back(std::get<QByteArray>(*value));
        }
        rows.Rows.push_back(std::move(values));
    }
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    rows.Insert =
        (QStringLiteral("INSERT INTO accounts(") + columns.join(QStringLiteral(", ")) +
         QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"))
            .toUtf8();
    return rows;
}

// A new file with the vault's schema, then the rows: one transaction, one prepared INSERT
// bound and stepped per row, the connection closed at the end, as the vault cases do.
void BM_StockSqliteInsert(benchmark::State& state)
{
    const TStockSqlite* sqlite = StockSqlite();
    if (sqlite == nullptr) {
        state.SkipWithError("the system's SQLite cannot be loaded apart");
        return;
    }
    const TStockRows rows =
        StockRows(VaultBench::GenerateAccounts(static_cast<int>(state.range(0))));
    const std::vector<QByteArray>& schema = VaultSchema();
    const QByteArray path = QFile::encodeName(ScratchPath(QStringLiteral("insert-stock.db")));
    const auto check = [&](sqlite3* db, int rc, int expected = SQLITE_OK) {
        if (rc != expected)
            throw std::runtime_error(sqlite->ErrorMessage(db));
    };
    try {
        for (auto _ : state) {
            QFile::remove(QFile::decodeName(path));
            sqlite3* db = nullptr;
            check(db, sqlite->Open(path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
            for (const QByteArray& statement : schema)
                check(db, sqlite->Exec(db, statement.constData(), nullptr, nullptr, nullptr));
            check(db, sqlite->Exec(db, "BEGIN", nullptr, nullptr, nullptr));
            sqlite3_stmt* insert = nullptr;
            check(db, sqlite->Prepare(db, rows.Insert.constData(), -1, &insert, nullptr));
            for (const std::vector<TStockValue>& row : rows.Rows) {
                int index = 1;
                for (const TStockValue& value : row) {
                    if (const auto* number = std::get_if<qint64>(&value))
                        check(db, sqlite->BindInt(insert, index, *number));
                    else if (const auto* real = std::get_if<double>(&value))
                        check(db, sqlite->BindDouble(insert, index, *real));
                    else if (const auto* text = std::get_if<std::string>(&value))
                        check(db, sqlite->BindText(insert, index, text->data(),
                                                   static_cast<int>(text->size()), SQLITE_STATIC));
                    else if (const auto* blob = std::get_if<QByteArray>(&value))
                        check(db, sqlite->BindBlob(insert, index, blob->constData(),
                                                   static_cast<int>(blob->size()), SQLITE_STATIC));
                    else
                        check(db, sqlite->BindNull(insert, index));
                    ++index;
                }
                check(db, sqlite->Step(insert), SQLITE_DONE);
                check(db, sqlite->Reset(insert));
            }
            sqlite->Finalize(insert);
            check(db, sqlite->Exec(db, "COMMIT", nullptr, nullptr, nullptr));
            sqlite->Close(db);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    state.counters["pages"] = static_cast<double>(VaultBench::PageCount(QFile::decodeName(path)));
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
        // Through a session, as the window imports: the commit's reload of the counts is timed.
        TKeyvaleOpenedVault opened;
        opened.Connection = FreshVault(state, path);
        state.PauseTiming();
        TKeyvaleVaultSession session;
        session.Vault().AdoptVault(opened, QString(), Password());
        state.ResumeTiming();
        TKeyvaleCsvImportSettings settings;
        for (const QString& name : content.Records.front().Fields)
            settings.MatchFields << KeyvaleAutoMatchTarget(name).value_or(QStringLiteral("None"));
        settings.IgnoreFirstRecord = true;
        settings.ImportDateTime = 45000.0;
        TKeyvaleCsvImport import(session, content.Records, settings);
        import.Start();
        while (!import.AtEnd())
            import.ImportNext();
        import.Finish();
        imported = import.Imported();
        state.PauseTiming();
        session.Vault().Close();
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
    // Freed blocks are overwritten, as in the program; KEYVALE_BENCH_KEEP_FREED=1 leaves them
    // as they are, to see what the overwriting costs.
    if (qEnvironmentVariableIntValue("KEYVALE_BENCH_KEEP_FREED") != 1)
        WipeFreedHeapBlocks();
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
    benchmark::RegisterBenchmark("BM_VaultEditSession", BM_VaultEditSession)
        ->Arg(InsertAccounts)
        ->Unit(unit)
        ->ComputeStatistics("min", minimum);
    benchmark::RegisterBenchmark("BM_StockSqliteInsert", BM_StockSqliteInsert)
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
