// Starts the real program with an empty home folder and ends it with SIGTERM, as a session
// manager would; the window must close the normal way and leave its files behind.

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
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

} // namespace

class StartupShutdownTest : public ::testing::TestWithParam<int>
{
};

TEST_P(StartupShutdownTest, TerminationSignalSavesSettingsRecentListAndPosition)
{
    const QString home = MakeTestFolder(QStringLiteral("home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

INSTANTIATE_TEST_SUITE_P(Signals, StartupShutdownTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& param) {
                             return param.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });
