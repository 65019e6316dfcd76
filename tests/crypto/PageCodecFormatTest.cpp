// The encrypted file format against OpenSSL as an independent reading of it: files the codec
// writes decode page by page with the oracle and open as plain databases, files the oracle
// encrypts (in both page-1 layouts) open through the codec, and journals hold their page images
// exactly as the database file holds those pages.

#include "CRCodecFile.h"
#include "CRCodecReadAhead.h"
#include "CRCodecVfs.h"
#include "CRHugePages.h"
#include "OpenSslOracle.h"
#include "PageCodecSupport.h"
#include "TestSupport.h"

#include <QFile>

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string Key = "Schlüssel des Tresors";
const std::string kMarker = "MARKER-7f3a-plain-text";

class PageCodec : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(KeyvaleRegisterCodecVfs(), SQLITE_OK); }
};

void KeyDatabase(TRawDb& db, const std::string& algorithm, const std::string& key)
{
    ASSERT_EQ(db.Exec("PRAGMA encryption=" + algorithm), SQLITE_OK) << db.Error();
    ASSERT_EQ(sqlite3_key(db.Handle(), key.c_str(), static_cast<int>(key.size())), SQLITE_OK);
}

// Tables with an index, rows spread over many pages and a blob long enough for a chain of
// overflow pages; the marker text sits in the rows.
void FillSample(TRawDb& db, int pageSize, const std::string& marker = kMarker)
{
    const std::string sql =
        "CREATE TABLE accounts(id INTEGER PRIMARY KEY, name TEXT, note TEXT, data BLOB);"
        "CREATE INDEX accounts_name ON accounts(name);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) "
        "INSERT INTO accounts(name, note) SELECT 'account ' || i || ' " +
        marker + "', printf('%0*d', 150 + i, i) FROM n;" +
        "INSERT INTO accounts(name, note, data) VALUES ('big " + marker + "', 'big', randomblob(" +
        std::to_string(3 * pageSize) + "));";
    ASSERT_EQ(db.Exec(sql), SQLITE_OK) << db.Error();
}

std::string HeaderText(const TBytes& file)
{
    return std::string(file.begin(), file.begin() + 16);
}

bool HasCurrentLayout(const TBytes& file)
{
    return file.size() >= 24 && file[21] == 0x40 && file[22] == 0x20 && file[23] == 0x20;
}

// --- files the codec writes ---------------------------------------------------------------------

struct TWriteCase
{
    const char* Algorithm;
    int PageSize;
};

class WrittenFiles : public PageCodec, public ::testing::WithParamInterface<TWriteCase>
{
};

TEST_P(WrittenFiles, DecodeWithTheOracleAndOpenAsPlainDatabases)
{
    const auto [algorithm, pageSize] = GetParam();
    const QString folder = MakeTestFolder(QStringLiteral("written"));
    const QString path = folder + QStringLiteral("/vault.db");
    std::string expected;
    {
        TRawDb db(path, KeyvaleCodecVfsName);
        KeyDatabase(db, algorithm, Key);
        ASSERT_EQ(db.Exec("PRAGMA page_size=" + std::to_string(pageSize)), SQLITE_OK);
        FillSample(db, pageSize);
        ASSERT_EQ(db.Text("PRAGMA page_size"), std::to_string(pageSize));
        expected = Dump(db);
    }
    ASSERT_EQ(expected.rfind("ok\n", 0), 0u) << expected;

    const TBytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size() % static_cast<std::size_t>(pageSize), 0u);
    EXPECT_GT(file.size() / static_cast<std::size_t>(pageSize), 4u);
    EXPECT_FALSE(Contains(file, kMarker));
    // The engine's header is plain; the rest of page 1 is not.
    EXPECT_EQ(HeaderText(file), std::string("SQLite format 3\0", 16));
    EXPECT_TRUE(HasCurrentLayout(file));
    EXPECT_FALSE(Contains(file, "CREATE TABLE accounts"));

    const QString plain = folder + QStringLiteral("/plain.db");
    const TBytes decoded = OracleDecodeFile(file, algorithm, Key);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 100, decoded.begin()));
    WriteFileBytes(plain, decoded);
    EXPECT_EQ(PlainDump(plain), expected);
    EXPECT_NE(PlainDump(path), expected) << "the encrypted file opened as a plain database";
}

INSTANTIATE_TEST_SUITE_P(
    PageSizesAndCiphers, WrittenFiles,
    ::testing::Values(TWriteCase{"Blowfish", 512}, TWriteCase{"Blowfish", 1024},
                      TWriteCase{"Blowfish", 4096}, TWriteCase{"Blowfish", 65536},
                      TWriteCase{"TripleDES", 4096}, TWriteCase{"AES128", 1024},
                      TWriteCase{"AES192", 4096}, TWriteCase{"AES256", 8192},
                      TWriteCase{"Cast128", 2048}),
    [](const auto& param) {
        return std::string(param.param.Algorithm) + "_" + std::to_string(param.param.PageSize);
    });

