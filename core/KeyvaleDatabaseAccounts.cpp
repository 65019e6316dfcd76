#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"

#include <stdexcept>

namespace {

const QString kAccounts = QStringLiteral("accounts");
const QString kAccountID = QStringLiteral("AccountID");

void ReportProgress(const std::function<void(int)>& progress, int done)
{
    if (progress)
        progress(done);
}

} // namespace

QString DatabaseAccountsOrderBySQL(const QString& OrderColumn, bool Ascending)
{
    // Only a column of the accounts table reaches the statement.
    const TKeyvaleAccountColumn* column = KeyvaleFindAccountColumn(OrderColumn);
    if (column == nullptr)
        throw std::invalid_argument("not a column of the accounts table: " +
                                    OrderColumn.toStdString());
    return QStringLiteral(" ORDER BY ") + OrderColumn +
           (Ascending ? QStringLiteral(" COLLATE NOCASE ASC")
                      : QStringLiteral(" COLLATE NOCASE DESC"));
}

QString DatabaseAccountsSelectSQL(const QString& OrderColumn, bool Ascending)
{
    return QStringLiteral("SELECT * FROM accounts") +
           DatabaseAccountsOrderBySQL(OrderColumn, Ascending);
}

bool DatabaseAccountModify(TKeyvaleModifyMode Mode, TKeyvaleSqlConnection& Connection,
                           TKeyvaleAccount& Account)
{
    switch (Mode) {
    case TKeyvaleModifyMode::kmmAdd: {
        Account.ReAttachFile = true;
        const TDateTime now = KeyvaleNow();
        Account.CreationDate = now;
        Account.ModifiedDate = now;
        Account.PWModifiedDate = now;
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, Account);
        Account.AccountID = static_cast<qint32>(SqlInsertRecord(Connection, kAccounts, record));
        return true;
    }
    case TKeyvaleModifyMode::kmmEdit: {
        TKeyvaleSqlTransaction transaction(Connection);
        QString storedPassword;
        {
            TKeyvaleSqlStatement stored(
                Connection, QStringLiteral("SELECT Password FROM accounts WHERE AccountID=?"));
            stored.BindInt(1, Account.AccountID);
            if (!stored.Step())
                return false; // no such row: nothing is saved
            storedPassword = stored.Text(0);
        }
        const TDateTime now = KeyvaleNow();
        Account.ModifiedDate = now;
        // Any difference counts, letter case included.
        if (storedPassword != Account.Password)
            Account.PWModifiedDate = now;
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, Account);
        SqlUpdateRecord(Connection, kAccounts, record, kAccountID, Account.AccountID);
        transaction.Commit();
        return true;
    }
    case TKeyvaleModifyMode::kmmDelete: {
        TKeyvaleSqlTransaction transaction(Connection);
        Connection.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"),
                           {qint64{Account.AccountID}});
        const bool deleted = Connection.Changes() > 0;
        if (deleted)
            DatabaseDeleteFilesForAccount(Connection, Account.AccountID);
        transaction.Commit();
        return deleted;
    }
    }
    return false;
}

void DatabaseAssignAccountsToGroup(TKeyvaleSqlConnection& Connection,
                                   const std::vector<TKeyvaleAccount*>& Accounts, int GroupID,
                                   const std::function<void(int)>& Progress)
{
    const TDateTime now = KeyvaleNow();
    const QString stamp = DatabaseDateTimeToSQLDateTime(now);
    std::vector<TKeyvaleAccount*> moved;
    TKeyvaleSqlTransaction transaction(Connection);
    int done = 0;
    for (TKeyvaleAccount* account : Accounts) {
        if (account->GroupID == GroupID)
            continue;
        Connection.Execute(
            QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
            {qint64{GroupID}, stamp, qint64{account->AccountID}});
        if (Connection.Changes() > 0)
            moved.push_back(account);
        ReportProgress(Progress, ++done);
    }
    // All rows or none: a failure above rolls every row back and leaves the objects alone.
    transaction.Commit();
    for (TKeyvaleAccount* account : moved) {
        account->GroupID = GroupID;
        account->ModifiedDate = now;
    }
}

