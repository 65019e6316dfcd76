// Starts the real program with an empty home folder and ends it with SIGTERM, as a session
// manager would; the window must close the normal way and leave its files behind.

#include "FileModeSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultLock.h"
#include "ProcessHardening.h"
#include "TestSupport.h"
#include "VaultHolderSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>

namespace {

bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The environment the program runs in: its own home and XDG folders, offscreen.
QProcessEnvironment ProgramEnvironment(const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

} // namespace

class StartupShutdownTest : public ::testing::TestWithParam<int>
{
};

TEST_P(StartupShutdownTest, TerminationSignalSavesSettingsRecentListAndPosition)
{
    const QString home = MakeTestFolder(QStringLiteral("home"));
    const QProcessEnvironment environment = ProgramEnvironment(home);
    const QString dataFolder = home + QStringLiteral("/.local/share/Brightfen Software/KeyVale/");

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KEYVALE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // The window's set-up creates the data folder after the signal handlers are in place.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(dataFolder).isDir(); }, 60000));

    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_TRUE(ReadWholeFile(dataFolder + QStringLiteral("KVSettings.dat")).startsWith("TPF0"));
    EXPECT_EQ(ReadWholeFile(dataFolder + QStringLiteral("KVRecent.dat")),
              QByteArray("\xEF\xBB\xBF"));
    const QByteArray forms = ReadWholeFile(dataFolder + QStringLiteral("KVForms.ini"));
    const qsizetype section = forms.indexOf("[frmKeyvaleMainPosition]");
    ASSERT_GE(section, 0) << forms.constData();
    qsizetype last = section;
    for (const char* key : {"\nWindowState=", "\nTop=", "\nLeft=", "\nRight=", "\nBottom="}) {
        const qsizetype at = forms.indexOf(key, section);
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

// Settings the program cannot read once ended it at start with no window. Now it starts with
// the defaults, keeps the file beside itself at close and still ends on a termination request,
// even while its message about the file is on screen, or when a file cannot be saved.
struct TUnreadSettingsCase
{
    const char* name;
    QByteArray bytes;
    bool folder; // a folder in the file's place
    const char* file = "KVSettings.dat";
};

void PrintTo(const TUnreadSettingsCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnreadSettingsStartupTest : public ::testing::TestWithParam<TUnreadSettingsCase>
{
};

TEST_P(UnreadSettingsStartupTest, ProgramStartsWithDefaultsKeepsTheFileAndEndsOnSigterm)
{
    const TUnreadSettingsCase& c = GetParam();
    const QString home = MakeTestFolder(QStringLiteral("home"));
    const QProcessEnvironment environment = ProgramEnvironment(home);
    const QString dataFolder = home + QStringLiteral("/.local/share/Brightfen Software/KeyVale/");
    const QString settings = dataFolder + QStringLiteral("KVSettings.dat");
    const QString unread = dataFolder + QString::fromUtf8(c.file);
    if (c.folder) {
        ASSERT_TRUE(QDir().mkpath(unread + QStringLiteral("/inside")));
    } else {
        ASSERT_TRUE(QDir().mkpath(dataFolder));
        WriteWholeFile(unread, c.bytes);
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(KEYVALE_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    // The set-up names the file it could not read before the window is shown.
    QByteArray errors;
    const QByteArray notice = "KeyVale could not read " + unread.toUtf8();
    while (!errors.contains(notice)) {
        ASSERT_TRUE(program.waitForReadyRead(60000)) << errors.constData();
        errors += program.readAllStandardError();
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_TRUE(ReadWholeFile(settings).startsWith("TPF0"));
    if (unread != settings) {
        // Nothing can replace a folder: the failure is told on the standard error, as nobody
        // is waiting to answer a message.
        errors += program.readAllStandardError();
        EXPECT_TRUE(errors.contains(unread.toUtf8())) << errors.constData();
        return;
    }
    const QString kept = settings + QStringLiteral(".bad");
    if (c.folder) {
        EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/inside")).isDir());
    } else {
        EXPECT_EQ(ReadWholeFile(kept), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadSettingsStartupTest,
    ::testing::Values(
        TUnreadSettingsCase{"FolderInItsPlace", {}, true},
        TUnreadSettingsCase{"RecentListFolderThatCannotBeSaved", {}, true, "KVRecent.dat"},
        TUnreadSettingsCase{"OneDamagedByte",
                            QByteArray("TPF0\x13TKeyValeAppSettings\0"
                                       "\x0dHideUsernames\x09\x0dHideP\x01sswords\x08\0\0",
                                       57),
                            false}),
    [](const testing::TestParamInfo<TUnreadSettingsCase>& param) { return param.param.name; });

INSTANTIATE_TEST_SUITE_P(Signals, StartupShutdownTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& param) {
                             return param.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

// Every file made in the program's process is its owner's alone, also those the toolkit makes
// for us with modes of its own, under a umask that restricts nothing.
TEST(StartupFileModes, TheProgramMakesEveryFilePrivateUnderAnOpenUmask)
{
    const QString home = MakeTestFolder(QStringLiteral("home"));
    const QString dataFolder = home + QStringLiteral("/.local/share/Brightfen Software/KeyVale/");
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    {
        const TUmaskScope openUmask(0); // the program inherits it
        program.start(QStringLiteral(KEYVALE_EXECUTABLE), {});
        ASSERT_TRUE(program.waitForStarted(30000));
    }
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(dataFolder).isDir(); }, 60000));
    // The mask the running program makes its files with.
    QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray lines = status.readAll();
    EXPECT_TRUE(lines.contains("\nUmask:\t0077\n")) << lines.constData();

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("KVSettings.dat")));
    EXPECT_EQ(FileMode(dataFolder), 0700);
    for (const QString& folder :
         {home + QStringLiteral("/.local"), home + QStringLiteral("/.config"),
          home + QStringLiteral("/.cache")})
        EXPECT_TRUE(NonPrivateEntries(folder).isEmpty())
            << NonPrivateEntries(folder).join(QLatin1Char('\n')).toStdString();
}

// The toolkit's file dialog keeps its history, which names the folders the vaults are in, in a
// settings file of the configuration folder: under the mask the program's start-up sets, that
// file and the lock the toolkit takes on it are private whatever the umask the user has.
TEST(StartupFileModes, TheFileDialogsHistoryIsPrivate)
{
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    ASSERT_FALSE(config.isEmpty());
    const QString documents = MakeTestFolder(QStringLiteral("documents"));
    {
        const TUmaskScope user(0);
        MakeNewFilesPrivate();
        {
            QFileDialog dialog(nullptr, QStringLiteral("Open"), documents);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.show();
            dialog.selectFile(documents + QStringLiteral("/Vault.kvd"));
            dialog.reject();
        } // the dialog writes its history as it goes
        QSettings(QSettings::UserScope, QStringLiteral("QtProject")).sync();
    }
    const QString history = config + QStringLiteral("/QtProject.conf");
    ASSERT_TRUE(QFileInfo::exists(history));
    EXPECT_EQ(FileMode(history), 0600);
    EXPECT_TRUE(NonPrivateEntries(config).isEmpty())
        << NonPrivateEntries(config).join(QLatin1Char('\n')).toStdString();
}

// A second window started on a vault that the first one has open refuses it in a box, shown
// as the program starts. A termination request (a desktop's logout) ends it all the same.
TEST(StartupShutdownRefusal, ATerminationRequestEndsASecondWindowWhileItsRefusalIsUp)
{
    const QString password = QStringLiteral("Refusal test 7c1");
    const QString vault = MakeTestFolder(QStringLiteral("vaults")) + QStringLiteral("/Vault.kvd");
    ASSERT_TRUE(DatabaseCreateNew(vault, QString(), password, false));
    TVaultHolder holder(vault, password);
    ASSERT_TRUE(holder.Holds());

    const QString home = MakeTestFolder(QStringLiteral("home"));
    const QString dataFolder = home + QStringLiteral("/.local/share/Brightfen Software/KeyVale/");
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home));
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(KEYVALE_EXECUTABLE), {vault});
    ASSERT_TRUE(program.waitForStarted(30000));
    // Told on the standard error as the box comes up; no event runs in between.
    QByteArray errors;
    const QByteArray refusal = "KeyVale did not open " + vault.toUtf8() + ": " +
                               KeyvaleVaultOpenElsewhereMessage().toUtf8();
    while (!errors.contains(refusal)) {
        ASSERT_TRUE(program.waitForReadyRead(60000)) << errors.constData();
        errors += program.readAllStandardError();
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(30000);
    if (!ended) {
        program.kill();
        program.waitForFinished(30000);
    }
    ASSERT_TRUE(ended) << "the program kept running behind its box";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // It closed the normal way: its settings are saved, and the vault stays the first one's.
    EXPECT_TRUE(ReadWholeFile(dataFolder + QStringLiteral("KVSettings.dat")).startsWith("TPF0"));
    EXPECT_TRUE(TKeyvaleVaultLock::LockedElsewhere(vault));
}