TEST_F(PageCodec, RC4FilesRoundTripAndHideTheirText)
{
    const QString path = MakeTestFolder(QStringLiteral("rc4")) + QStringLiteral("/vault.db");
    std::string expected;
    {
        TRawDb db(path, KeyvaleCodecVfsName);
        KeyDatabase(db, "RC4", Key);
        FillSample(db, 4096);
        expected = Dump(db);
    }
    EXPECT_FALSE(Contains(ReadFileBytes(path), kMarker));
    TRawDb db(path, KeyvaleCodecVfsName, false);
    KeyDatabase(db, "RC4", Key);
    EXPECT_EQ(Dump(db), expected);
}

// --- files the oracle encrypts ----------------------------------------------------------------

struct TReadCase
{
    const char* Algorithm;
    int PageSize;
    bool OlderLayout;
};

class OracleFiles : public PageCodec, public ::testing::WithParamInterface<TReadCase>
{
};

TEST_P(OracleFiles, OpenThroughTheCodecAndAreWrittenBackInTheCurrentLayout)
{
    const auto [algorithm, pageSize, older] = GetParam();
    const QString folder = MakeTestFolder(QStringLiteral("oracle"));
    const QString plain = folder + QStringLiteral("/plain.db");
    std::string expected;
    {
        TRawDb db(plain, nullptr);
        ASSERT_EQ(db.Exec("PRAGMA page_size=" + std::to_string(pageSize)), SQLITE_OK);
        FillSample(db, pageSize);
        expected = Dump(db);
    }
    const QString path = folder + QStringLiteral("/vault.db");
    const TBytes encrypted = OracleEncodeFile(ReadFileBytes(plain), algorithm, Key, older);
    ASSERT_EQ(HasCurrentLayout(encrypted), !older);
    WriteFileBytes(path, encrypted);

    std::string changed;
    {
        TRawDb db(path, KeyvaleCodecVfsName, false);
        KeyDatabase(db, algorithm, Key);
        EXPECT_EQ(Dump(db), expected);
        EXPECT_EQ(ReadFileBytes(path), encrypted) << "reading wrote to the file";
        // Any write transaction rewrites page 1 (its change counter).
        ASSERT_EQ(db.Exec("INSERT INTO accounts(name) VALUES ('written back')"), SQLITE_OK);
        changed = Dump(db);
    }
    const TBytes file = ReadFileBytes(path);
    EXPECT_TRUE(HasCurrentLayout(file));
    EXPECT_FALSE(Contains(file, kMarker));
    const QString decoded = folder + QStringLiteral("/decoded.db");
    WriteFileBytes(decoded, OracleDecodeFile(file, algorithm, Key));
    EXPECT_EQ(PlainDump(decoded), changed);
    EXPECT_NE(changed.find("written back"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BothLayouts, OracleFiles,
    ::testing::Values(TReadCase{"Blowfish", 1024, false}, TReadCase{"Blowfish", 1024, true},
                      TReadCase{"Blowfish", 4096, false}, TReadCase{"Blowfish", 4096, true},
                      TReadCase{"Blowfish", 512, true}, TReadCase{"AES256", 4096, true},
                      TReadCase{"Cast128", 8192, true}),
    [](const auto& param) {
        return std::string(param.param.Algorithm) + "_" + std::to_string(param.param.PageSize) +
               (param.param.OlderLayout ? "_Older" : "_Current");
    });

// --- wrong keys -----------------------------------------------------------------------------

TEST_F(PageCodec, WrongKeysFailAtTheFirstSchemaReadAndChangeNothing)
{
    const QString folder = MakeTestFolder(QStringLiteral("wrong"));
    const QString encrypted = folder + QStringLiteral("/encrypted.db");
    const QString plain = folder + QStringLiteral("/plain.db");
    {
        TRawDb db(encrypted, KeyvaleCodecVfsName);
        KeyDatabase(db, "Blowfish", Key);
        FillSample(db, 4096);
        TRawDb other(plain, KeyvaleCodecVfsName);
        FillSample(other, 4096);
    }
    struct TAttempt
    {
        const char* Name;
        QString Path;
        const char* Vfs;
        const char* Algorithm; // null: no pragma and no key
        std::string Key;
    };
    const TAttempt attempts[] = {
        {"wrong key", encrypted, KeyvaleCodecVfsName, "Blowfish", Key + "x"},
        {"right key, other cipher", encrypted, KeyvaleCodecVfsName, "AES256", Key},
        {"no key", encrypted, KeyvaleCodecVfsName, nullptr, ""},
        {"plain engine", encrypted, nullptr, nullptr, ""},
        {"key for a plain file", plain, KeyvaleCodecVfsName, "Blowfish", Key},
    };
    for (const TAttempt& attempt : attempts) {
        SCOPED_TRACE(attempt.Name);
        const TBytes before = ReadFileBytes(attempt.Path);
        {
            TRawDb db(attempt.Path, attempt.Vfs, false);
            if (attempt.Algorithm != nullptr)
                KeyDatabase(db, attempt.Algorithm, attempt.Key);
            const int rc = db.Exec("SELECT * FROM sqlite_master");
            EXPECT_TRUE(rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) << rc << " " << db.Error();
        }
        EXPECT_EQ(ReadFileBytes(attempt.Path), before);
        EXPECT_FALSE(QFile::exists(attempt.Path + QStringLiteral("-journal")));
    }
}

// --- journal ------------------------------------------------------------------------------------

std::uint32_t BigEndian32(const TBytes& bytes, std::size_t offset)
{
    return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
           (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

TEST_F(PageCodec, JournalImagesAreTheEncryptedPagesTheTransactionReplaces)
{
    constexpr int PageSize = 1024;
    const QString path = MakeTestFolder(QStringLiteral("journal")) + QStringLiteral("/vault.db");
    {
        TRawDb db(path, KeyvaleCodecVfsName);
        KeyDatabase(db, "Blowfish", Key);
        ASSERT_EQ(db.Exec("PRAGMA page_size=1024"), SQLITE_OK);
        FillSample(db, PageSize);
    }
    const TBytes before = ReadFileBytes(path);
    const std::string newMarker = "NEW-MARKER-in-transaction";

    TRawDb db(path, KeyvaleCodecVfsName, false);
    KeyDatabase(db, "Blowfish", Key);
    const std::string content = Dump(db);
    // A schema change journals page 1 too.
    ASSERT_EQ(db.Exec("BEGIN; CREATE TABLE extra(x); UPDATE accounts SET note = note || '" +
                      newMarker + "';"),
              SQLITE_OK)
        << db.Error();

    const QString journalPath = path + QStringLiteral("-journal");
    const TBytes journal = ReadFileBytes(journalPath);
    EXPECT_FALSE(Contains(journal, kMarker));
    EXPECT_FALSE(Contains(journal, newMarker));
    EXPECT_FALSE(Contains(ReadFileBytes(path), newMarker));

    // Header: magic (written when the journal is first synced), record count, checksum seed,
    // size, sector size, page size.
    ASSERT_GE(journal.size(), 28u);
    const std::uint32_t seed = BigEndian32(journal, 12);
    const std::uint32_t sector = BigEndian32(journal, 20);
    ASSERT_EQ(BigEndian32(journal, 24), static_cast<std::uint32_t>(PageSize));
    std::size_t records = 0;
    bool sawPageOne = false;
    for (std::size_t offset = sector; offset + PageSize + 8 <= journal.size();
         offset += PageSize + 8) {
        const std::uint32_t number = BigEndian32(journal, offset);
        SCOPED_TRACE(number);
        ASSERT_GE(number, 1u);
        const std::size_t page = (number - 1) * static_cast<std::size_t>(PageSize);
        ASSERT_LE(page + PageSize, before.size());
        const TBytes image(journal.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                           journal.begin() + static_cast<std::ptrdiff_t>(offset + 4 + PageSize));
        // Byte for byte the page as the file held it: same key, same zero IV.
        EXPECT_TRUE(std::equal(image.begin(), image.end(),
                               before.begin() + static_cast<std::ptrdiff_t>(page)));
        // The checksum covers the image as stored, as a codec inside the engine computes it.
        std::uint32_t sum = seed;
        for (int i = PageSize - 200; i > 0; i -= 200)
            sum += image[static_cast<std::size_t>(i)];
        EXPECT_EQ(BigEndian32(journal, offset + 4 + PageSize), sum);
        sawPageOne = sawPageOne || number == 1;
        ++records;
    }
    EXPECT_GT(records, 3u);
    EXPECT_TRUE(sawPageOne);

    ASSERT_EQ(db.Exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(Dump(db), content);
    db.Close();
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(QFile::exists(journalPath));
}

// A crash image: the database file with pages of an unfinished transaction already written
// (the cache spilled) and its hot journal. Whoever opens it first rolls the journal back; the
// checksums cover the encrypted images, so the rollback restores the old file exactly even for
// a wrong key or the plain engine, which then fail to read it.
TEST_F(PageCodec, HotJournalRestoresTheOldFileWhateverKeyOpensIt)
{
    const QString folder = MakeTestFolder(QStringLiteral("hot"));
    const QString path = folder + QStringLiteral("/vault.db");
    {
        TRawDb db(path, KeyvaleCodecVfsName);
        KeyDatabase(db, "Blowfish", Key);
        FillSample(db, 4096);
    }
    const TBytes before = ReadFileBytes(path);
    std::string content;
    TBytes crashedFile;
    TBytes crashedJournal;
    {
        TRawDb db(path, KeyvaleCodecVfsName, false);
        KeyDatabase(db, "Blowfish", Key);
        content = Dump(db);
        ASSERT_EQ(db.Exec("PRAGMA cache_size=2; BEGIN; UPDATE accounts SET note = "
                          "note || hex(randomblob(300)); DELETE FROM accounts WHERE id % 3 = 0;"),
                  SQLITE_OK)
            << db.Error();
        crashedFile = ReadFileBytes(path);
        crashedJournal = ReadFileBytes(path + QStringLiteral("-journal"));
        ASSERT_EQ(db.Exec("ROLLBACK"), SQLITE_OK);
    }
    ASSERT_NE(crashedFile, before) << "the transaction wrote no page before its commit";

    struct TOpener
    {
        const char* Name;
        const char* Vfs;
        const char* Algorithm;
        std::string Key;
        bool Reads;
    };
    const TOpener openers[] = {
        {"right key", KeyvaleCodecVfsName, "Blowfish", Key, true},
        {"wrong key", KeyvaleCodecVfsName, "Blowfish", "not the key", false},
        {"no key", KeyvaleCodecVfsName, nullptr, "", false},
        {"plain engine", nullptr, nullptr, "", false},
    };
    for (const TOpener& opener : openers) {
        SCOPED_TRACE(opener.Name);
        const QString copy =
            MakeTestFolder(QStringLiteral("crashed")) + QStringLiteral("/vault.db");
        WriteFileBytes(copy, crashedFile);
        WriteFileBytes(copy + QStringLiteral("-journal"), crashedJournal);
        {
            TRawDb db(copy, opener.Vfs, false);
            if (opener.Algorithm != nullptr)
                KeyDatabase(db, opener.Algorithm, opener.Key);
            if (opener.Reads)
                EXPECT_EQ(Dump(db), content);
            else
                EXPECT_NE(db.Exec("SELECT * FROM sqlite_master"), SQLITE_OK);
        }
        EXPECT_EQ(ReadFileBytes(copy), before);
        EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-journal")));
    }
}

// --- the page transform itself ----------------------------------------------------------------

TBytes PatternPage(std::size_t size, std::uint8_t seed)
{
    TBytes page(size);
    for (std::size_t i = 0; i < size; ++i)
        page[i] = static_cast<std::uint8_t>(i * 7 + seed);
    // A page-1 header of the current layout, in case it is used as page 1.
    const char magic[] = "SQLite format 3";
    std::copy(magic, magic + 16, page.begin());
    page[16] = static_cast<std::uint8_t>(size >> 8);
    page[17] = static_cast<std::uint8_t>(size & 0xFF);
    page[21] = 0x40;
    page[22] = 0x20;
    page[23] = 0x20;
    return page;
}

TEST(PageTransform, PagesAreEncryptedAloneAndWithoutTheirNumber)
{
    TSQLiteCodec codec(Key, Key, eaBlowfish);
    const TBytes page = PatternPage(1024, 3);
    const std::uint8_t* out = codec.EncodePage(page.data(), page.size(), 2, false);
    const TBytes second(out, out + page.size());
    out = codec.EncodePage(page.data(), page.size(), 7, false);
    EXPECT_EQ(TBytes(out, out + page.size()), second) << "the page number changed the ciphertext";
    EXPECT_EQ(second,
              OracleEncryptRun(OracleCipher("Blowfish"), OracleKey(OracleCipher("Blowfish"), Key),
                               page.data(), page.size()));
    TBytes back = second;
    codec.DecodePage(back.data(), back.size(), 2);
    EXPECT_EQ(back, page);
}

TEST(PageTransform, PageOneKeepsItsHeaderAndEndsInAPartialBlock)
{
    TSQLiteCodec codec(Key, Key, eaBlowfish);
    const TBytes page = PatternPage(1024, 9);
    const std::uint8_t* out = codec.EncodePage(page.data(), page.size(), 1, false);
    const TBytes encoded(out, out + page.size());
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 100, encoded.begin()));
    // 924 bytes: 115 blocks and a 4-byte tail under the partial-block rule.
    const TBytes run = OracleEncryptRun(
        OracleCipher("Blowfish"), OracleKey(OracleCipher("Blowfish"), Key), page.data() + 100, 924);
    EXPECT_TRUE(std::equal(run.begin(), run.end(), encoded.begin() + 100));
    TBytes back = encoded;
    codec.DecodePage(back.data(), back.size(), 1);
    EXPECT_EQ(back, page);
}

// A commit's pages are encrypted several at a time: each must come out as that page alone would,
// page 1 among them with its plain header, whatever the number of pages in the batch.
TEST(PageTransform, PagesEncodedTogetherAreEachAsEncodedAlone)
{
    struct TBatch
    {
        const char* Algorithm;
        TCREncryptionAlgorithm Value;
        std::vector<std::uint32_t> Numbers;
    };
    const std::vector<TBatch> batches = {
        {"Blowfish", eaBlowfish, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"Blowfish", eaBlowfish, {5, 1, 6, 2, 9}},
        {"Blowfish", eaBlowfish, {1}},
        {"Blowfish",
         eaBlowfish,
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"AES256", eaAES256, {3, 1, 4, 5, 6, 7}},
        {"Cast128", eaCast128, {2, 3, 1}},
    };
    for (const TBatch& batch : batches) {
        SCOPED_TRACE(std::string(batch.Algorithm) + ", " + std::to_string(batch.Numbers.size()) +
                     " pages");
        TSQLiteCodec codec(Key, Key, batch.Value);
        std::vector<TBytes> pages;
        std::vector<std::uint8_t*> pointers;
        for (std::size_t i = 0; i < batch.Numbers.size(); ++i)
            pages.push_back(PatternPage(1024, static_cast<std::uint8_t>(i * 13 + 1)));
        const std::vector<TBytes> plain = pages;
        for (TBytes& page : pages)
            pointers.push_back(page.data());
        codec.EncodePagesInPlace(pointers.data(), batch.Numbers.data(), pages.size(), 1024);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const std::uint32_t number = batch.Numbers[i];
            const std::uint8_t* alone = codec.EncodePage(plain[i].data(), 1024, number, false);
            EXPECT_EQ(pages[i], TBytes(alone, alone + 1024)) << "page " << number;
            EXPECT_EQ(OracleDecodePage(pages[i], number, batch.Algorithm, Key), plain[i])
                << "page " << number;
        }
    }
}

TEST(PageTransform, OlderPageOneLayoutIsReadFromByte16)
{
    TSQLiteCodec codec(Key, Key, eaBlowfish);
    const TBytes page = PatternPage(4096, 1);
    const TBytes run =
        OracleEncryptRun(OracleCipher("Blowfish"), OracleKey(OracleCipher("Blowfish"), Key),
                         page.data() + 16, page.size() - 16);
    TBytes older(page.begin(), page.begin() + 16);
    older.insert(older.end(), run.begin(), run.end());
    codec.DecodePage(older.data(), older.size(), 1);
    EXPECT_EQ(older, page);
}

TEST(PageTransform, EmptyKeysPassPagesUnchangedAndEachDirectionHasItsKey)
{
    TSQLiteCodec plain("", "", eaBlowfish);
    const TBytes page = PatternPage(512, 5);
    EXPECT_EQ(plain.EncodePage(page.data(), page.size(), 3, false), page.data());
    TBytes copy = page;
    plain.DecodePage(copy.data(), copy.size(), 3);
    EXPECT_EQ(copy, page);

    // While a file is re-keyed: journal images under the read key, the file under the write key.
    TSQLiteCodec rekeying("old key", "new key", eaBlowfish);
    const std::uint8_t* out = rekeying.EncodePage(page.data(), page.size(), 3, true);
    EXPECT_EQ(OracleDecodePage(TBytes(out, out + page.size()), 3, "Blowfish", "old key"), page);
    out = rekeying.EncodePage(page.data(), page.size(), 3, false);
    EXPECT_EQ(OracleDecodePage(TBytes(out, out + page.size()), 3, "Blowfish", "new key"), page);
}

TEST(PageTransform, AlgorithmNamesInAnyCase)
{
    const std::pair<const char*, int> names[] = {{"TripleDES", eaTripleDES},
                                                 {"BLOWFISH", eaBlowfish},
                                                 {"blowfish", eaBlowfish},
                                                 {"Aes128", eaAES128},
                                                 {"AES192", eaAES192},
                                                 {"aes256", eaAES256},
                                                 {"Cast128", eaCast128},
                                                 {"rc4", eaRC4},
                                                 {"Default", 7},
                                                 {"Twofish", 7},
                                                 {"", 7},
                                                 {nullptr, 7}};
    for (const auto& [name, value] : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        EXPECT_EQ(KeyvaleCodecAlgorithmOfName(name), value);
    }
}

} // namespace

// --- every page read at once
// ----------------------------------------------------------------------

namespace {

// A file of many more pages than the layer reads ahead from, in both page-1 layouts, written
// by the oracle; the plain file's content.
constexpr int kLargeRows = 3200;

struct TLargeFile
{
    QString Path;
    std::string Content;
};

TLargeFile MakeLargeOracleFile(const QString& folder, const std::string& algorithm, int pageSize,
                               bool older)
{
    TLargeFile made;
    const QString plain = folder + QStringLiteral("/plain.db");
    {
        TRawDb db(plain, nullptr);
        EXPECT_EQ(db.Exec("PRAGMA page_size=" + std::to_string(pageSize) +
                          ";CREATE TABLE accounts(id INTEGER PRIMARY KEY, note TEXT);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < " +
                          std::to_string(kLargeRows) +
                          ") INSERT INTO accounts(note) "
                          "SELECT printf('%0*d', 300 + i % 200, i) FROM n;"),
                  SQLITE_OK)
            << db.Error();
        made.Content = Dump(db);
    }
    made.Path = folder + QStringLiteral("/large.db");
    WriteFileBytes(made.Path, OracleEncodeFile(ReadFileBytes(plain), algorithm, Key, older));
    return made;
}

void AskReadAhead(TRawDb& db)
{
    ASSERT_EQ(sqlite3_file_control(db.Handle(), "main", KeyvaleFcntlReadAhead, nullptr), SQLITE_OK);
}

// The cores this thread may run on, and a scope that restricts it to the first few of them and
// gives it back its own set when it ends.
std::vector<int> AllowedCores(const cpu_set_t& set)
{
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cores.push_back(cpu);
    }
    return cores;
}

class TRestrictedCores
{
public:
    explicit TRestrictedCores(std::size_t count)
    {
        CPU_ZERO(&FOriginal);
        FSaved = sched_getaffinity(0, sizeof FOriginal, &FOriginal) == 0;
        const std::vector<int> cores = AllowedCores(FOriginal);
        cpu_set_t restricted;
        CPU_ZERO(&restricted);
        for (std::size_t i = 0; i < std::min(count, cores.size()); ++i)
            CPU_SET(cores[i], &restricted);
        FRestricted = FSaved && sched_setaffinity(0, sizeof restricted, &restricted) == 0;
    }
    ~TRestrictedCores()
    {
        if (FRestricted)
            sched_setaffinity(0, sizeof FOriginal, &FOriginal);
    }
    TRestrictedCores(const TRestrictedCores&) = delete;
    TRestrictedCores& operator=(const TRestrictedCores&) = delete;

    bool Restricted() const { return FRestricted; }

private:
    cpu_set_t FOriginal;
    bool FSaved = false;
    bool FRestricted = false;
};

} // namespace

