/*
 * Reads and writes rows of the accounts table. It adds, edits and deletes one account, moves or
 * deletes several accounts in one transaction, empties the Trash group, duplicates an account
 * together with its icon and attachments, and reads one row or its icon. The bulk methods change
 * the passed objects only after their transaction commits, so a throw leaves them matching the
 * database. StampAccountEdit is shared with the account editor's save: it confirms the row exists
 * and sets the edit dates before any write. Sort order goes through DatabaseAccountsOrderBySQL,
 * which accepts only a known account column.
 */
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"

#include <stdexcept>

namespace {

const QString kAccounts = QStringLiteral("accounts");
const QString kAccountID = QStringLiteral("AccountID");

// An empty progress function is skipped, so callers may pass none.
void ReportProgress(const std::function<void(int)>& progress, int done)
{
    if (progress)
        progress(done);
}

} // namespace

// Returns false, with the account untouched, when no row has its ID. The inner block ends the
// statement before the caller writes the row.
bool KeyvaleDatabaseInternal::StampAccountEdit(TKeyvaleSqlConnection& connection,
                                               TKeyvaleAccount& account)
{
    QString storedPassword;
    {
        TKeyvaleSqlStatement stored(
            connection, QStringLiteral("SELECT Password FROM accounts WHERE AccountID=?"));
        stored.BindInt(1, account.AccountID);
        if (!stored.Step())
            return false;
        storedPassword = stored.Text(0);
    }
    const TDateTime now = KeyvaleNow();
    account.ModifiedDate = now;
    // Any difference counts, letter case included.
    if (storedPassword != account.Password)
        account.PWModifiedDate = now;
    return true;
}

// The name is pasted into the SQL text, not bound, so an unknown name throws instead. NOCASE sorts
// "apple" before "Banana" when ascending.
QString DatabaseAccountsOrderBySQL(const QString& orderColumn, bool ascending)
{
    // Only a column of the accounts table reaches the statement.
    const TKeyvaleAccountColumn* column = KeyvaleFindAccountColumn(orderColumn);
    if (column == nullptr)
        throw std::invalid_argument("not a column of the accounts table: " +
                                    orderColumn.toStdString());
    return QStringLiteral(" ORDER BY ") + orderColumn +
           (ascending ? QStringLiteral(" COLLATE NOCASE ASC")
                      : QStringLiteral(" COLLATE NOCASE DESC"));
}

QString DatabaseAccountsSelectSQL(const QString& orderColumn, bool ascending)
{
    return QStringLiteral("SELECT * FROM accounts") +
           DatabaseAccountsOrderBySQL(orderColumn, ascending);
}

// Add has no transaction of its own, so a caller's transaction covers it. Edit returns false when
// the row is gone. Delete removes the row and its attachments together and returns true only if
// the row existed.
bool DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleSqlConnection& connection,
                           TKeyvaleAccount& account)
{
    switch (mode) {
    case TKeyvaleModifyMode::kmmAdd: {
        account.ReAttachFile = true;
        // All three dates share one instant, so a new account shows equal creation, modification
        // and password dates.
        const TDateTime now = KeyvaleNow();
        account.CreationDate = now;
        account.ModifiedDate = now;
        account.PWModifiedDate = now;
        // Insert's row id is narrowed to qint32 for AccountID.
        account.AccountID =
            static_cast<qint32>(TKeyvaleAccountRowWriter(connection).Insert(account));
        return true;
    }
    case TKeyvaleModifyMode::kmmEdit: {
        TKeyvaleSqlTransaction transaction(connection);
        if (!KeyvaleDatabaseInternal::StampAccountEdit(connection, account))
            return false; // no such row: nothing is saved
        TKeyvaleAccountRowWriter(connection).Update(account);
        transaction.Commit();
        return true;
    }
    case TKeyvaleModifyMode::kmmDelete: {
        TKeyvaleSqlTransaction transaction(connection);
        connection.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"),
                           {qint64{account.AccountID}});
        // Changes() is read straight after the account delete, before the file delete changes it.
        const bool deleted = connection.Changes() > 0;
        if (deleted)
            DatabaseDeleteFilesForAccount(connection, account.AccountID);
        transaction.Commit();
        return deleted;
    }
    }
    return false;
}

// Accounts already in the group are skipped and not counted. With 5 accounts, 2 of them already in
// the group, progress reports 1 to 3. Only accounts whose row changed get their objects updated.
void DatabaseAssignAccountsToGroup(TKeyvaleSqlConnection& connection,
                                   const std::vector<TKeyvaleAccount*>& accounts, int groupID,
                                   const std::function<void(int)>& progress)
{
    // One timestamp serves every row and object in the move.
    const TDateTime now = KeyvaleNow();
    const QString stamp = DatabaseDateTimeToSQLDateTime(now);
    std::vector<TKeyvaleAccount*> moved;
    TKeyvaleSqlTransaction transaction(connection);
    int done = 0;
    for (TKeyvaleAccount* account : accounts) {
        if (account->GroupID == groupID)
            continue;
        connection.Execute(
            QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
            {qint64{groupID}, stamp, qint64{account->AccountID}});
        if (connection.Changes() > 0)
            moved.push_back(account);
        ReportProgress(progress, ++done);
    }
    // All rows or none: a failure above rolls every row back and leaves the objects alone.
    transaction.Commit();
    for (TKeyvaleAccount* account : moved) {
        account->GroupID = groupID;
        account->ModifiedDate = now;
    }
}

