// The program's own files (settings, recent list, window positions) that cannot be read, or
// that are damaged, never keep the window from starting: it starts with the defaults and
// names each such file once. At close each file is saved on its own.

#include "KeyvaleGlobal.h"
#include "MainWindowTestSupport.h"
#include "views/KeyvaleRecentMenu.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString DataFile(const QString& name)
{
    return GetKeyvaleDataFolder() + name;
}

// How often the text names the file, as a whole line of its own.
int TimesNamed(const QString& text, const QString& path)
{
    return static_cast<int>(text.split(QLatin1Char('\n')).count(path));
}

class StartupFilesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        ClearDataFolder();
        MainWindowFixture::SetUp();
        defaultGeometry = window->geometry();
        defaultRecentFiles = window->RecentMenu().RecentFiles();
        defaultSettings = KeyValeAppSettings()->SaveToStream();
    }

    void TearDown() override
    {
        MainWindowFixture::TearDown();
        ClearDataFolder(); // later tests start with a clean data folder
    }

    void ClearDataFolder()
    {
        FreeKeyValeAppSettings();
        QDir(GetKeyvaleDataFolder()).removeRecursively();
    }

    // The next run of the program.
    void Restart()
    {
        FreeKeyValeAppSettings();
        NewWindow();
    }

    void Close()
    {
        window->show();
        window->close();
    }

    QRect defaultGeometry;
    QStringList defaultRecentFiles;
    QByteArray defaultSettings; // as a first start leaves them in memory
};

struct TFileCase
{
    const char* what;
    const char* file;
    QByteArray bytes;
    bool folder;       // a folder stands in the file's place instead
    bool savedAtClose; // the close can write the file again
};

QByteArray SettingsWithDamagedFirstRecord()
{
    TKeyValeAppSettings changed;
    changed.HideUsernames = true;
    changed.GroupSize = 400;
    changed.ClearCBonExit = false;
    QByteArray bytes = changed.SaveToStream();
    bytes[bytes.indexOf("HideUsernames") + 2] = 'Q';
    return bytes;
}

const TFileCase kUnreadableFiles[] = {
    {"settings: folder in its place", "KVSettings.dat", {}, true, true},
    {"settings: one damaged byte", "KVSettings.dat", SettingsWithDamagedFirstRecord(), false, true},
    {"settings: random bytes", "KVSettings.dat", QByteArray::fromHex("5a17e3009c4b"), false, true},
    {"settings: empty", "KVSettings.dat", "", false, true},
    {"positions: folder in its place", "KVForms.ini", {}, true, false},
    {"positions: zeros", "KVForms.ini", QByteArray(64, '\0'), false, true},
    {"positions: bounds that are no numbers", "KVForms.ini",
     "[frmKeyvaleMainPosition]\nWindowState=0\nTop=1x\nLeft=20\nRight=9?0\nBottom=700\n", false,
     true},
    {"recent list: folder in its place", "KVRecent.dat", {}, true, false},
    {"recent list: broken characters", "KVRecent.dat", "/v/One.kvd\n/v/Zw\xF6lf.kvd\n", false,
     true},
};

} // namespace

