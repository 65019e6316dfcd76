/*
 * Reads an open vault for the grid and for other callers, all through the connection of the
 * TKeyvaleOpenVault it is given. Row reads are prepared on a row source the caller owns.
 * SetShownView remembers the view the grid shows, and ReadShownView reads that view again on
 * request. At unlock, OpenReadingFirstView has the opening read the all-items view alongside the
 * open and parks it in FFirstView; TakeFirstView hands it out once. The exchange reads throw when
 * no vault is at hand, while HasAccount and AttachmentData return empty results on a closed
 * connection.
 */
#include "KeyvaleVaultReads.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleGroup.h"

#include <stdexcept>
#include <utility>

// Keeps only a reference, so the vault must outlive this object.
TKeyvaleVaultReads::TKeyvaleVaultReads(TKeyvaleOpenVault& vault) : FVault(vault) {}

// --- the grid's rows -----------------------------------------------------------------------------

bool TKeyvaleVaultReads::PrepareAccountRows(TKeyvaleAccountRowSource& rows, int groupID,
                                            const QDateTime& now, const QString& orderColumn,
                                            bool ascending, const std::function<bool()>& cancelled,
                                            const std::vector<int>& countedGroupIDs)
{
    return rows.Prepare(FVault.Connection(), groupID, now, orderColumn, ascending, cancelled,
                        countedGroupIDs);
}

void TKeyvaleVaultReads::PrepareAccountRows(TKeyvaleAccountRowSource& rows, TKeyvaleViewIDs ids)
{
    rows.Prepare(FVault.Connection(), std::move(ids));
}

TKeyvaleOpenVault::TBesideCheck
TKeyvaleVaultReads::ReadRowsBesideCheck(TKeyvaleAccountRowSource::TReadElsewhereWork read,
                                        std::function<void(TRowsRead)> taken)
{
    return [read = std::move(read),
            taken = std::move(taken)](TKeyvaleSqlConnection& connection,
                                      const std::atomic<bool>& cancel) -> std::function<void()> {
        // The read polls the cancel flag through the predicate. Rows that test false leave nothing
        // to hand on, and the empty function returned says so.
        TRowsRead rows = read(connection, [&cancel] { return cancel.load(); });
        if (!rows)
            return {};
        // The rows move into the returned function, so taken sees them only when the caller runs
        // that function.
        return [taken, rows = std::move(rows)] { taken(rows); };
    };
}

// --- one account's parts -------------------------------------------------------------------------

bool TKeyvaleVaultReads::HasAccount(int accountID)
{
    // Connected is checked before the read, so a closed vault answers false. AccountAttachments
    // and AccountIcon make no such check.
    return FVault.Connected() && DatabaseReadAccount(FVault.Connection(), accountID).has_value();
}

std::vector<TKeyvaleFileAttachment> TKeyvaleVaultReads::AccountAttachments(int accountID)
{
    return DatabaseGetFileAttachments(FVault.Connection(), accountID);
}

std::optional<QByteArray> TKeyvaleVaultReads::AccountIcon(int accountID)
{
    return DatabaseReadAccountIcon(FVault.Connection(), accountID);
}

std::optional<QByteArray> TKeyvaleVaultReads::AttachmentData(int fileID)
{
    if (!FVault.Connected())
        return std::nullopt;
    return DatabaseReadFileAttachment(FVault.Connection(), fileID);
}

// --- the view the grid shows, read again with a recount ------------------------------------------

void TKeyvaleVaultReads::SetShownView(int groupID, const QString& orderColumn, bool ascending)
{
    FShownGroupID = groupID;
    FShownOrderColumn = orderColumn;
    FShownAscending = ascending;
}

std::shared_ptr<TKeyvaleViewIDs>
TKeyvaleVaultReads::ReadShownView(const std::vector<int>& countedGroupIDs)
{
    // Until SetShownView names a group there is no view to read, and nullptr says so.
    if (FShownGroupID == kNoShownView)
        return nullptr;
    auto view = std::make_shared<TKeyvaleViewIDs>();
    view->GroupID = FShownGroupID;
    // Now is the time of this read, not of SetShownView, so each recount judges dates afresh.
    view->Now = KeyvaleNowDateTime();
    view->OrderColumn = FShownOrderColumn;
    view->Ascending = FShownAscending;
    view->CountedGroupIDs = countedGroupIDs;
    view->Read(FVault.Connection());
    return view;
}

// --- the unlock at the password prompt -----------------------------------------------------------

void TKeyvaleVaultReads::OpenReadingFirstView(
    const QString& fileName, const QString& userName, const QString& password, const QDateTime& now,
    const QString& orderColumn, bool ascending,
    std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
    std::function<TKeyvaleOpenVault::TBesideCheck()> besideCheck)
{
    // The reads lambda and FFirstView share this slot, so a view the lambda fills reaches
    // TakeFirstView through FFirstView.
    const auto view = std::make_shared<std::optional<TKeyvaleViewIDs>>();
    const auto firstReads = [view, now, orderColumn, ascending](TKeyvaleSqlConnection& connection,
                                                                const std::atomic<bool>& cancel) {
        TKeyvaleViewIDs ids;
        ids.GroupID = kcAllItems;
        ids.Now = now;
        ids.OrderColumn = orderColumn;
        ids.Ascending = ascending;
        // The counted groups come from this connection's own groups, because no caller has them
        // before the vault opens.
        ids.CountedGroupIDs = KeyvaleTreeCountedIDs(KeyvaleGroupsInTreeOrder(
            DatabaseGetGroups(connection), DatabaseUnspecifiedGroupID(connection)));
        // The view is filled only when Read returns true; a cancelled or failed read leaves it
        // empty, and TakeFirstView then yields nullopt.
        if (ids.Read(connection, [&cancel] { return cancel.load(); }))
            *view = std::move(ids);
    };
    FVault.OpenInBackground(
        fileName, userName, password,
        [this, done = std::move(done)](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) {
            FFirstView.reset(); // taken by VaultOpened when the vault opened
            if (done)
                done(std::move(outcome));
        },
        firstReads, std::move(besideCheck));
    // Set once OpenInBackground's own Close has run: the reads are this opening's.
    FFirstView = view;
}

std::optional<TKeyvaleViewIDs> TKeyvaleVaultReads::TakeFirstView()
{
    // The exchange makes the view a one-time hand-off: a second call finds null and returns
    // nullopt.
    const auto view = std::exchange(FFirstView, nullptr);
    if (!view || !view->has_value())
        return std::nullopt;
    return std::move(*view);
}

// --- what exchange/ reads ------------------------------------------------------------------------

TKeyvaleSqlConnection& TKeyvaleVaultReads::VaultAtHand()
{
    // Every exchange read goes through here, so each one throws this error instead of using a
    // connection with no vault behind it.
    if (!FVault.AtHand())
        throw std::runtime_error("No vault is open.");
    return FVault.Connection();
}

std::vector<TKeyvaleIconRow> TKeyvaleVaultReads::IconRows()
{
    return DatabaseIconRows(VaultAtHand());
}

std::optional<TKeyvaleIconRow> TKeyvaleVaultReads::IconRow(int accountID)
{
    return DatabaseIconRow(VaultAtHand(), accountID);
}

std::optional<TKeyvaleEmailSettings> TKeyvaleVaultReads::EmailSettings()
{
    return DatabaseReadEmailSettings(VaultAtHand());
}
