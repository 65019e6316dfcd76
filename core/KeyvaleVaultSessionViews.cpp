// What the window's parts read and write of the open vault through the session rather than its
// connection: the grid's rows, an attachment's bytes, a category's id, the accounts of a
// category moved to Unspecified.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"

// The connection checks the calling thread before the row source gets it; from then on the source
// reads through FConnection, so later reads are held to the same thread rule.
bool TKeyvaleVaultSession::PrepareAccountRows(TKeyvaleAccountRowSource& rows, int groupID,
                                              const QDateTime& now, const QString& orderColumn,
                                              bool ascending,
                                              const std::function<bool()>& cancelled,
                                              const std::vector<int>& countedGroupIDs)
{
    FConnection.CheckThread();
    return rows.Prepare(FConnection, groupID, now, orderColumn, ascending, cancelled,
                        countedGroupIDs);
}

void TKeyvaleVaultSession::PrepareAccountRows(TKeyvaleAccountRowSource& rows, TKeyvaleViewIDs ids)
{
    FConnection.CheckThread();
    rows.Prepare(FConnection, std::move(ids));
}

TKeyvaleVaultSession::TBesideCheck
TKeyvaleVaultSession::ReadRowsBesideCheck(TKeyvaleAccountRowSource::TReadElsewhereWork read,
                                          std::function<void(TRowsRead)> taken)
{
    // The returned check runs on the opening's thread with its connection and cancel flag; it
    // returns an empty function (no step) when read gives null, otherwise a step that hands the
    // rows to taken.
    return [read = std::move(read),
            taken = std::move(taken)](TKeyvaleSqlConnection& connection,
                                      const std::atomic<bool>& cancel) -> std::function<void()> {
        // The atomic flag becomes the bool() predicate that read polls.
        TRowsRead rows = read(connection, [&cancel] { return cancel.load(); });
        if (!rows)
            return {};
        // Rows are held by shared pointer, so the step keeps them alive until taken runs on the UI
        // thread.
        return [taken, rows = std::move(rows)] { taken(rows); };
    };
}

std::optional<QByteArray> TKeyvaleVaultSession::AttachmentData(int fileID)
{
    FConnection.CheckThread();
    // Without an open vault the answer is none, and no database read is made.
    if (!Connected())
        return std::nullopt;
    return DatabaseReadFileAttachment(FConnection, fileID);
}

bool TKeyvaleVaultSession::HasAccount(int accountID)
{
    FConnection.CheckThread();
    // The && skips the read when no vault is open: false then.
    return Connected() && DatabaseReadAccount(FConnection, accountID).has_value();
}

int TKeyvaleVaultSession::GroupIDOf(const QString& groupName)
{
    FConnection.CheckThread();
    // -1 answers for a closed vault, whatever the name.
    if (!Connected())
        return -1;
    return DatabaseGetGroupID(FConnection, groupName);
}

int TKeyvaleVaultSession::MoveAccountsToUnspecified(int oldGroupID)
{
    FConnection.CheckThread();
    // Writability is checked before the busy state is entered.
    CheckWritable();
    int moved = 0;
    {
        // This scope's busy part ends at the brace, before the views are told of the change.
        const TKeyvaleBusyScope busy(*this);
        moved = DatabaseMoveAccountsToUnspecified(FConnection, oldGroupID);
    }
    // Which accounts moved is not known here: the counts are read again and the views too.
    if (moved > 0)
        NotifyAccountsChanged({});
    return moved;
}

TKeyvaleVaultOpenResult TKeyvaleVaultSession::AdoptVault(TKeyvaleOpenedVault& opened,
                                                         const QString& userName,
                                                         const QString& password)
{
    // Any vault still open is closed before the opened one is taken on.
    Close();
    return AdoptOpenedVault(opened, userName, password);
}
