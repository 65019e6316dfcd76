#include "KeyvaleBackup.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// The vault's name without its (last) extension, and the extension with its dot.
void SplitVaultName(const QString& vaultFile, QString& base, QString& extension)
{
    const QString name = QFileInfo(vaultFile).fileName();
    extension = ExtractFileExt(name);
    base = name.left(name.size() - extension.size());
}

bool IsBusy(const TKeyvaleSqlError& error)
{
    return error.PrimaryCode() == SQLITE_BUSY || error.PrimaryCode() == SQLITE_LOCKED;
}

// The same file under two names: other spellings, symbolic links and hard links alike.
bool SameFile(const QString& first, const QString& second)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// True when part (see TzrtFiles::PrivateTemporaryTargetPart) is the name of one of the vault
// file's backups as a temporary copy on its way there carries it: a copy killed half-way
// leaves such a file in the backup folder.
bool IsBackupTemporaryPartOf(const QByteArray& part, const QString& vaultFile)
{
    if (part.isEmpty())
        return false;
    QString base;
    QString extension;
    SplitVaultName(vaultFile, base, extension);
    // Any backup's name will do as the sample: they differ only in the digits of the stamp,
    // one byte each, so a cut name is cut at the same place.
    const QByteArray sample = TzrtFiles::PrivateTemporaryTargetPartOf(
        KeyvaleBackupFileName(vaultFile, QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
    if (part.size() != sample.size())
        return false;
    const qsizetype stampStart = QFile::encodeName(base + QLatin1Char('_')).size();
    const qsizetype stampEnd = stampStart + 19; // "yyyy-MM-dd_HH-mm-ss"
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (i >= stampStart && i < stampEnd && isDigit(sample[i])) {
            if (!isDigit(part[i]))
                return false;
        } else if (part[i] != sample[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

QString KeyvaleBackupFileName(const QString& vaultFile, const QDateTime& at)
{
    QString base;
    QString extension;
    SplitVaultName(vaultFile, base, extension);
    return base + QLatin1Char('_') + at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + extension;
}

bool KeyvaleIsBackupFileNameOf(const QString& fileName, const QString& vaultFile)
{
    QString base;
    QString extension;
    SplitVaultName(vaultFile, base, extension);
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(base) +
                                            QStringLiteral("_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-"
                                                           "[0-9]{2}-[0-9]{2}") +
                                            QRegularExpression::escape(extension)));
    return pattern.match(QFileInfo(fileName).fileName()).hasMatch();
}

bool KeyvaleBackupDue(TDateTime lastWrite, TDateTime lastBackup)
{
    // Whole seconds, as a clock shows them: 3540.9 seconds are 3540.
    const double milliseconds = std::fabs(lastWrite - lastBackup) * 86400000.0;
    const auto seconds = static_cast<qint64>(std::llround(milliseconds)) / 1000;
    return seconds > 3540;
}

QString DatabaseGetLastBackupTime(TKeyvaleSqlConnection& connection)
{
    TKeyvaleSqlStatement read(connection, QStringLiteral("SELECT Setting4 FROM settings LIMIT 1"));
    return read.Step() ? read.Text(0) : QString();
}

void DatabaseSetLastBackupTime(TKeyvaleSqlConnection& connection, const QString& stamp)
{
    TKeyvaleSqlTransaction transaction(connection);
    connection.Execute(QStringLiteral("UPDATE settings SET Setting4=? WHERE rowid=(SELECT rowid "
                                      "FROM settings LIMIT 1)"),
                       {stamp});
    if (connection.Changes() == 0)
        connection.Execute(QStringLiteral("INSERT INTO settings(Setting4) VALUES (?)"), {stamp});
    transaction.Commit();
}

QString DatabaseNewBackupFolder(TKeyvaleSqlConnection& connection, const QString& baseFolder)
{
    // An empty name makes DatabaseGetBackupFolder give the vault a new GUID.
    connection.Execute(QStringLiteral("UPDATE settings SET Setting3=? WHERE rowid=(SELECT rowid "
                                      "FROM settings LIMIT 1)"),
                       {QString()});
    const QString folder = DatabaseGetBackupFolder(connection, baseFolder);
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error("Cannot create the backup folder \"" + folder.toStdString() +
                                 "\".");
    return folder;
}

TKeyvaleBackupResult DatabaseCopyVaultFile(TKeyvaleSqlConnection& connection, const QString& target)
{
    if (!connection.Connected() || connection.InTransaction())
        return TKeyvaleBackupResult::Waiting;
    bool copied = false;
    try {
        // A read transaction holds the shared lock from its first read to its end: no other
        // program can commit (nor leave a hot journal behind) while the bytes are copied.
        connection.Execute(QStringLiteral("BEGIN"));
        try {
            TKeyvaleSqlStatement touch(connection,
                                       QStringLiteral("SELECT count(*) FROM sqlite_master"));
            touch.Step();
            touch.Reset();
            copied = TzrtFiles::CopyPrivateFile(connection.Database, target) &&
                     QFileInfo(target).isFile();
        } catch (...) {
            connection.Execute(QStringLiteral("ROLLBACK"));
            throw;
        }
        connection.Execute(QStringLiteral("COMMIT"));
    } catch (const TKeyvaleSqlError& error) {
        if (IsBusy(error))
            return TKeyvaleBackupResult::Waiting;
        throw;
    }
    return copied ? TKeyvaleBackupResult::Copied : TKeyvaleBackupResult::Failed;
}

TKeyvaleBackupResult DatabaseBackupVault(TKeyvaleSqlConnection& connection, const QString& target,
                                         const QString& stamp)
{
    // Inside a transaction the file may hold half of a command's changes: the backup waits.
    if (!connection.Connected() || connection.InTransaction())
        return TKeyvaleBackupResult::Waiting;

    QString previous;
    try {
        previous = DatabaseGetLastBackupTime(connection);
        DatabaseSetLastBackupTime(connection, stamp);
    } catch (const TKeyvaleSqlError& error) {
        if (IsBusy(error))
            return TKeyvaleBackupResult::Waiting;
        throw;
    }

    const auto putBack = [&] {
        try {
            DatabaseSetLastBackupTime(connection, previous);
        } catch (...) {
            // The time stays as written; the next backup then waits for the hour.
            KeyvaleLogIgnoredException(
                QStringLiteral("DatabaseBackupVault (the last backup time)"));
        }
    };

    TKeyvaleBackupResult result = TKeyvaleBackupResult::Failed;
    try {
        result = DatabaseCopyVaultFile(connection, target);
    } catch (...) {
        putBack();
        throw;
    }
    if (result != TKeyvaleBackupResult::Copied)
        putBack();
    return result;
}

QStringList KeyvaleBackupPurgeOld(const QString& folder, const QString& vaultFile,
                                  const QString& keepFile, const QDateTime& now)
{
    QStringList deleted;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!KeyvaleIsBackupFileNameOf(name, vaultFile)) {
            // The hidden copy a backup killed half-way left behind, once no writer holds it.
            if (IsBackupTemporaryPartOf(TzrtFiles::PrivateTemporaryTargetPart(name), vaultFile) &&
                TzrtFiles::RemoveStalePrivateTemporary(dir.filePath(name), now))
                deleted << name;
            continue;
        }
        const QFileInfo file(dir.filePath(name));
        // A link may point anywhere, the open vault included: links are never followed here.
        if (file.isSymLink() || !file.isFile())
            continue;
        if (SameFile(file.filePath(), vaultFile) ||
            (!keepFile.isEmpty() && SameFile(file.filePath(), keepFile)))
            continue;
        const QDateTime written = file.lastModified();
        if (!written.isValid())
            continue;
        // Whole minutes apart: 10:59 is ten minutes, 11:00 is eleven.
        const qint64 minutes = std::llabs(written.msecsTo(now)) / 60000;
        if (minutes <= 10)
            continue;
        if (QFile::remove(file.filePath()))
            deleted << name;
    }
    return deleted;
}

namespace {

// The name of a vault's own backup folder as its settings keep it (empty when they name no
// plain folder), read through a connection that cannot write; nothing when the file does not
// open under the key text or its settings cannot be read.
std::optional<QString> StoredBackupFolderName(const QString& vaultFile, const QString& key)
{
    try {
        TKeyvaleSqlConnection vault;
        DatabaseSetupLiteConnection(vault, vaultFile, QString(), key, false);
        vault.ReadOnly = true;
        vault.Connect();
        TKeyvaleSqlStatement read(vault, QStringLiteral("SELECT Setting3 FROM settings LIMIT 1"));
        const QString name = read.Step() ? read.Text(0) : QString();
        const bool plain = !name.isEmpty() && name != QLatin1String(".") &&
                           name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
                           !name.contains(QChar(u'\0'));
        return plain ? name : QString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The newest of the vault file's backups in the folder, by its last write; empty when the
// folder holds none.
QFileInfo NewestBackupIn(const QString& folder, const QString& vaultFile)
{
    QFileInfo newest;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QFileInfo file(dir.filePath(name));
        if (!KeyvaleIsBackupFileNameOf(name, vaultFile) || file.isSymLink() || !file.isFile())
            continue;
        if (newest.filePath().isEmpty() || file.lastModified() > newest.lastModified())
            newest = file;
    }
    return newest;
}

} // namespace

QString KeyvaleFindVaultBackups(const QString& vaultFile, const QString& key,
                                const QString& baseFolder)
{
    QString base = baseFolder.isEmpty() ? DatabaseDefaultBackupFolder() : baseFolder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const std::optional<QString> stored = StoredBackupFolderName(vaultFile, key);
    if (stored && !stored->isEmpty()) {
        const QString folder = base + *stored + QLatin1Char('/');
        return NewestBackupIn(folder, vaultFile).filePath().isEmpty() ? QString() : folder;
    }
    // The vault no longer tells: the folders holding backups of its name, newest first. Other
    // vaults may bear the same name; a backup that opens under the same key is this vault's.
    std::vector<std::pair<QFileInfo, QString>> found;
    const QStringList folders = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        const QString folder = base + name + QLatin1Char('/');
        const QFileInfo newest = NewestBackupIn(folder, vaultFile);
        if (!newest.filePath().isEmpty())
            found.emplace_back(newest, folder);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.lastModified() > b.first.lastModified();
    });
    for (const auto& [backup, folder] : found) {
        if (StoredBackupFolderName(backup.filePath(), key))
            return folder;
    }
    // None opens under the key (the key may be wrong): the newest backup of its name.
    return found.empty() ? QString() : found.front().second;
}
