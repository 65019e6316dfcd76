#include "KeyvaleAutoBackup.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleStoredDate.h"
#include "fzrtFileUtils.h"

#include <QFileInfo>
#include <QTimer>

#include <exception>
#include <stdexcept>

namespace {

constexpr int kBackupTick = 15000; // milliseconds between the timer's ticks
constexpr int kMinuteMilliseconds = 60000;

} // namespace

TKeyvaleAutoBackup::TKeyvaleAutoBackup(TKeyvaleOpenVault& vault, TKeyvaleVaultWork& work,
                                       QObject* parent)
    : QObject(parent), FVault(vault), FWork(work), FBackupTimer(new QTimer(this))
{
    FBackupTimer->setObjectName(QStringLiteral("timerBackup"));
    FBackupTimer->setInterval(kBackupTick);
    connect(FBackupTimer, &QTimer::timeout, this, &TKeyvaleAutoBackup::BackupTimerTick);
}

// Any user activity (a command, a page other than Main, a category selection, a search, use
// of the grid) drops a pending automatic backup, so the backup runs only once the window has
// been left alone. A command's own change, however, arms the backup in the middle of the
// command, between the resets that begin and end it (and a key press's change between the
// resets of its press and its release). Such an arming must outlive the resets of the same
// action, or a change made through a command would never be backed up: BackupResetTimer
// records the user action it ran in (see BeginUserAction), and a reset made inside that same
// action leaves the timer running. A reset outside every action, or inside a later one,
// stops it.
void TKeyvaleAutoBackup::UserInteractionReset()
{
    if (FWork.CurrentUserAction() != 0 && FBackupArmedAction == FWork.CurrentUserAction())
        return;
    BackupStop();
}

// --- the automatic backup ------------------------------------------------------------------------

void TKeyvaleAutoBackup::BackupResetTimer()
{
    FBackupMinutes = 1;
    FBackupElapsed = 0;
    // A running timer keeps its period: re-arming restarts the count, not the ticks, so the
    // check comes 45 to 60 seconds after the last change.
    if (FBackupTimer->interval() != kBackupTick)
        FBackupTimer->setInterval(kBackupTick);
    if (!FBackupTimer->isActive())
        FBackupTimer->start();
    FBackupArmedAction = FWork.CurrentUserAction();
}

void TKeyvaleAutoBackup::BackupStop()
{
    FBackupTimer->stop();
    FBackupArmedAction = 0;
}

void TKeyvaleAutoBackup::BackupTimerTick()
{
    if (!FBackupTimer->isActive())
        return; // a tick that arrives after the timer was stopped
    if (!FVault.Connected() || FVault.FileName().isEmpty()) {
        BackupStop();
        return;
    }
    if (FWork.Busy())
        return;

    FBackupElapsed += FBackupTimer->interval();
    if (FBackupElapsed < FBackupMinutes * kMinuteMilliseconds)
        return;
    // A command's transaction (an import holds one for minutes) leaves the file half written:
    // the timer stays armed and checks again at its next tick.
    if (FVault.Connection().InTransaction())
        return;

    try {
        const TDateTime lastWrite = TzrtFiles::GetModifiedDateTime(FVault.FileName());
        const TDateTime lastBackup =
            DatabaseSQLDateTimeToDateTime(DatabaseGetLastBackupTime(FVault.Connection()), 0.0);
        BackupStop();
        if (KeyvaleBackupDue(lastWrite, lastBackup))
            BackupNow(true);
    } catch (const std::exception&) {
        BackupStop();
        // No backup is made until the next change arms the timer again: the user hears why.
        Q_EMIT StatusMessage(QStringLiteral("Auto Backup Failed: ") +
                             KeyvaleLogIgnoredException(QStringLiteral("timerBackupTimer")));
    }
}

QString TKeyvaleAutoBackup::BackupFolder()
{
    if (!FVault.Connected())
        return QString();
    return DatabaseGetBackupFolder(FVault.Connection(), EnsureKeyValeAppSettings().BackupFolder);
}

void TKeyvaleAutoBackup::BackupNow(bool purgeOld, std::function<void(const QString&)> done)
{
    if (FWork.Busy() || !FVault.Connected()) {
        if (done)
            done(QString());
        return;
    }
    // What the copy needs of the UI thread is taken here: the settings' folder and the time.
    const QDateTime now = KeyvaleNowDateTime();
    const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(now));
    const QString backupBase = EnsureKeyValeAppSettings().BackupFolder;
    const QString vaultFile = FVault.FileName();
    struct TCopy
    {
        TKeyvaleBackupResult Result;
        QString Path;
    };
    FVault.RunInBackground<TCopy>(
        [=](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
            const QString path = DatabaseGetBackupFolder(connection, backupBase) +
                                 KeyvaleBackupFileName(vaultFile, now);
            return TCopy{DatabaseBackupVault(connection, path, stamp), path};
        },
        [this, purgeOld, done = std::move(done)](TKeyvaleOutcome<TCopy> outcome) {
            QString result;
            try {
                const TCopy& copy = outcome.Get();
                switch (copy.Result) {
                case TKeyvaleBackupResult::Copied:
                    result = copy.Path;
                    if (purgeOld)
                        BackupPurgeOld(QFileInfo(copy.Path).absolutePath(), copy.Path);
                    break;
                case TKeyvaleBackupResult::Waiting:
                    // The vault is busy: the backup is tried again at the timer's next tick.
                    if (purgeOld) {
                        BackupResetTimer();
                        FBackupElapsed = FBackupMinutes * kMinuteMilliseconds;
                        FBackupArmedAction = 0;
                    }
                    break;
                case TKeyvaleBackupResult::Failed:
                    Q_EMIT StatusMessage(QStringLiteral("Auto Backup File Copy failed."));
                    break;
                }
            } catch (const std::exception&) {
                KeyvaleLogIgnoredException(QStringLiteral("DoAutoDatabaseBackup"));
                Q_EMIT StatusMessage(QStringLiteral("Auto Backup Failed."));
            }
            if (done)
                done(result);
        });
}

void TKeyvaleAutoBackup::BackupPurgeOld(const QString& folder, const QString& keepFile)
{
    try {
        KeyvaleBackupPurgeOld(folder, FVault.FileName(), keepFile, KeyvaleNowDateTime());
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("AutoBackupPurgeOld"));
        Q_EMIT StatusMessage(QStringLiteral("Auto Backup Purge Failed."));
    }
}

TKeyvaleBackupResult TKeyvaleAutoBackup::CopyVaultFile(const QString& target)
{
    if (!FVault.Connected())
        return TKeyvaleBackupResult::Failed;
    if (FWork.InBackground())
        return TKeyvaleBackupResult::Waiting; // the connection is the other thread's
    const TKeyvaleBusyScope busy(FWork);
    return DatabaseCopyVaultFile(FVault.Connection(), target);
}

QString TKeyvaleAutoBackup::NewBackupFolder(const QString& baseFolder)
{
    if (!FVault.Connected())
        throw std::runtime_error("No vault is open.");
    FVault.CheckWritable();
    const TKeyvaleBusyScope busy(FWork);
    return DatabaseNewBackupFolder(FVault.Connection(), baseFolder);
}
