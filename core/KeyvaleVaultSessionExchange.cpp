// What exchange/ reads of the open vault through the session rather than its connection: the
// accounts' web-site icons and the e-mail settings. Its writes go through TKeyvaleVaultWrite.

#include "KeyvaleVaultSession.h"

#include <stdexcept>

namespace {

// The connection of the open vault, when the UI thread may use it now.
TKeyvaleSqlConnection& VaultAtHand(TKeyvaleVaultSession& session, TKeyvaleSqlConnection& vault)
{
    if (!session.Connected() || session.InBackground())
        throw std::runtime_error("No vault is open.");
    return vault;
}

} // namespace

std::vector<TKeyvaleIconRow> TKeyvaleVaultSession::IconRows()
{
    return DatabaseIconRows(VaultAtHand(*this, FConnection));
}

std::optional<TKeyvaleIconRow> TKeyvaleVaultSession::IconRow(int accountID)
{
    return DatabaseIconRow(VaultAtHand(*this, FConnection), accountID);
}

std::optional<TKeyvaleEmailSettings> TKeyvaleVaultSession::EmailSettings()
{
    return DatabaseReadEmailSettings(VaultAtHand(*this, FConnection));
}
