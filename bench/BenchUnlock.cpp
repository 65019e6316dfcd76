#include "KeyValeSettings.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "OpenSslPages.h"
#include "VaultBenchSupport.h"
#include "VaultTestPeer.h"
#include "WindowBenchMain.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvalePasswordPrompt.h"
#include "window/KeyvaleMain.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>

// Unlocking a large vault as the user does: the password check at the prompt, the window's
// own connection, the category tree's counts, and the accounts grid filled to its last row;
// beside it OpenSSL's bf-cbc over as many pages as the vault has, the bare cost of decrypting
// the file once. BM_UiGapDuringLongWork drives the window itself: the unlock through the password
// prompt, the change of login, a backup copy and a CSV export, each as the program did it on the UI
// thread (mode 0) and as it does it now (mode 1), with the longest gap between the ticks of a
// 5 ms timer on the UI thread meanwhile. BM_SharedImportThroughWizard imports a shared file of one
// large attachment through the window's import wizard into an unlocked vault and measures the
// memory it takes and keeps. The counter peak_rss_mb is the process's high-water mark
// from the start of the case: run the case alone in its process (--benchmark_filter) for a figure
// of its own.

namespace {

const QString kPassword = QStringLiteral("unlock benchmark password");

struct BenchVaultFile
{
    QTemporaryDir Folder;
    QString Path;
};

// A vault of N accounts (encrypted, the generated accounts of the other benchmarks), made once
// per size; every unlock opens it afresh. KEYVALE_BENCH_VAULT_<N> names a vault made by
// vault-workload with the same password instead, so a profiler sees the unlock alone.
const QString& VaultFileOfSize(int count)
{
    static std::map<int, std::unique_ptr<BenchVaultFile>> vaults;
    std::unique_ptr<BenchVaultFile>& vault = vaults[count];
    if (!vault) {
        vault = std::make_unique<BenchVaultFile>();
        const QString given =
            qEnvironmentVariable(QStringLiteral("KEYVALE_BENCH_VAULT_%1").arg(count).toLatin1());
        if (!given.isEmpty()) {
            vault->Path = given;
            return vault->Path;
        }
        vault->Path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(count);
        VaultBench::CreateVault(vault->Path, kPassword, accounts);
    }
    return vault->Path;
}

// A memory figure of this process in MB from the kernel's count ("VmHWM:", "VmRSS:").
double StatusMB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// Resident memory's high-water mark in MB.
double PeakResidentMB()
{
    return StatusMB("VmHWM:");
}

// Starts the high-water mark afresh at what the process holds now, after handing the heap the
// vault's making left behind back to the system.
void ResetPeakResident()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
    ResetPeakResident();
    double check = 0;
    double open = 0;
    double load = 0;
    double firstRows = 0;
    double fill = 0;
    int rows = 0;
    int misses = 0;
    TKeyvaleVaultSession session;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!DatabaseCheckPassword(path, kPassword)) {
            state.SkipWithError("the password was refused");
            return;
        }
        const Clock::time_point checked = Clock::now();
        TKeyvaleOpenedVault vault;
        vault.Connection = std::make_unique<TKeyvaleSqlConnection>();
        if (!OpenLikeTheWindow(*vault.Connection, path, quickCheck)) {
            state.SkipWithError("the vault did not open");
            return;
        }
        // The grid loads through a session, as in the window.
        session.Vault().AdoptVault(vault, QString(), kPassword);
        TKeyvaleSqlConnection& connection = TKeyvaleVaultTestPeer::Connection(session);
        const Clock::time_point opened = Clock::now();
        int missed = 0;
        int unused = 0;
        sqlite3_db_status(connection.Handle(), SQLITE_DBSTATUS_CACHE_MISS, &unused, &unused, 1);
        // The tree's counts come from the load's pass over the vault, as in the window.
        TKeyvaleAccountsModel model;
        model.SetColumns(AccountColumnsFromSettings(TKeyvaleViewMode::Grid, QString()));
        model.LoadAccounts(session, kcAllItems, QString(), true, {},
                           VaultBench::CountedIds(connection));
        benchmark::DoNotOptimize(model.GroupCounts());
        const Clock::time_point firstScreenful = Clock::now();
        while (model.ContinueFill(std::chrono::milliseconds(8))) {
        }
        const Clock::time_point filled = Clock::now();
        // Pages the fill had to read from the file: few when the check left them in the cache.
        sqlite3_db_status(connection.Handle(), SQLITE_DBSTATUS_CACHE_MISS, &missed, &unused, 0);
        misses = missed;
        rows = model.rowCount();
        check += Milliseconds(checked - start);
        open += Milliseconds(opened - checked);
        load += Milliseconds(firstScreenful - opened);
        firstRows += Milliseconds(firstScreenful - start);
        fill += Milliseconds(filled - opened);
        state.PauseTiming(); // the model and the connection are released outside the time
        model.Clear();
        session.Vault().Close();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = rows;
    state.counters["fill_misses"] = misses;
    state.counters["check_ms"] = check / n;
    state.counters["open_ms"] = open / n;
    state.counters["load_ms"] = load / n;
    state.counters["first_rows_ms"] = firstRows / n;
    state.counters["fill_ms"] = fill / n;
    state.counters["peak_rss_mb"] = PeakResidentMB();
}

