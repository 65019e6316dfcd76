// What the window's parts read of the open vault, through the session rather than its
// connection.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"

QString TKeyvaleVaultSession::GroupNameOf(int groupID)
{
    return DatabaseGetGroupName(Connection(), groupID);
}

std::vector<TKeyvaleFileAttachment> TKeyvaleVaultSession::AccountAttachments(int accountID)
{
    return DatabaseGetFileAttachments(Connection(), accountID);
}

std::optional<QByteArray> TKeyvaleVaultSession::AccountIcon(int accountID)
{
    return DatabaseReadAccountIcon(Connection(), accountID);
}