// The page check reads every page once, from pages read and decoded at once on several threads:
// what it and every later read see is the oracle's decoding, and a damaged page is still found.
TEST_F(PageCodec, PagesReadAtOnceAreTheFilesPagesAndADamagedOneIsFound)
{
    const TReadCase cases[] = {
        {"Blowfish", 4096, false}, {"Blowfish", 1024, true}, {"AES256", 2048, false}};
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Algorithm << " " << c.PageSize);
        const QString folder = MakeTestFolder(QStringLiteral("ahead"));
        const TLargeFile file = MakeLargeOracleFile(folder, c.Algorithm, c.PageSize, c.OlderLayout);
        const TBytes bytes = ReadFileBytes(file.Path);
        ASSERT_GT(bytes.size() / static_cast<std::size_t>(c.PageSize), std::size_t{300});
        {
            TRawDb db(file.Path, KeyvaleCodecVfsName, false);
            KeyDatabase(db, c.Algorithm, Key);
            AskReadAhead(db);
            EXPECT_EQ(db.Text("PRAGMA quick_check"), "ok");
            EXPECT_EQ(Dump(db), file.Content);
        }
        EXPECT_EQ(ReadFileBytes(file.Path), bytes) << "reading wrote to the file";

        // One byte changed in the b-tree header of a page in the middle of the file.
        TBytes damaged = bytes;
        const auto pageSize = static_cast<std::size_t>(c.PageSize);
        damaged[bytes.size() / pageSize / 2 * pageSize + 3] ^= 0x5a;
        WriteFileBytes(file.Path, damaged);
        TRawDb db(file.Path, KeyvaleCodecVfsName, false);
        KeyDatabase(db, c.Algorithm, Key);
        AskReadAhead(db);
        EXPECT_NE(db.Text("PRAGMA quick_check"), "ok");
    }
}