// The recycle bin path moves each row to kcTrash with a fresh ModifiedDate. The other path deletes
// each row, plus its attachments when the row existed. Progress is reported once for each account.
void DatabaseDeleteAccounts(TKeyvaleSqlConnection& connection,
                            const std::vector<TKeyvaleAccount*>& accounts, bool deleteToRecycleBin,
                            const std::function<void(int)>& progress)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow());
    TKeyvaleSqlTransaction transaction(connection);
    int done = 0;
    for (const TKeyvaleAccount* account : accounts) {
        const qint64 id = account->AccountID;
        if (deleteToRecycleBin) {
            connection.Execute(
                QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
                {qint64{kcTrash}, stamp, id});
        } else {
            connection.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"), {id});
            if (connection.Changes() > 0)
                DatabaseDeleteFilesForAccount(connection, account->AccountID);
        }
        ReportProgress(progress, ++done);
    }
    // All rows or none, as above.
    transaction.Commit();
    for (TKeyvaleAccount* account : accounts)
        account->GroupID = kcTrash;
}

int DatabaseEmptyRecycleBin(TKeyvaleSqlConnection& connection)
{
    TKeyvaleSqlTransaction transaction(connection);
    // The attachments of every account in the Trash in one statement: one per account would
    // read the whole files table once for each of them.
    connection.Execute(QStringLiteral("DELETE FROM files WHERE AccountID IN "
                                      "(SELECT AccountID FROM accounts WHERE GroupID=?)"),
                       {qint64{kcTrash}});
    // The files go first because their subquery finds the Trash accounts that this statement
    // removes. The return value counts accounts, not files.
    connection.Execute(QStringLiteral("DELETE FROM accounts WHERE GroupID=?"), {qint64{kcTrash}});
    const int deleted = connection.Changes();
    transaction.Commit();
    return deleted;
}

// The title gets " (Duplicate)" unless it already ends with that text in any case: "Work" becomes
// "Work (Duplicate)", and "Work (duplicate)" stays as it is.
int DatabaseDuplicateAccount(TKeyvaleSqlConnection& connection, const TKeyvaleAccount& source)
{
    // The duplicate is an object of its own; the source object stays as it is.
    TKeyvaleAccount duplicate = source;
    duplicate.FavIcon.clear(); // a pending icon file belongs to the source's next save
    const QString suffix = QStringLiteral("(Duplicate)");
    if (!duplicate.Title.endsWith(suffix, Qt::CaseInsensitive))
        duplicate.Title += QLatin1Char(' ') + suffix;

    // The icon is read before the transaction. A missing row gives an empty icon, and the copy is
    // then inserted without one.
    QByteArray icon;
    try {
        icon = DatabaseReadAccountIcon(connection, source.AccountID).value_or(QByteArray());
    } catch (...) {
        KeyvaleLogIgnoredException(QStringLiteral("DatabaseDuplicateAccount (the icon)"));
        icon.clear(); // a copy without the icon is still a copy
    }

    duplicate.PreExportID = source.AccountID;
    TKeyvaleSqlTransaction transaction(connection);
    TKeyvaleAccountRowWriter writer(connection);
    // Inserting the row and copying the attachments in one transaction means a failed copy leaves
    // no new row.
    const int newID = static_cast<int>(icon.isEmpty() ? writer.Insert(duplicate)
                                                      : writer.Insert(duplicate, &icon));
    // The attachments travel with the account.
    DatabaseCopyFileAttachments(connection, newID, source.AccountID);
    transaction.Commit();
    return newID;
}

// Only the Favorite column is written. Returns true when a row with the ID was updated.
bool DatabaseWriteAccountFavorite(TKeyvaleSqlConnection& connection, const TKeyvaleAccount& account)
{
    TKeyvaleSqlRecord record;
    record.SetValue(QStringLiteral("Favorite"), qint64{account.Favorite ? 1 : 0});
    return SqlUpdateRecord(connection, kAccounts, record, kAccountID, account.AccountID) > 0;
}

std::optional<TKeyvaleAccount> DatabaseReadAccount(TKeyvaleSqlConnection& connection, int accountID)
{
    TKeyvaleSqlStatement row(connection,
                             QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
    row.BindInt(1, accountID);
    if (!row.Step())
        return std::nullopt;
    TKeyvaleAccount account;
    DatabaseAssignRecordToAccount(row, account);
    return account;
}

// std::nullopt means no row has this ID. A row that exists returns the column's blob, which may be
// empty.
std::optional<QByteArray> DatabaseReadAccountIcon(TKeyvaleSqlConnection& connection, int accountID)
{
    TKeyvaleSqlStatement query(connection,
                               QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=?"));
    query.BindInt(1, accountID);
    if (!query.Step())
        return std::nullopt;
    return query.Blob(0);
}
