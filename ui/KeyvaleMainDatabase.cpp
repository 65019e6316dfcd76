// The main window's work on the open vault: opening and closing it, the accounts' loading
// order, and the operations on one account, on the grid's selection and on the Trash.

#include "KeyValeSettings.h"
#include "KeyvaleAccountFields.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleMain.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

namespace {

const QString kAccounts = QStringLiteral("accounts");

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
    // The destructor runs on every exit from the scope that holds the object, including an
    // exception thrown by a statement, so the bar is never left visible after a failed command.
    ~TSelectionProgress() { FBar.hide(); }
    // Copying is deleted because two copies would share one bar, and whichever copy is destroyed
    // first would hide it while the other is still stepping.
    TSelectionProgress(const TSelectionProgress&) = delete;
    TSelectionProgress& operator=(const TSelectionProgress&) = delete;

    // done is the number of accounts processed so far, inside the 0..count range set at
    // construction; for ten or fewer accounts nothing is drawn, so moving 10 accounts shows no bar
    // while moving 11 steps through 1..11.
    void Step(int done)
    {
        if (!FShown)
            return;
        FBar.setValue(done);
        FBar.repaint();
    }

private:
    // The bar is only referenced, not owned, so it must outlive this object.
    QProgressBar& FBar;
    bool FShown;
};

} // namespace

