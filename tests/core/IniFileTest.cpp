/*
 * Checks TKeyvaleIniFile. The file is read when the object is built, and section and key names are
 * found without regard to case. Writes change the contents held in memory, which ToBytes shows and
 * UpdateFile saves. Written output uses LF only, drops any byte-order mark and comment lines,
 * trims blanks around keys and values, and ends every section with a blank line. Line breaks in
 * names or values are refused. A file with zeros or broken characters is read as empty and marked
 * damaged.
 */
#include "IniFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const QString kMain = QStringLiteral("Main");

} // namespace

// A missing file acts as empty: no section, the default is returned, and ToBytes gives nothing.
// UpdateFile then creates the file with the sections in the order they were first written, the
// keys in write order, text as UTF-8 and a blank line after each section.
TEST(IniFile, MissingFileReadsEmptyAndIsCreatedOnUpdate)
{
    const QString path = MakeTestFolder() + QStringLiteral("/new.ini");
    TKeyvaleIniFile ini(path);
    EXPECT_FALSE(ini.SectionExists(kMain));
    EXPECT_EQ(ini.ReadString(kMain, QStringLiteral("Key"), QStringLiteral("def")),
              QStringLiteral("def"));
    EXPECT_EQ(ini.ToBytes(), QByteArray());

    ini.WriteInteger(kMain, QStringLiteral("Width"), 800);
    ini.WriteString(kMain, QStringLiteral("Name"), QStringLiteral("Caf\u00e9"));
    ini.WriteInteger(QStringLiteral("Second"), QStringLiteral("Top"), -20);
    ini.UpdateFile();
    EXPECT_EQ(ReadWholeFile(path),
              QByteArray("[Main]\nWidth=800\nName=Caf\xC3\xA9\n\n[Second]\nTop=-20\n\n"));
}

TEST(IniFile, RewriteKeepsOtherSectionsAndKeysInTheirOrder)
{
    const QString path = MakeTestFolder() + QStringLiteral("/kept.ini");
    // The hand-written file mixes a byte-order mark, a comment, CR LF breaks, blanks around "="
    // and a last section with no blank line before it.
    WriteWholeFile(path, "\xEF\xBB\xBF"
                         "; written by hand\r\n"
                         "[First]\r\n"
                         "B=2\r\n"
                         "A = spaced value \r\n"
                         "\r\n"
                         "[frmKeyvaleMainPosition]\r\n"
                         "Top=1\r\n"
                         "Left=2\r\n"
                         "[Last]\n"
                         "Z=26\n");
    TKeyvaleIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("first"), QStringLiteral("a"), QString()),
              QStringLiteral("spaced value"));

    // Names are found whatever their case; the stored spelling stays.
    ini.WriteInteger(QStringLiteral("FRMKEYVALEMAINPOSITION"), QStringLiteral("left"), 42);
    // "left" written under an upper-case section name replaced the existing Left in place and kept
    // its spelling. A new key such as Right is added at the end of its section.
    ini.WriteInteger(QStringLiteral("frmKeyvaleMainPosition"), QStringLiteral("Right"), 900);
    ini.UpdateFile();

    // The mark, the comment and the CRs are gone, and the trimmed value and all other sections and
    // keys keep their order.
    EXPECT_EQ(ReadWholeFile(path),
              QByteArray("[First]\nB=2\nA=spaced value\n\n"
                         "[frmKeyvaleMainPosition]\nTop=1\nLeft=42\nRight=900\n\n"
                         "[Last]\nZ=26\n\n"));
}

TEST(IniFile, RepeatedSectionsAndKeysReadTheFirst)
{
    const QString path = MakeTestFolder() + QStringLiteral("/twice.ini");
    // The second header "[s]" differs only in case, so its key J is merged into S. Of the two K
    // keys, only the first is read.
    WriteWholeFile(path, "[S]\nK=1\nK=2\n[s]\nJ=3\n");
    TKeyvaleIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 0), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("J"), 0), 3);
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 7);
    // Writing replaces only the first K. The merged section is written under the first spelling,
    // with the second K still in it.
    EXPECT_EQ(ini.ToBytes(), QByteArray("[S]\nK=7\nK=2\nJ=3\n\n"));
}