// The pages are decoded on as many threads as the process may use cores (taskset, a container's
// CPU set), at most eight, not on every core of the machine; on one core the pages are read at
// once all the same, and the page check sees the file as it is.
TEST_F(PageCodec, PagesReadAtOnceUseTheCoresTheProcessMayRunOn)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    const std::size_t available = AllowedCores(own).size();
    const std::size_t cases[] = {1, 2, 3, available};
    for (const std::size_t allowed : cases) {
        if (allowed > available)
            continue;
        SCOPED_TRACE(allowed);
        const TRestrictedCores restricted(allowed);
        ASSERT_TRUE(restricted.Restricted());
        EXPECT_EQ(TCodecReadAhead::Threads(), std::min<std::size_t>(allowed, 8));
    }
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(AllowedCores(own).size(), available) << "the test's own cores were not given back";

    const QString folder = MakeTestFolder(QStringLiteral("one-core"));
    const TLargeFile file = MakeLargeOracleFile(folder, "Blowfish", 1024, false);
    const TRestrictedCores oneCore(1);
    ASSERT_TRUE(oneCore.Restricted());
    TRawDb db(file.Path, KeyvaleCodecVfsName, false);
    KeyDatabase(db, "Blowfish", Key);
    AskReadAhead(db);
    EXPECT_EQ(db.Text("PRAGMA quick_check"), "ok");
    EXPECT_EQ(Dump(db), file.Content);
}

