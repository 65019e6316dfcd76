// Vaults, their journals, copies and backup folders, and the program's own folders are for
// their owner alone, whatever the umask.

#include "FileModeSupport.h"
#include "IniFile.h"
#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"
#include "TestIsolation.h"
#include "VaultTestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <utility>
#include <vector>

namespace {

// A folder that exists before the program runs, with the mode a user's folder usually has.
QString UsersOwnFolder(const QString& name)
{
    // The test gives the folder 0755, so cases can check that the program leaves the mode of a
    // folder it did not make as it was.
    const QString folder = MakeTestFolder(name);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    return folder;
}

QString WithoutTrailingSlash(QString path)
{
    // Chops every trailing slash but keeps a lone "/": "a//" becomes "a", and "/" stays "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// A path's mode as seen at the moment the case looked, beside the mode it should have.
struct TSeenMode
{
    QString Path;
    // Modes are kept as octal text, so a failing expectation prints both modes readably.
    QString Seen;
    QString Expected;
};
using TSeenModes = std::vector<TSeenMode>;

TSeenMode Seen(const QString& path, int expected)
{
    // The mode is read at the moment of the call, so a case must call Seen while what it checks
    // still exists.
    return {path, OctalMode(FileMode(path)), OctalMode(expected)};
}

struct TModeCase
{
    const char* Label;
    // Does the work under the umask in force; answers the modes of the paths it made.
    std::function<TSeenModes()> Run;
};

const std::vector<TModeCase>& ModeCases()
{
    // Built once and shared by every umask; each Run does its work again under the umask then in
    // force.
    static const std::vector<TModeCase> cases = {
        {"new vault",
         [] {
             const QString path = NewVaultPath();
             DatabaseCreateNew(path, QString(), TestVaultPassword(), true);
             return TSeenModes{Seen(path, 0600)};
         }},
        {"new vault over a file everyone could read",
         [] {
             const QString path = NewVaultPath();
             // A file with mode 0644 is there first, so the case shows that the new vault does not
             // take the old file's mode.
             WriteWholeFile(path, QByteArray("an older file"));
             ::chmod(QFile::encodeName(path).constData(), 0644);
             DatabaseCreateNew(path, QString(), TestVaultPassword(), false);
             return TSeenModes{Seen(path, 0600)};
         }},
        {"journal of a new vault while a transaction is open",
         [] {
             const QString path = NewVault(false);
             auto vault = OpenVault(path);
             // The journal exists only while this guard is open, so Seen is called before the
             // guard is destroyed at the end of the lambda.
             TKeyvaleSqlTransaction transaction(*vault);
             vault->Execute(
                 QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"),
                 {QStringLiteral("Private"), -1});
             // The journal holds page images of the vault for as long as it exists.
             return TSeenModes{Seen(path + QStringLiteral("-journal"), 0600)};
         }},
        {"an existing vault keeps the mode its owner gave it",
         [] {
             const QString path = NewVault(false);
             ::chmod(QFile::encodeName(path).constData(), 0640);
             auto vault = OpenVault(path);
             vault->Execute(
                 QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"),
                 {QStringLiteral("Changed"), -1});
             return TSeenModes{Seen(path, 0640)};
         }},
        {"data folder and the folders made on the way to it",
         [] {
             const QString base = UsersOwnFolder(QStringLiteral("xdg"));
             // The share folder does not exist yet, so the program makes share and every folder on
             // the way to its data folder; only the user's base keeps 0755.
             const TEnvironmentScope dataHome("XDG_DATA_HOME", base + QStringLiteral("/share"));
             const QString data = WithoutTrailingSlash(GetKeyvaleDataFolder());
             EXPECT_EQ(data, base + QStringLiteral("/share/Brightfen Software/KeyVale"));
             return TSeenModes{Seen(base, 0755), Seen(base + QStringLiteral("/share"), 0700),
                               Seen(QFileInfo(data).path(), 0700), Seen(data, 0700)};
         }},
        {"documents folder below the user's own Documents",
         [] {
             const QString home = UsersOwnFolder(QStringLiteral("home"));
             // Documents is made by the test at 0755 and must stay so; only the folders made below
             // it must be 0700.
             QDir(home).mkdir(QStringLiteral("Documents"));
             const QString documents = home + QStringLiteral("/Documents");
             ::chmod(QFile::encodeName(documents).constData(), 0755);
             const TEnvironmentScope homeScope("HOME", home);
             const QString folder = WithoutTrailingSlash(GetKeyvaleDocumentsFolder());
             EXPECT_EQ(folder, documents + QStringLiteral("/Brightfen Software/KeyVale"));
             return TSeenModes{Seen(documents, 0755), Seen(QFileInfo(folder).path(), 0700),
                               Seen(folder, 0700)};
         }},
        {"backup folders of a new vault, under the data folder and under a base of the user's",
         [] {
             auto vault = OpenVault(NewVault(false));
             // The vault's Setting3 names its backup folders, both under the data folder and under
             // the base the user chose.
             const QString guid =
                 QueryText(*vault, QStringLiteral("SELECT Setting3 FROM settings"));
             const QString backups = GetKeyvaleDataFolder() + QStringLiteral("Backups");
             const QString base = UsersOwnFolder(QStringLiteral("mine"));
             const QString chosen = base + QStringLiteral("/backups");
             EXPECT_EQ(DatabaseGetBackupFolder(*vault, chosen),
                       chosen + QLatin1Char('/') + guid + QLatin1Char('/'));
             return TSeenModes{Seen(backups, 0700), Seen(backups + QLatin1Char('/') + guid, 0700),
                               Seen(base, 0755), Seen(chosen, 0700),
                               Seen(chosen + QLatin1Char('/') + guid, 0700)};
         }},
        {"private copy over a file everyone could read",
         [] {
             const QString source = NewVault(true);
             const QString target =
                 MakeTestFolder(QStringLiteral("copy")) + QStringLiteral("/c.kvd");
             WriteWholeFile(target, QByteArray("an older file"));
             ::chmod(QFile::encodeName(target).constData(), 0644);
             // The target held other content at 0644; after the copy it holds the source's bytes
             // at 0600.
             EXPECT_TRUE(TzrtFiles::CopyPrivateFile(source, target));
             EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(source));
             return TSeenModes{Seen(target, 0600)};
         }},
        {"private text written over a file everyone could read",
         [] {
             const QString target =
                 MakeTestFolder(QStringLiteral("text")) + QStringLiteral("/list.txt");
             WriteWholeFile(target, QByteArray("an older, longer file"));
             ::chmod(QFile::encodeName(target).constData(), 0644);
             // The new text is shorter than the old file, so an exact match shows that the old
             // tail is gone.
             EXPECT_TRUE(TzrtFiles::WritePrivateFile(target, QByteArray("abc\n")));
             EXPECT_EQ(ReadWholeFile(target), QByteArray("abc\n"));
             return TSeenModes{Seen(target, 0600)};
         }},
        {"recent-files list and window positions, new and over files everyone could read",
         [] {
             // Both name the user's vaults.
             const QString folder = MakeTestFolder(QStringLiteral("lists"));
             TSeenModes seen;
             // Two rounds: one where the files are new and one over files already readable by
             // everyone; the flag is part of the names, so the rounds use separate files.
             for (const bool existing : {false, true}) {
                 const QString recent = folder + QStringLiteral("/KVRecent%1.dat").arg(existing);
                 const QString forms = folder + QStringLiteral("/KVForms%1.ini").arg(existing);
                 if (existing) {
                     for (const QString& path : {recent, forms}) {
                         WriteWholeFile(path, QByteArray("an older file\n"));
                         ::chmod(QFile::encodeName(path).constData(), 0644);
                     }
                 }
                 SaveRecentList({QStringLiteral("/home/u/Vault.kvd")}, recent);
                 EXPECT_EQ(LoadRecentList(recent),
                           QStringList{QStringLiteral("/home/u/Vault.kvd")});
                 TKeyvaleIniFile ini(forms);
                 ini.WriteInteger(QStringLiteral("frmKeyvaleMain"), QStringLiteral("Top"), 5);
                 // Written out, then read back through a new object, so the value comes from the
                 // file and not from memory.
                 ini.UpdateFile();
                 EXPECT_EQ(TKeyvaleIniFile(forms).ReadInteger(QStringLiteral("frmKeyvaleMain"),
                                                              QStringLiteral("Top"), 0),
                           5);
                 seen.push_back(Seen(recent, 0600));
                 seen.push_back(Seen(forms, 0600));
             }
             return seen;
         }},
        {"settings over a damaged file everyone could read, and the copy kept of it",
         [] {
             // The settings name the user's vaults, folders and mail server.
             const QString settings =
                 MakeTestFolder(QStringLiteral("settings")) + QStringLiteral("/KVSettings.dat");
             // Damaged contents make the first load fail. The save then writes new settings, and
             // the test expects both the new file and the .bad copy at 0600.
             WriteWholeFile(settings, QByteArray("TPF0 damaged"));
             ::chmod(QFile::encodeName(settings).constData(), 0644);
             EXPECT_FALSE(LoadKeyValeAppSettings(settings));
             SaveKeyValeAppSettings();
             EXPECT_TRUE(LoadKeyValeAppSettings(settings));
             return TSeenModes{Seen(settings, 0600), Seen(settings + QStringLiteral(".bad"), 0600)};
         }},
    };
    return cases;
}

// Every name in a folder, hidden ones included.
QStringList FolderEntries(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover temporary file would show up.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(FileModes, VaultsCopiesAndTheProgramsFoldersAreTheOwnersAloneUnderAnyUmask)
{
    for (const mode_t mask : TestUmasks) {
        // Each umask from the support list is in force for one round over every case.
        const TUmaskScope umaskScope(mask);
        // Each umask starts with no data folder, so the program makes every folder itself.
        const TEnvironmentScope dataHome("XDG_DATA_HOME", MakeTestFolder(QStringLiteral("data")) +
                                                              QStringLiteral("/share"));
        for (const TModeCase& c : ModeCases()) {
            SCOPED_TRACE(QStringLiteral("umask %1, %2")
                             .arg(OctalMode(static_cast<int>(mask)), QLatin1String(c.Label))
                             .toStdString());
            // Each path a case answers is compared on its own, under a trace naming the umask, the
            // case and the path.
            for (const TSeenMode& seen : c.Run()) {
                SCOPED_TRACE(seen.Path.toStdString());
                EXPECT_EQ(seen.Seen, seen.Expected);
            }
        }
    }
}

TEST(FileModes, AFailedPrivateCopyLeavesTheTargetAsItWasAndNoPartialFile)
{
    const QString vault = NewVault(false);
    // Cases: a missing source, a folder as the source (it opens but fails at the first read), and
    // a missing target folder.
    const struct Case
    {
        const char* Label;
        QString Source;
        QString Folder;
    } cases[] = {
        {"source missing", vault + QStringLiteral(".missing"), MakeTestFolder()},
        // Opens, then fails at the first read: the copy has been started by then.
        {"source that cannot be read", MakeTestFolder(QStringLiteral("folder")), MakeTestFolder()},
        {"target folder missing", vault, MakeTestFolder() + QStringLiteral("/missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        const QString target = c.Folder + QStringLiteral("/Copy.kvd");
        // When the folder exists, an old target at 0644 is put there first, so the test can show
        // it kept its content and mode.
        const bool folderExists = QFileInfo(c.Folder).isDir();
        if (folderExists) {
            WriteWholeFile(target, QByteArray("the file that was there"));
            ::chmod(QFile::encodeName(target).constData(), 0644);
        }
        EXPECT_FALSE(TzrtFiles::CopyPrivateFile(c.Source, target));
        if (folderExists) {
            EXPECT_EQ(ReadWholeFile(target), QByteArray("the file that was there"));
            EXPECT_EQ(OctalMode(FileMode(target)), OctalMode(0644));
            // Copy.kvd is the only name left, so no temporary or partial file remains next to the
            // target.
            EXPECT_EQ(FolderEntries(c.Folder), QStringList{QStringLiteral("Copy.kvd")});
        } else {
            // When the folder was missing, the failed copy must not have created it.
            EXPECT_FALSE(QFileInfo::exists(c.Folder));
        }
    }
}

TEST(FileModes, PrivateFilesAndFoldersNeverGoThroughWhatAlreadyHasTheName)
{
    const QString folder = MakeTestFolder();
    const QString elsewhere = MakeTestFolder(QStringLiteral("elsewhere"));

    // A new file is always a new file: neither an existing one nor where a link points.
    const QString existing = folder + QStringLiteral("/existing.kvd");
    WriteWholeFile(existing, QByteArray("kept"));
    const QString dangling = folder + QStringLiteral("/dangling.kvd");
    // A link to a file that does not exist yet; following it would create planted.kvd in
    // elsewhere.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/planted.kvd"), dangling));
    for (const QString& taken : {existing, dangling}) {
        SCOPED_TRACE(taken.toStdString());
        QString error;
        // Both an existing file and a dangling link count as taken, and the refusal fills in the
        // error text.
        EXPECT_FALSE(TzrtFiles::CreatePrivateFile(taken, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(ReadWholeFile(existing), QByteArray("kept"));
    // elsewhere stays empty, so the dangling link was not followed.
    EXPECT_TRUE(FolderEntries(elsewhere).isEmpty());

    // A vault created over that link replaces the link, not the file it names.
    DatabaseCreateNew(dangling, QString(), TestVaultPassword(), false);
    // The new vault stands where the link was, and the link's target was never created.
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
    EXPECT_TRUE(FolderEntries(elsewhere).isEmpty());

    // A folder path through a file is refused and changes nothing.
    EXPECT_FALSE(TzrtFiles::ForcePrivateDirectories(existing + QStringLiteral("/sub")));
    EXPECT_EQ(ReadWholeFile(existing), QByteArray("kept"));

    // A copy onto a link the user made lands in the linked file; the link stays.
    const QString linked = elsewhere + QStringLiteral("/real.kvd");
    WriteWholeFile(linked, QByteArray("old"));
    const QString link = folder + QStringLiteral("/link.kvd");
    // A link the user made is followed by the copy, unlike the names CreatePrivateFile refuses
    // above.
    ASSERT_TRUE(QFile::link(linked, link));
    const QString source = NewVault(false);
    EXPECT_TRUE(TzrtFiles::CopyPrivateFile(source, link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadWholeFile(linked), ReadWholeFile(source));
    EXPECT_EQ(OctalMode(FileMode(linked)), OctalMode(0600));
    // Only real.kvd is in elsewhere, so the copy left no temporary file beside the linked file.
    EXPECT_EQ(FolderEntries(elsewhere), QStringList{QStringLiteral("real.kvd")});
}

TEST(FileModes, PrivateTextLandsWholeOrNotAtAll)
{
    const QString folder = MakeTestFolder();
    const QString elsewhere = MakeTestFolder(QStringLiteral("elsewhere"));
    const QByteArray text("first\nsecond\n");

    // Through a link the user made: the linked file takes the text, the link stays.
    const QString linked = elsewhere + QStringLiteral("/real.txt");
    WriteWholeFile(linked, QByteArray("old"));
    const QString link = folder + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(linked, link));
    // The link is followed here as well: the text replaces the linked file's contents at 0600, and
    // the link itself stays a link.
    EXPECT_TRUE(TzrtFiles::WritePrivateFile(link, text));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadWholeFile(linked), text);
    EXPECT_EQ(OctalMode(FileMode(linked)), OctalMode(0600));

    // Nowhere to write, or nowhere definite: nothing is written anywhere.
    const struct Case
    {
        const char* Label;
        QString Target;
    } refused[] = {
        {"missing folder", folder + QStringLiteral("/missing/list.txt")},
        {"relative name", QStringLiteral("list-relative.txt")},
        {"a folder", elsewhere},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Label);
        EXPECT_FALSE(TzrtFiles::WritePrivateFile(c.Target, text));
    }
    // The relative name was not written into the current folder either.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("list-relative.txt"))));
    // Each folder holds only what the test put there, so a refused write left no partial file.
    EXPECT_EQ(FolderEntries(folder), QStringList{QStringLiteral("link.txt")});
    EXPECT_EQ(FolderEntries(elsewhere), QStringList{QStringLiteral("real.txt")});
    EXPECT_EQ(ReadWholeFile(linked), text);
}

TEST(PrivateCopy, CopiesEveryByteWhateverTheSourceIs)
{
    const QString folder = MakeTestFolder(QStringLiteral("sources"));
    // 3 MiB plus 17 bytes, so the size is not a round number.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 4096);
    struct Case
    {
        const char* Name;
        QString Source;
        QByteArray Content; // written first unless the source is the system's
    };
    const Case cases[] = {
        {"empty file", folder + QStringLiteral("/empty"), QByteArray()},
        {"one byte", folder + QStringLiteral("/one"), QByteArray("x")},
        {"several megabytes", folder + QStringLiteral("/large"), large},
        // A file whose size the system reports as 0 while it has content.
        {"a file of the proc file system", QStringLiteral("/proc/self/cmdline"), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The proc file is only read; the expected bytes come from reading the same source just
        // before the copy.
        if (!c.Source.startsWith(QStringLiteral("/proc/")))
            WriteWholeFile(c.Source, c.Content);
        const QByteArray expected = ReadWholeFile(c.Source);
        const QString target = MakeTestFolder(QStringLiteral("copy")) + QStringLiteral("/c");
        // ASSERT stops the case, since the content and mode checks mean nothing after a failed
        // copy.
        ASSERT_TRUE(TzrtFiles::CopyPrivateFile(c.Source, target));
        EXPECT_EQ(ReadWholeFile(target), expected);
        EXPECT_EQ(OctalMode(FileMode(target)), OctalMode(0600));
    }
}
