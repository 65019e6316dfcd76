#include "KeyvaleAccountEditor.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleMain.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleUiServices.h"
#include "VaultBenchSupport.h"
#include "WindowBenchMain.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

// The account editor's save on a large vault: one edit through the window (row, counts, grid),
// and the save of one attachment against writing as many bytes as a plain blob.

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

// Answers every question with its first button; nothing is asked during a plain save.
class TQuietUi final : public TKeyvaleUiServices
{
public:
    TModalResult MessageDlg(QWidget*, TMsgDlgType, const QString&, TMsgDlgButtons,
                            TModalResult) override
    {
        return TModalResult::mrOk;
    }
    QString OpenFileDialog(QWidget*, const TKeyvaleFileDialog&) override { return {}; }
    QString SaveFileDialog(QWidget*, const TKeyvaleFileDialog&) override { return {}; }
    QString FolderDialog(QWidget*, const QString&, const QString&) override { return {}; }
    void Beep() override {}
    int RunDialog(QDialog&) override { return 0; }
};

// One edit of the account with five custom fields, shown in All Items of a large vault: the
// Save click only (the note changes each time, so the row is written every time).
void BM_EditorSave(benchmark::State& state)
{
    BenchVaultFile& vault = VaultOfSize(static_cast<int>(state.range(0)));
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
        window.LoadAccountsForGroup(kcAllItems, true);
        auto* editor = window.findChild<TKeyvaleAccountEditor*>();
        int round = 0;
        for (auto _ : state) {
            state.PauseTiming();
            window.SelectAccountByID(vault.EditedID);
            window.SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
            editor->memoAcctNote->setPlainText(QStringLiteral("note %1").arg(++round));
            state.ResumeTiming();
            editor->btnAcctEditSave->click();
        }
        if (window.DisplayMode() != TKeyvaleDisplayMode::Main)
            state.SkipWithError("the save did not complete");
    }
    SetKeyvaleUiServices(nullptr);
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
    TKeyvaleAccount account;
    {
        TKeyvaleSqlStatement row(connection,
                                 QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
        row.BindInt(1, vault.EditedID);
        row.Step();
        DatabaseAssignRecordToAccount(row, account);
    }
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

BENCHMARK(BM_EditorSave)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachFile)->Arg(3000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachFile_PlainBlob)->Arg(3000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