// Returns true only when the connection comes up and the tables and categories are loaded. A
// failed connect returns false and clears the stored credentials. Any other exception closes the
// vault again and is rethrown to the caller.
bool TfrmKeyvaleMain::DatabaseOpen(const QString& AFileName, const QString& AUserName,
                                   const QString& APassword)
{
    // Closing first means opening a second vault never leaves the first vault's tables, grid rows
    // or credentials behind.
    DatabaseClose();
    DatabaseSetupLiteConnection(*FDBConnection, AFileName, AUserName, APassword, false);
    FLastUserName = AUserName;
    FLastPassword = APassword;
    // The view switches to Main before connecting, so a failed open also leaves the main view
    // showing.
    SetDisplayMode(TKeyvaleDisplayMode::Main);

    bool result = false;
    try {
        try {
            // Only TKeyvaleSqlError is swallowed here; every other exception reaches the outer
            // handler.
            FDBConnection->Connect();
        } catch (const TKeyvaleSqlError&) {
            // Not connected afterwards: the caller reports it.
        }
        if (FDBConnection->Connected()) {
            DatabaseCreateEmailTable(*FDBConnection);
            // The categories and files tables get a fixed full SELECT, while the accounts query is
            // built from the view settings.
            tblGroups = {
                QStringLiteral("groups"), QStringLiteral("SELECT * FROM groups"), {}, true};
            tblFiles = {QStringLiteral("files"), QStringLiteral("SELECT * FROM files"), {}, true};
            DatabaseOpenAccountsTable();
            DatabaseLoadGroups(-1);
            // The file enters the recent list only after a successful connection.
            MenuAddRecentItem(AFileName);
            result = true;
        } else {
            // Cleared so a rejected attempt does not keep its credentials in the window.
            FLastUserName.clear();
            FLastPassword.clear();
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

// Can be called with nothing open, as DatabaseOpen does first. The teardown block needs a live
// connection, but the search reset and the selection and caption refresh run on every call.
void TfrmKeyvaleMain::DatabaseClose()
{
    UserInteractionReset();
    {
        // The blocker keeps the cleared search text from emitting change signals while the vault
        // is being closed.
        const QSignalBlocker blocker(txtSearch);
        txtSearch->clear();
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
        FLastUserName.clear();
        FLastPassword.clear();
        FBadgeAnimations.clear();
        // The tree is emptied while FLoadingGroups is true.
        FLoadingGroups = true; // emptying the tree is no selection by the user
        FGroupsModel->clear();
        FLoadingGroups = false;
        // The Trash node lived in the model that was just cleared, so the pointer is reset with
        // it.
        nodeRecycle = nullptr;
        GroupsList.clear();
        LoadAccountsForGroup(-1, false);
    }
    UpdateAccountsSelection();
    UpdateCaption();
}

// In Grid mode the grid's sort column and the stored direction feed both the SELECT and the ORDER
// BY; in any other view mode -1 is passed as the sort field. Active follows the connection, so
// calling this on a closed vault leaves the table inactive.
void TfrmKeyvaleMain::DatabaseOpenAccountsTable()
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    // The column comes only from the fixed table of field columns, never from elsewhere.
    const int sortField = settings.ViewMode == TKeyvaleViewMode::Grid ? GridSortField() : -1;
    tblAccounts.TableName = kAccounts;
    tblAccounts.SQL = AccountsSelectSQL(settings.ViewMode, sortField, settings.ColumnDirection);
    tblAccounts.OrderBy =
        AccountsOrderBySQL(settings.ViewMode, sortField, settings.ColumnDirection);
    tblAccounts.Active = FDBConnection->Connected();
}

// Add stamps all three dates with one time and stores the new row id back into AAccount. Edit
// loads the stored password first, so the password date moves only when the password itself
// changed. Delete removes the account and its files in one transaction. Group counts are refreshed
// after every mode.
void TfrmKeyvaleMain::DatabaseAccountModify(TKeyvaleModifyMode AMode, TKeyvaleAccount& AAccount)
{
    TKeyvaleSqlConnection& connection = *FDBConnection;
    switch (AMode) {
    case TKeyvaleModifyMode::kmmAdd: {
        AAccount.ReAttachFile = true;
        const TDateTime now = KeyvaleNow();
        AAccount.CreationDate = now;
        AAccount.ModifiedDate = now;
        AAccount.PWModifiedDate = now;
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, AAccount);
        // The row id returned by SqlInsertRecord is narrowed to qint32 for AccountID.
        AAccount.AccountID = static_cast<qint32>(SqlInsertRecord(connection, kAccounts, record));
        break;
    }
    case TKeyvaleModifyMode::kmmEdit: {
        TKeyvaleSqlStatement stored(
            connection, QStringLiteral("SELECT Password FROM accounts WHERE AccountID=?"));
        stored.BindInt(1, AAccount.AccountID);
        if (!stored.Step())
            break; // no such row: nothing is saved
        const QString storedPassword = stored.Text(0);
        // Reset ends the read before the same connection writes the row.
        stored.Reset();
        const TDateTime now = KeyvaleNow();
        AAccount.ModifiedDate = now;
        // Example: editing only the title leaves PWModifiedDate unchanged, while changing the
        // password moves both dates to now.
        if (storedPassword != AAccount.Password)
            AAccount.PWModifiedDate = now;
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, AAccount);
        SqlUpdateRecord(connection, kAccounts, record, QStringLiteral("AccountID"),
                        AAccount.AccountID);
        break;
    }
    case TKeyvaleModifyMode::kmmDelete: {
        TKeyvaleSqlTransaction transaction(connection);
        connection.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"),
                           {qint64{AAccount.AccountID}});
        // Changes() counts the rows of the DELETE just run, so attachments are removed only when
        // the account row existed; an unknown id deletes nothing and commits an empty transaction.
        if (connection.Changes() > 0)
            DatabaseDeleteFilesForAccount(connection, AAccount.AccountID);
        transaction.Commit();
        break;
    }
    }
    UpdateGroupCounts(false);
}

// Returns the number of rows moved, e.g. 0 when the old category held no accounts. If no category
// matches "Unspecified", DatabaseGetGroupID returns -1 and the accounts receive GroupID -1.
int TfrmKeyvaleMain::DatabaseMoveAccountsToUnspecified(int AOldGroupID)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow());
    const int target = DatabaseGetGroupID(QStringLiteral("Unspecified"));
    FDBConnection->Execute(
        QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE GroupID=?"),
        {qint64{target}, stamp, qint64{AOldGroupID}});
    return FDBConnection->Changes();
}

void TfrmKeyvaleMain::AssignSelectedAccountsToGroup(int AGroupID)
{
    DatabaseAssignAccountsToGroup(GetSelectedAccounts(), AGroupID);
}

