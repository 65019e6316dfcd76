// Telling a vault file from any other file by its plain header, before a password is tried.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultFileCheck.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <optional>

namespace {

// The engine's header: its magic text with the zero byte, a page size (stored as the engine
// stores it: 1 for 65536) and filler, padded to the header's length.
QByteArray EngineHeader(int length = KeyvaleVaultHeaderSize, int storedPageSize = 512)
{
    // QByteArray with an explicit length 16 copies the magic's 15 letters and its terminating
    // zero; without the length the zero would be dropped.
    QByteArray header("SQLite format 3", 16); // with the zero byte
    // Bytes 16 and 17 hold the page size big-endian: 512 becomes 0x02 0x00, and 1, the engine's
    // code for 65536, becomes 0x00 0x01.
    header.append(static_cast<char>(storedPageSize >> 8));
    header.append(static_cast<char>(storedPageSize & 0xff));
    // std::max keeps the filler count at zero when length is below 18, and left() then trims, so
    // EngineHeader(16) yields the magic alone.
    header.append(QByteArray(std::max(0, length - 18), '\x01'));
    return header.left(length);
}

// A file of whole pages starting with that header, which counts them.
QByteArray EnginePages(int pageSize, int pages, int storedPageSize)
{
    QByteArray file = EngineHeader(KeyvaleVaultHeaderSize, storedPageSize);
    // Bytes 28 to 31 hold the page count; only byte 31 is set, so a count above 255 would wrap.
    file[28] = 0; // the page count, big-endian
    file[29] = 0;
    file[30] = 0;
    file[31] = static_cast<char>(pages);
    // Pads to pageSize * pages bytes: EnginePages(4096, 3, 4096) gives 12288 bytes whose header
    // counts 3 pages. storedPageSize may differ from pageSize, which the damaged cases use to make
    // the header lie about the length.
    file.append(QByteArray(static_cast<qsizetype>(pageSize) * pages - file.size(), '\x7f'));
    return file;
}

} // namespace

TEST(VaultFileCheckTest, TheEngineHeaderMakesAVaultAndMissingBytesADamagedOne)
{
    // header is what the plain header test expects; file is what the whole file check expects,
    // which, as the cases show, also weighs the length against the header's page size and count.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool header; // the bytes start with a vault's header
        TKeyvaleVaultOpenResult file;
    };
    constexpr auto notAVault = TKeyvaleVaultOpenResult::NotAVault;
    constexpr auto damaged = TKeyvaleVaultOpenResult::Damaged;
    constexpr auto ok = TKeyvaleVaultOpenResult::Ok;
    const QByteArray text("This is a shopping list, not a vault.\nmilk\neggs\nbread and butter "
                          "and jam for the week ahead of us\n");
    QByteArray magicWithoutZero = EngineHeader();
    // Byte 15 is the magic's zero; a space there keeps the visible text but no longer matches.
    magicWithoutZero[15] = ' ';
    // A sound header with too few bytes is Damaged, not NotAVault. For a page and a half, 768 of
    // 1536 bytes remain. With 4096-byte pages stored as 1, the header claims 3 × 65536 bytes while
    // the file holds 12288. A page size that is no power of two, below 512 or 0 already fails the
    // header.
    const Case cases[] = {
        {"a text file", text, false, notAVault},
        {"an empty file", QByteArray(), false, notAVault},
        {"a short text", QByteArray("hello"), false, notAVault},
        {"the magic text alone", EngineHeader(16), false, notAVault},
        {"a header one byte short", EngineHeader(KeyvaleVaultHeaderSize - 1), false, notAVault},
        {"the magic without its zero byte", magicWithoutZero, false, notAVault},
        {"the magic in other letter case", QByteArray("sqlite format 3", 16) + EngineHeader(84),
         false, notAVault},
        {"the magic after other bytes", QByteArray("#") + EngineHeader(), false, notAVault},
        {"a header alone, shorter than its page", EngineHeader(), true, damaged},
        {"one whole page", EnginePages(512, 1, 512), true, ok},
        {"pages of 4096", EnginePages(4096, 3, 4096), true, ok},
        {"pages of 65536, stored as 1", EnginePages(65536, 2, 1), true, ok},
        {"a page and a half", EnginePages(512, 3, 512).left(768), true, damaged},
        {"pages of 4096 read as pages of 65536", EnginePages(4096, 3, 1), true, damaged},
        {"a page size that is no power of two", EnginePages(514, 2, 514), false, notAVault},
        {"a page size below 512", EnginePages(256, 4, 256), false, notAVault},
        {"a page size of 0", EnginePages(512, 2, 0), false, notAVault},
    };
    const QString folder = MakeTestFolder(QStringLiteral("header"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKeyvaleVaultHeader(c.bytes), c.header);
        // Every case writes over the same path, so each check sees only its own bytes.
        const QString path = folder + QStringLiteral("/file.kvd");
        WriteWholeFile(path, c.bytes);
        EXPECT_EQ(CheckKeyvaleVaultFile(path), c.file);
        EXPECT_EQ(IsKeyvaleVaultFile(path), c.header);
        EXPECT_EQ(ReadWholeFile(path), c.bytes); // only read
    }
}

