#pragma once

// What the readers and writers of exchange/ keep in a vault's tables, and the statements that
// read and write it: the web-site icon of each account, the e-mail settings row, and the rows an
// import adds beside its accounts. They work on a connection their caller owns: the open vault's
// through the session (TKeyvaleVaultWrite and the session's named reads), or a file of
// exchange/'s own that has the same table (the local e-mail settings file).

#include "KeyvaleSqlite.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// --- web-site icons ---------------------------------------------------------------------------

// An account as the icon update walks it: id, web address and whether an icon is stored.
struct TKeyvaleIconRow
{
    int AccountID = 0;
    QString URL;
    bool HasIcon = false;
};
// Every account, by id.
std::vector<TKeyvaleIconRow> DatabaseIconRows(TKeyvaleSqlConnection& connection);
// The row of that account; none when there is no such account.
std::optional<TKeyvaleIconRow> DatabaseIconRow(TKeyvaleSqlConnection& connection, int accountID);
// Stores the icon's bytes in the account's row and empties its FavIconPath; nothing else of
// the row changes (the modification date included). False when there is no such row.
bool DatabaseWriteAccountIcon(TKeyvaleSqlConnection& connection, int accountID,
                              const QByteArray& icon);

// --- the e-mail settings ----------------------------------------------------------------------

// The one row of the table email as stored. The numbers are kept as the table holds them: the
// mailer maps them to its own kinds and decides what an unknown one stands for.
struct TKeyvaleEmailSettings
{
    qint64 MailType = 0;
    QString SenderName;
    QString SenderEmail;
    QString HostSend;
    QString HostRecv;
    qint64 PortSend = 0;
    qint64 PortRecv = 0;
    QString UserNameSend;
    QString UserNameRecv;
    QString PasswordSend;
    QString PasswordRecv;
    bool SendRequiresAuth = false;
    bool SendUseSameAuth = false;
    bool CheckPopFirst = false;
    bool UseSSL = false;
    qint64 SSLType = 0;
    qint64 AuthMethod = 0;
};
// The first row of the table; none when it has none.
std::optional<TKeyvaleEmailSettings> DatabaseReadEmailSettings(TKeyvaleSqlConnection& connection);
// Drops, re-creates and fills the table in one transaction (a part of the caller's, when one is
// open), so that it holds exactly this row.
void DatabaseReplaceEmailSettings(TKeyvaleSqlConnection& connection,
                                  const TKeyvaleEmailSettings& settings);

// --- attachments an import brings ---------------------------------------------------------------

// Stores value (a blob, or whatever the source held) as a new attachment of the account, named
// and dated as given; returns the new row's id.
qint64 DatabaseAddAttachmentValue(TKeyvaleSqlConnection& connection, int accountID,
                                  const QString& fileName, const QString& attachedDate,
                                  const TKeyvaleSqlValue& value);
// A new attachment of the account whose File holds size zero bytes, for a copy to fill piece by
// piece; returns the new row's id.
qint64 DatabaseAddEmptyAttachment(TKeyvaleSqlConnection& connection, int accountID,
                                  const QString& fileName, const QString& attachedDate,
                                  qint64 size);
