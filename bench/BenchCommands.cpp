#include "KeyValeSettings.h"
#include "KeyvaleGroup.h"
#include "VaultBenchSupport.h"
#include "WindowBenchMain.h"
#include "commands/KeyvaleCommands.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

// The window's own commands on one account or one category, run as a menu item runs them
// (RunCommand), at 1,000 and 100,000 accounts: a change of one account must cost about the
// same whatever the size of the vault. The CPU time of the UI thread is the figure to watch.

namespace {

const QString kPassword = QStringLiteral("command benchmark password");

struct BenchVaultFile
{
    QTemporaryDir Folder;
    QString Path;
    int Count = 0;
    int MarkedID = 0; // an account in Unspecified, moved and copied by the benchmarks
};

// A fresh vault of N generated accounts plus one in Unspecified for every benchmark: the
// commands change it.
std::unique_ptr<BenchVaultFile> MakeVault(int count)
{
    auto vault = std::make_unique<BenchVaultFile>();
    vault->Path = vault->Folder.filePath(QStringLiteral("bench.kvd"));
    vault->Count = count;
    std::vector<TKeyvaleAccount> accounts = VaultBench::GenerateAccounts(count);
    TKeyvaleAccount marked = accounts.front();
    marked.Title = QStringLiteral("Marked account");
    marked.GroupID = kcUnspecified;
    accounts.push_back(marked);
    VaultBench::CreateVault(vault->Path, kPassword, accounts);
    vault->MarkedID = accounts.back().AccountID;
    return vault;
}

// Answers every question with Yes, and accepts the category dialog with a new name each time.
class TBenchUi final : public TKeyvaleUiServices
{
public:
    void Beep() override {}

protected:
    TModalResult AskMessage(const TKeyvaleQuestion&, TMsgDlgType, const QString&, TMsgDlgButtons,
                            TModalResult) override
    {
        return TModalResult::mrYes;
    }
    QString AskOpenFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskSaveFile(const TKeyvaleQuestion&, const TKeyvaleFileDialog&) override { return {}; }
    QString AskFolder(const TKeyvaleQuestion&, const QString&, const QString&) override
    {
        return {};
    }
    int AskDialog(const TKeyvaleQuestion&, QDialog& dialog) override
    {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtGroupName"));
        if (name == nullptr)
            return QDialog::Rejected;
        name->setText(QStringLiteral("Bench category %1").arg(++FNames));
        return QDialog::Accepted;
    }

private:
    int FNames = 0;
};

TKeyvaleAccountsModel& WindowGridModel(TfrmKeyvaleMain& window)
{
    auto* grid = window.findChild<QTableView*>(QStringLiteral("gridAccounts"));
    return *qobject_cast<TKeyvaleAccountsModel*>(grid->model());
}

using TPrepare = std::function<void(TfrmKeyvaleMain&, const BenchVaultFile&, int)>;

// The window shown with All Items in the grid, every row read; before each round prepare
// readies it (not timed), then act runs and the events it posts are handled.
void TimeAct(benchmark::State& state, const TPrepare& prepare,
             const std::function<void(TfrmKeyvaleMain&, const BenchVaultFile&, int)>& act)
{
    const std::unique_ptr<BenchVaultFile> vault = MakeVault(static_cast<int>(state.range(0)));
    TBenchUi ui;
    SetKeyvaleUiServices(&ui);
    {
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        if (!window.DatabaseOpen(vault->Path, QString(), kPassword)) {
            state.SkipWithError("vault did not open");
            SetKeyvaleUiServices(nullptr);
            return;
        }
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = false;
        EnsureKeyValeAppSettings().DeleteToBin = true;
        window.resize(1200, 800);
        window.show();
        window.Grid().LoadAccountsForGroup(kcAllItems, true);
        TKeyvaleAccountsModel& model = WindowGridModel(window);
        model.FinishFill();
        while (model.ContinueFill(std::chrono::seconds(1)))
            ;
        QApplication::processEvents();
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            ++round;
            prepare(window, *vault, round);
            QApplication::processEvents();
            state.ResumeTiming();
            act(window, *vault, round);
            QApplication::processEvents();
        }
        state.counters["rows"] = WindowGridModel(window).rowCount();
    }
    SetKeyvaleUiServices(nullptr);
}

