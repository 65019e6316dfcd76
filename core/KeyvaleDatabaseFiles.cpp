#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"

int DatabaseAddFileAttachment(TKeyvaleSqlConnection& Connection, const QString& FileName,
                              int AccountID)
{
    // Read first: a file that cannot be read leaves no empty attachment behind.
    const QByteArray content = KeyvaleDatabaseInternal::ReadWholeFileOrThrow(FileName);
    Connection.Execute(
        QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                       "VALUES (?, ?, ?, ?)"),
        {qint64{AccountID}, FileName, DatabaseDateTimeToSQLDateTime(KeyvaleNow()), content});
    return static_cast<int>(Connection.LastInsertRowId());
}

void DatabaseDeleteFilesForAccount(TKeyvaleSqlConnection& Connection, int AccountID)
{
    Connection.Execute(QStringLiteral("DELETE FROM files WHERE AccountID=?"), {qint64{AccountID}});
}

void DatabaseDeleteFile(TKeyvaleSqlConnection& Connection, int FileID)
{
    Connection.Execute(QStringLiteral("DELETE FROM files WHERE FileID=?"), {qint64{FileID}});
}

std::vector<TKeyvaleFileAttachment> DatabaseGetFileAttachments(TKeyvaleSqlConnection& Connection,
                                                               int AccountID)
{
    std::vector<TKeyvaleFileAttachment> files;
    TKeyvaleSqlStatement query(
        Connection,
        QStringLiteral("SELECT FileID, Filename FROM files WHERE AccountID=? ORDER BY FileID"));
    query.BindInt(1, AccountID);
    while (query.Step())
        files.push_back({static_cast<int>(query.Int(0)), query.Text(1)});
    return files;
}

std::optional<QByteArray> DatabaseReadFileAttachment(TKeyvaleSqlConnection& Connection, int FileID)
{
    TKeyvaleSqlStatement query(Connection, QStringLiteral("SELECT File FROM files WHERE FileID=?"));
    query.BindInt(1, FileID);
    if (!query.Step())
        return std::nullopt;
    return query.Blob(0);
}

void DatabaseCopyFileAttachments(TKeyvaleSqlConnection& Connection, int NewAccountID,
                                 int SourceAccountID)
{
    Connection.Execute(QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                                      "SELECT ?, Filename, AttachedDate, File FROM files "
                                      "WHERE AccountID=? ORDER BY FileID"),
                       {qint64{NewAccountID}, qint64{SourceAccountID}});
}
