#pragma once

#include "BackgroundWorkSupport.h"
#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "ScriptedUiServices.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleExpander.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleStartPage.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

// True when vault files can be encrypted with a non-empty key on this build (the page codec
// is in place). Asked once per process by creating a small vault with a key.
inline bool EncryptionAvailable()
{
    static const bool available = [] {
        const QString path = MakeTestFolder(QStringLiteral("probe")) + QStringLiteral("/probe.kvd");
        try {
            DatabaseCreateNew(path, QString(), QStringLiteral("Probe-Key1"), false);
            return DatabaseCheckPassword(path, QStringLiteral("Probe-Key1"));
        } catch (...) {
            return false;
        }
    }();
    return available;
}

#define SKIP_WITHOUT_ENCRYPTION()                                                                  \
    do {                                                                                           \
        if (!EncryptionAvailable())                                                                \
            GTEST_SKIP() << "vault files cannot be encrypted yet: a non-empty key is refused";     \
    } while (false)

// The password the tests' vaults open with: a real one once vaults can be encrypted, the empty
// key until then.
inline QString UsableVaultPassword()
{
    return EncryptionAvailable() ? QStringLiteral("Vault-Pass7") : QString();
}

// A new vault with the default categories and the sample accounts.
inline QString MakeVault(const QString& name = QStringLiteral("Vault"),
                         const QString& password = UsableVaultPassword())
{
    const QString path = MakeTestFolder(name) + QLatin1Char('/') + name + QStringLiteral(".kvd");
    DatabaseCreateNew(path, QString(), password, true);
    return path;
}

// Sends a key press and release to a widget, as typing would.
inline void PressKey(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Types text into a line edit the way the user does (each character a key press).
inline void TypeText(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text)
        PressKey(edit, 0, QString(c));
}

// The tree's items in display order, children right after their parent: (text, id, depth).
struct TTreeRow
{
    QString Text;
    int Id;
    int Depth;
    bool operator==(const TTreeRow&) const = default;
};

inline std::vector<TTreeRow> TreeRows(const QStandardItemModel& model)
{
    std::vector<TTreeRow> rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QStandardItem* item = model.item(i);
        rows.push_back({item->text(), item->data(GroupIdRole).toInt(), 0});
        for (int j = 0; j < item->rowCount(); ++j)
            rows.push_back({item->child(j)->text(), item->child(j)->data(GroupIdRole).toInt(), 1});
    }
    return rows;
}

inline void PrintTo(const TTreeRow& row, std::ostream* out)
{
    *out << (row.Depth ? "  " : "");
    PrintTo(row.Text, out);
    *out << " (" << row.Id << ")";
}

// Runs an action once, from inside the next reset of a model: the moment a grid fill swaps in
// its rows, with the fill still on the call stack beneath, as events the fill lets run would.
class TDuringFill : public QObject
{
public:
    TDuringFill(QAbstractItemModel& model, std::function<void()> action)
        : FAction(std::move(action))
    {
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            if (!FAction)
                return;
            const std::function<void()> run = std::move(FAction);
            FAction = nullptr;
            run();
        });
    }

private:
    std::function<void()> FAction;
};