// Pages read ahead give their memory back once every page on it has been copied; a page asked
// for again after that (a cache too small to keep it) is read from the file as ever, within
// the same transaction. While spare pages are kept, the memory given back is what the engine's
// cache grows into.
TEST_F(PageCodec, PagesAskedForAgainAfterTheirMemoryWentBackAreReadFromTheFile)
{
    for (const int pageSize : {1024, 4096})
        for (const bool keepSpare : {false, true}) {
            SCOPED_TRACE(testing::Message() << pageSize << (keepSpare ? " spare pages kept" : ""));
            std::optional<TKeyvaleSpareHugePages> spare;
            if (keepSpare)
                spare.emplace();
            const QString folder = MakeTestFolder(QStringLiteral("again"));
            const TLargeFile file = MakeLargeOracleFile(folder, "Blowfish", pageSize, false);
            TRawDb db(file.Path, KeyvaleCodecVfsName, false);
            KeyDatabase(db, "Blowfish", Key);
            ASSERT_EQ(db.Exec("PRAGMA cache_size=10"), SQLITE_OK) << db.Error();
            ASSERT_EQ(db.Exec("BEGIN"), SQLITE_OK) << db.Error();
            AskReadAhead(db);
            EXPECT_EQ(db.Text("PRAGMA quick_check"), "ok");
            EXPECT_EQ(Dump(db), file.Content);
            EXPECT_EQ(db.Text("PRAGMA quick_check"), "ok");
            ASSERT_EQ(db.Exec("COMMIT"), SQLITE_OK) << db.Error();
        }
}