// Accounts already in AGroupID are skipped without a statement. Objects change only after the
// commit, and only for rows the update matched, so after a failure they still agree with the
// rolled-back rows. finish refreshes the grid, the list and the counts on both paths before any
// rethrow.
void TfrmKeyvaleMain::DatabaseAssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& AAccounts,
                                                    int AGroupID)
{
    const TDateTime now = KeyvaleNow();
    const QString stamp = DatabaseDateTimeToSQLDateTime(now);
    const auto finish = [this] {
        gridAccounts->viewport()->update();
        LoadAccountsForGroup(FSelectedGroupID, false);
        UpdateGroupCounts(false);
    };
    try {
        // Declared inside the try, so the bar is hidden by its destructor before finish runs on
        // either path.
        TSelectionProgress progress(*pbProgress, static_cast<int>(AAccounts.size()));
        std::vector<TKeyvaleAccount*> moved;
        TKeyvaleSqlTransaction transaction(*FDBConnection);
        int done = 0;
        for (TKeyvaleAccount* account : AAccounts) {
            if (account->GroupID == AGroupID)
                continue;
            FDBConnection->Execute(
                QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
                {qint64{AGroupID}, stamp, qint64{account->AccountID}});
            // A row that no longer exists is not added to moved, so its object keeps its old
            // category.
            if (FDBConnection->Changes() > 0)
                moved.push_back(account);
            progress.Step(++done);
        }
        // All rows or none: a failure above rolls every row back.
        transaction.Commit();
        for (TKeyvaleAccount* account : moved) {
            account->GroupID = AGroupID;
            account->ModifiedDate = now;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrmKeyvaleMain::DatabaseDeleteSelectedAccounts(bool ADeleteToRecycleBin)
{
    DatabaseDeleteAccounts(GetSelectedAccounts(), ADeleteToRecycleBin);
}

// All accounts are written inside one transaction with one shared timestamp. finish clears the
// grid selection on success and on failure alike.
void TfrmKeyvaleMain::DatabaseDeleteAccounts(const std::vector<TKeyvaleAccount*>& AAccounts,
                                             bool ADeleteToRecycleBin)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow());
    const auto finish = [this] {
        gridAccounts->clearSelection();
        // NoUpdate makes row 0 current without selecting it; a null or empty model leaves no
        // current row.
        if (QAbstractItemModel* model = gridAccounts->model(); model && model->rowCount() > 0)
            gridAccounts->selectionModel()->setCurrentIndex(model->index(0, 0),
                                                            QItemSelectionModel::NoUpdate);
    };
    try {
        TSelectionProgress progress(*pbProgress, static_cast<int>(AAccounts.size()));
        TKeyvaleSqlTransaction transaction(*FDBConnection);
        int done = 0;
        for (const TKeyvaleAccount* account : AAccounts) {
            const qint64 id = account->AccountID;
            if (ADeleteToRecycleBin) {
                FDBConnection->Execute(
                    QStringLiteral(
                        "UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
                    {qint64{kcTrash}, stamp, id});
            } else {
                FDBConnection->Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"),
                                       {id});
                // Files are deleted only for rows the DELETE actually matched.
                if (FDBConnection->Changes() > 0)
                    DatabaseDeleteFilesForAccount(*FDBConnection, account->AccountID);
            }
            progress.Step(++done);
        }
        transaction.Commit();
        for (TKeyvaleAccount* account : AAccounts)
            account->GroupID = kcTrash;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The IDs are collected first, in a scope of their own, so the reading statement is finished
// before deletes run on the same connection. Files go before their accounts, and all of it commits
// together. If a step throws, the transaction rolls back and the accounts table stays closed,
// because DatabaseOpenAccountsTable is not reached.
int TfrmKeyvaleMain::DatabaseEmptyRecycleBin()
{
    tblAccounts.Close();
    {
        TKeyvaleSqlTransaction transaction(*FDBConnection);
        std::vector<int> trashed;
        {
            TKeyvaleSqlStatement inTrash(
                *FDBConnection, QStringLiteral("SELECT AccountID FROM accounts WHERE GroupID=?"));
            inTrash.BindInt(1, kcTrash);
            while (inTrash.Step())
                trashed.push_back(static_cast<int>(inTrash.Int(0)));
        }
        for (const int id : trashed)
            DatabaseDeleteFilesForAccount(*FDBConnection, id);
        FDBConnection->Execute(QStringLiteral("DELETE FROM accounts WHERE GroupID=?"),
                               {qint64{kcTrash}});
        transaction.Commit();
    }
    DatabaseOpenAccountsTable();
    return 1;
}

// Trash has no row in groups, so its name is fixed here and returned even without a connection.
// Any other id yields an empty string when the vault is closed or no row matches.
QString TfrmKeyvaleMain::DatabaseGetGroupName(int AGroupID)
{
    if (AGroupID == kcTrash)
        return QStringLiteral("Trash");
    if (FDBConnection == nullptr || !FDBConnection->Connected())
        return {};
    TKeyvaleSqlStatement name(*FDBConnection,
                              QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"));
    name.BindInt(1, AGroupID);
    return name.Step() ? name.Text(0) : QString();
}

// Returns -1 when the vault is closed or no name matches. With two categories named "Work" and
// "work", whichever comes first in the query's order is returned.
int TfrmKeyvaleMain::DatabaseGetGroupID(const QString& AGroupName)
{
    if (FDBConnection == nullptr || !FDBConnection->Connected())
        return -1;
    // The first row in the categories' current order whose name matches without regard to
    // case (in every script, which the engine's NOCASE does not do).
    const QString query =
        tblGroups.SQL.isEmpty() ? QStringLiteral("SELECT * FROM groups") : tblGroups.SQL;
    TKeyvaleSqlStatement groups(*FDBConnection, query);
    while (groups.Step()) {
        if (groups.Text(QStringLiteral("GroupName")).compare(AGroupName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(groups.Int(QStringLiteral("GroupID")));
    }
    return -1;
}

// Does nothing without a selected account. The list is reloaded and the counts refreshed before
// SelectAccountByID, so the new row is already in the grid when it is looked for.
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

// The suffix is added unless the title already ends with it in any case, so "Mail" becomes "Mail
// (Duplicate)", and duplicating that copy keeps the same title. A failed icon read is logged and
// the copy goes on without an icon.
int TfrmKeyvaleMain::DatabaseDuplicateAccount(const TKeyvaleAccount& ASource)
{
    // The duplicate is an object of its own; the grid's row keeps showing the source.
    TKeyvaleAccount duplicate = ASource;
    duplicate.FavIcon.clear(); // a pending icon file belongs to the source's next save
    const QString suffix = QStringLiteral("(Duplicate)");
    if (!duplicate.Title.endsWith(suffix, Qt::CaseInsensitive))
        duplicate.Title += QLatin1Char(' ') + suffix;

    QByteArray icon;
    try {
        TKeyvaleSqlStatement stored(
            *FDBConnection, QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=?"));
        stored.BindInt(1, ASource.AccountID);
        if (stored.Step())
            icon = stored.Blob(0);
    } catch (...) {
        LogIgnoredException(
            QStringLiteral("DuplicateSelectedAccount, FavIcon Blob field copy failed."));
        icon.clear();
    }

    duplicate.PreExportID = ASource.AccountID;
    // The new row and the copied attachments are committed together, so a failure leaves neither.
    TKeyvaleSqlTransaction transaction(*FDBConnection);
    TKeyvaleSqlRecord record;
    DatabaseAssignAccountToRecord(record, duplicate);
    if (!icon.isEmpty())
        record.SetValue(QStringLiteral("FavIcon"), icon);
    const qint64 newID = SqlInsertRecord(*FDBConnection, kAccounts, record);
    // The attachments travel with the account.
    FDBConnection->Execute(
        QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                       "SELECT ?, Filename, AttachedDate, File FROM files "
                       "WHERE AccountID=? ORDER BY FileID"),
        {newID, qint64{ASource.AccountID}});
    transaction.Commit();
    return static_cast<int>(newID);
}
