// The main window's work on the open vault: opening and closing it, the accounts' loading
// order, and the operations on one account, on the grid's selection and on the Trash.

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "views/KeyvaleAccountFields.h"
#include "window/KeyvaleMain.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

namespace {

// Shows the progress bar while many accounts are written, and hides it again however the
// operation ends. The bar is repainted at once instead of letting other events run: a
// command must not start while the rows of this one are half written.
class TSelectionProgress
{
public:
    TSelectionProgress(QProgressBar& bar, int count) : FBar(bar), FShown(count > 10)
    {
        if (!FShown)
            return;
        FBar.setRange(0, count);
        FBar.setValue(0);
        FBar.show();
        FBar.repaint();
    }
    ~TSelectionProgress() { FBar.hide(); }
    TSelectionProgress(const TSelectionProgress&) = delete;
    TSelectionProgress& operator=(const TSelectionProgress&) = delete;

    void Step(int done)
    {
        if (!FShown)
            return;
        FBar.setValue(done);
        FBar.repaint();
    }

private:
    QProgressBar& FBar;
    bool FShown;
};

} // namespace

bool TfrmKeyvaleMain::DatabaseOpen(const QString& fileName, const QString& userName,
                                   const QString& password)
{
    DatabaseClose();
    DatabaseSetupLiteConnection(*FDBConnection, fileName, userName, password, false);
    FLastUserName = userName;
    FLastPassword.Assign(password);
    SetDisplayMode(TKeyvaleDisplayMode::Main);

    bool result = false;
    try {
        // The pages the check reads stay in the connection's cache for the loading that
        // follows, so the check costs little more than the decryption the loading needs anyway.
        // A refused vault is not connected afterwards: the caller reports it.
        FLastOpenResult = DatabaseConnectVault(*FDBConnection, true);
        if (FDBConnection->Connected()) {
            DatabaseCreateEmailTable(*FDBConnection);
            DatabaseDropLeftoverTables(*FDBConnection);
            tblGroups = {QStringLiteral("groups"), true};
            tblFiles = {QStringLiteral("files"), true};
            DatabaseOpenAccountsTable();
            DatabaseLoadGroups(-1);
            MenuAddRecentItem(fileName);
            result = true;
        } else {
            FLastUserName.clear();
            FLastPassword.Clear();
        }
    } catch (...) {
        // A vault that failed half-way through opening is not left half open.
        DatabaseClose();
        UpdateCaption();
        throw;
    }
    UpdateCaption();
    return result;
}

void TfrmKeyvaleMain::DatabaseClose()
{
    UserInteractionReset();
    // Without its vault a pending backup has nothing to copy, whoever armed it.
    timerBackup->stop();
    FBackupArmedAction = 0;
    {
        const QSignalBlocker blocker(txtSearch);
        txtSearch->setText(QString()); // with the undo history of what was typed
    }
    btnSearchClear->hide();

    if (FDBConnection != nullptr && FDBConnection->Connected()) {
        tblGroups.Close();
        tblAccounts.Close();
        tblFiles.Close();
        // The grid reads rows it has not shown yet through the connection.
        GridClear();
        FDBConnection->Close();
        FDBConnection->Database.clear();
        FDBConnection->SetEncryptionKey(QString()); // its wiped copy of the master password
        FLastUserName.clear();
        FLastPassword.Clear();
        FBadgeAnimations.clear();
        FLoadingGroups = true; // emptying the tree is no selection by the user
        FGroupsModel->clear();
        FLoadingGroups = false;
        nodeRecycle = nullptr;
        GroupsList.clear();
        LoadAccountsForGroup(-1, false);
    }
    UpdateAccountsSelection();
    UpdateCaption();
}

void TfrmKeyvaleMain::DatabaseOpenAccountsTable()
{
    tblAccounts.TableName = QStringLiteral("accounts");
    tblAccounts.Active = FDBConnection->Connected();
}

void TfrmKeyvaleMain::DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account)
{
    ::DatabaseAccountModify(mode, *FDBConnection, account);
    UpdateGroupCounts(false);
}

int TfrmKeyvaleMain::DatabaseMoveAccountsToUnspecified(int oldGroupID)
{
    return ::DatabaseMoveAccountsToUnspecified(*FDBConnection, oldGroupID);
}

void TfrmKeyvaleMain::AssignSelectedAccountsToGroup(int groupID)
{
    DatabaseAssignAccountsToGroup(GetSelectedAccounts(), groupID);
}

void TfrmKeyvaleMain::DatabaseAssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts,
                                                    int groupID)
{
    const auto finish = [this] {
        gridAccounts->viewport()->update();
        LoadAccountsForGroup(FSelectedGroupID, false);
        UpdateGroupCounts(false);
    };
    try {
        TSelectionProgress progress(*pbProgress, static_cast<int>(accounts.size()));
        ::DatabaseAssignAccountsToGroup(*FDBConnection, accounts, groupID,
                                        [&progress](int done) { progress.Step(done); });
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrmKeyvaleMain::DatabaseDeleteSelectedAccounts(bool deleteToRecycleBin)
{
    DatabaseDeleteAccounts(GetSelectedAccounts(), deleteToRecycleBin);
}

void TfrmKeyvaleMain::DatabaseDeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts,
                                             bool deleteToRecycleBin)
{
    const auto finish = [this] {
        gridAccounts->clearSelection();
        if (QAbstractItemModel* model = gridAccounts->model(); model && model->rowCount() > 0)
            gridAccounts->selectionModel()->setCurrentIndex(model->index(0, 0),
                                                            QItemSelectionModel::NoUpdate);
    };
    try {
        TSelectionProgress progress(*pbProgress, static_cast<int>(accounts.size()));
        ::DatabaseDeleteAccounts(*FDBConnection, accounts, deleteToRecycleBin,
                                 [&progress](int done) { progress.Step(done); });
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

int TfrmKeyvaleMain::DatabaseEmptyRecycleBin()
{
    tblAccounts.Close();
    ::DatabaseEmptyRecycleBin(*FDBConnection);
    DatabaseOpenAccountsTable();
    return 1;
}

QString TfrmKeyvaleMain::DatabaseGetGroupName(int groupID)
{
    if (groupID == kcTrash)
        return QStringLiteral("Trash");
    if (FDBConnection == nullptr)
        return {};
    return ::DatabaseGetGroupName(*FDBConnection, groupID);
}

int TfrmKeyvaleMain::DatabaseGetGroupID(const QString& groupName)
{
    if (FDBConnection == nullptr)
        return -1;
    return ::DatabaseGetGroupID(*FDBConnection, groupName);
}

void TfrmKeyvaleMain::DuplicateSelectedAccount()
{
    const TKeyvaleAccount* source = GetSelectedAccount();
    if (source == nullptr)
        return;
    const int newID = DatabaseDuplicateAccount(*source);
    LoadAccountsForGroup(FSelectedGroupID, true);
    UpdateGroupCounts(false);
    SelectAccountByID(newID);
}

int TfrmKeyvaleMain::DatabaseDuplicateAccount(const TKeyvaleAccount& source)
{
    return ::DatabaseDuplicateAccount(*FDBConnection, source);
}