// Only decimal whole numbers are accepted, with an optional sign and blanks around them. Anything
// else, including a missing key, gives the default of -1. For example, "2147483648" is one more
// than the largest int, so it falls back.
TEST(IniFile, ReadIntegerFallsBackToTheDefault)
{
    struct Case
    {
        const char* stored; // nullptr: key absent
        int expected;
    };
    const Case cases[] = {
        {"5", 5},      {"-3", -3},         {"+8", 8},
        {" 7 ", 7},    {"0", 0},           {"2147483647", 2147483647},
        {"abc", -1},   {"5x", -1},         {"", -1},
        {"1.5", -1},   {"2147483648", -1}, {"0x10", -1},
        {nullptr, -1},
    };
    const QString path = MakeTestFolder() + QStringLiteral("/ints.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "(absent)");
        WriteWholeFile(path, c.stored != nullptr ? QByteArray("[S]\nV=") + c.stored + "\n"
                                                 : QByteArray("[S]\nOther=1\n"));
        // Built const, which shows that ReadInteger can be called on a const object.
        const TKeyvaleIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("V"), -1), c.expected);
    }
}

// A CR or LF in a value, a key or a section name throws invalid_argument. ToBytes staying empty
// shows that none of the three writes stored anything.
TEST(IniFile, LineBreaksCannotForgeEntries)
{
    TKeyvaleIniFile ini(MakeTestFolder() + QStringLiteral("/forged.ini"));
    EXPECT_THROW(ini.WriteString(kMain, QStringLiteral("K"), QStringLiteral("1\n[Other]\nX=2")),
                 std::invalid_argument);
    EXPECT_THROW(ini.WriteString(kMain, QStringLiteral("K\rX"), QStringLiteral("1")),
                 std::invalid_argument);
    EXPECT_THROW(
        ini.WriteString(QStringLiteral("A]\n[B"), QStringLiteral("K"), QStringLiteral("1")),
        std::invalid_argument);
    EXPECT_EQ(ini.ToBytes(), QByteArray());
}

TEST(IniFile, UnwritableFileThrowsAndUnreadableFileThrows)
{
    const QString folder = MakeTestFolder();
    TKeyvaleIniFile ini(folder + QStringLiteral("/missing/folder/x.ini"));
    ini.WriteInteger(kMain, QStringLiteral("K"), 1);
    // The bad path fails only when UpdateFile runs, not when the object is built or written to.
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error);

    // A folder in place of the file can be neither read nor replaced.
    EXPECT_THROW(TKeyvaleIniFile{folder}, std::runtime_error);
}

// Zeros or broken characters mean the lines between them cannot be trusted: such a file reads
// as empty, says it is damaged, and the next update writes it fresh.
TEST(IniFile, DamagedFileReadsEmptyAndIsWrittenFresh)
{
    const QString path = MakeTestFolder() + QStringLiteral("/x.ini");
    // The explicit length of 21 keeps the four zero bytes after the 17 bytes of text, which a
    // plain C string would cut off.
    const QByteArray cases[] = {
        QByteArray("[Main]\nWidth=800\n\0\0\0\0", 21),
        QByteArray("[Main]\nWidth=8\xFF\xFE"
                   "0\n"),
        QByteArray::fromHex("c3283f00a0a1"),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        WriteWholeFile(path, bytes);
        TKeyvaleIniFile ini(path);
        EXPECT_TRUE(ini.Damaged());
        EXPECT_FALSE(ini.SectionExists(kMain));
        // A damaged file keeps none of its old entries, so after an update it holds only this
        // entry and reads as undamaged.
        ini.WriteInteger(kMain, QStringLiteral("Width"), 900);
        ini.UpdateFile();
        EXPECT_EQ(ReadWholeFile(path), QByteArray("[Main]\nWidth=900\n\n"));
        EXPECT_FALSE(TKeyvaleIniFile(path).Damaged());
    }
}