TEST_F(StartupFilesTest, UnreadableOrDamagedFileStartsWithDefaultsAndIsNamedOnce)
{
    for (const TFileCase& c : kUnreadableFiles) {
        SCOPED_TRACE(c.what);
        ClearDataFolder();
        const QString path = DataFile(QString::fromUtf8(c.file));
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            WriteWholeFile(path, c.bytes);

        Restart();
        EXPECT_EQ(window->geometry(), defaultGeometry);
        EXPECT_EQ(window->RecentMenu().RecentFiles(), defaultRecentFiles);
        ASSERT_NE(KeyValeAppSettings(), nullptr);
        EXPECT_EQ(KeyValeAppSettings()->SaveToStream(), defaultSettings);

        // The message comes once the window is up, and only once.
        EXPECT_TRUE(user.Messages.empty());
        user.AnswerMessage();
        Start();
        window->FormActivate();
        ASSERT_EQ(user.Messages.size(), 1u);
        const QString text = user.Messages[0].Text;
        EXPECT_EQ(user.Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_TRUE(text.startsWith(QStringLiteral(
            "KeyVale could not read these files and started with default settings:\n")))
            << text.toStdString();
        EXPECT_EQ(TimesNamed(text, path), 1) << text.toStdString();
        EXPECT_EQ(text.count(GetKeyvaleDataFolder()), 1) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral(".bad")),
                  QString::fromUtf8(c.file) == QStringLiteral("KVSettings.dat"));
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::None); // the start-up went on

        if (!c.savedAtClose)
            user.AnswerMessage();
        Close();
        ASSERT_TRUE(user.Done());
        if (!c.savedAtClose) {
            ASSERT_EQ(user.Messages.size(), 2u);
            EXPECT_EQ(user.Messages[1].Type, TMsgDlgType::mtError);
            EXPECT_TRUE(user.Messages[1].Text.contains(path))
                << user.Messages[1].Text.toStdString();
        }

        // The settings the user had are kept beside the fresh file.
        if (QString::fromUtf8(c.file) == QStringLiteral("KVSettings.dat")) {
            const QString kept = path + QStringLiteral(".bad");
            if (c.folder) {
                EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/inside")).isDir());
            } else {
                EXPECT_EQ(ReadWholeFile(kept), c.bytes);
            }
            EXPECT_TRUE(ReadWholeFile(path).startsWith("TPF0"));
        }

        // A file written again at close reads cleanly at the next start.
        user.Messages.clear();
        Restart();
        if (!c.savedAtClose)
            user.AnswerMessage();
        Start();
        EXPECT_EQ(user.Messages.size(), c.savedAtClose ? 0u : 1u);
        ASSERT_TRUE(user.Done());
        QDir(path).removeRecursively(); // so that this close saves without a word
        Close();
        user.Messages.clear();
    }
}

TEST_F(StartupFilesTest, EveryUnreadFileIsNamedInTheOneMessage)
{
    const QStringList names{QStringLiteral("KVSettings.dat"), QStringLiteral("KVForms.ini"),
                            QStringLiteral("KVRecent.dat")};
    for (const QString& name : names)
        WriteWholeFile(DataFile(name), QByteArray::fromHex("00ff00ff"));
    Restart();
    user.AnswerMessage();
    Start();
    ASSERT_EQ(user.Messages.size(), 1u);
    for (const QString& name : names)
        EXPECT_EQ(TimesNamed(user.Messages[0].Text, DataFile(name)), 1) << name.toStdString();
}

// One file that cannot be written keeps none of the others from being saved, and the
// failure is told once.
TEST_F(StartupFilesTest, OneSaveFailingAtCloseDoesNotStopTheOthers)
{
    const QStringList names{QStringLiteral("KVSettings.dat"), QStringLiteral("KVRecent.dat"),
                            QStringLiteral("KVForms.ini")};
    for (const QString& failing : names) {
        SCOPED_TRACE(failing.toStdString());
        ClearDataFolder();
        Restart();
        Start();
        EnsureKeyValeAppSettings().WarnNoGroup = true;
        window->RecentMenu().MenuAddRecentItem(QStringLiteral("/v/Kept.kvd"));
        ASSERT_TRUE(QDir().mkpath(DataFile(failing) + QStringLiteral("/inside")));

        user.AnswerMessage();
        Close();
        ASSERT_TRUE(user.Done());
        ASSERT_EQ(user.Messages.size(), 1u);
        EXPECT_EQ(user.Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(user.Messages[0].Text.startsWith(
            QStringLiteral("KeyVale could not save these files:\n")));
        EXPECT_TRUE(user.Messages[0].Text.contains(DataFile(failing)));
        for (const QString& other : names) {
            if (other == failing)
                continue;
            EXPECT_EQ(user.Messages[0].Text.count(DataFile(other)), 0) << other.toStdString();
            EXPECT_TRUE(QFileInfo(DataFile(other)).isFile()) << other.toStdString();
        }
        if (failing != QStringLiteral("KVSettings.dat")) {
            const QByteArray written = ReadWholeFile(DataFile(QStringLiteral("KVSettings.dat")));
            TKeyValeAppSettings read;
            EXPECT_TRUE(read.LoadFromStream(written));
            EXPECT_TRUE(read.WarnNoGroup);
        }
        if (failing != QStringLiteral("KVRecent.dat")) {
            EXPECT_EQ(ReadWholeFile(DataFile(QStringLiteral("KVRecent.dat"))),
                      QByteArray("\xEF\xBB\xBF/v/Kept.kvd\n"));
        }
        if (failing != QStringLiteral("KVForms.ini")) {
            EXPECT_TRUE(ReadWholeFile(DataFile(QStringLiteral("KVForms.ini")))
                            .contains("[frmKeyvaleMainPosition]"));
        }
        user.Messages.clear();
    }
}
