#pragma once

// The automatic backup of the open vault, and the copies the backup dialogs take (see
// KeyvaleVaultSession.h for the parts of the session and who holds which). A change to the
// vault arms the backup; a minute later, when the vault was written since its last backup, a
// copy is taken off the UI thread. User activity drops an armed backup, unless the user action
// that armed it is still running (TKeyvaleVaultWork::BeginUserAction).
//
//   StatusMessage(text)  what the automatic backup has to tell the user
//
// Everything here runs on the UI thread; the copies themselves run off it.

#include "KeyvaleBackup.h"
#include "KeyvaleOpenVault.h"
#include "KeyvaleVaultWork.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class TKeyvaleAutoBackup : public QObject
{
    Q_OBJECT

public:
    TKeyvaleAutoBackup(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work,
                       QObject* parent = nullptr);
    TKeyvaleAutoBackup(const TKeyvaleAutoBackup&) = delete;
    TKeyvaleAutoBackup& operator=(const TKeyvaleAutoBackup&) = delete;

    // User activity: a pending backup is dropped, unless the running action armed it.
    void UserInteractionReset();
    // Arms the automatic backup after a change to the vault: the timer ticks every 15 s and
    // the backup is considered once a minute has passed since the last arming.
    void BackupResetTimer();
    // Stops the automatic backup, whoever armed it.
    void BackupStop();
    // The timer's tick: once the minute is up, a backup is made when the vault was written
    // after its last backup. A tick while busy or inside a transaction waits for the next.
    void BackupTimerTick();
    // One backup of the open vault into its backup folder, copied off the UI thread; done gets
    // the new file's path, or empty when none was made (refused at once while busy). With
    // purgeOld the vault's older backups are deleted afterwards. Failures go to StatusMessage.
    void BackupNow(bool purgeOld, std::function<void(const QString&)> done = {});
    // Deletes the open vault's backups in folder that are more than ten minutes old, never
    // keepFile (the backup just made).
    void BackupPurgeOld(const QString& folder, const QString& keepFile = QString());
    // The open vault's own backup folder under the settings' BackupFolder (created when
    // missing, with a trailing "/"); empty when no vault is open.
    QString BackupFolder();
    // The timer itself (object name "timerBackup").
    QTimer& BackupTimer() { return *FBackupTimer; }

    // What the backup dialogs take, busy meanwhile. A copy of the open vault's file at target,
    // taken while no change is under way (DatabaseCopyVaultFile); Failed without an open vault,
    // Waiting while work runs off the UI thread.
    TKeyvaleBackupResult CopyVaultFile(const QString& target);
    // Gives the open vault a backup folder of its own under baseFolder and returns it
    // (DatabaseNewBackupFolder); throws when that fails or no vault is open.
    QString NewBackupFolder(const QString& baseFolder);

Q_SIGNALS:
    void StatusMessage(const QString& text);

private:
    TKeyvaleOpenVault& FVault;
    TKeyvaleVaultWork& FWork;
    QTimer* FBackupTimer = nullptr;
    int FBackupElapsed = 0; // milliseconds counted since the backup was armed
    int FBackupMinutes = 0;
    quint64 FBackupArmedAction = 0; // the action that armed the backup; 0: armed outside any
};