// The vault opened and loaded on the calling thread, one step after the other: the page check
// first, then the load's pass over the vault, then the fill (as a vault opens that a command
// made, and as the unlock did before it went through the window's own path below).
void BM_UnlockAndFillDirect(benchmark::State& state)
{
    UnlockAndFill(state, true);
}

// The same without the page check, as vaults were opened before it: the yardstick of its
// cost when both run in one process (--benchmark_enable_random_interleaving).
void BM_UnlockAndFillUnchecked(benchmark::State& state)
{
    UnlockAndFill(state, false);
}

// OpenSSL's bf-cbc over as many pages as the unlock case's vault holds.
void BM_OpenSslBlowfishDecryptPages(benchmark::State& state)
{
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    VaultBench::OpenSslBlowfishOverPages(state, VaultBench::PageCount(path),
                                         VaultBench::PageSize(path), false);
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

// Answers every message with OK and shows no dialog.
class TQuietUi : public TKeyvaleUiServices
{
public:
    void Beep() override {}

protected:
    TModalResult AskMessage(const TKeyvaleQuestion&, TMsgDlgType, const QString&, TMsgDlgButtons,
                            TModalResult) override
    {
        return TModalResult::mrOk;
    }
    QString AskOpenFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskSaveFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskFolder(const TKeyvaleQuestion&, const QString&, const QString&) override
    {
        return {};
    }
    int AskDialog(const TKeyvaleQuestion&, QDialog&) override { return 0; }
};

// The longest time between two ticks of a 5 ms timer of the UI thread, from Start to Stop (the
// time to the first tick and from the last one count too).
class TTickGaps
{
public:
    TTickGaps()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Note(); });
    }
    void Start()
    {
        FLongest = 0;
        FLast = std::chrono::steady_clock::now();
        FTimer.start();
    }
    double Stop()
    {
        Note();
        FTimer.stop();
        return FLongest;
    }

private:
    void Note()
    {
        const auto now = std::chrono::steady_clock::now();
        FLongest = std::max(FLongest, Milliseconds(now - FLast));
        FLast = now;
    }
    QTimer FTimer;
    std::chrono::steady_clock::time_point FLast;
    double FLongest = 0;
};

TKeyvaleAccountsModel& GridModel(TfrmKeyvaleMain& window)
{
    auto* grid = window.findChild<QTableView*>(QStringLiteral("gridAccounts"));
    return *qobject_cast<TKeyvaleAccountsModel*>(grid->model());
}

// Runs the window's events until the condition holds, sleeping while none is pending as the
// program's event loop does (a timer or the work's outcome wakes it): polling instead would
// spend a core of the UI thread on the wait and count it as the work's CPU time.
template <class Condition> void RunEventsUntil(const Condition& condition)
{
    while (!condition())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Unlocks the vault at the window's prompt as the user does (the accepted password's pause
// taken out) and waits until the grid holds every row of All Items and the window takes
// commands again; the time of the first screenful is noted on the way.
struct TWindowUnlock
{
    double FirstRowsMs = 0;
    double AllRowsMs = 0;
    long PageFaults = 0;
};

// The page faults of the process so far that the kernel served from memory (fresh pages among
// them): on a virtual machine each costs as much as decrypting several pages.
long MinorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
TWindowUnlock UnlockAtThePrompt(TfrmKeyvaleMain& window, const QString& path,
                                const QString& password)
{
    using Clock = std::chrono::steady_clock;
    TKeyvaleAccountsModel& model = GridModel(window);
    Clock::time_point firstRows{};
    // The grid's load with the first screenful read ends in a reset that leaves rows.
    const QMetaObject::Connection shown =
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
            if (firstRows == Clock::time_point{} && model.rowCount() > 0)
                firstRows = Clock::now();
        });
    window.PasswordPrompt().SetPasswordPromptFileName(path);
    window.SetDisplayMode(TKeyvaleDisplayMode::Password);
    window.findChild<QLineEdit*>(QStringLiteral("txtPasswordPrompt"))->setText(password);
    const long faults = MinorPageFaults();
    const Clock::time_point start = Clock::now();
    window.PasswordPrompt().btnPasswordPromptGoClick();
    window.findChild<QTimer*>(QStringLiteral("timerPasswordPause"))->stop();
    window.PasswordPrompt().timerPasswordPauseTimer();
    RunEventsUntil([&] {
        return window.DatabaseConnected() && !window.Session().Work().Busy() && !model.IsFilling();
    });
    const Clock::time_point filled = Clock::now();
    QObject::disconnect(shown);
    return {Milliseconds(firstRows - start), Milliseconds(filled - start),
            MinorPageFaults() - faults};
}