// Pages read ahead serve only the transaction they were read for: once it ends another
// connection may change the file, and the next reads see the change.
TEST_F(PageCodec, PagesReadAtOnceAreNeverServedAfterTheirTransaction)
{
    const QString folder = MakeTestFolder(QStringLiteral("stale"));
    const TLargeFile file = MakeLargeOracleFile(folder, "Blowfish", 4096, false);
    TRawDb reader(file.Path, KeyvaleCodecVfsName, false);
    KeyDatabase(reader, "Blowfish", Key);
    TRawDb writer(file.Path, KeyvaleCodecVfsName, false);
    KeyDatabase(writer, "Blowfish", Key);
    const std::string total = "SELECT sum(length(note)) FROM accounts";

    AskReadAhead(reader);
    const std::string before = reader.Text(total);
    ASSERT_EQ(writer.Exec("UPDATE accounts SET note = note || 'x'"), SQLITE_OK) << writer.Error();
    EXPECT_EQ(reader.Text(total), std::to_string(std::stoll(before) + kLargeRows));

    // Asked again, the new pages are what is read at once.
    AskReadAhead(reader);
    EXPECT_EQ(reader.Text("PRAGMA quick_check"), "ok");
    EXPECT_EQ(reader.Text(total), std::to_string(std::stoll(before) + kLargeRows));
    EXPECT_EQ(Dump(reader), Dump(writer));
}

