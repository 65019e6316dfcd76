// What the window's parts read of the open vault, through the session rather than its
// connection.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"

QString TKeyvaleVaultSession::GroupNameOf(int groupID)
{
    FConnection.CheckThread();
    return DatabaseGetGroupName(Connection(), groupID);
}

std::vector<TKeyvaleFileAttachment> TKeyvaleVaultSession::AccountAttachments(int accountID)
{
    FConnection.CheckThread();
    return DatabaseGetFileAttachments(Connection(), accountID);
}

std::optional<QByteArray> TKeyvaleVaultSession::AccountIcon(int accountID)
{
    FConnection.CheckThread();
    return DatabaseReadAccountIcon(Connection(), accountID);
}
