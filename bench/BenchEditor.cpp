#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "VaultBenchSupport.h"
#include "WindowBenchMain.h"
#include "commands/KeyvaleAccountCommands.h"
#include "editor/KeyvaleAccountEditor.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <sqlite3.h>

// The window's commands on large vaults: one edit saved through the editor (row, counts, grid)
// at 1,000 and 100,000 accounts; the peak memory of a session against that of the unlock;
// Empty Trash beside a plain DELETE of the same rows; and the save of one attachment against
// writing as many bytes as a plain blob.

namespace {

const QString kPassword = QStringLiteral("editor benchmark password");

struct BenchVaultFile
{
    QTemporaryDir Folder;
    QString Path;
    int EditedID = 0; // an account with five custom fields
};

// A vault of N generated accounts plus one with five custom fields, made once per size.
BenchVaultFile& VaultOfSize(int count)
{
    static std::map<int, std::unique_ptr<BenchVaultFile>> vaults;
    std::unique_ptr<BenchVaultFile>& vault = vaults[count];
    if (!vault) {
        vault = std::make_unique<BenchVaultFile>();
        vault->Path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(count);
        TKeyvaleAccount edited = accounts.front();
        edited.Title = QStringLiteral("Edited account");
        edited.GroupID = kcUnspecified;
        for (int i = 0; i < 5; ++i)
            edited.SetCustomValues(i, QStringLiteral("Label %1").arg(i),
                                   QStringLiteral("Value %1").arg(i));
        accounts.push_back(edited);
        VaultBench::CreateVault(vault->Path, kPassword, accounts);
        vault->EditedID = accounts.back().AccountID;
    }
    return *vault;
}

// Answers every question with the same button (OK unless told); nothing is asked during a
// plain save.
class TQuietUi final : public TKeyvaleUiServices
{
public:
    explicit TQuietUi(TModalResult answer = TModalResult::mrOk) : FAnswer(answer) {}
    void Beep() override {}

protected:
    TModalResult AskMessage(const TKeyvaleQuestion&, TMsgDlgType, const QString&, TMsgDlgButtons,
                            TModalResult) override
    {
        return FAnswer;
    }
    QString AskOpenFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskSaveFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskFolder(const TKeyvaleQuestion&, const QString&, const QString&) override
    {
        return {};
    }
    int AskDialog(const TKeyvaleQuestion&, QDialog&) override { return 0; }

private:
    TModalResult FAnswer;
};

// Lets the event loop run for a while: timers, animations and the repaints they ask for.
void RunEventsFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every row of the window's grid read, and the rows of earlier loads freed, as the event loop
// would go on with them.
void DrainGrid(TKeyvaleAccountsModel& model)
{
    model.FinishFill();
    while (model.ContinueFill(std::chrono::seconds(1)))
        ;
}

TKeyvaleAccountsModel& WindowGridModel(TfrmKeyvaleMain& window)
{
    auto* grid = window.findChild<QTableView*>(QStringLiteral("gridAccounts"));
    return *qobject_cast<TKeyvaleAccountsModel*>(grid->model());
}

// Sorts the window's grid by Title, as a click on its header does.
void SortWindowGridByTitle(TfrmKeyvaleMain& window)
{
    auto* grid = window.findChild<QTableView*>(QStringLiteral("gridAccounts"));
    const TKeyvaleAccountsModel& model = WindowGridModel(window);
    for (int column = 0; column < model.columnCount(); ++column) {
        if (model.FieldOfColumn(column) == afTitle)
            grid->sortByColumn(column, Qt::AscendingOrder);
    }
}

// One edit of the account's note through the window's editor, saved with the Save button.
void SaveNoteThroughEditor(TfrmKeyvaleMain& window, int accountID, const QString& note)
{
    auto* editor = window.findChild<TKeyvaleAccountEditor*>();
    window.Grid().SelectAccountByID(accountID);
    window.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
    editor->findChild<QPlainTextEdit*>(QStringLiteral("memoAcctNote"))->setPlainText(note);
    editor->findChild<QPushButton*>(QStringLiteral("btnAcctEditSave"))->click();
}

// The same window and grid as BM_EditorSave; each act (a Save click unless told) is timed with
// the repaint it asks for. prepare readies the window for the next round (not timed). The grid
// is sorted by a click on its Title header unless told otherwise.
template <class Prepare, class Act>
void TimeWindowCommands(benchmark::State& state, BenchVaultFile& vault, Prepare prepare, Act act,
                        bool sortedByTitle = true)
{
    TQuietUi quiet;
    SetKeyvaleUiServices(&quiet);
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        if (!window.DatabaseOpen(vault.Path, QString(), kPassword)) {
            state.SkipWithError("vault did not open");
            SetKeyvaleUiServices(nullptr);
            return;
        }
        // The benchmark's addresses are made up: no icon is looked for on the network.
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = false;
        window.resize(1200, 800);
        window.show();
        window.Grid().LoadAccountsForGroup(kcAllItems, true);
        DrainGrid(WindowGridModel(window));
        if (sortedByTitle)
            SortWindowGridByTitle(window);
        QApplication::processEvents();
        auto* editor = window.findChild<TKeyvaleAccountEditor*>();
        const int rows = WindowGridModel(window).rowCount();
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            prepare(window, *editor, ++round);
            QApplication::processEvents();
            state.ResumeTiming();
            act(window, *editor);
            QApplication::processEvents();
        }
        if (window.DisplayMode() != TKeyvaleDisplayMode::Main)
            state.SkipWithError("the save did not complete");
        state.counters["rows_added"] = WindowGridModel(window).rowCount() - rows;
    }
    SetKeyvaleUiServices(nullptr);
}