// --- pages held back while a commit writes them ---------------------------------------------

namespace {

// The database file object of a connection's main database, as the engine calls it.
sqlite3_file* MainFile(TRawDb& db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
        return nullptr;
    return file;
}

} // namespace

// Pages written to the file are held back to be encrypted together, but whatever the engine
// does next with the file sees them: after each operation the file itself holds every page
// written before it, encrypted as the oracle reads it, and has the size those writes gave it.
TEST_F(PageCodec, HeldPageWritesAreInTheFileBeforeAnyOtherOperation)
{
    constexpr int P = 1024;
    struct TOperation
    {
        const char* Name;
        std::function<int(sqlite3_file*, TRawDb&, sqlite3_int64 oldSize)> Run;
        // The file's size in pages afterwards, relative to its size before the writes.
        int AddedPages;
    };
    std::vector<std::uint8_t> buffer(P);
    const TBytes secondPage = PatternPage(P, 41);
    const std::vector<TOperation> operations = {
        {"read of another page",
         [&](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             return f->pMethods->xRead(f, buffer.data(), P, 3 * P);
         },
         2},
        {"read of a held page",
         [&](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             const int rc = f->pMethods->xRead(f, buffer.data(), P, P);
             return rc == SQLITE_OK && TBytes(buffer.begin(), buffer.end()) != secondPage
                        ? SQLITE_CORRUPT
                        : rc;
         },
         2},
        {"size",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64 oldSize) {
             sqlite3_int64 size = 0;
             const int rc = f->pMethods->xFileSize(f, &size);
             return rc == SQLITE_OK && size != oldSize + 2 * P ? SQLITE_CORRUPT : rc;
         },
         2},
        {"sync",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             return f->pMethods->xSync(f, SQLITE_SYNC_NORMAL);
         },
         2},
        {"sync request",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             const int rc = f->pMethods->xFileControl(f, SQLITE_FCNTL_SYNC, nullptr);
             return rc == SQLITE_NOTFOUND ? SQLITE_OK : rc;
         },
         2},
        {"truncate to the old size",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64 oldSize) {
             return f->pMethods->xTruncate(f, oldSize);
         },
         0},
        {"lock",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             return f->pMethods->xLock(f, SQLITE_LOCK_SHARED);
         },
         2},
        {"unlock",
         [](sqlite3_file* f, TRawDb&, sqlite3_int64) {
             return f->pMethods->xUnlock(f, SQLITE_LOCK_NONE);
         },
         2},
        {"close",
         [](sqlite3_file*, TRawDb& db, sqlite3_int64) {
             db.Close();
             return SQLITE_OK;
         },
         2},
    };
    const QString folder = MakeTestFolder(QStringLiteral("held"));
    for (const TOperation& operation : operations) {
        SCOPED_TRACE(operation.Name);
        const QString path =
            folder + QStringLiteral("/%1.db").arg(QString::fromUtf8(operation.Name));
        {
            TRawDb db(path, KeyvaleCodecVfsName);
            KeyDatabase(db, "Blowfish", Key);
            ASSERT_EQ(db.Exec("PRAGMA page_size=1024"), SQLITE_OK);
            FillSample(db, P);
        }
        const TBytes before = ReadFileBytes(path);
        const auto pages = static_cast<std::uint32_t>(before.size() / P);
        TRawDb db(path, KeyvaleCodecVfsName, false);
        KeyDatabase(db, "Blowfish", Key);
        ASSERT_EQ(db.Text("PRAGMA quick_check"), "ok");
        sqlite3_file* file = MainFile(db);
        ASSERT_NE(file, nullptr);
        // Two pages of the file and one past its end, as a commit writes them.
        const std::vector<std::pair<std::uint32_t, TBytes>> written = {
            {2, secondPage}, {3, PatternPage(P, 42)}, {pages + 2, PatternPage(P, 43)}};
        for (const auto& [number, image] : written)
            ASSERT_EQ(file->pMethods->xWrite(file, image.data(), P,
                                             static_cast<sqlite3_int64>(number - 1) * P),
                      SQLITE_OK);

        ASSERT_EQ(operation.Run(file, db, static_cast<sqlite3_int64>(before.size())), SQLITE_OK);
        const TBytes after = ReadFileBytes(path);
        const std::uint32_t expectedPages =
            pages + static_cast<std::uint32_t>(operation.AddedPages);
        ASSERT_EQ(after.size(), std::size_t{expectedPages} * P);
        for (const auto& [number, image] : written) {
            if (number > expectedPages)
                continue;
            const auto at = after.begin() + static_cast<std::ptrdiff_t>(number - 1) * P;
            EXPECT_EQ(OracleDecodePage(TBytes(at, at + P), number, "Blowfish", Key), image)
                << "page " << number;
        }
        // The page between the old end and the page written past it is a hole: zeros.
        if (operation.AddedPages == 2) {
            const auto hole = after.begin() + static_cast<std::ptrdiff_t>(pages) * P;
            EXPECT_TRUE(std::all_of(hole, hole + P, [](std::uint8_t b) { return b == 0; }));
        }
    }
}

