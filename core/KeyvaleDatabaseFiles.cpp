/*
 * Keeps the attachments of accounts in the table files: adding one from a file on disk, listing,
 * reading, deleting and copying them, each as one SQL statement on the caller's connection. Rows
 * are keyed by FileID and tied to an account by AccountID; the listing and the copy both go in
 * FileID order, so attachments keep the order they were added in.
 */
#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"

int DatabaseAddFileAttachment(TKeyvaleSqlConnection& connection, const QString& fileName,
                              int accountID)
{
    // Read first: a file that cannot be read leaves no empty attachment behind.
    const QByteArray content = KeyvaleDatabaseInternal::ReadWholeFileOrThrow(fileName);
    // Filename keeps fileName exactly as passed, and AttachedDate is the current time in the
    // database's date text form.
    connection.Execute(
        QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                       "VALUES (?, ?, ?, ?)"),
        {qint64{accountID}, fileName, DatabaseDateTimeToSQLDateTime(KeyvaleNow()), content});
    // The new FileID, narrowed to int like the other ids in these functions.
    return static_cast<int>(connection.LastInsertRowId());
}

void DatabaseDeleteFilesForAccount(TKeyvaleSqlConnection& connection, int accountID)
{
    // Removes every attachment of the account; an account with none leaves the table unchanged.
    connection.Execute(QStringLiteral("DELETE FROM files WHERE AccountID=?"), {qint64{accountID}});
}

void DatabaseDeleteFile(TKeyvaleSqlConnection& connection, int fileID)
{
    connection.Execute(QStringLiteral("DELETE FROM files WHERE FileID=?"), {qint64{fileID}});
}

std::vector<TKeyvaleFileAttachment> DatabaseGetFileAttachments(TKeyvaleSqlConnection& connection,
                                                               int accountID)
{
    std::vector<TKeyvaleFileAttachment> files;
    TKeyvaleSqlStatement query(
        connection,
        QStringLiteral("SELECT FileID, Filename FROM files WHERE AccountID=? ORDER BY FileID"));
    query.BindInt(1, accountID);
    while (query.Step())
        files.push_back({static_cast<int>(query.Int(0)), query.Text(1)});
    return files;
}

std::optional<QByteArray> DatabaseReadFileAttachment(TKeyvaleSqlConnection& connection, int fileID)
{
    TKeyvaleSqlStatement query(connection, QStringLiteral("SELECT File FROM files WHERE FileID=?"));
    query.BindInt(1, fileID);
    // No row with this FileID gives nullopt, so a caller can tell a missing attachment from an
    // empty one.
    if (!query.Step())
        return std::nullopt;
    return query.Blob(0);
}

void DatabaseCopyFileAttachments(TKeyvaleSqlConnection& connection, int newAccountID,
                                 int sourceAccountID)
{
    // One INSERT ... SELECT copies every attachment of sourceAccountID to newAccountID with name,
    // date and content intact; the copies get fresh FileIDs and the source rows stay as they are.
    connection.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                                      "SELECT ?, Filename, AttachedDate, File FROM files "
                                      "WHERE AccountID=? ORDER BY FileID"),
                       {qint64{newAccountID}, qint64{sourceAccountID}});
}
