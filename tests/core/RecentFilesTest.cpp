#include "KeyvaleRecentFiles.h"
#include "TestSupport.h"
#include "fzrtFileUtils.h"

#include <gtest/gtest.h>

TEST(RecentFiles, ExtensionIsTheTextFromTheLastDotOfTheName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Vault.kvd", ".kvd"},  {"/a/Vault.KVD", ".KVD"}, {"/a.b/Vault", ""},
        {"Vault.tar.kvd", ".kvd"}, {"/a/.kvd", ".kvd"},      {"/a/Vault.", "."},
    };
    for (const auto& [name, ext] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ExtractFileExt(QString::fromUtf8(name)), QString::fromUtf8(ext));
    }
}

TEST(RecentFiles, OnlyExactVaultExtensionSurvivesTheFilter)
{
    QStringList list = {QStringLiteral("/v/One.kvd"),   QStringLiteral("/v/Two.KVD"),
                        QStringLiteral("/v/Old.jxm"),   QString(),
                        QStringLiteral("/v/Three.kvd"), QStringLiteral("/v.kvd/NoExt"),
                        QStringLiteral("/v/Four.kvds")};
    FilterRecentList(list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("/v/One.kvd"), QStringLiteral("/v/Three.kvd")}));
}

TEST(RecentFiles, SavedAsUtf8WithBomAndLineFeeds)
{
    const QString file = MakeTestFolder() + QStringLiteral("/KVRecent.dat");
    SaveRecentList({QStringLiteral("/v/One.kvd"), QStringLiteral("/v/Zwölf.kvd")}, file);
    EXPECT_EQ(ReadWholeFile(file), QByteArray("\xEF\xBB\xBF/v/One.kvd\n/v/Zw\xC3\xB6lf.kvd\n"));

    SaveRecentList({}, file);
    EXPECT_EQ(ReadWholeFile(file), QByteArray("\xEF\xBB\xBF"));
}

TEST(RecentFiles, LoadingHonoursTheByteOrderMarkAndAnyLineEnd)
{
    const QString file = MakeTestFolder() + QStringLiteral("/KVRecent.dat");
    const QStringList expected = {QStringLiteral("/v/One.kvd"), QStringLiteral("/v/Zwölf.kvd")};
    const QString utf16Text = QChar(0xFEFF) + expected.join(QLatin1Char('\n'));
    const QByteArray utf16le(reinterpret_cast<const char*>(utf16Text.utf16()),
                             utf16Text.size() * 2);
    const QByteArray cases[] = {
        QByteArray("\xEF\xBB\xBF/v/One.kvd\n/v/Zw\xC3\xB6lf.kvd\n"),
        QByteArray("/v/One.kvd\r\n/v/Zw\xC3\xB6lf.kvd"), // no BOM: UTF-8; CR LF; no final LF
        QByteArray("/v/One.kvd\r/v/Zw\xC3\xB6lf.kvd\r"),
        utf16le,
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        WriteWholeFile(file, bytes);
        EXPECT_EQ(LoadRecentList(file), expected);
    }
    EXPECT_TRUE(LoadRecentList(file + QStringLiteral(".missing")).isEmpty());
}