template <class Prepare>
void TimeWindowSaves(benchmark::State& state, BenchVaultFile& vault, Prepare prepare)
{
    TimeWindowCommands(state, vault, prepare, [](TfrmKeyvaleMain&, TKeyvaleAccountEditor& editor) {
        editor.findChild<QPushButton*>(QStringLiteral("btnAcctEditSave"))->click();
    });
}

// One edit of the account with five custom fields, saved through the window as a user has it:
// the window shown, All Items in the grid, every row read and the grid sorted by Title. The
// Save click and the repaint it asks for (the note changes each time, so the row is written
// every time). The same at 1,000 and 100,000 accounts: the save must not grow with the vault.
void BM_EditorSave(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
    TimeWindowSaves(state, vault,
                    [&vault](TfrmKeyvaleMain& window, TKeyvaleAccountEditor& editor, int round) {
                        window.Grid().SelectAccountByID(vault.EditedID);
                        window.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
                        editor.findChild<QPlainTextEdit*>(QStringLiteral("memoAcctNote"))
                            ->setPlainText(QStringLiteral("note %1").arg(round));
                    });
}

// A save that changes the title, so the row moves from one end of the sorted grid to the
// other and back on the next round.
void BM_EditorSave_Title(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
    TimeWindowSaves(state, vault,
                    [&vault](TfrmKeyvaleMain& window, TKeyvaleAccountEditor& editor, int round) {
                        window.Grid().SelectAccountByID(vault.EditedID);
                        window.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
                        editor.findChild<QLineEdit*>(QStringLiteral("txtTitle"))
                            ->setText(round % 2 != 0 ? QStringLiteral("AAA edited")
                                                     : QStringLiteral("zzz edited"));
                    });
}

// A new account saved from the editor (the vault grows by one a round).
void BM_EditorSave_Add(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
    TimeWindowSaves(state, vault,
                    [](TfrmKeyvaleMain& window, TKeyvaleAccountEditor& editor, int round) {
                        window.SetDisplayMode(TKeyvaleDisplayMode::AccountAdd);
                        editor.findChild<QLineEdit*>(QStringLiteral("txtTitle"))
                            ->setText(QStringLiteral("Added %1").arg(round));
                        editor.findChild<QLineEdit*>(QStringLiteral("txtUserName"))
                            ->setText(QStringLiteral("user"));
                    });
}

// Duplicate of the account with five custom fields through the window, the same window and grid
// as BM_EditorSave: the command and the repaint it asks for (the vault grows by one a round).
// The second argument is 1 for the grid sorted by a click on its Title header, 0 for the grid in
// the order it was loaded in: the copy's row is put in its place in either.
void BM_DuplicateAccount(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
    TimeWindowCommands(
        state, vault,
        [&vault](TfrmKeyvaleMain& window, TKeyvaleAccountEditor&, int) {
            window.SetDisplayMode(TKeyvaleDisplayMode::Main);
            window.Grid().SelectAccountByID(vault.EditedID);
        },
        [](TfrmKeyvaleMain& window, TKeyvaleAccountEditor&) { DuplicateSelectedAccount(window); },
        state.range(1) != 0);
}

// --- memory of a session ---------------------------------------------------------------------

// The process's peak resident memory so far (VmHWM), in kB; 0 when unknown.
long PeakResidentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

