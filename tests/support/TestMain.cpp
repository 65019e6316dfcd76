// Entry point of every test binary. Each test runs in a process of its own (CTest starts one
// per test), and each process gets a private home folder with the XDG folders inside it, so
// the program's data and documents folders, the trash and the settings of a test never meet
// the user's or another test's. Widgets run on the offscreen platform unless told otherwise.

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::string MakePrivateHome()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/keyvale-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void UsePrivateHome(const std::string& home)
{
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    setenv("HOME", home.c_str(), 1);
    for (const auto& [variable, tail] : folders) {
        const std::string path = home + tail;
        QDir().mkpath(QString::fromStdString(path));
        setenv(variable, path.c_str(), 1);
    }
    QFile::setPermissions(QString::fromStdString(home + "/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    unsetenv("XDG_DATA_DIRS");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string home = MakePrivateHome();
    UsePrivateHome(home);

    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
