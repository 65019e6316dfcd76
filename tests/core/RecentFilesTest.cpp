/*
 * These tests cover the recent-vault list helpers. ExtractFileExt picks the extension, and
 * FilterRecentList keeps only names ending in the exact lower-case ".kvd". SaveRecentList writes
 * UTF-8 with a byte order mark and a line feed after each name, and LoadRecentList reads that
 * format back, along with UTF-16 and other line ends. Loading can also report, through an optional
 * TRecentListState, whether the file was read, damaged or unreadable; the last two give an empty
 * list.
 */
#include "KeyvaleRecentFiles.h"
#include "TestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(RecentFiles, ExtensionIsTheTextFromTheLastDotOfTheName)
{
    // Only the text after the last slash counts. "/a.b/Vault" has no extension even though a
    // folder name has a dot, a name that starts with a dot is all extension, and a trailing dot
    // gives ".".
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
    // The filter is exact and case-sensitive: ".KVD" and ".kvds" drop out, as do the empty entry
    // and a path whose only ".kvd" is in a folder name. The survivors keep their order.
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

    // An empty list still writes the byte order mark.
    SaveRecentList({}, file);
    EXPECT_EQ(ReadWholeFile(file), QByteArray("\xEF\xBB\xBF"));
}

TEST(RecentFiles, LoadingHonoursTheByteOrderMarkAndAnyLineEnd)
{
    const QString file = MakeTestFolder() + QStringLiteral("/KVRecent.dat");
    const QStringList expected = {QStringLiteral("/v/One.kvd"), QStringLiteral("/v/Zwölf.kvd")};
    // QChar(0xFEFF) heads the UTF-16 text as its byte order mark, and no line feed follows the
    // last name.
    const QString utf16Text = QChar(0xFEFF) + expected.join(QLatin1Char('\n'));
    const QByteArray utf16le(reinterpret_cast<const char*>(utf16Text.utf16()),
                             utf16Text.size() * 2);
    // Every case must load to the same two names: BOM and final LF, no BOM with CR LF and no final
    // LF, lone CR ends, and UTF-16.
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
    // A missing file loads as an empty list.
    EXPECT_TRUE(LoadRecentList(file + QStringLiteral(".missing")).isEmpty());
}

TEST(RecentFiles, DamagedOrUnreadableFileGivesAnEmptyListAndSaysSo)
{
    const QString folder = MakeTestFolder();
    const QString file = folder + QStringLiteral("/KVRecent.dat");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool folder; // a folder in the file's place
        TRecentListState expected;
        QStringList list;
    };
    // Invalid UTF-8, NUL bytes after a good line, and random bytes each count as Damaged, and the
    // whole list is dropped rather than keeping its good lines.
    const Case cases[] = {
        {"good", "/v/One.kvd\n", false, TRecentListState::Read, {QStringLiteral("/v/One.kvd")}},
        {"broken UTF-8", "/v/One.kvd\n/v/Zw\xF6lf.kvd\n", false, TRecentListState::Damaged, {}},
        {"zeros", QByteArray("/v/One.kvd\n\0\0\0\0", 15), false, TRecentListState::Damaged, {}},
        {"random bytes",
         QByteArray::fromHex("8f3ac1ff00e2d4"),
         false,
         TRecentListState::Damaged,
         {}},
        {"folder in its place", {}, true, TRecentListState::Unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both removals run each round because the previous case may have left either a folder or
        // a file at the path.
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(file));
        else
            WriteWholeFile(file, c.bytes);
        // Starting from Read shows that LoadRecentList itself sets Damaged or Unreadable.
        TRecentListState state = TRecentListState::Read;
        EXPECT_EQ(LoadRecentList(file, &state), c.list);
        EXPECT_EQ(state, c.expected);
    }
    // Starting from Damaged shows that a missing file resets the state to Read, so absence is not
    // treated as damage.
    TRecentListState state = TRecentListState::Damaged;
    EXPECT_TRUE(LoadRecentList(folder + QStringLiteral("/missing.dat"), &state).isEmpty());
    EXPECT_EQ(state, TRecentListState::Read);
}
