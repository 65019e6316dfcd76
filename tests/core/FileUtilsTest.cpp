/*
 * Checks the file helpers of TzrtFiles against real files in folders made by MakeTestFolder:
 * unique names, extension filters, bad-character replacement, deletion, moving to the trash, text
 * export, modification times and opening paths or web addresses. The recycle tests look for their
 * results in the trash folder under the generic data location, and they expect that folder to hold
 * no files before they run. Open passes what it accepts to an opener that TzrtFiles holds
 * globally. FileOpenTest installs a recording opener for each test and removes it afterwards, and
 * the last test runs with no opener at all.
 */
#include "TestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// Builds the path of the "files" folder of the freedesktop trash inside the writable generic data
// location, where the recycle tests expect the moved files to turn up.
QString TrashFilesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash/files");
}

QStringList TrashedNames()
{
    // Lists hidden files too and sorts them by name, so the result can be compared with a fixed
    // list; folders are left out.
    return QDir(TrashFilesFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Each round expects the next free name: the plain name first, then 1, 2 and 3 added before the
// extension. For example, once Vault.kvd exists the answer is Vault1.kvd.
TEST(FileUtils, UniqueFilenameCountsUpFromThePlainName)
{
    const QString folder = MakeTestFolder();
    const QString expected[] = {
        folder + QStringLiteral("/Vault.kvd"), folder + QStringLiteral("/Vault1.kvd"),
        folder + QStringLiteral("/Vault2.kvd"), folder + QStringLiteral("/Vault3.kvd")};
    for (const QString& name : expected) {
        // Tags any failure with the name expected in this round.
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(
            TzrtFiles::GetUniqueFilename(folder, QStringLiteral("Vault"), QStringLiteral(".kvd")),
            name);
        // A folder that already ends with its delimiter gets no second one.
        EXPECT_EQ(TzrtFiles::GetUniqueFilename(folder + QLatin1Char('/'), QStringLiteral("Vault"),
                                               QStringLiteral(".kvd")),
                  name);
        // Creating the file is what moves the next round's expectation up one number.
        WriteWholeFile(name, "x");
    }
}

// A folder named Vault.kvd and a link Vault1.kvd whose target does not exist must both count as
// taken, so the first free name is Vault2.kvd.
TEST(FileUtils, UniqueFilenameSkipsFoldersAndDanglingLinks)
{
    const QString folder = MakeTestFolder();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Vault.kvd")));
    // Makes Vault1.kvd a symbolic link to "nowhere", which is never created.
    ASSERT_TRUE(
        QFile::link(folder + QStringLiteral("/nowhere"), folder + QStringLiteral("/Vault1.kvd")));
    EXPECT_EQ(TzrtFiles::GetUniqueFilename(folder, QStringLiteral("Vault"), QStringLiteral(".kvd")),
              folder + QStringLiteral("/Vault2.kvd"));
}

// The rules in the table: the extension is compared without regard to case, only the text after
// the last dot of the file name counts, each pattern must end with ";", and "*;" matches any name,
// even one without an extension. For example, "archive.tar.gz" fails "*.tar.gz;" because its
// extension is just "gz".
TEST(FileUtils, IsSupportedFormatMatchesTheExtensionPattern)
{
    struct Case
    {
        const char* file;
        const char* filter;
        bool expected;
    };
    const Case cases[] = {
        {"Vault.KVD", "*.kvd;", true},
        {"/home/u/Vault.kvd", "*.KVD;", true},
        {"vault.kvd2", "*.kvd;", false},
        {"vault.kv", "*.kvd;", false},
        {"notes.csv", "*.txt;*.csv;", true},
        {"notes.csv", "*.txt;", false},
        {"vault.kvd", "*.kvd", false}, // every pattern must be closed by ";"
        {"README", "*;", true},
        {"README", "*.kvd;", false},
        {"README", "*.kvd;*;", true},
        {"/some.folder/README", "*.folder/readme;", false}, // a dot in the folder is no extension
        {"/some.folder/README", "*;", true},
        {"archive.tar.gz", "*.gz;", true},
        {"archive.tar.gz", "*.tar.gz;", false},
        {".kvd", "*.kvd;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.filter);
        EXPECT_EQ(
            TzrtFiles::IsSupportedFormat(QString::fromUtf8(c.file), QString::fromUtf8(c.filter)),
            c.expected);
    }
}

TEST(FileUtils, BadFileCharactersAreReplacedOrRemoved)
{
    struct Case
    {
        const char* input;
        const char* replaceWith; // empty: removed
        const char* replaced;
    };
    // The replacement is not scanned again, so "a:b" with "::" gives "a::b" even though the result
    // still holds a colon. In "Bank <Main> | "2024"" each of the five bad characters becomes "-".
    const Case cases[] = {
        {"a/b:c?", "_", "a_b_c_"},
        {"/\\:*?\"<>|", "_", "_________"},
        {"Bank <Main> | \"2024\"", "-", "Bank -Main- - -2024-"},
        {"plain name.kvd", "_", "plain name.kvd"},
        {"a:b", "::", "a::b"},
        {"", "_", ""},
        {"a/b:c?", "", "abc"},
        {"/\\:*?\"<>|", "", ""},
        {"Bank <Main> | \"2024\"", "", "Bank Main  2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // ReplaceBadFileCharacters changes its argument in place, so the input is copied first.
        QString replaced = QString::fromUtf8(c.input);
        TzrtFiles::ReplaceBadFileCharacters(replaced, QString::fromUtf8(c.replaceWith));
        EXPECT_EQ(replaced, QString::fromUtf8(c.replaced));
    }
}

// After the file is removed, a second call on the missing file and a call with an empty path must
// both return without throwing.
TEST(FileUtils, DeleteFileWithoutErrorRemovesAFileAndIgnoresAMissingOne)
{
    const QString file = MakeTestFolder() + QStringLiteral("/gone.txt");
    WriteWholeFile(file, "data");
    TzrtFiles::DeleteFileWithoutError(file);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_NO_THROW(TzrtFiles::DeleteFileWithoutError(file));
    EXPECT_NO_THROW(TzrtFiles::DeleteFileWithoutError(QString()));
}

// A file that does not exist counts as recycled (true), and nothing may appear in the trash.
TEST(FileUtils, RecycleMissingFileIsTrueAndMovesNothing)
{
    EXPECT_TRUE(TzrtFiles::RecycleFile(MakeTestFolder() + QStringLiteral("/missing.kvd")));
    EXPECT_TRUE(TrashedNames().isEmpty());
}

// The freedesktop trash renames an entry whose name is taken, so a second file of the same
// name is trashed too and both can be restored.
TEST(FileUtils, RecycleMovesFilesToTheTrashAndKeepsSameNamedOnes)
{
    const QString first = MakeTestFolder() + QStringLiteral("/Vault.kvd");
    const QString second = MakeTestFolder() + QStringLiteral("/Vault.kvd");
    WriteWholeFile(first, "first");
    WriteWholeFile(second, "second");

    EXPECT_TRUE(TzrtFiles::RecycleFile(first));
    EXPECT_FALSE(QFile::exists(first));
    // After the first move the trash holds exactly one file, under the original name and with the
    // first contents.
    EXPECT_EQ(TrashedNames(), QStringList{QStringLiteral("Vault.kvd")});
    EXPECT_EQ(ReadWholeFile(TrashFilesFolder() + QStringLiteral("/Vault.kvd")), "first");

    EXPECT_TRUE(TzrtFiles::RecycleFile(second));
    EXPECT_FALSE(QFile::exists(second));
    // The second file lands under a name the trash chooses, so the test checks only that there are
    // two entries and that one holds "second".
    const QStringList names = TrashedNames();
    ASSERT_EQ(names.size(), 2);
    std::vector<QByteArray> contents;
    for (const QString& name : names)
        contents.push_back(ReadWholeFile(TrashFilesFolder() + QLatin1Char('/') + name));
    EXPECT_NE(std::find(contents.begin(), contents.end(), "second"), contents.end());
}

TEST(FileUtils, SaveTextToFileWritesLinesWithLfAfterABom)
{
    // One row per check: the UTF-8 text to save and the bytes expected after the three-byte
    // byte-order mark.
    struct Case
    {
        const char* text;
        QByteArray bytes; // after the byte-order mark
    };
    // Every break (CR LF, a lone CR, a lone LF) becomes LF, a last line without a break gets one,
    // and empty text writes only the mark. For example, "\r\r\n" holds two breaks, the lone CR and
    // then the CR LF pair, so it yields "\n\n".
    const Case cases[] = {
        {"", ""},
        {"a", "a\n"},
        {"a\n", "a\n"},
        {"a\r\n", "a\n"},
        {"a\r", "a\n"},
        {"a\nb", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\rc", "a\nb\nc\n"},
        {"a\n\n", "a\n\n"},
        {"\n", "\n"},
        {"\r\r\n", "\n\n"},
        {"\n\r", "\n\n"},
        {"h\xC3\xA9llo \xE2\x82\xAC", "h\xC3\xA9llo \xE2\x82\xAC\n"},
    };
    // Every row saves to the same file, so each check also shows that the previous contents were
    // replaced.
    const QString file = MakeTestFolder() + QStringLiteral("/export.csv");
    for (const Case& c : cases) {
        // Percent-encoding keeps control characters readable in a failure message.
        SCOPED_TRACE(QByteArray(c.text).toPercentEncoding().toStdString());
        ASSERT_TRUE(TzrtFiles::SaveTextToFile(QString::fromUtf8(c.text), file));
        EXPECT_EQ(ReadWholeFile(file), QByteArray("\xEF\xBB\xBF") + c.bytes);
    }
}

TEST(FileUtils, SaveTextToFileReplacesALongerFile)
{
    const QString file = MakeTestFolder() + QStringLiteral("/export.txt");
    // A file of 1000 bytes followed by a five-letter text shows that the old file is cut to the
    // new length, not overwritten in place.
    WriteWholeFile(file, QByteArray(1000, 'x'));
    ASSERT_TRUE(TzrtFiles::SaveTextToFile(QStringLiteral("short"), file));
    EXPECT_EQ(ReadWholeFile(file), QByteArray("\xEF\xBB\xBFshort\n"));
}

TEST(FileUtils, SaveTextToFileReportsFailure)
{
    const QString folder = MakeTestFolder();
    // A missing parent folder, a folder as the target and an empty path must each give false
    // rather than throw.
    EXPECT_FALSE(TzrtFiles::SaveTextToFile(QStringLiteral("x"),
                                           folder + QStringLiteral("/no/such/folder.txt")));
    EXPECT_FALSE(TzrtFiles::SaveTextToFile(QStringLiteral("x"), folder)); // a folder, not a file
    EXPECT_FALSE(TzrtFiles::SaveTextToFile(QStringLiteral("x"), QString()));
}

TEST(FileUtils, ModifiedDateTimeIsTheLastWriteInLocalTime)
{
    const QString file = MakeTestFolder() + QStringLiteral("/dated.txt");
    WriteWholeFile(file, "x");
    // The handle is opened read-write only to set its modification time. The block closes it again
    // before the time is read back.
    const QDateTime when(QDate(2021, 3, 14), QTime(15, 9, 26));
    {
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // GetModifiedDateTime returns a double that must equal DateTimeFromQDateTime of the same local
    // time. A file that does not exist throws runtime_error.
    EXPECT_DOUBLE_EQ(TzrtFiles::GetModifiedDateTime(file), DateTimeFromQDateTime(when));
    EXPECT_THROW(TzrtFiles::GetModifiedDateTime(file + QStringLiteral(".missing")),
                 std::runtime_error);
}

// Replaces the global opener with one that records every URL and reports success. The lambda
// captures this, so TearDown must clear it before the fixture and its vector are destroyed.
class FileOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TzrtFiles::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { TzrtFiles::SetUrlOpener({}); }

    std::vector<QUrl> opened;
};

// Quoted local paths lose only their outer quotes, and shell characters stay part of the path as
// plain text. File URLs with no host or with localhost become decoded local paths. http and https
// addresses are trimmed and passed on with the scheme lower-cased. For example,
// "\"/tmp/inner\"quote\"" keeps its inner quote: "/tmp/inner\"quote".
TEST_F(FileOpenTest, LocalPathsAndWebAddressesReachTheOpenerAsData)
{
    struct Case
    {
        const char* command;
        const char* localFile; // expected local path, or nullptr
        const char* web;       // expected web address (fully decoded), or nullptr
    };
    const Case cases[] = {
        {"\"/home/u/Brightfen Software/KeyVale/Backups\"",
         "/home/u/Brightfen Software/KeyVale/Backups", nullptr},
        {"/home/u/email.txt", "/home/u/email.txt", nullptr},
        {"\"/tmp/a; rm -rf ~ $(id) `id` 'q' | cat & x > y\"",
         "/tmp/a; rm -rf ~ $(id) `id` 'q' | cat & x > y", nullptr},
        {"\"/tmp/inner\"quote\"", "/tmp/inner\"quote", nullptr},
        {"file:///tmp/a%20b.kvd", "/tmp/a b.kvd", nullptr},
        {"file://localhost/tmp/x", "/tmp/x", nullptr},
        {"https://www.example.com/", nullptr, "https://www.example.com/"},
        {"http://example.com", nullptr, "http://example.com"},
        {"HTTPS://example.com/help", nullptr, "https://example.com/help"},
        {"  https://example.com/padded  ", nullptr, "https://example.com/padded"},
        {"https://example.com/?q=a;b&c=$(id)`id`'x'|y", nullptr,
         "https://example.com/?q=a;b&c=$(id)`id`'x'|y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        opened.clear();
        TzrtFiles::Open(QString::fromUtf8(c.command));
        // Each accepted command must reach the opener exactly once. ASSERT ends the test here, so
        // front() is never read from an empty vector.
        ASSERT_EQ(opened.size(), 1u);
        const QUrl& url = opened.front();
        if (c.localFile != nullptr) {
            EXPECT_TRUE(url.isLocalFile());
            EXPECT_EQ(url.toLocalFile().toStdString(), c.localFile);
        } else {
            EXPECT_FALSE(url.isLocalFile());
            // Comparing after full percent-decoding means the check does not depend on which
            // characters QUrl chooses to encode.
            EXPECT_EQ(QUrl::fromPercentEncoding(url.toEncoded()).toStdString(), c.web);
        }
    }
}

// None of these may reach the opener: empty or bare quotes, other schemes, a file URL with a
// remote host, https with no host, a host with no scheme, relative or tilde paths, text with
// control characters such as a line break or tab, and shell-like text.
TEST_F(FileOpenTest, OtherTextIsNotOpened)
{
    const char* const commands[] = {
        "",
        "\"\"",
        "\"",
        "javascript:alert(1)",
        "ftp://example.com/file",
        "mailto:someone@example.com",
        "smb://server/share",
        "file://server/share/x",
        "https://",
        "www.example.com",
        "relative/path.kvd",
        "\"relative folder\"",
        "~/Documents",
        "/tmp/line\nbreak",
        "https://example.com/\x01",
        "\"/tmp/tab\tinside\"",
        "; rm -rf ~",
        "$(touch /tmp/owned)",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(QByteArray(command).toPercentEncoding().toStdString());
        TzrtFiles::Open(QString::fromUtf8(command));
        EXPECT_TRUE(opened.empty());
    }
}

TEST(FileUtils, OpenWithoutAnOpenerDoesNothing)
{
    // This test does not use the fixture, so it clears the opener itself; with no opener, Open
    // must do nothing and not throw.
    TzrtFiles::SetUrlOpener({});
    EXPECT_NO_THROW(TzrtFiles::Open(QStringLiteral("https://example.com/")));
}
