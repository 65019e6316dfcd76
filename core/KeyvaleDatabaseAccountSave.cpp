// The account editor's save: the row, its attachments and its Files count as one change.

#include "KeyvaleDatabase.h"
#include "KeyvaleDatabaseInternal.h"
#include "KeyvaleRegularFile.h"

#include <stdexcept>

namespace {

const QString kAccounts = QStringLiteral("accounts");
// kAccountID and kFavIcon are taken from the account column lookups; kFavIcon names the column
// that is removed from an edit's record when no new icon arrives.
const QString kAccountID = KeyvaleAccountColumnOf(&TKeyvaleAccount::AccountID).Name;
const QString kFavIcon = KeyvaleAccountIconColumn().Name;

// Each refusal throws TKeyvaleFileRefused, with the message and then the file name as one line of
// text; the function never returns.
[[noreturn]] void RefuseFile(const QString& prefix, const QString& fileName)
{
    throw TKeyvaleFileRefused((prefix + fileName).toStdString());
}

// The attachment's bytes, read before anything is written.
QByteArray ReadAttachment(const QString& fileName)
{
    // Kind and size are judged from the file's facts before any byte is read, so a directory or an
    // oversized file is refused without being read. The bound is exclusive: a file of exactly
    // KeyvaleAttachmentSizeLimit bytes is refused.
    const TKeyvaleFileFacts facts = KeyvaleFileFacts(fileName);
    if (facts.Kind != TKeyvaleFileKind::Regular)
        RefuseFile(QStringLiteral("The file could not be attached: "), fileName);
    if (facts.Size >= KeyvaleAttachmentSizeLimit)
        RefuseFile(QStringLiteral("The maximum file size allowed is 3MB: "), fileName);
    try {
        // The read is capped at the same bound checked above. A TKeyvaleFileRefused from the
        // reader is replaced by the attach message with this file's name.
        return KeyvaleReadRegularFile(fileName, KeyvaleAttachmentSizeLimit - 1);
    } catch (const TKeyvaleFileRefused&) {
        RefuseFile(QStringLiteral("The file could not be attached: "), fileName);
    }
}

// True when the account brings an icon file to store; a file that vanished counts as none.
bool CheckIconFile(const TKeyvaleAccount& account)
{
    // An empty FavIcon means there is no pending icon. Unlike attachments, the size bound here is
    // inclusive: a file of exactly KeyvaleMaxIconSize bytes passes.
    if (account.FavIcon.isEmpty())
        return false;
    const TKeyvaleFileFacts facts = KeyvaleFileFacts(account.FavIcon);
    if (facts.Kind == TKeyvaleFileKind::Missing)
        return false;
    if (facts.Kind != TKeyvaleFileKind::Regular)
        RefuseFile(QStringLiteral("The image could not be read: "), account.FavIcon);
    if (facts.Size > KeyvaleMaxIconSize)
        RefuseFile(QStringLiteral("The maximum file size for images is 1MB: "), account.FavIcon);
    return true;
}

} // namespace