// Run in a fresh process of its own (--memory-probe PATH ID): unlocks the vault in the window
// and reads every row, then searches, clears the search, sorts by Title and saves one edit,
// as a user's first minutes go. Prints the peak after the unlock and the peak at the end.
int RunMemoryProbe(const QString& path, int editedID)
{
    TQuietUi quiet;
    SetKeyvaleUiServices(&quiet);
    long unlocked = 0;
    long after = 0;
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        if (!window.DatabaseOpen(path, QString(), kPassword))
            return 1;
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = false;
        window.resize(1200, 800);
        window.show();
        TKeyvaleAccountsModel& model = WindowGridModel(window);
        DrainGrid(model);
        RunEventsFor(std::chrono::milliseconds(100));
        unlocked = PeakResidentKB();

        auto* search = window.findChild<QLineEdit*>(QStringLiteral("txtSearch"));
        search->setText(QStringLiteral("ab"));
        window.Grid().txtSearchKeyUp(Qt::Key_Return);
        DrainGrid(model);
        RunEventsFor(std::chrono::milliseconds(100));
        window.Grid().txtSearchKeyUp(Qt::Key_Escape);
        DrainGrid(model);
        SortWindowGridByTitle(window);
        SaveNoteThroughEditor(window, editedID, QStringLiteral("a changed note"));
        DrainGrid(model);
        RunEventsFor(std::chrono::milliseconds(100));
        after = PeakResidentKB();
        if (window.DisplayMode() != TKeyvaleDisplayMode::Main)
            return 1;
    }
    SetKeyvaleUiServices(nullptr);
    std::printf("%ld %ld\n", unlocked, after);
    return 0;
}

// The peak memory of a session (unlock, then search, sort and one save) against the peak
// after the unlock alone, each measured in a fresh process so nothing of the benchmark's own
// making counts.
void BM_SessionPeakMemory(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
    double unlocked = 0;
    double after = 0;
    for (auto _ : state) {
        QProcess probe;
        probe.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--memory-probe"), vault.Path, QString::number(vault.EditedID)});
        if (!probe.waitForFinished(600000) || probe.exitCode() != 0) {
            state.SkipWithError("the memory probe failed");
            return;
        }
        const QList<QByteArray> peaks = probe.readAllStandardOutput().trimmed().split(' ');
        if (peaks.size() != 2) {
            state.SkipWithError("the memory probe said nothing");
            return;
        }
        unlocked = peaks[0].toDouble() / 1024;
        after = peaks[1].toDouble() / 1024;
    }
    state.counters["unlock_peak_MB"] = unlocked;
    state.counters["session_peak_MB"] = after;
    state.counters["session_to_unlock"] = unlocked > 0 ? after / unlocked : 0;
}

// --- emptying the Trash ----------------------------------------------------------------------

constexpr int kTrashed = 10000;

// A vault of 100,000 generated accounts of which 10,000 are in the Trash, encrypted, and the
// same rows in a plain SQLite file.
struct TrashVaultFiles
{
    QTemporaryDir Folder;
    QString Encrypted;
    QString Plain;
};

TrashVaultFiles& TrashVaults()
{
    static std::unique_ptr<TrashVaultFiles> files;
    if (!files) {
        files = std::make_unique<TrashVaultFiles>();
        files->Encrypted = files->Folder.filePath(QStringLiteral("trash.kvd"));
        files->Plain = files->Folder.filePath(QStringLiteral("plain.db"));
        std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(100000);
        for (int i = 0; i < kTrashed; ++i)
            accounts[static_cast<std::size_t>(i) * 10].GroupID = kcTrash;
        std::vector<TKeyvaleAccount> plain = accounts;
        VaultBench::CreateVault(files->Encrypted, kPassword, accounts);
        VaultBench::CreateVault(files->Plain, QString(), plain);
    }
    return *files;
}

bool CopyOver(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// The same rows deleted from the plain file through SQLite's C API, in one transaction.
struct PlainDeleteTimes
{
    double WallMs = -1;
    double CpuMs = -1; // this thread's, as the benchmark's own CPU time counts
};

double ThreadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

PlainDeleteTimes PlainTrashDelete(const QString& path)
{
    PlainDeleteTimes times;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return times;
    }
    const double cpuStart = ThreadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const int rc = sqlite3_exec(db, "BEGIN; DELETE FROM accounts WHERE GroupID=-3; COMMIT;",
                                nullptr, nullptr, nullptr);
    const auto end = std::chrono::steady_clock::now();
    const double cpuEnd = ThreadCpuMilliseconds();
    const int deleted = sqlite3_changes(db);
    sqlite3_close(db);
    if (rc != SQLITE_OK || deleted != kTrashed)
        return times;
    times.WallMs = std::chrono::duration<double, std::milli>(end - start).count();
    times.CpuMs = cpuEnd - cpuStart;
    return times;
}