// Runs the case's iterations on one window, each unlocking the vault at the prompt; before runs
// ahead of each unlock and the vault is closed after it, both outside the time, and after gets
// the window and the unlock's times.
template <class Before, class After>
void UnlockInTheWindow(benchmark::State& state, const QString& path, const Before& before,
                       const After& after)
{
    TQuietUi quiet;
    SetKeyvaleUiServices(&quiet);
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        for (auto _ : state) {
            state.PauseTiming();
            before();
            state.ResumeTiming();
            after(window, UnlockAtThePrompt(window, path, kPassword));
            state.PauseTiming();
            window.DatabaseClose();
            state.ResumeTiming();
        }
    }
    SetKeyvaleUiServices(nullptr);
}

// The unlock as the user has it, through the window: from the password at the prompt to a grid
// that holds every row; first_rows_ms until its first screenful is in place. The CPU time is
// the process's, work off the UI thread included.
void BM_UnlockAndFill(benchmark::State& state)
{
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    double firstRows = 0;
    double rows = 0;
    double faults = 0;
    ResetPeakResident();
    UnlockInTheWindow(
        state, path, [] {},
        [&](TfrmKeyvaleMain& window, const TWindowUnlock& unlock) {
            firstRows += unlock.FirstRowsMs;
            faults += static_cast<double>(unlock.PageFaults);
            rows = GridModel(window).rowCount();
        });
    state.counters["peak_rss_mb"] = PeakResidentMB();
    state.counters["rows"] = rows;
    state.counters["first_rows_ms"] = firstRows / static_cast<double>(state.iterations());
    state.counters["page_faults"] = faults / static_cast<double>(state.iterations());
}

// Unlocking through the window a vault of 10,000 accounts that also holds one large attachment
// (argument 1; its size in MB from KEYVALE_BENCH_ATTACHMENT_MB, 200 by default), or the same vault
// without it (argument 0): peak_MB is how far resident memory rose from before the unlock to its
// high-water mark, open_MB how far above the start it stands once the grid is filled and the
// window takes commands. Run each case in a process of its own (--benchmark_filter).
void BM_UnlockWithAttachment(benchmark::State& state)
{
    const bool attached = state.range(0) != 0;
    bool given = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("KEYVALE_BENCH_ATTACHMENT_MB", &given);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("attached.kvd"));
    {
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(10000);
        VaultBench::CreateVault(path, kPassword, accounts);
        if (attached) {
            TKeyvaleSqlConnection vault;
            DatabaseSetupLiteConnection(vault, path, QString(), kPassword, false);
            vault.Connect();
            VaultBench::AddLargeAttachment(vault, (given && megabytes > 0 ? megabytes : 200) << 20);
        }
    }
    double start = 0;
    double peak = 0;
    double open = 0;
    UnlockInTheWindow(
        state, path,
        [&] {
            ResetPeakResident();
            start = StatusMB("VmRSS:");
        },
        [&](TfrmKeyvaleMain&, const TWindowUnlock&) {
            peak = std::max(peak, PeakResidentMB() - start);
            open = std::max(open, StatusMB("VmRSS:") - start);
        });
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / (1 << 20);
    state.counters["peak_MB"] = peak;
    state.counters["open_MB"] = open;
}