TEST(VaultFileCheckTest, MissingFilesAndFoldersAreNoVaultsAndNothingIsCreated)
{
    const QString folder = MakeTestFolder(QStringLiteral("missing"));
    EXPECT_FALSE(IsKeyvaleVaultFile(folder + QStringLiteral("/none.kvd")));
    // Checking a missing path must leave no file behind.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.kvd")));
    EXPECT_FALSE(IsKeyvaleVaultFile(folder));
    EXPECT_FALSE(IsKeyvaleVaultFile(QString()));
}

TEST(VaultFileCheckTest, NewVaultsPassPlainAndEncrypted)
{
    const QString folder = MakeTestFolder(QStringLiteral("vaults"));
    // An empty password and a real one: the plain header must be readable either way, so an
    // encrypted vault is recognized before its key is tried.
    for (const QString& password : {QString(), QStringLiteral("Vault-Pass7")}) {
        SCOPED_TRACE(password.toStdString());
        // The name carries the password's length, giving v0.kvd and v11.kvd, so the two vaults do
        // not overwrite each other.
        const QString path = folder + QStringLiteral("/v") + QString::number(password.size()) +
                             QStringLiteral(".kvd");
        ASSERT_TRUE(DatabaseCreateNew(path, QString(), password, false));
        EXPECT_TRUE(IsKeyvaleVaultFile(path));
    }
}

TEST(VaultFileCheckTest, OnlyAJournalWithTheEnginesHeaderWaitsBesideAVault)
{
    // The eight bytes a journal starts with once the engine has written its header.
    const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    struct Case
    {
        const char* name;
        std::optional<QByteArray> journal; // none: no journal file
        bool waits;
    };
    // Only a journal that begins with those eight bytes counts. An empty one, one whose header was
    // zeroed, and one cut after five bytes do not.
    const Case cases[] = {
        {"no journal", std::nullopt, false},
        {"an empty journal", QByteArray(), false},
        {"a journal whose header was zeroed", QByteArray(512, '\0'), false},
        {"a journal cut inside its magic", magic.left(5), false},
        {"a journal with the engine's header", magic + QByteArray(504, '\x01'), true},
    };
    const QString folder = MakeTestFolder(QStringLiteral("journal"));
    const QString path = folder + QStringLiteral("/v.kvd");
    ASSERT_TRUE(DatabaseCreateNew(path, QString(), QStringLiteral("Vault-Pass7"), false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's journal goes first, so "no journal" really has none and each write
        // starts from nothing.
        QFile::remove(path + QStringLiteral("-journal"));
        if (c.journal)
            WriteWholeFile(path + QStringLiteral("-journal"), *c.journal);
        EXPECT_EQ(KeyvaleVaultJournalWaits(path), c.waits);
    }
}