// Empty Trash through the window, the Trash shown, on 10,000 of 100,000 accounts: the command
// (deletes, grid, tree counts). Beside it, in the same iteration, a plain DELETE of the same
// rows on an unencrypted copy. Counter: the tree's badge texts set by the command and the
// animations of the second after it.
void BM_EmptyTrash(benchmark::State& state)
{
    TrashVaultFiles& files = TrashVaults();
    QTemporaryDir work;
    const QString encrypted = work.filePath(QStringLiteral("work.kvd"));
    const QString plain = work.filePath(QStringLiteral("work.db"));
    TQuietUi yes(TModalResult::mrYes);
    SetKeyvaleUiServices(&yes);
    double plainTotal = 0;
    double plainCpuTotal = 0;
    double countChanges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!CopyOver(files.Encrypted, encrypted) || !CopyOver(files.Plain, plain)) {
            state.SkipWithError("copy failed");
            break;
        }
        const PlainDeleteTimes plainTimes = PlainTrashDelete(plain);
        if (plainTimes.WallMs < 0) {
            state.SkipWithError("plain delete failed");
            break;
        }
        plainTotal += plainTimes.WallMs;
        plainCpuTotal += plainTimes.CpuMs;
        auto window = std::make_unique<TfrmKeyvaleMain>();
        window->SetCommandLineArguments({});
        if (!window->DatabaseOpen(encrypted, QString(), kPassword)) {
            state.SkipWithError("vault did not open");
            break;
        }
        window->resize(1200, 800);
        window->show();
        auto* tree = window->findChild<QTreeView*>(QStringLiteral("tvGroups"));
        QAbstractItemModel* groups = tree->model();
        for (int row = 0; row < groups->rowCount(); ++row) {
            if (groups->index(row, 0).data(GroupIdRole).toInt() == kcTrash)
                tree->setCurrentIndex(groups->index(row, 0));
        }
        DrainGrid(WindowGridModel(*window));
        RunEventsFor(std::chrono::milliseconds(50));
        int changes = 0;
        QObject::connect(
            groups, &QAbstractItemModel::dataChanged, groups,
            [&changes](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(GroupCountTextRole))
                    ++changes;
            });
        state.ResumeTiming();
        MenuDoEmptyRecycleBin(*window);
        QApplication::processEvents();
        state.PauseTiming();
        RunEventsFor(std::chrono::milliseconds(1200));
        countChanges += changes;
        window.reset();
        state.ResumeTiming();
    }
    SetKeyvaleUiServices(nullptr);
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["plain_delete_ms"] = plainTotal / n;
    state.counters["plain_delete_cpu_ms"] = plainCpuTotal / n;
    state.counters["badge_count_changes"] = countChanges / n;
}

// The attachment's save (checks, read, row, file row, count) on an account of the large vault.
void BM_AttachFile(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(100000);
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("attachment.bin"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(static_cast<qsizetype>(state.range(0)), 'a'));
    }
    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, vault.Path, QString(), kPassword, false);
    connection.Connect();
    TKeyvaleAccount account =
        DatabaseReadAccount(connection, vault.EditedID).value_or(TKeyvaleAccount{});
    std::vector<int> added;
    for (auto _ : state) {
        TKeyvaleAccountSave changes;
        changes.Mode = TKeyvaleModifyMode::kmmEdit;
        changes.AddFiles = {file};
        changes.RemoveFileIDs = added; // the previous round's file goes, as a user would swap it
        added = DatabaseSaveAccount(connection, account, changes).AddedFileIDs;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// As many bytes written through the storage layer as one blob row in one transaction.
void BM_AttachFile_PlainBlob(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(100000);
    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, vault.Path, QString(), kPassword, false);
    connection.Connect();
    const QByteArray bytes(static_cast<qsizetype>(state.range(0)), 'a');
    qint64 previous = -1;
    for (auto _ : state) {
        TKeyvaleSqlTransaction transaction(connection);
        connection.Execute(QStringLiteral("DELETE FROM files WHERE FileID=?"), {previous});
        connection.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, "
                                          "File) VALUES (?, ?, ?, ?)"),
                           {qint64{vault.EditedID}, QStringLiteral("blob"), QString(), bytes});
        previous = connection.LastInsertRowId();
        transaction.Commit();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_EditorSave)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSave_Title)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorSave_Add)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicateAccount)
    ->ArgsProduct({{1000, 100000}, {0, 1}})
    ->ArgNames({"accounts", "sorted"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPeakMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyTrash)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachFile)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachFile_PlainBlob)->Arg(3000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--memory-probe") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        const int editedID = std::atoi(argv[3]);
        return RunWindowProgram(argc, argv, [&] { return RunMemoryProbe(path, editedID); });
    }
    return RunWindowBenchmarks(argc, argv);
}