TKeyvaleAccountSaveResult DatabaseSaveAccount(TKeyvaleSqlConnection& connection,
                                              TKeyvaleAccount& account,
                                              const TKeyvaleAccountSave& changes)
{
    // Delete, or any other mode, throws before anything is read or written.
    if (changes.Mode != TKeyvaleModifyMode::kmmAdd && changes.Mode != TKeyvaleModifyMode::kmmEdit)
        throw std::invalid_argument("DatabaseSaveAccount: add or edit only");

    // Everything that can be refused is refused before the first write.
    std::vector<QByteArray> contents;
    // Every attachment is read into memory in AddFiles order, so contents[i] pairs with
    // AddFiles[i] in the insert loop. One refused file throws before the transaction starts.
    contents.reserve(changes.AddFiles.size());
    for (const QString& fileName : changes.AddFiles)
        contents.push_back(ReadAttachment(fileName));
    // The save works on a copy. The caller's account is replaced only after the commit, so a throw
    // leaves it as it was.
    TKeyvaleAccount work = account;
    if (!CheckIconFile(work))
        work.FavIcon.clear();
    const bool newIcon = !work.FavIcon.isEmpty();

    TKeyvaleAccountSaveResult result;
    // One transaction covers the row write, the file inserts and deletes, and the Files count. A
    // throw before Commit leaves none of them.
    TKeyvaleSqlTransaction transaction(connection);
    if (changes.Mode == TKeyvaleModifyMode::kmmAdd) {
        // The add path stamps the dates and sets work.AccountID, which the file rows below need.
        // It runs inside this transaction.
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, connection, work);
    } else {
        // An edit stamps the dates through StampAccountEdit and writes the row through a record
        // instead of DatabaseAccountModify, so the icon column can be left out.
        if (!KeyvaleDatabaseInternal::StampAccountEdit(connection, work))
            throw std::runtime_error("The account is no longer in the vault.");
        TKeyvaleSqlRecord record;
        DatabaseAssignAccountToRecord(record, work);
        // The row rule clears an icon that is not the user's own file; the editor keeps the
        // stored one (a downloaded icon included) until a new one arrives.
        if (!newIcon)
            record.Remove(kFavIcon);
        SqlUpdateRecord(connection, kAccounts, record, kAccountID, work.AccountID);
    }

    // Row ids are collected in AddFiles order, so result.AddedFileIDs[i] is the id of AddFiles[i].
    for (std::size_t i = 0; i < contents.size(); ++i) {
        connection.Execute(
            QStringLiteral("INSERT INTO files(AccountID, Filename, AttachedDate, File) "
                           "VALUES (?, ?, ?, ?)"),
            {qint64{work.AccountID}, changes.AddFiles[i],
             DatabaseDateTimeToSQLDateTime(KeyvaleNow()), contents[i]});
        result.AddedFileIDs.push_back(static_cast<int>(connection.LastInsertRowId()));
    }
    // An ID that belongs to another account, or is already gone, deletes nothing and raises no
    // error.
    for (const int fileID : changes.RemoveFileIDs) {
        // Only the account's own attachments can go.
        connection.Execute(QStringLiteral("DELETE FROM files WHERE FileID=? AND AccountID=?"),
                           {qint64{fileID}, qint64{work.AccountID}});
    }
    {
        // The count is read from the table after the inserts and deletes rather than derived from
        // the list sizes. With 3 stored, 2 added and 1 removed it gives 4, and an ID that matched
        // nothing does not lower it.
        TKeyvaleSqlStatement count(connection,
                                   QStringLiteral("SELECT COUNT(*) FROM files WHERE AccountID=?"));
        count.BindInt(1, work.AccountID);
        result.Files = count.Step() ? static_cast<int>(count.Int(0)) : 0;
    }
    connection.Execute(QStringLiteral("UPDATE accounts SET Files=? WHERE AccountID=?"),
                       {qint64{result.Files}, qint64{work.AccountID}});
    transaction.Commit();

    work.Files = result.Files;
    account = std::move(work);
    return result;
}

// A single SELECT evaluates each group's filter as one column of the account's row. The result
// holds 1 or 0 for each group, in groupIDs order. An empty list, or an account ID with no row,
// gives an empty vector.
std::vector<int> DatabaseGroupMemberships(TKeyvaleSqlConnection& connection, int accountID,
                                          const std::vector<int>& groupIDs)
{
    if (groupIDs.empty())
        return {};
    TKeyvaleAccountFilter columns = KeyvaleDatabaseInternal::GroupFilterColumns(
        groupIDs, KeyvaleNowDateTime(), QStringLiteral("("), QStringLiteral(") IS 1"));
    // The account ID goes last, matching the WHERE placeholder that follows the filter columns.
    columns.Parameters.emplace_back(qint64{accountID});
    TKeyvaleSqlStatement row(connection, QStringLiteral("SELECT ") + columns.Condition +
                                             QStringLiteral(" FROM accounts WHERE AccountID=?"));
    row.BindAll(columns.Parameters);
    std::vector<int> memberships;
    if (!row.Step())
        return memberships;
    memberships.reserve(groupIDs.size());
    for (std::size_t i = 0; i < groupIDs.size(); ++i)
        memberships.push_back(row.Int(static_cast<int>(i)) != 0 ? 1 : 0);
    return memberships;
}