// The user of the import wizard: Import on its first page, the shared file's password at the
// login prompt; every message answered with OK.
class TImportWizardUser final : public TQuietUi
{
public:
    explicit TImportWizardUser(const QString& password) : FPassword(password) {}

protected:
    int AskDialog(const TKeyvaleQuestion&, QDialog& dialog) override
    {
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (auto* login = qobject_cast<TfrmKeyvaleLogin*>(&dialog)) {
            login->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(FPassword);
            login->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        } else if (auto* wizard = qobject_cast<TfrmKeyvaleImport*>(&dialog)) {
            wizard->findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
            // The import's steps, its commit off the UI thread and the wizard's closing pause.
            RunEventsUntil([wizard] { return !wizard->Importing(); });
        }
        if (dialog.isVisible())
            dialog.reject();
        return dialog.result();
    }

private:
    QString FPassword;
};

// A shared file (with a password, argument 1, or without, 0) holding one account with one large
// attachment (its size in MB from KEYVALE_BENCH_ATTACHMENT_MB, 200 by default), imported through
// the window's import wizard into a vault of 10,000 accounts unlocked at the prompt, the window
// shown: peak_MB is how far resident memory rose from before the wizard opened to its
// high-water mark, kept_MB how far above that start it stands once the wizard has closed and the
// window has read the vault anew. Each iteration imports into a fresh copy of the vault. Run the
// case in a process of its own (--benchmark_filter).
void BM_SharedImportThroughWizard(benchmark::State& state)
{
    bool given = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("KEYVALE_BENCH_ATTACHMENT_MB", &given);
    const qint64 size = (given && megabytes > 0 ? megabytes : 200) << 20;
    const QString sharePassword =
        state.range(0) != 0 ? QStringLiteral("share benchmark password") : QString();
    QTemporaryDir folder;
    const QString original = folder.filePath(QStringLiteral("original.kvd"));
    const QString path = folder.filePath(QStringLiteral("vault.kvd"));
    const QString shared = folder.filePath(QStringLiteral("large.kvs"));
    {
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(10000);
        VaultBench::CreateVault(original, kPassword, accounts);
        DatabaseCreateNew(shared, QString(), sharePassword, false);
        TKeyvaleSqlConnection share;
        DatabaseSetupLiteConnection(share, shared, QString(), sharePassword, false);
        share.Connect();
        VaultBench::AddLargeAttachment(share, size);
    }
    TImportWizardUser user(sharePassword);
    SetKeyvaleUiServices(&user);
    double peak = 0;
    double kept = 0;
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        window.resize(1200, 800);
        window.show();
        for (auto _ : state) {
            state.PauseTiming();
            QFile::remove(path);
            QFile::copy(original, path);
            UnlockAtThePrompt(window, path, kPassword);
            QApplication::processEvents();
            ResetPeakResident();
            const double start = StatusMB("VmRSS:");
            state.ResumeTiming();
            bool imported = false;
            ShowKeyvaleImportDialog(&window, KeyvaleImportTargetOf(window), shared,
                                    TKeyValeImportDialogType::aidShared, &window,
                                    [&imported](bool done) { imported = done; });
            // The window reads the vault anew after the import.
            RunEventsUntil(
                [&] { return !window.Session().Work().Busy() && !GridModel(window).IsFilling(); });
            QApplication::processEvents();
            state.PauseTiming();
            peak = std::max(peak, PeakResidentMB() - start);
            kept = std::max(kept, StatusMB("VmRSS:") - start);
            qint64 stored = 0;
            if (imported) {
                TKeyvaleSqlStatement length(TKeyvaleVaultTestPeer::Connection(window.Session()),
                                            QStringLiteral("SELECT max(length(File)) FROM files"));
                stored = length.Step() ? length.Int(0) : 0;
            }
            window.DatabaseClose();
            state.ResumeTiming();
            if (stored != size) {
                state.SkipWithError("the attachment was not imported");
                break;
            }
        }
    }
    SetKeyvaleUiServices(nullptr);
    state.counters["value_MB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
    state.counters["peak_per_value"] = peak * (1 << 20) / static_cast<double>(size);
}

enum TLongWork
{
    UnlockWork,
    RekeyWork,
    BackupWork,
    ExportWork
};

