// A session that writes every kind of file the program keeps or makes for its user, under a
// umask that restricts nothing: afterwards every file below the home folder (the data, config
// and cache folders are inside it) and the vault's folder is its owner's alone, and every
// folder the program made too.

#include "ExchangeTestSupport.h"
#include "FileModeSupport.h"
#include "IniFile.h"
#include "KeyValeSettings.h"
#include "KeyvaleBackup.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleFavIcons.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"
#include "KeyvaleSharedFileWriter.h"
#include "fzrtFileUtils.h"
#include "zrtBKemail.h"

#include <QDateTime>
#include <QFileInfo>

#include <functional>
#include <gtest/gtest.h>
#include <map>

TEST(PrivateFilesSession, EveryFileWrittenInASessionIsTheOwnersAloneUnderAnOpenUmask)
{
    // Everything below home is swept for modes at the end, so the program's data, config and cache
    // files are all covered.
    const QString home = TestHomeFolder();
    // The vault's folder is the user's own, with the mode a user's folder usually has.
    const QString vaultFolder = MakeTestFolder(QStringLiteral("vaults"));
    ::chmod(QFile::encodeName(vaultFolder).constData(), 0755);
    // What the test itself made before the session: everything else below home is the
    // program's.
    const std::map<QString, int> before = ModesBelow(home);
    // With a zero umask, a file created without an explicit mode would come out readable by
    // everyone, so each 0600 found below shows that the program set the mode itself.
    const TUmaskScope openUmask(0);

    const QString vaultPath = vaultFolder + QStringLiteral("/Family.kvd");
    // The first step creates the vault and later steps back it up and export from it, so the steps
    // must run in the order listed.
    std::unique_ptr<TKeyvaleSqlConnection> vault;
    const QString data = GetKeyvaleDataFolder();

    // Each step answers the files it had the program write, and says how many it expects.
    const struct
    {
        const char* Label;
        // Compared with the length of the list Run returns, so a step that silently writes fewer
        // files fails.
        int Files;
        std::function<QStringList()> Run;
    } steps[] = {
        {"a new vault with its backup folder, its journal while a change is open", 1,
         [&] {
             DatabaseCreateNew(vaultPath, QString(), ExchangeTestPassword(), true);
             vault = OpenVaultFile(vaultPath, ExchangeTestPassword());
             TKeyvaleSqlTransaction transaction(*vault);
             DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("Home"), -1,
                                 -1);
             // The journal exists only while the transaction is open, so its mode is checked
             // before Commit; it is gone afterwards and is not in the returned list.
             EXPECT_EQ(OctalMode(FileMode(vaultPath + QStringLiteral("-journal"))),
                       OctalMode(0600));
             transaction.Commit();
             return QStringList{vaultPath};
         }},
        {"the settings, and the copy kept of settings that could not be read", 2,
         [&] {
             SaveKeyValeAppSettings();
             const QString settings = data + QStringLiteral("KVSettings.dat");
             // KeepUnreadSettingsFile answers the path of the copy it keeps, and that path is held
             // to 0600 with the rest.
             return QStringList{settings, KeepUnreadSettingsFile(settings)};
         }},
        {"the recent-files list and the window positions", 2,
         [&] {
             const QString recent = data + QStringLiteral("KVRecent.dat");
             SaveRecentList({vaultPath}, recent);
             const QString forms = data + QStringLiteral("KVForms.ini");
             TKeyvaleIniFile ini(forms);
             ini.WriteInteger(QStringLiteral("frmKeyvaleMain"), QStringLiteral("Top"), 5);
             ini.UpdateFile();
             return QStringList{recent, forms};
         }},
        {"the local mail settings", 1,
         [&] {
             const QString file = data + QStringLiteral("KVEmail.db");
             TzrtEmail email;
             EXPECT_TRUE(
                 email.SettingsSaveToFile(file, EnsureKeyValeAppSettings().EmailLocalKeyText()));
             return QStringList{file};
         }},
        {"a backup, and a copy saved under another name", 2,
         [&] {
             const QString backup =
                 DatabaseGetBackupFolder(*vault, QString()) +
                 KeyvaleBackupFileName(vaultPath, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
             EXPECT_EQ(DatabaseBackupVault(*vault, backup, QStringLiteral("2024-05-06 07:08:09")),
                       TKeyvaleBackupResult::Copied);
             const QString copy = vaultFolder + QStringLiteral("/Family copy.kvd");
             // The copy goes next to the vault, in the folder set to 0755 above, so it cannot take
             // its mode from the folder.
             EXPECT_TRUE(TzrtFiles::CopyPrivateFile(vaultPath, copy));
             return QStringList{backup, copy};
         }},
        {"exports as CSV and as text, and a shared file", 3,
         [&] {
             const std::vector<int> all = KeyvaleExportAccountIDs(*vault, {});
             EXPECT_FALSE(all.empty());
             QStringList written;
             for (const auto& [format, name] :
                  {std::pair{TjxmExportFormat::efCSV, QStringLiteral("/Family.csv")},
                   std::pair{TjxmExportFormat::efText, QStringLiteral("/Family.txt")}}) {
                 written << vaultFolder + name;
                 EXPECT_EQ(
                     ExportAccountsToTextFile(*vault, all, format, written.back(), QStringList()),
                     TKeyvaleExportOutcome::Ok);
             }
             written << vaultFolder + QStringLiteral("/Family.kvs");
             EXPECT_TRUE(
                 ExportToSharedFile(written.back(), QStringLiteral("share password"), *vault, all));
             return written;
         }},
        {"the folder downloaded icons wait in, and the documents folder", 0,
         [&] {
             // These steps write no file; any folder the calls create is held to 0700 by the sweep
             // below.
             EXPECT_FALSE(KeyvaleIconTempFolder().isEmpty());
             EXPECT_FALSE(GetKeyvaleDocumentsFolder().isEmpty());
             return QStringList();
         }},
    };
    QStringList expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Label);
        const QStringList written = step.Run();
        EXPECT_EQ(written.size(), step.Files);
        for (const QString& file : written)
            EXPECT_TRUE(QFileInfo(file).isFile()) << "not written: " << file.toStdString();
        expected += written;
    }
    // The vault connection closes before the sweep, so no journal or open handle is left among the
    // files.
    vault.reset();

    std::map<QString, int> seen = ModesBelow(home);
    // merge keeps the entry already in seen when a path lies below both folders, so no path is
    // counted twice.
    seen.merge(ModesBelow(vaultFolder));
    int files = 0;
    for (const auto& [path, mode] : seen) {
        // Paths that existed before the session, such as the 0755 vault folder, are not the
        // program's and are skipped.
        if (before.count(path) != 0)
            continue; // made by the test
        const bool folder = QFileInfo(path).isDir();
        files += !folder;
        EXPECT_EQ(OctalMode(mode), OctalMode(folder ? 0700 : 0600)) << path.toStdString();
    }
    // The program may write more files than the steps name, and those too must be 0600, so only a
    // lower bound is checked.
    EXPECT_GE(files, expected.size());
    for (const QString& file : expected)
        EXPECT_EQ(seen.count(file), 1u) << file.toStdString();
}