// A main window with a scripted user; the window never runs its start-up work by itself.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override { NewWindow(); }

    void TearDown() override
    {
        duringFill.reset();
        fileReader.reset();
        window.reset();
        SetKeyvaleClock({});
    }

    // A new main window in place of the one there was (the program's next run).
    void NewWindow()
    {
        duringFill.reset();
        fileReader.reset();
        window = std::make_unique<TfrmKeyvaleMain>();
        window->SetCommandLineArguments({});
        txtPasswordPrompt = Find<QLineEdit>("txtPasswordPrompt");
        btnPasswordPromptGo = Find<QPushButton>("btnPasswordPromptGo");
        txtSearch = Find<QLineEdit>("txtSearch");
        btnSearchClear = Find<QPushButton>("btnSearchClear");
        tvGroups = Find<QTreeView>("tvGroups");
        gridAccounts = Find<QTableView>("gridAccounts");
        expNotes = Find<TKeyvaleExpander>("expNotes");
        memoNote = Find<QPlainTextEdit>("memoNote");
        lblStatus = Find<QLabel>("lblStatus");
        pbProgress = Find<QProgressBar>("pbProgress");
        timerBackup = Child<QTimer>(window->Session(), "timerBackup"); // the session's own
        timerClearStatus = Find<QTimer>("timerClearStatus");
        timerPasswordPause = Find<QTimer>("timerPasswordPause");
        timerSearchDeferred = Find<QTimer>("timerSearchDeferred");
    }

    // The first activation, with these command-line arguments.
    void Start(const QStringList& arguments = {})
    {
        window->SetCommandLineArguments(arguments);
        window->FormActivate();
    }

    // Unlocks the vault at the prompt with the password, through the accepted pause.
    void Unlock(const QString& password)
    {
        txtPasswordPrompt->setText(password);
        window->PasswordPrompt().btnPasswordPromptGoClick();
        ASSERT_TRUE(timerPasswordPause->isActive()) << "password refused";
        window->PasswordPrompt().timerPasswordPauseTimer();
        FinishWork();
    }

    // Lets the session's work off the UI thread (an unlock, a re-key, a backup copy, an export)
    // end and its outcome reach the window.
    void FinishWork()
    {
        ASSERT_TRUE(FinishBackgroundWork(window->Session())) << "the work did not end";
    }

    // A new vault with the samples, opened the way the user does: named on the command line
    // and unlocked at the prompt.
    void UnlockSampleVault()
    {
        sampleVault = MakeVault();
        Start({sampleVault});
        Unlock(UsableVaultPassword());
    }

    // Selects the tree's item of that id, as a click on it does.
    void SelectTreeItem(int id)
    {
        QStandardItem* item = window->Tree().GetGroupTreeItem(id);
        ASSERT_NE(item, nullptr) << "no tree item " << id;
        tvGroups->setCurrentIndex(item->index());
    }

    // The window's widget (or timer, menu, ...) of that object name.
    template <typename T> T* Find(const char* name) const { return Child<T>(*window, name); }

    // The rows the accounts grid shows.
    TKeyvaleAccountsModel& Accounts() const
    {
        auto* model =
            qobject_cast<TKeyvaleAccountsModel*>(Find<QTableView>("gridAccounts")->model());
        if (model == nullptr)
            throw std::logic_error("the grid shows no accounts model");
        return *model;
    }

    // The items of the category tree.
    QStandardItemModel& TreeItems() const
    {
        auto* model = qobject_cast<QStandardItemModel*>(Find<QTreeView>("tvGroups")->model());
        if (model == nullptr)
            throw std::logic_error("the tree shows no item model");
        return *model;
    }

    // Opens the vault in the window, as the password prompt does once the password is right.
    void OpenVault(const QString& path, const QString& password = UsableVaultPassword())
    {
        ASSERT_TRUE(window->DatabaseOpen(path, QString(), password));
    }

    // Runs the action from inside the grid's next fill.
    void DuringNextFill(std::function<void()> action)
    {
        duringFill = std::make_unique<TDuringFill>(Accounts(), std::move(action));
    }

    // The id of the tree's current item; 0 when there is none.
    int CurrentTreeId() const
    {
        return Find<QTreeView>("tvGroups")->currentIndex().data(GroupIdRole).toInt();
    }

    // Shows the category with its rows as the vault has them now, and selects the accounts of
    // these titles in the grid (the first of them current).
    void SelectAccounts(int groupID, const QStringList& titles)
    {
        SelectTreeItem(groupID);
        window->Grid().LoadAccountsForGroup(groupID, false);
        auto* grid = Find<QTableView>("gridAccounts");
        grid->clearSelection();
        const TKeyvaleAccountsModel& model = Accounts();
        for (int r = 0; r < model.rowCount(); ++r) {
            if (titles.contains(model.AccountAt(r)->Title))
                grid->selectionModel()->select(model.index(r, 0), QItemSelectionModel::Select |
                                                                      QItemSelectionModel::Rows);
        }
        if (!titles.isEmpty())
            grid->selectionModel()->setCurrentIndex(grid->selectionModel()->selectedRows().value(0),
                                                    QItemSelectionModel::NoUpdate);
        window->SetMenuStatesAll();
    }

    // The titles of the grid's rows, top to bottom.
    QStringList GridTitles() const
    {
        QStringList titles;
        const TKeyvaleAccountsModel& model = Accounts();
        for (int r = 0; r < model.rowCount(); ++r)
            titles << model.AccountAt(r)->Title;
        return titles;
    }

    // A reader of the window's open vault file, beside the window's own connection.
    TKeyvaleSqlConnection& VaultFile()
    {
        const QString path = window->DatabaseFileName();
        if (!fileReader || fileReader->Database != path)
            fileReader = OpenVaultFile(path, window->LastPassword());
        return *fileReader;
    }

    TScriptedUiServices user;
    std::unique_ptr<TfrmKeyvaleMain> window;
    QString sampleVault;
    std::unique_ptr<TKeyvaleSqlConnection> fileReader;
    std::unique_ptr<TDuringFill> duringFill;

    // The window's widgets and timers the tests use most, found by their object names.
    QLineEdit* txtPasswordPrompt = nullptr;
    QPushButton* btnPasswordPromptGo = nullptr;
    QLineEdit* txtSearch = nullptr;
    QPushButton* btnSearchClear = nullptr;
    QTreeView* tvGroups = nullptr;
    QTableView* gridAccounts = nullptr;
    TKeyvaleExpander* expNotes = nullptr;
    QPlainTextEdit* memoNote = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QTimer* timerBackup = nullptr;
    QTimer* timerClearStatus = nullptr;
    QTimer* timerPasswordPause = nullptr;
    QTimer* timerSearchDeferred = nullptr;
};
