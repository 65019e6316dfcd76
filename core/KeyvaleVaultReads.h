#pragma once

// What the grid, the editor and the details view read of the open vault (see
// KeyvaleVaultSession.h for the parts of the session and who holds which): the rows of a view,
// an account's attachments and icon, and the view the grid shows, which a recount reads again
// in the same pass. The unlock at the password prompt also reads here what the tree and the
// grid show first, on the opening's thread.
//
// Reads run on the UI thread, while no work off it has the connection.

#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabaseExchange.h"
#include "KeyvaleOpenVault.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TKeyvaleFileAttachment;

class TKeyvaleVaultReads
{
public:
    explicit TKeyvaleVaultReads(TKeyvaleOpenVault& vault);
    TKeyvaleVaultReads(const TKeyvaleVaultReads&) = delete;
    TKeyvaleVaultReads& operator=(const TKeyvaleVaultReads&) = delete;

    // --- the grid's rows ---------------------------------------------------------------------

    // Prepares the row source for a view of the open vault (TKeyvaleAccountRowSource::Prepare,
    // with its arguments); false when cancelled stopped the reading. The source reads its rows
    // through the connection from then on.
    bool PrepareAccountRows(TKeyvaleAccountRowSource& rows, int groupID, const QDateTime& now,
                            const QString& orderColumn, bool ascending,
                            const std::function<bool()>& cancelled = {},
                            const std::vector<int>& countedGroupIDs = {});
    // The same with ids read before (TKeyvaleViewIDs::Read, on any connection of the vault).
    void PrepareAccountRows(TKeyvaleAccountRowSource& rows, TKeyvaleViewIDs ids);
    // Work for OpenInBackground's besideCheck that reads the rows of a view not read yet
    // (TKeyvaleAccountRowSource::ReadElsewhere) on the opening's connection; the step it
    // returns gives what was read to taken, on the UI thread. No step when the reading found
    // nothing to give (cancelled).
    using TRowsRead = std::shared_ptr<TKeyvaleAccountRowSource::TReadElsewhere>;
    static TKeyvaleOpenVault::TBesideCheck
    ReadRowsBesideCheck(TKeyvaleAccountRowSource::TReadElsewhereWork read,
                        std::function<void(TRowsRead)> taken);

    // --- one account's parts -----------------------------------------------------------------

    // True when the open vault has an account of that id.
    bool HasAccount(int accountID);
    // The account's attached files (names and ids; no vault open: none) and its stored icon.
    std::vector<TKeyvaleFileAttachment> AccountAttachments(int accountID);
    std::optional<QByteArray> AccountIcon(int accountID);
    // The stored bytes of an attached file; none when the vault has no such file or none is
    // open.
    std::optional<QByteArray> AttachmentData(int fileID);

    // --- what exchange/ reads: the web-site icons and the e-mail settings ----------------------
    // Each throws std::runtime_error when no vault is at hand (none is open, or work off the UI
    // thread has the connection).

    // Every account's id, web address and whether it has an icon, by id; the row of one
    // account (none without it).
    std::vector<TKeyvaleIconRow> IconRows();
    std::optional<TKeyvaleIconRow> IconRow(int accountID);
    // The e-mail settings stored in the vault; none when it holds none.
    std::optional<TKeyvaleEmailSettings> EmailSettings();

    // --- the view the grid shows, read again with a recount ------------------------------------

    // The view the grid last loaded: its tree item's id, the table column its rows are ordered
    // by and the direction. When a write cannot be followed row by row, the counts are taken
    // afresh and that view's ids read in the same pass (TKeyvaleAccountsUpdate::ShownView), so
    // the grid's reload takes no pass of its own.
    void SetShownView(int groupID, const QString& orderColumn, bool ascending);
    // Reads the shown view's ids with the counts of countedGroupIDs (TKeyvaleViewIDs::
    // GroupCounts), in one pass; null when no view is shown.
    std::shared_ptr<TKeyvaleViewIDs> ReadShownView(const std::vector<int>& countedGroupIDs);

    // --- the unlock at the password prompt ----------------------------------------------------

    // OpenInBackground whose opening also reads, on its thread and connection, what the tree
    // and the grid show first of the vault: the categories' and views' counts in the tree's
    // order and the ids of All Items in the grid's order (orderColumn, ascending), the clock
    // read as now. That pass over every account would otherwise hold the UI thread on
    // VaultOpened, whose handlers take what it read with TakeFirstView. done as
    // OpenInBackground's.
    void OpenReadingFirstView(const QString& fileName, const QString& userName,
                              const QString& password, const QDateTime& now,
                              const QString& orderColumn, bool ascending,
                              std::function<void(TKeyvaleOutcome<TKeyvaleVaultOpenResult>)> done,
                              std::function<TKeyvaleOpenVault::TBesideCheck()> besideCheck = {});
    // What the opening of OpenReadingFirstView read, once; empty when it read nothing (it was
    // cancelled or failed), after the open's done and after Close.
    std::optional<TKeyvaleViewIDs> TakeFirstView();

    // The vault goes (TKeyvaleOpenVault::OnClose): what was read ahead at its unlock, and the
    // view shown of it.
    void ForgetFirstView() { FFirstView.reset(); }
    void ForgetShownView() { FShownGroupID = kNoShownView; }

private:
    // The connection for a read exchange/ asked for; throws when no vault is at hand.
    TKeyvaleSqlConnection& VaultAtHand();

    TKeyvaleOpenVault& FVault;
    // What OpenReadingFirstView's opening read (written on its thread before the hand-over);
    // null when no such opening is under way.
    std::shared_ptr<std::optional<TKeyvaleViewIDs>> FFirstView;
    // The view the grid shows (SetShownView); FShownGroupID is kNoShownView for none.
    static constexpr int kNoShownView = -1000;
    int FShownGroupID = kNoShownView;
    QString FShownOrderColumn;
    bool FShownAscending = true;
};
