/*
 * Reads and writes the vault rows that exchange code needs, each function running its own SQL on a
 * connection the caller passes in: account icons in accounts, the single row of email, and new
 * rows in files. The two icon readers share IconRowOf, which depends on both SELECTs listing
 * AccountID, URL and length(FavIcon) in that order. The writers report their outcome through the
 * connection right after their statement: Changes() for the icon update, LastInsertRowId() for the
 * attachment inserts.
 */
#include "KeyvaleDatabaseExchange.h"

#include "KeyvaleDatabase.h"

namespace {

TKeyvaleIconRow IconRowOf(const TKeyvaleSqlStatement& statement)
{
    // Column 2 is length(FavIcon), so HasIcon is true only for an icon of at least one byte; an
    // empty blob counts as no icon.
    return {static_cast<int>(statement.Int(0)), statement.Text(1), statement.Int(2) > 0};
}

} // namespace

std::vector<TKeyvaleIconRow> DatabaseIconRows(TKeyvaleSqlConnection& connection)
{
    std::vector<TKeyvaleIconRow> rows;
    TKeyvaleSqlStatement statement(
        connection, QStringLiteral("SELECT AccountID, URL, length(FavIcon) FROM accounts "
                                   "ORDER BY AccountID"));
    // Rows arrive in ascending AccountID order from the ORDER BY; an empty table gives an empty
    // vector.
    while (statement.Step())
        rows.push_back(IconRowOf(statement));
    return rows;
}

std::optional<TKeyvaleIconRow> DatabaseIconRow(TKeyvaleSqlConnection& connection, int accountID)
{
    TKeyvaleSqlStatement statement(
        connection,
        QStringLiteral("SELECT AccountID, URL, length(FavIcon) FROM accounts WHERE AccountID=?"));
    statement.BindInt(1, accountID);
    // AccountID selects at most one row, so one Step is enough; no row means there is no such
    // account.
    if (!statement.Step())
        return std::nullopt;
    return IconRowOf(statement);
}

bool DatabaseWriteAccountIcon(TKeyvaleSqlConnection& connection, int accountID,
                              const QByteArray& icon)
{
    connection.Execute(
        QStringLiteral("UPDATE accounts SET FavIcon=?, FavIconPath=? WHERE AccountID=?"),
        {icon, QString(), static_cast<qint64>(accountID)});
    // Changes() counts the rows the WHERE matched, so false means no account has this id, even
    // though the statement itself succeeded.
    return connection.Changes() > 0;
}

std::optional<TKeyvaleEmailSettings> DatabaseReadEmailSettings(TKeyvaleSqlConnection& connection)
{
    TKeyvaleSqlStatement row(
        connection,
        QStringLiteral("SELECT MailType, SenderName, SenderEmail, HostSend, HostRecv, PortSend, "
                       "PortRecv, UserNameSend, UserNameRecv, PasswordSend, PasswordRecv, "
                       "SendRequiresAuth, SendUseSameAuth, CheckPopFirst, UseSSL, SSLType, "
                       "AuthMethod FROM email LIMIT 1"));
    // LIMIT 1 without ORDER BY takes whichever row the engine yields first; an empty table gives
    // no settings rather than defaults.
    if (!row.Step())
        return std::nullopt;
    TKeyvaleEmailSettings settings;
    settings.MailType = row.Int(0);
    settings.SenderName = row.Text(1);
    settings.SenderEmail = row.Text(2);
    settings.HostSend = row.Text(3);
    settings.HostRecv = row.Text(4);
    settings.PortSend = row.Int(5);
    settings.PortRecv = row.Int(6);
    settings.UserNameSend = row.Text(7);
    settings.UserNameRecv = row.Text(8);
    settings.PasswordSend = row.Text(9);
    settings.PasswordRecv = row.Text(10);
    // The flags are stored as integers; any nonzero value, not only 1, reads as true.
    settings.SendRequiresAuth = row.Int(11) != 0;
    settings.SendUseSameAuth = row.Int(12) != 0;
    settings.CheckPopFirst = row.Int(13) != 0;
    settings.UseSSL = row.Int(14) != 0;
    settings.SSLType = row.Int(15);
    settings.AuthMethod = row.Int(16);
    return settings;
}

void DatabaseReplaceEmailSettings(TKeyvaleSqlConnection& connection,
                                  const TKeyvaleEmailSettings& settings)
{
    TKeyvaleSqlTransaction transaction(connection);
    // Dropping and re-creating, rather than deleting rows, also gives the table the layout
    // DatabaseCreateEmailTable defines, so the INSERT below always writes into those columns.
    DatabaseDeleteTable(connection, QStringLiteral("email"));
    DatabaseCreateEmailTable(connection);
    // The four flags are cast to qint64 so they are stored as 0 or 1, which
    // DatabaseReadEmailSettings turns back into bool with != 0.
    connection.Execute(
        QStringLiteral("INSERT INTO email (MailType, SenderName, SenderEmail, HostSend, "
                       "HostRecv, PortSend, PortRecv, UserNameSend, UserNameRecv, PasswordSend, "
                       "PasswordRecv, SendRequiresAuth, SendUseSameAuth, CheckPopFirst, UseSSL, "
                       "SSLType, AuthMethod) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?)"),
        {settings.MailType, settings.SenderName, settings.SenderEmail, settings.HostSend,
         settings.HostRecv, settings.PortSend, settings.PortRecv, settings.UserNameSend,
         settings.UserNameRecv, settings.PasswordSend, settings.PasswordRecv,
         static_cast<qint64>(settings.SendRequiresAuth),
         static_cast<qint64>(settings.SendUseSameAuth), static_cast<qint64>(settings.CheckPopFirst),
         static_cast<qint64>(settings.UseSSL), settings.SSLType, settings.AuthMethod});
    // The drop, create and insert are kept together only once Commit runs.
    transaction.Commit();
}

qint64 DatabaseAddAttachmentValue(TKeyvaleSqlConnection& connection, int accountID,
                                  const QString& fileName, const QString& attachedDate,
                                  const TKeyvaleSqlValue& value)
{
    connection.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                                      "VALUES (?, ?, ?, ?)"),
                       {static_cast<qint64>(accountID), fileName, attachedDate, value});
    // The new row's id, read right after the INSERT so no later statement on this connection can
    // replace it.
    return connection.LastInsertRowId();
}

qint64 DatabaseAddEmptyAttachment(TKeyvaleSqlConnection& connection, int accountID,
                                  const QString& fileName, const QString& attachedDate, qint64 size)
{
    // zeroblob(?) makes File a blob of size zero bytes, for example 4096 zero bytes for a size of
    // 4096, which a later copy overwrites piece by piece.
    connection.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                                      "VALUES (?, ?, ?, zeroblob(?))"),
                       {static_cast<qint64>(accountID), fileName, attachedDate, size});
    return connection.LastInsertRowId();
}