// A writer killed while the pages of its commit are being written, after the journal was synced
// and some batches of held pages reached the file but not all: the vault opens, passes the
// integrity check and holds its contents from before the commit. The kill comes at the first,
// second and a later write of pages to the database file; a writer not killed commits, and the
// vault holds the change.
TEST_F(PageCodec, WriterKilledAmidTheHeldPagesLeavesTheOldVault)
{
    constexpr int P = 4096;
    const QString folder = MakeTestFolder(QStringLiteral("killed"));
    for (const int killAt : {0, 1, 2, 5}) {
        SCOPED_TRACE("killed at page write " + std::to_string(killAt));
        const QString path = folder + QStringLiteral("/vault%1.db").arg(killAt);
        std::string content;
        {
            TRawDb db(path, KeyvaleCodecVfsName);
            KeyDatabase(db, "Blowfish", Key);
            ASSERT_EQ(db.Exec("PRAGMA page_size=4096"), SQLITE_OK);
            FillSample(db, P);
            // Enough rows for several batches of pages.
            ASSERT_EQ(db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 6000) INSERT INTO accounts(name, note) SELECT 'more ' || "
                              "i, printf('%0*d', 200, i) FROM n"),
                      SQLITE_OK)
                << db.Error();
            content = Dump(db);
        }
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child: its database file's lower file kills the process at the chosen write.
            TRawDb db(path, KeyvaleCodecVfsName, false);
            KeyDatabase(db, "Blowfish", Key);
            if (db.Exec("SELECT count(*) FROM accounts") != SQLITE_OK)
                _exit(2);
            TCodecFile* codecFile = CodecFileOf(MainFile(db));
            if (codecFile == nullptr)
                _exit(3);
            sqlite3_file* lower = codecFile->Lower();
            static sqlite3_io_methods killing;
            static const sqlite3_io_methods* original;
            static int writesLeft;
            original = lower->pMethods;
            killing = *original;
            writesLeft = killAt;
            killing.xWrite = [](sqlite3_file* f, const void* data, int amount,
                                sqlite3_int64 offset) {
                if (--writesLeft == 0)
                    raise(SIGKILL);
                return original->xWrite(f, data, amount, offset);
            };
            lower->pMethods = &killing;
            const int rc = db.Exec("UPDATE accounts SET note = 'changed ' || id WHERE id % 10 = 0");
            _exit(rc == SQLITE_OK ? 0 : 5);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (killAt != 0) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "child status " << status;
            ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        }
        TRawDb db(path, KeyvaleCodecVfsName, false);
        KeyDatabase(db, "Blowfish", Key);
        if (killAt == 0) {
            EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(db.Text("SELECT count(*) FROM accounts WHERE note = 'changed ' || id"),
                      db.Text("SELECT count(*) FROM accounts WHERE id % 10 = 0"));
            continue;
        }
        EXPECT_EQ(db.Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Dump(db), content);
    }
}