void DatabaseDeleteAccounts(TKeyvaleSqlConnection& Connection,
                            const std::vector<TKeyvaleAccount*>& Accounts, bool DeleteToRecycleBin,
                            const std::function<void(int)>& Progress)
{
    const QString stamp = DatabaseDateTimeToSQLDateTime(KeyvaleNow());
    TKeyvaleSqlTransaction transaction(Connection);
    int done = 0;
    for (const TKeyvaleAccount* account : Accounts) {
        const qint64 id = account->AccountID;
        if (DeleteToRecycleBin) {
            Connection.Execute(
                QStringLiteral("UPDATE accounts SET GroupID=?, ModifiedDate=? WHERE AccountID=?"),
                {qint64{kcTrash}, stamp, id});
        } else {
            Connection.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"), {id});
            if (Connection.Changes() > 0)
                DatabaseDeleteFilesForAccount(Connection, account->AccountID);
        }
        ReportProgress(Progress, ++done);
    }
    // All rows or none, as above.
    transaction.Commit();
    for (TKeyvaleAccount* account : Accounts)
        account->GroupID = kcTrash;
}

int DatabaseEmptyRecycleBin(TKeyvaleSqlConnection& Connection)
{
    TKeyvaleSqlTransaction transaction(Connection);
    std::vector<int> trashed;
    {
        TKeyvaleSqlStatement inTrash(
            Connection, QStringLiteral("SELECT AccountID FROM accounts WHERE GroupID=?"));
        inTrash.BindInt(1, kcTrash);
        while (inTrash.Step())
            trashed.push_back(static_cast<int>(inTrash.Int(0)));
    }
    for (const int id : trashed)
        DatabaseDeleteFilesForAccount(Connection, id);
    Connection.Execute(QStringLiteral("DELETE FROM accounts WHERE GroupID=?"), {qint64{kcTrash}});
    const int deleted = Connection.Changes();
    transaction.Commit();
    return deleted;
}

int DatabaseDuplicateAccount(TKeyvaleSqlConnection& Connection, const TKeyvaleAccount& Source)
{
    // The duplicate is an object of its own; the source object stays as it is.
    TKeyvaleAccount duplicate = Source;
    duplicate.FavIcon.clear(); // a pending icon file belongs to the source's next save
    const QString suffix = QStringLiteral("(Duplicate)");
    if (!duplicate.Title.endsWith(suffix, Qt::CaseInsensitive))
        duplicate.Title += QLatin1Char(' ') + suffix;

    QByteArray icon;
    try {
        icon = DatabaseReadAccountIcon(Connection, Source.AccountID).value_or(QByteArray());
    } catch (...) {
        icon.clear(); // a copy without the icon is still a copy
    }

    duplicate.PreExportID = Source.AccountID;
    TKeyvaleSqlTransaction transaction(Connection);
    TKeyvaleSqlRecord record;
    DatabaseAssignAccountToRecord(record, duplicate);
    if (!icon.isEmpty())
        record.SetValue(QStringLiteral("FavIcon"), icon);
    const int newID = static_cast<int>(SqlInsertRecord(Connection, kAccounts, record));
    // The attachments travel with the account.
    DatabaseCopyFileAttachments(Connection, newID, Source.AccountID);
    transaction.Commit();
    return newID;
}

bool DatabaseWriteAccountFavorite(TKeyvaleSqlConnection& AConnection,
                                  const TKeyvaleAccount& AAccount)
{
    TKeyvaleSqlRecord record;
    record.SetValue(QStringLiteral("Favorite"), qint64{AAccount.Favorite ? 1 : 0});
    return SqlUpdateRecord(AConnection, kAccounts, record, kAccountID, AAccount.AccountID) > 0;
}

std::optional<QByteArray> DatabaseReadAccountIcon(TKeyvaleSqlConnection& Connection, int AccountID)
{
    TKeyvaleSqlStatement query(Connection,
                               QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=?"));
    query.BindInt(1, AccountID);
    if (!query.Step())
        return std::nullopt;
    return query.Blob(0);
}
