#pragma once

#include "KeyvaleDateTime.h"
#include "KeyvaleSqlite.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Time-stamped backups of a vault file: their names, when one is due, the consistent copy
// itself and the removal of a vault's older backups. The main window's timer and the
// preferences dialog drive them; nothing here shows anything to the user.

// The name (without folder) of the vault file's backup made at that time: the vault's name
// without its extension, "_", the time as "YYYY-MM-DD_HH-MM-SS" and the vault's extension
// with its dot. My.Vault.kvd at 14:05:09 on 3 August 2015 gives
// My.Vault_2015-08-03_14-05-09.kvd.
QString KeyvaleBackupFileName(const QString& vaultFile, const QDateTime& at);

// True when fileName (a name or a path) is one of the vault file's backup names: the vault's
// base name, "_", a time stamp of the shape above and the vault's extension, nothing else.
bool KeyvaleIsBackupFileNameOf(const QString& fileName, const QString& vaultFile);

// True when the vault file's last write and the last backup are more than 3540 whole seconds
// apart, in either order.
bool KeyvaleBackupDue(TDateTime lastWrite, TDateTime lastBackup);

// The stored date text of the vault's last backup (settings.Setting4); empty when there was
// none yet.
QString DatabaseGetLastBackupTime(TKeyvaleSqlConnection& connection);
// Writes the text into settings.Setting4 of the vault's settings row.
void DatabaseSetLastBackupTime(TKeyvaleSqlConnection& connection, const QString& stamp);

// Gives the vault a backup folder of its own under baseFolder (or the data folder's "Backups"
// when empty): a copy of a vault carries the original's folder name, and two vaults sharing
// one folder would purge each other's backups. Returns the new folder with a trailing "/".
// Throws std::runtime_error when the folder cannot be made, TKeyvaleSqlError when its name
// cannot be stored.
QString DatabaseNewBackupFolder(TKeyvaleSqlConnection& connection, const QString& baseFolder);

enum class TKeyvaleBackupResult
{
    Copied,  // the backup is in place
    Waiting, // a transaction is open or another program holds the vault: nothing was done
    Failed   // the copy could not be made; nothing is left under the backup's name
};

// A copy of the connection's vault file at target (mode 0600, renamed into place only when
// whole), taken only while no transaction is open on the connection and under a shared lock,
// so that neither this program nor another can have half of a change in the file. Waiting
// when a transaction is open or another program holds the vault; errors of the engine other
// than a busy vault propagate.
TKeyvaleBackupResult DatabaseCopyVaultFile(TKeyvaleSqlConnection& connection,
                                           const QString& target);

// One backup of the connection's vault file to target, stamped with stamp (a stored date
// text): the stamp is written into the vault first, so that the copy carries its own backup
// time. The copy is taken only while no transaction is open on the connection, under a
// shared lock that keeps every other program from committing while the bytes are read, and
// it reaches target (mode 0600) only when whole. When no backup is made the previous time is
// put back, so that the next change is backed up instead of waiting for the hour to pass.
// Errors of the engine other than a busy vault propagate (after the time was put back).
TKeyvaleBackupResult DatabaseBackupVault(TKeyvaleSqlConnection& connection, const QString& target,
                                         const QString& stamp);

// Deletes the older backups of the vault file in folder: regular files directly in it whose
// names are the vault's backup names (KeyvaleIsBackupFileNameOf) and whose last write and now
// are more than ten whole minutes apart. Never the vault itself, never keepFile (the backup
// just written), never another vault's files and never a symbolic link. The hidden copies
// that backups of this vault killed half-way left behind go too, once stale and held by no
// live writer (TzrtFiles::RemoveStalePrivateTemporary). Failures to delete are ignored.
// Returns the names of the files deleted.
QStringList KeyvaleBackupPurgeOld(const QString& folder, const QString& vaultFile,
                                  const QString& keepFile, const QDateTime& now);

// The folder that holds the vault file's backups, for telling the user where the earlier
// copies of a vault that cannot be opened are. Nothing is written or created. The folder is
// the vault's own one below baseFolder (or the data folder's "Backups" when empty), as the
// vault's settings name it when the key text reads them. When they cannot be read, it is the
// folder below baseFolder whose newest file named as one of the vault file's backups opens
// under the key text, or failing that the folder of the newest such file. Empty when no
// backup of the vault file is found there.
QString KeyvaleFindVaultBackups(const QString& vaultFile, const QString& key,
                                const QString& baseFolder);
