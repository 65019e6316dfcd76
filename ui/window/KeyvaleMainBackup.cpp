// The automatic backup of the open vault: arming and ticking its timer, the user actions whose
// own resets leave an arming in place, and the backup and purge themselves.

#include "KeyValeSettings.h"
#include "KeyvaleBackup.h"
#include "KeyvaleDatabase.h"
#include "fzrtFileUtils.h"
#include "window/KeyvaleMain.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

constexpr int kBackupTick = 15000; // milliseconds between the timer's ticks
constexpr int kMinuteMilliseconds = 60000;

// The timer's count of milliseconds since it was armed.
int TimerCount(const QTimer& timer)
{
    return timer.property("Tag").toInt();
}

} // namespace

// --- user actions -----------------------------------------------------------------------------

quint64 TfrmKeyvaleMain::BeginUserAction()
{
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = ++FLastUserAction;
    return FCurrentUserAction;
}

void TfrmKeyvaleMain::ResumeUserAction(quint64 serial)
{
    if (serial == 0) {
        BeginUserAction();
        return;
    }
    if (FUserActionDepth++ == 0)
        FCurrentUserAction = serial;
}

void TfrmKeyvaleMain::EndUserAction()
{
    if (FUserActionDepth > 0 && --FUserActionDepth == 0)
        FCurrentUserAction = 0;
}

void TfrmKeyvaleMain::NoteKeyPress(const QObject* target, int key)
{
    std::erase_if(FKeysDown, [key](const TKeyDown& down) { return down.Key == key; });
    FKeysDown.push_back({target, key, FLastUserAction});
}

bool TfrmKeyvaleMain::KeyReleaseIsActivity(const QObject* target, int key)
{
    const auto down = std::find_if(FKeysDown.begin(), FKeysDown.end(), [&](const TKeyDown& d) {
        return d.Key == key && d.Target == target;
    });
    if (down == FKeysDown.end())
        return false; // its press went elsewhere: to a shortcut, a dialog, another widget
    const bool activity = down->LastAction == FLastUserAction;
    FKeysDown.erase(down);
    return activity;
}

// --- the timer ----------------------------------------------------------------------------

void TfrmKeyvaleMain::BackupResetTimer()
{
    FAutoBackupMinutes = 1;
    timerBackup->setProperty("Tag", 0);
    // A running timer keeps its period: re-arming restarts the count, not the ticks, so the
    // check comes 45 to 60 seconds after the last change.
    if (timerBackup->interval() != kBackupTick)
        timerBackup->setInterval(kBackupTick);
    if (!timerBackup->isActive())
        timerBackup->start();
    FBackupArmedAction = FCurrentUserAction;
}

void TfrmKeyvaleMain::timerBackupTimer()
{
    if (!timerBackup->isActive())
        return; // a tick that arrives after the timer was stopped
    if (!DatabaseConnected() || DatabaseFileName().isEmpty()) {
        timerBackup->stop();
        FBackupArmedAction = 0;
        return;
    }
    if (FAutoBackupInProgress)
        return;

    const int count = TimerCount(*timerBackup) + timerBackup->interval();
    timerBackup->setProperty("Tag", count);
    if (count < FAutoBackupMinutes * kMinuteMilliseconds)
        return;
    // A command's transaction (an import holds one for minutes) leaves the file half written:
    // the timer stays armed and checks again at its next tick.
    if (FDBConnection->InTransaction())
        return;

    try {
        const TDateTime lastWrite = TzrtFiles::GetModifiedDateTime(DatabaseFileName());
        const TDateTime lastBackup =
            DatabaseSQLDateTimeToDateTime(DatabaseGetLastBackupTime(*FDBConnection), 0.0);
        timerBackup->stop();
        FBackupArmedAction = 0;
        if (KeyvaleBackupDue(lastWrite, lastBackup))
            DoAutoDatabaseBackup(true);
    } catch (const std::exception&) {
        timerBackup->stop();
        FBackupArmedAction = 0;
        // No backup is made until the next change arms the timer again: the user hears why.
        SetStatusText(QStringLiteral("Auto Backup Failed: ") +
                      LogIgnoredException(QStringLiteral("timerBackupTimer")));
    }
}

// --- backup and purge -----------------------------------------------------------------------

QString TfrmKeyvaleMain::VaultBackupFolder()
{
    if (!DatabaseConnected())
        return QString();
    return DatabaseGetBackupFolder(*FDBConnection, EnsureKeyValeAppSettings().BackupFolder);
}

QString TfrmKeyvaleMain::DoAutoDatabaseBackup(bool purgeOld)
{
    QString result;
    if (FAutoBackupInProgress || !DatabaseConnected())
        return result;
    FAutoBackupInProgress = true;
    try {
        const QDateTime now = KeyvaleNowDateTime();
        const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(now));
        const QString path = VaultBackupFolder() + KeyvaleBackupFileName(DatabaseFileName(), now);
        switch (DatabaseBackupVault(*FDBConnection, path, stamp)) {
        case TKeyvaleBackupResult::Copied:
            result = path;
            if (purgeOld)
                AutoBackupPurgeOld(QFileInfo(path).absolutePath(), path);
            break;
        case TKeyvaleBackupResult::Waiting:
            // The vault is busy: the backup is tried again at the timer's next tick.
            if (purgeOld) {
                BackupResetTimer();
                timerBackup->setProperty("Tag", FAutoBackupMinutes * kMinuteMilliseconds);
                FBackupArmedAction = 0;
            }
            break;
        case TKeyvaleBackupResult::Failed:
            SetStatusText(QStringLiteral("Auto Backup File Copy failed."));
            break;
        }
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("DoAutoDatabaseBackup"));
        SetStatusText(QStringLiteral("Auto Backup Failed."));
    }
    FAutoBackupInProgress = false;
    return result;
}

void TfrmKeyvaleMain::AutoBackupPurgeOld(const QString& folder, const QString& keepFile)
{
    try {
        KeyvaleBackupPurgeOld(folder, DatabaseFileName(), keepFile, KeyvaleNowDateTime());
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("AutoBackupPurgeOld"));
        SetStatusText(QStringLiteral("Auto Backup Purge Failed."));
    }
}
