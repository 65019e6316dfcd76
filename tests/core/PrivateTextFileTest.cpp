// Text files with secrets: the same bytes as any text file, but the owner's alone and never
// seen half-written.

#include "FileModeSupport.h"
#include "TestSupport.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

// Under each umask in TestUmasks, the private save must write exactly the bytes the plain save
// writes for the same text, and leave the file at mode 0600.
TEST(PrivateTextFile, HoldsTheBytesOfATextFileForItsOwnerAlone)
{
    const QString folder = MakeTestFolder(QStringLiteral("private"));
    // The texts cover the empty case, a line with no line end, mixes of CR, LF and CR LF, and
    // characters beyond ASCII, so any encoding or line-end handling must match the plain writer.
    const QString texts[] = {
        QString(),
        QStringLiteral("one line"),
        QStringLiteral("a\r\nb\rc\n"),
        QStringLiteral("\r\r\n\n"),
        QStringLiteral("Ünïcödé ✓ 密码\nend"),
    };
    for (const mode_t mask : TestUmasks) {
        const TUmaskScope umask(mask);
        for (const QString& text : texts) {
            const QString plain = folder + QStringLiteral("/plain.txt");
            const QString secret = folder + QStringLiteral("/secret.txt");
            ASSERT_TRUE(TzrtFiles::SaveTextToFile(text, plain));
            WriteWholeFile(secret, QByteArray(5000, 'o')); // replaced whole
            // Granting others read access beforehand shows the save sets 0600 rather than keeping
            // the existing file's permissions.
            ASSERT_TRUE(QFile::setPermissions(
                secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
            ASSERT_TRUE(TzrtFiles::SavePrivateTextToFile(text, secret));
            EXPECT_EQ(ReadWholeFile(secret), ReadWholeFile(plain)) << text.toStdString();
            EXPECT_EQ(FileMode(secret), 0600) << OctalMode(FileMode(secret)).toStdString();
        }
    }
    // Only plain.txt and secret.txt may remain, and Hidden is listed so a dot-named temporary file
    // would also be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no temporary file left";
    // A missing parent folder, a folder as the target and an empty path must each make the save
    // report failure.
    EXPECT_FALSE(TzrtFiles::SavePrivateTextToFile(QStringLiteral("x"),
                                                  folder + QStringLiteral("/missing/x.txt")));
    EXPECT_FALSE(TzrtFiles::SavePrivateTextToFile(QStringLiteral("x"), folder));
    EXPECT_FALSE(TzrtFiles::SavePrivateTextToFile(QStringLiteral("x"), QString()));
}

// Saving through a symbolic link must leave the link in place and replace the target's bytes; the
// expected bytes show a UTF-8 byte order mark before the text and a line feed after it.
TEST(PrivateTextFile, WritesThroughALinkToTheFileItNames)
{
    const QString folder = MakeTestFolder(QStringLiteral("privatelink"));
    const QString target = folder + QStringLiteral("/target.csv");
    const QString link = folder + QStringLiteral("/link.csv");
    WriteWholeFile(target, "old");
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(TzrtFiles::SavePrivateTextToFile(QStringLiteral("new"), link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadWholeFile(target), QByteArray("\xEF\xBB\xBFnew\n"));
}