// The command run as a menu item runs it.
void TimeCommand(benchmark::State& state, const TPrepare& prepare, TKeyvaleCommand command,
                 const std::function<TKeyvaleCommandArgs(const BenchVaultFile&, int)>& args = {})
{
    TimeAct(state, prepare, [&](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int round) {
        window.RunCommand(command, args ? args(vault, round) : TKeyvaleCommandArgs{});
    });
}

// One account of All Items to the Trash (a different one each round).
void BM_CommandDeleteOne(benchmark::State& state)
{
    TimeCommand(
        state,
        [](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int round) {
            window.Grid().SelectAccountByID(vault.Count - round);
        },
        TKeyvaleCommand::AccountDelete);
}

// One account moved to another category, back and forth between two.
void BM_CommandMoveOne(benchmark::State& state)
{
    TimeCommand(
        state,
        [](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int) {
            window.Grid().SelectAccountByID(vault.MarkedID);
        },
        TKeyvaleCommand::AccountAssign,
        [](const BenchVaultFile&, int round) {
            return TKeyvaleCommandArgs{QString(), round % 2 != 0 ? 3 : 4};
        });
}

// A copy of one account (the vault grows by one a round).
void BM_CommandDuplicate(benchmark::State& state)
{
    TimeCommand(
        state,
        [](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int) {
            window.Grid().SelectAccountByID(vault.MarkedID);
        },
        TKeyvaleCommand::AccountDuplicate);
}

// One account of All Items opened in the editor with the Edit command, its note changed (not
// timed), then saved with the editor's Save button (a different note each round, so the row is
// written every time).
void BM_CommandSaveOne(benchmark::State& state)
{
    TimeAct(
        state,
        [](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int round) {
            window.Grid().SelectAccountByID(vault.MarkedID);
            window.RunCommand(TKeyvaleCommand::AccountEdit);
            window.findChild<QPlainTextEdit*>(QStringLiteral("memoAcctNote"))
                ->setPlainText(QStringLiteral("note %1").arg(round));
        },
        [](TfrmKeyvaleMain& window, const BenchVaultFile&, int) {
            window.findChild<QPushButton*>(QStringLiteral("btnAcctEditSave"))->click();
        });
}

// A new top-level category (the tree grows by one a round and shows it selected).
void BM_CommandAddCategory(benchmark::State& state)
{
    TimeCommand(
        state, [](TfrmKeyvaleMain&, const BenchVaultFile&, int) {}, TKeyvaleCommand::GroupAdd);
}

// The keys that select every row of All Items and then one again, with the grid focused: the
// commands' states follow each change of the selection.
void BM_SelectAllThenOne(benchmark::State& state)
{
    const auto key = [](QWidget* widget, int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QCoreApplication::sendEvent(widget, &release);
    };
    TimeAct(
        state,
        [](TfrmKeyvaleMain& window, const BenchVaultFile& vault, int) {
            window.Grid().SelectAccountByID(vault.MarkedID);
            window.Grid().AccountsGrid()->setFocus();
        },
        [&key](TfrmKeyvaleMain& window, const BenchVaultFile&, int) {
            QTableView* grid = window.Grid().AccountsGrid();
            key(grid, Qt::Key_A, Qt::ControlModifier);
            key(grid, Qt::Key_Down, Qt::NoModifier);
        });
}

} // namespace

BENCHMARK(BM_SelectAllThenOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandDeleteOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandMoveOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandDuplicate)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandSaveOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandAddCategory)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
