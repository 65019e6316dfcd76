/*
 * Tests the folder helpers inside a test home. The data folder defaults under .local/share or
 * follows XDG_DATA_HOME, the documents folder lies under the home, and both are created on the
 * first call. ApplicationBundleFromExecutable trims an executable path inside a bundle back to the
 * bundle itself.
 */
#include "KeyvaleGlobal.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ApplicationFolders, DataFolderIsCreatedUnderXdgDataHome)
{
    const QString expected =
        TestHomeFolder() + QStringLiteral("/.local/share/Brightfen Software/KeyVale/");
    // The folder must not exist yet, so the later isDir check proves that the call created it.
    ASSERT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(GetKeyvaleDataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(GetKeyvaleDataFolder(), expected); // an existing folder is fine too
}

TEST(ApplicationFolders, XdgDataHomeMovesTheDataFolder)
{
    const QString moved = MakeTestFolder(QStringLiteral("elsewhere"));
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", moved.toLocal8Bit());
    EXPECT_EQ(GetKeyvaleDataFolder(), moved + QStringLiteral("/Brightfen Software/KeyVale/"));
    // Restores the earlier value so that later tests see the default location again.
    qputenv("XDG_DATA_HOME", old);
}

TEST(ApplicationFolders, DocumentsFolderIsCreatedUnderDocuments)
{
    const QString folder = GetKeyvaleDocumentsFolder();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Brightfen Software/KeyVale/")));
    EXPECT_TRUE(folder.startsWith(TestHomeFolder()));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST(ApplicationFolders, BundleTailIsReplacedIgnoringCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/KeyVale.app/Contents/MacOS/KeyVale", "/Applications/KeyVale.app"},
        {"/x/keyvale.APP/contents/macos/KEYVALE", "/x/KeyVale.app"},
        {"/usr/bin/keyvale", "/usr/bin/keyvale"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(ApplicationBundleFromExecutable(QString::fromUtf8(input)),
                  QString::fromUtf8(expected));
    }
    EXPECT_FALSE(GetApplicationExecutable().isEmpty());
}