void BM_UiGapDuringLongWork(benchmark::State& state)
{
    const QString& path = VaultFileOfSize(static_cast<int>(state.range(0)));
    const auto work = static_cast<TLongWork>(state.range(1));
    const bool background = state.range(2) != 0;
    TQuietUi quiet;
    SetKeyvaleUiServices(&quiet);
    double gaps = 0;
    double longest = 0;
    double total = 0;
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        QString password = kPassword;
        const QString other = kPassword + QStringLiteral(" 2");
        const QString exportFile = QFileInfo(path).absolutePath() + QStringLiteral("/gap.csv");
        if (work != UnlockWork) {
            window.DatabaseOpen(path, QString(), password);
            RunEventsUntil([&] { return !GridModel(window).IsFilling(); });
        }
        TTickGaps ticks;
        for (auto _ : state) {
            bool done = false;
            const auto start = std::chrono::steady_clock::now();
            ticks.Start();
            switch (work) {
            case UnlockWork: {
                window.DatabaseClose();
                window.PasswordPrompt().SetPasswordPromptFileName(path);
                window.SetDisplayMode(TKeyvaleDisplayMode::Password);
                window.findChild<QLineEdit*>(QStringLiteral("txtPasswordPrompt"))
                    ->setText(password);
                window.PasswordPrompt()
                    .btnPasswordPromptGoClick(); // the password check, as ever on the UI thread
                window.findChild<QTimer*>(QStringLiteral("timerPasswordPause"))->stop();
                if (background)
                    window.PasswordPrompt().timerPasswordPauseTimer();
                else
                    window.DatabaseOpen(path, QString(), password);
                // Open once the grid holds every row.
                RunEventsUntil([&] {
                    return window.DatabaseConnected() && !window.Session().Work().Busy() &&
                           !GridModel(window).IsFilling();
                });
                done = true;
                break;
            }
            case RekeyWork: {
                const QString next = password == kPassword ? other : kPassword;
                if (background)
                    window.DatabaseChangeLogin(QString(), next,
                                               [&](TKeyvaleOutcome<bool>) { done = true; });
                else {
                    window.Session().Vault().ChangeLogin(QString(), next);
                    done = true;
                }
                password = next;
                break;
            }
            case BackupWork:
                if (background) {
                    window.DoAutoDatabaseBackup(false, [&](const QString&) { done = true; });
                } else {
                    const QDateTime now = KeyvaleNowDateTime();
                    TKeyvaleSqlConnection& connection =
                        TKeyvaleVaultTestPeer::Connection(window.Session());
                    DatabaseBackupVault(connection,
                                        DatabaseGetBackupFolder(
                                            connection, EnsureKeyValeAppSettings().BackupFolder) +
                                            KeyvaleBackupFileName(path, now),
                                        DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(now)));
                    done = true;
                }
                break;
            case ExportWork:
                if (background) {
                    PerformExport(window, TjxmExportMode::jxmemAll, TjxmExportFormat::efCSV,
                                  exportFile, true, false, QString(), false,
                                  [&](bool) { done = true; });
                } else {
                    TKeyvaleSqlConnection& connection =
                        TKeyvaleVaultTestPeer::Connection(window.Session());
                    ExportAccountsToTextFile(connection, KeyvaleExportAccountIDs(connection, {}),
                                             TjxmExportFormat::efCSV, exportFile,
                                             TKeyValeAppSettings::DefaultCustomFields());
                    done = true;
                }
                break;
            }
            RunEventsUntil([&] { return done && !window.Session().Work().Busy(); });
            const double gap = ticks.Stop();
            gaps += gap;
            longest = std::max(longest, gap);
            total += Milliseconds(std::chrono::steady_clock::now() - start);
        }
        if (work == RekeyWork && password != kPassword) // the vault as it was, for other cases
            window.Session().Vault().ChangeLogin(QString(), kPassword);
        window.DatabaseClose();
    }
    SetKeyvaleUiServices(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["max_gap_ms"] = longest;
    state.counters["mean_max_gap_ms"] = gaps / n;
    state.counters["work_ms"] = total / n;
}

} // namespace

BENCHMARK(BM_QuickCheckCold)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCheckWarm)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockAndFill)
    ->Arg(10000)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockAndFillDirect)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockWithAttachment)
    ->ArgName("attachment")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedImportThroughWizard)
    ->ArgName("password")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslBlowfishDecryptPages)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockAndFillUnchecked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// size, work (0 unlock, 1 re-key, 2 backup, 3 export), mode (0 on the UI thread, 1 off it); the
// unlock as it is now also at 300,000 accounts, where the fill's slices are the most. The CPU
// time is the process's, so that work off the UI thread counts too.
BENCHMARK(BM_UiGapDuringLongWork)
    ->ArgNames({"accounts", "work", "background"})
    ->ArgsProduct({{100000}, {0, 1, 2, 3}, {0, 1}})
    ->Args({300000, 0, 1})
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
