/*
 * Writes the chosen accounts of an open vault, their attachments and all of its categories into a
 * new file protected by the given password. ExportToSharedFile builds the file as a private
 * temporary file and copies everything through CopyIntoSharedFile inside one transaction. Only
 * after the commit does it rename the file to the target. Each failure goes through Fail, which
 * discards whatever temporary file exists and records the reason in the optional outcome. Accounts
 * get new ids from 1 upward, in the order KeyvaleForEachAccountRow yields them, and their
 * attachments follow the new ids.
 */
#include "KeyvaleSharedFileWriter.h"

#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlBlob.h"
#include "fzrtFileUtils.h"

#include <QStringList>

#include <exception>

namespace {

// "INSERT INTO accounts(<every column>) VALUES (?, ...)": the names come from the column table.
QString AccountsInsertStatement()
{
    // Names and marks grow in step, so the nth "?" stands for the nth entry of
    // KeyvaleAccountColumnNames; CopyIntoSharedFile binds parameter i + 1 for column i in that
    // same order.
    QStringList names;
    QStringList marks;
    for (const QString& name : KeyvaleAccountColumnNames()) {
        names << name;
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO accounts(") + names.join(QStringLiteral(", ")) +
           QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Copies the accounts, their attachments and the categories; the caller holds the transaction.
void CopyIntoSharedFile(TKeyvaleSqlConnection& source, TKeyvaleSqlConnection& shared,
                        const std::vector<int>& accountIDs)
{
    TKeyvaleSqlStatement insertAccount(shared, AccountsInsertStatement());
    // Blobs go in pieces (a row of zeros of their size, then overwritten), so that memory holds
    // one piece of a large attachment, not the whole; other values are copied whole.
    TKeyvaleSqlStatement readFiles(
        source, QStringLiteral("SELECT Filename, AttachedDate, typeof(File) = 'blob', rowid, "
                               "CASE WHEN typeof(File) = 'blob' THEN length(File) ELSE File END "
                               "FROM files WHERE AccountID=? ORDER BY FileID"));
    TKeyvaleSqlStatement insertFile(shared,
                                    QStringLiteral("INSERT INTO files(AccountID, Filename, "
                                                   "AttachedDate, File) VALUES (?, ?, ?, ?)"));
    TKeyvaleSqlStatement insertBlob(shared, QStringLiteral("INSERT INTO files(AccountID, "
                                                           "Filename, AttachedDate, File) VALUES "
                                                           "(?, ?, ?, zeroblob(?))"));
    const QString files = QStringLiteral("files");

    const auto& names = KeyvaleAccountColumnNames();
    // sourceColumns[i] holds the row position of names[i]. It is filled from the first row only,
    // because every row of the one query shares a layout.
    std::array<int, KeyvaleAccountColumnCount> sourceColumns{};
    bool columnsFound = false;
    int groupColumn = -1;
    qint64 sharedID = 0;
    KeyvaleForEachAccountRow(source, accountIDs, [&](const TKeyvaleSqlStatement& row) {
        if (!columnsFound) {
            // By name: a vault whose table has its columns in another order copies the same.
            for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i)
                sourceColumns[i] = row.FieldIndex(names[i]);
            groupColumn = row.FieldIndex(KeyvaleAccountColumnOf(&TKeyvaleAccount::GroupID).Name);
            columnsFound = true;
        }
        // Skipped rows use no shared id, so the ids stay without gaps: vault accounts 7, 9 (in
        // Trash) and 12 become 1 and 2.
        if (row.Int(groupColumn) == kcTrash)
            return; // a shared file never carries the sender's Trash
        // The first entry of the column table is read as the vault's own account id; it selects
        // the attachments and is kept in PreExportID.
        const qint64 sourceID = row.Int(sourceColumns[0]);
        ++sharedID;
        for (std::size_t i = 0; i < KeyvaleAccountColumnCount; ++i) {
            const int parameter = static_cast<int>(i) + 1;
            // The key column gets the new consecutive id, so the file's ids never depend on the
            // vault's.
            if (KeyvaleAccountColumns[i].Kind == TKeyvaleColumnKind::Key)
                insertAccount.BindInt(parameter, sharedID);
            else if (&KeyvaleAccountColumns[i] ==
                     &KeyvaleAccountColumnOf(&TKeyvaleAccount::PreExportID))
                insertAccount.BindInt(parameter, sourceID);
            else
                insertAccount.Bind(parameter, row.Value(sourceColumns[i]));
        }
        insertAccount.Execute();
        insertAccount.Reset();

        readFiles.BindInt(1, sourceID);
        while (readFiles.Step()) {
            const bool blob = readFiles.Int(2) != 0;
            // For a blob, column 4 holds its length (see the CASE), which zeroblob turns into a
            // zero-filled value of that size; any other value is bound as it is.
            TKeyvaleSqlStatement& insert = blob ? insertBlob : insertFile;
            insert.BindInt(1, sharedID);
            insert.Bind(2, readFiles.Value(0));
            insert.Bind(3, readFiles.Value(1));
            insert.Bind(4, readFiles.Value(4));
            insert.Execute();
            insert.Reset();
            // LastInsertRowId is read straight after the insert, so the piecewise copy overwrites
            // the zero-filled row just made and no other.
            if (blob)
                TKeyvaleBlobCopy(source, files, readFiles.Int(3), shared, files,
                                 shared.LastInsertRowId(), QStringLiteral("File"))
                    .Run();
        }
        // Resetting lets the same statement be bound again for the next account's attachments.
        readFiles.Reset();
    });

    TKeyvaleSqlStatement readGroups(
        source,
        QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups ORDER BY GroupID"));
    TKeyvaleSqlStatement insertGroup(
        shared,
        QStringLiteral("INSERT INTO groups(GroupID, GroupName, GroupParent) VALUES (?, ?, ?)"));
    // Categories keep their own ids, so the GroupID of every copied account still points at its
    // category. Every category is copied, whether or not a copied account uses it.
    while (readGroups.Step()) {
        for (int i = 0; i < 3; ++i)
            insertGroup.Bind(i + 1, readGroups.Value(i));
        insertGroup.Execute();
        insertGroup.Reset();
    }
}

// Returns false, so each caller can report a failure in one statement; the outcome pointer may be
// null.
bool Fail(TKeyvaleExportOutcome* outcome, TKeyvaleExportOutcome why, const QString& temporary)
{
    TzrtFiles::DiscardPrivateTemporaryFile(temporary);
    if (outcome != nullptr)
        *outcome = why;
    return false;
}

} // namespace

bool ExportToSharedFile(const QString& fileName, const QString& password,
                        TKeyvaleSqlConnection& source, const std::vector<int>& accountIDs,
                        TKeyvaleExportOutcome* outcome)
{
    if (fileName.isEmpty())
        return Fail(outcome, TKeyvaleExportOutcome::CannotCreate, QString());
    // Replacing the open vault by a shared file would destroy it.
    if (!source.Database.isEmpty() && KeyvaleSameFile(fileName, source.Database))
        return Fail(outcome, TKeyvaleExportOutcome::SameFileAsVault, QString());

    const QString temporary = TzrtFiles::CreatePrivateTemporaryFile(fileName);
    if (temporary.isEmpty())
        return Fail(outcome, TKeyvaleExportOutcome::CannotCreate, QString());
    try {
        DatabaseCreateNew(temporary, QString(), password, false, false);
    } catch (const std::exception&) {
        return Fail(outcome, TKeyvaleExportOutcome::CannotCreate, temporary);
    }

    {
        // The connection lives in this block so that it is closed on every path before the rename.
        TKeyvaleSqlConnection shared;
        DatabaseSetupLiteConnection(shared, temporary, QString(), password, false);
        try {
            shared.Connect();
            // The new file's pages go out as they are made: a large attachment is not held in
            // the cache whole until the commit.
            shared.Execute(QStringLiteral("PRAGMA cache_size=-16384"));
        } catch (const std::exception&) {
            return Fail(outcome, TKeyvaleExportOutcome::CannotConnect, temporary);
        }
        try {
            TKeyvaleSqlTransaction transaction(shared);
            CopyIntoSharedFile(source, shared, accountIDs);
            transaction.Commit();
        } catch (const std::exception&) {
            // The connection is closed before Fail discards the temporary file, so the file is not
            // removed while still open.
            shared.Close();
            return Fail(outcome, TKeyvaleExportOutcome::WriteFailed, temporary);
        }
        shared.Close();
    }

    // The target name receives only a file whose transaction was committed.
    if (!TzrtFiles::RenamePrivateFile(temporary, fileName))
        return Fail(outcome, TKeyvaleExportOutcome::WriteFailed, QString());
    if (outcome != nullptr)
        *outcome = TKeyvaleExportOutcome::Ok;
    return true;
}
