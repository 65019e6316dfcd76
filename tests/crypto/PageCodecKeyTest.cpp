// Keys, pragmas and re-keying of the page codec: which calls give a file a codec and a key,
// what each result code is, keys per database file, and re-keys that succeed or fail whole.

#include "CRCodecVfs.h"
#include "PageCodecSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>

namespace {

const std::string kKeyA = "first key";
// Holds multi-byte characters, so size() counts more bytes than characters, and the helpers below
// pass that byte count as the key length.
const std::string kKeyB = "zweiter Schlüssel";
// The rows written by Fill carry this text. Finding it in a file's raw bytes means the pages were
// stored plain.
const std::string kMarker = "MARKER-9c1e-plain-text";

class CodecKeys : public ::testing::Test
{
protected:
    // Runs before every test, so registering the codec VFS again in the same process must still
    // return SQLITE_OK.
    void SetUp() override { ASSERT_EQ(KeyvaleRegisterCodecVfs(), SQLITE_OK); }
};

int Key(sqlite3* db, const std::string& key)
{
    // Passes the string's byte count, not a NUL-terminated length, so a key with multi-byte
    // characters such as kKeyB reaches the call whole.
    return sqlite3_key(db, key.c_str(), static_cast<int>(key.size()));
}

int Rekey(sqlite3* db, const std::string& key)
{
    return sqlite3_rekey(db, key.c_str(), static_cast<int>(key.size()));
}

// The table is created only once, so each later call appends 40 more rows to t. Each name is the
// marker, a space and the row number, and each 300-byte random blob spreads the rows over several
// pages.
void Fill(TRawDb& db, const std::string& marker = kMarker)
{
    // The marker is pasted between single quotes in the SQL, so a marker holding a quote would
    // break the statement.
    ASSERT_EQ(
        db.Exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                "INSERT INTO t(name, data) SELECT '" +
                marker + " ' || i, randomblob(300) FROM n;"),
        SQLITE_OK)
        << db.Error();
}

// The content of a file as an encrypted (cipher and key given) or plain (cipher empty) file,
// through the oracle: "<not a database>" when it is neither.
std::string ContentAs(const QString& path, const std::string& cipher, const std::string& key)
{
    const TBytes file = ReadFileBytes(path);
    // An empty cipher means the file is read as an ordinary database, with no decoding step.
    if (cipher.empty())
        return PlainDump(path);
    // The oracle's decoded bytes go to a sibling file beside the original so the plain dump can
    // open them. That file is removed before returning.
    const QString decoded = path + QStringLiteral(".decoded");
    // The oracle decodes the whole file on its own, apart from the codec under test, so a match
    // shows the bytes on disk really are under this cipher and key.
    WriteFileBytes(decoded, OracleDecodeFile(file, cipher, key));
    const std::string dump = PlainDump(decoded);
    QFile::remove(decoded);
    return dump;
}

bool IsIntactDump(const std::string& dump)
{
    // rfind with a start position of 0 can only match at position 0, so this is a prefix test: the
    // dump must begin with "ok" and a newline.
    return dump.rfind("ok\n", 0) == 0;
}

// --- what gives a file its codec and key ------------------------------------------------------

struct TKeyCase
{
    // Shown through SCOPED_TRACE, so a failing case names itself.
    const char* Name;
    // Runs on the freshly opened connection, before Fill writes any rows.
    std::function<void(TRawDb&)> Setup;
    // Also drives the raw-byte check: an empty cipher means the marker must appear in the file.
    const char* Cipher; // "" : the file is written plain
    // The key the oracle decodes with. This is the key the file should really be under, which can
    // differ from the bytes the case passed.
    std::string Key;
};

std::function<void(TRawDb&)> Steps(std::vector<std::string> pragmas,
                                   std::function<int(sqlite3*)> key = nullptr)
{
    return [pragmas, key](TRawDb& db) {
        // A failing ASSERT here returns only from the lambda, not the test, but it still marks the
        // test failed.
        for (const std::string& pragma : pragmas)
            ASSERT_EQ(db.Exec(pragma), SQLITE_OK) << pragma << ": " << db.Error();
        if (key) {
            EXPECT_EQ(key(db.Handle()), SQLITE_OK);
        }
    };
}

TEST_F(CodecKeys, PragmaAndKeyCallsDecideHowTheFileIsWritten)
{
    // Builds a key callable that keeps its own copy of the text, so each case can hold a distinct
    // key.
    const auto key = [](std::string text) { return [text](sqlite3* db) { return Key(db, text); }; };
    const TKeyCase cases[] = {
        {"pragma then key", Steps({"PRAGMA encryption=Blowfish"}, key(kKeyA)), "Blowfish", kKeyA},
        {"name in any case", Steps({"PRAGMA encryption=bLoWfIsH"}, key(kKeyA)), "Blowfish", kKeyA},
        {"AES256", Steps({"PRAGMA encryption=AES256"}, key(kKeyA)), "AES256", kKeyA},
        {"empty key", Steps({"PRAGMA encryption=Blowfish"}, key("")), "", ""},
        {"Default", Steps({"PRAGMA encryption=Default"}, key(kKeyA)), "", ""},
        {"unknown name", Steps({"PRAGMA encryption=Twofish"}, key(kKeyA)), "", ""},
        {"pragma without a value", Steps({"PRAGMA encryption"}, key(kKeyA)), "", ""},
        {"key without pragma", Steps({}, key(kKeyA)), "", ""},
        {"second pragma empties the keys and keeps the cipher",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) {
                   Key(db, kKeyA);
                   sqlite3_exec(db, "PRAGMA encryption=AES256", nullptr, nullptr, nullptr);
                   return Key(db, kKeyB);
               }),
         "Blowfish", kKeyB},
        {"second pragma alone leaves the file plain",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) {
                   Key(db, kKeyA);
                   return sqlite3_exec(db, "PRAGMA encryption=Blowfish", nullptr, nullptr, nullptr);
               }),
         "", ""},
        {"key cut at its first NUL",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key(db, "abc\0def", 7); }),
         "Blowfish", "abc"},
        {"length ignored",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key(db, "abcdef", 2); }),
         "Blowfish", "abcdef"},
        {"key_v2 main",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key_v2(db, "main", "k1", 2); }),
         "Blowfish", "k1"},
        {"key_v2 MAIN",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key_v2(db, "MAIN", "k2", 2); }),
         "Blowfish", "k2"},
        {"key_v2 empty name",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key_v2(db, "", "k3", 2); }),
         "Blowfish", "k3"},
        {"key_v2 no name",
         Steps({"PRAGMA encryption=Blowfish"},
               [](sqlite3* db) { return sqlite3_key_v2(db, nullptr, "k4", 2); }),
         "Blowfish", "k4"},
        {"PRAGMA key", Steps({"PRAGMA encryption=Blowfish", "PRAGMA key='pragma key'"}), "Blowfish",
         "pragma key"},
        {"PRAGMA main.key", Steps({"PRAGMA main.encryption=Cast128", "PRAGMA main.key='mk'"}),
         "Cast128", "mk"},
        {"PRAGMA hexkey", Steps({"PRAGMA encryption=Blowfish", "PRAGMA hexkey='4b6579'"}),
         "Blowfish", "Key"},
        {"PRAGMA hexkey stops at a NUL byte",
         Steps({"PRAGMA encryption=Blowfish", "PRAGMA hexkey='4b00ff'"}), "Blowfish", "K"},
        {"PRAGMA key without codec", Steps({"PRAGMA key='x'"}), "", ""},
    };
    // Each case gets a path from MakeTestFolder and writes one database there.
    for (const TKeyCase& keyCase : cases) {
        SCOPED_TRACE(keyCase.Name);
        const QString path = MakeTestFolder(QStringLiteral("keys")) + QStringLiteral("/db");
        std::string expected;
        {
            TRawDb db(path, KeyvaleCodecVfsName);
            keyCase.Setup(db);
            Fill(db);
            expected = Dump(db);
        }
        // The live dump must itself be intact before it can serve as the reference for the decoded
        // copy.
        ASSERT_TRUE(IsIntactDump(expected)) << expected;
        // The marker must be visible in the raw bytes exactly when the case expects a plain file,
        // that is, when Cipher is an empty string.
        EXPECT_EQ(Contains(ReadFileBytes(path), kMarker), *keyCase.Cipher == '\0');
        // Decoding with the expected cipher and key must reproduce the same dump the connection
        // produced.
        EXPECT_EQ(ContentAs(path, keyCase.Cipher, keyCase.Key), expected);
    }
}

TEST_F(CodecKeys, ResultCodesOfTheKeyEntryPoints)
{
    const QString path = MakeTestFolder(QStringLiteral("codes")) + QStringLiteral("/db");
    TRawDb db(path, KeyvaleCodecVfsName);
    Fill(db);
    // A snapshot of the plain file, compared after the key calls to show they wrote nothing.
    const TBytes before = ReadFileBytes(path);
    // No codec yet: a key is accepted and ignored, a re-key fails.
    EXPECT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    EXPECT_EQ(Rekey(db.Handle(), kKeyA), SQLITE_ERROR);
    // Neither the ignored key nor the failed re-key changed a byte of the file.
    EXPECT_EQ(ReadFileBytes(path), before);
    // Names the connection does not have.
    EXPECT_EQ(sqlite3_key_v2(db.Handle(), "nosuch", "k", 1), SQLITE_ERROR);
    // A re-key naming a schema that is not attached fails the same way as a key does.
    EXPECT_EQ(sqlite3_rekey_v2(db.Handle(), "nosuch", "k", 1), SQLITE_ERROR);
    // A null connection is reported as misuse rather than as an error.
    EXPECT_EQ(sqlite3_key(nullptr, "k", 1), SQLITE_MISUSE);
    EXPECT_EQ(db.Exec("PRAGMA activate_extensions='see-7bb07b8d471d642e'"), SQLITE_OK);
    sqlite3_activate_see("7bb07b8d471d642e");
    EXPECT_EQ(PlainDump(path), Dump(db));
}

// --- keys per file --------------------------------------------------------------------------

TEST_F(CodecKeys, EachDatabaseFileHasItsOwnKey)
{
    const QString folder = MakeTestFolder(QStringLiteral("perfile"));
    const QString mainPath = folder + QStringLiteral("/main.db");
    const QString keyedPath = folder + QStringLiteral("/keyed.db");
    const QString plainPath = folder + QStringLiteral("/plain.db");
    const QString otherPath = folder + QStringLiteral("/other.db");
    std::string mainContent;
    std::string keyedContent;
    std::string plainContent;
    std::string otherContent;
    {
        TRawDb db(mainPath, KeyvaleCodecVfsName);
        // The main file's cipher is set before its key, as every keyed case above does.
        ASSERT_EQ(db.Exec("PRAGMA encryption=AES128"), SQLITE_OK);
        ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
        Fill(db);
        // Attached without a key: a plain file.
        const std::string attachPlain = "ATTACH '" + plainPath.toStdString() + "' AS bare";
        ASSERT_EQ(db.Exec(attachPlain), SQLITE_OK) << db.Error();
        ASSERT_EQ(db.Exec("CREATE TABLE bare.t(name TEXT); INSERT INTO bare.t VALUES ('" + kMarker +
                          " bare')"),
                  SQLITE_OK);
        // Attached with its own key: an attached file takes the main file's cipher.
        const std::string attachKeyed = "ATTACH '" + keyedPath.toStdString() + "' AS aux";
        ASSERT_EQ(db.Exec(attachKeyed), SQLITE_OK) << db.Error();
        ASSERT_EQ(db.Exec("PRAGMA aux.encryption=Blowfish"), SQLITE_OK);
        // A length of 0 still yields the whole kKeyB, since the codec reads the key up to its NUL.
        ASSERT_EQ(sqlite3_key_v2(db.Handle(), "aux", kKeyB.c_str(), 0), SQLITE_OK);
        ASSERT_EQ(db.Exec("CREATE TABLE aux.t(name TEXT); INSERT INTO aux.t VALUES ('" + kMarker +
                          " aux')"),
                  SQLITE_OK);
        // Another connection, another file, another key, open at the same time.
        TRawDb other(otherPath, KeyvaleCodecVfsName);
        ASSERT_EQ(other.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
        ASSERT_EQ(Key(other.Handle(), kKeyB), SQLITE_OK);
        Fill(other);
        otherContent = Dump(other);
        // Both attachments are detached before the main dump, so the dump covers the main file's
        // tables alone.
        ASSERT_EQ(db.Exec("DETACH bare; DETACH aux"), SQLITE_OK);
        mainContent = Dump(db);
        TRawDb keyed(keyedPath, KeyvaleCodecVfsName, false);
        ASSERT_EQ(keyed.Exec("PRAGMA encryption=AES128"), SQLITE_OK);
        ASSERT_EQ(Key(keyed.Handle(), kKeyB), SQLITE_OK);
        keyedContent = Dump(keyed);
        plainContent = PlainDump(plainPath);
    }
    EXPECT_EQ(ContentAs(mainPath, "AES128", kKeyA), mainContent);
    EXPECT_EQ(ContentAs(keyedPath, "AES128", kKeyB), keyedContent);
    EXPECT_NE(keyedContent.find(kMarker + " aux"), std::string::npos);
    EXPECT_EQ(ContentAs(otherPath, "Blowfish", kKeyB), otherContent);
    EXPECT_NE(plainContent.find(kMarker + " bare"), std::string::npos);
    // None of the three encrypted files shows the marker in its raw bytes.
    for (const QString& path : {mainPath, keyedPath, otherPath})
        EXPECT_FALSE(Contains(ReadFileBytes(path), kMarker));
}

// Keyed and re-keyed through pragmas alone: the attached file learns its connection from the
// engine, which the re-key needs and which gives it the main file's cipher.
TEST_F(CodecKeys, AnAttachedFileIsKeyedAndRekeyedThroughItsPragmas)
{
    const QString folder = MakeTestFolder(QStringLiteral("attachedrekey"));
    const QString mainPath = folder + QStringLiteral("/main.db");
    const QString auxPath = folder + QStringLiteral("/aux.db");
    std::string auxContent;
    {
        TRawDb db(mainPath, KeyvaleCodecVfsName);
        ASSERT_EQ(db.Exec("PRAGMA encryption=AES192"), SQLITE_OK);
        ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
        Fill(db);
        ASSERT_EQ(db.Exec("ATTACH '" + auxPath.toStdString() + "' AS aux"), SQLITE_OK);
        ASSERT_EQ(db.Exec("PRAGMA aux.encryption=Blowfish; PRAGMA aux.key='" + kKeyA + "'"),
                  SQLITE_OK);
        ASSERT_EQ(db.Exec("CREATE TABLE aux.t(name TEXT); INSERT INTO aux.t VALUES ('" + kMarker +
                          " aux')"),
                  SQLITE_OK);
        // The re-key runs on an attached schema, which needs the connection the engine gave that
        // file.
        ASSERT_EQ(db.Exec("PRAGMA aux.rekey='" + kKeyB + "'"), SQLITE_OK) << db.Error();
        // A write after the re-key must go under kKeyB, or the read-back below would not decode
        // it.
        ASSERT_EQ(db.Exec("INSERT INTO aux.t VALUES ('after the re-key')"), SQLITE_OK);
        ASSERT_EQ(db.Exec("DETACH aux"), SQLITE_OK);
        TRawDb aux(auxPath, KeyvaleCodecVfsName, false);
        ASSERT_EQ(aux.Exec("PRAGMA encryption=AES192"), SQLITE_OK);
        ASSERT_EQ(Key(aux.Handle(), kKeyB), SQLITE_OK);
        auxContent = Dump(aux);
    }
    EXPECT_NE(auxContent.find("after the re-key"), std::string::npos) << auxContent;
    EXPECT_EQ(ContentAs(auxPath, "AES192", kKeyB), auxContent);
    EXPECT_FALSE(Contains(ReadFileBytes(auxPath), kMarker));
}

// A transaction over two files commits through a super-journal, a file that holds no pages and
// goes to the lower layer as it is.
TEST_F(CodecKeys, ATransactionOverTwoEncryptedFilesCommitsOrRollsBackWhole)
{
    const QString folder = MakeTestFolder(QStringLiteral("twofiles"));
    const QString mainPath = folder + QStringLiteral("/main.db");
    const QString auxPath = folder + QStringLiteral("/aux.db");
    TRawDb db(mainPath, KeyvaleCodecVfsName);
    ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    ASSERT_EQ(db.Exec("ATTACH '" + auxPath.toStdString() + "' AS aux"), SQLITE_OK);
    ASSERT_EQ(db.Exec("PRAGMA aux.encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(sqlite3_key_v2(db.Handle(), "aux", kKeyB.c_str(), 0), SQLITE_OK);
    ASSERT_EQ(db.Exec("CREATE TABLE main.t(name TEXT); CREATE TABLE aux.t(name TEXT)"), SQLITE_OK);

    // Each call writes one row to each file inside one transaction and ends it with the given
    // statement.
    const auto write = [&](const std::string& end) {
        return db.Exec("BEGIN; INSERT INTO main.t VALUES ('" + kMarker +
                       " main'); INSERT INTO aux.t VALUES ('" + kMarker + " aux'); " + end);
    };
    // The committed pair is stored in both files.
    ASSERT_EQ(write("COMMIT"), SQLITE_OK) << db.Error();
    // The rolled-back pair leaves neither file changed, so each table still holds exactly one row.
    ASSERT_EQ(write("ROLLBACK"), SQLITE_OK) << db.Error();
    const std::string rows = db.Rows("SELECT name FROM main.t UNION ALL SELECT name FROM aux.t");
    // Rows joins the results with newlines, with main's row first because of the UNION ALL order.
    EXPECT_EQ(rows, kMarker + " main\n" + kMarker + " aux");
    ASSERT_EQ(db.Exec("DETACH aux"), SQLITE_OK);
    const std::string mainContent = Dump(db);
    // Closing before the raw reads below lets the file checks see the final state on disk.
    db.Close();

    EXPECT_EQ(ContentAs(mainPath, "Blowfish", kKeyA), mainContent);
    const std::string auxContent = ContentAs(auxPath, "Blowfish", kKeyB);
    EXPECT_TRUE(IsIntactDump(auxContent)) << auxContent;
    EXPECT_NE(auxContent.find(kMarker + " aux"), std::string::npos);
    for (const QString& path : {mainPath, auxPath})
        EXPECT_FALSE(Contains(ReadFileBytes(path), kMarker));
    // Only the two database files may remain, so neither a rollback journal nor a super-journal is
    // left in the folder.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files) ==
                QStringList({QStringLiteral("aux.db"), QStringLiteral("main.db")}))
        << "a journal was left behind";
}

// --- what the layer refuses ----------------------------------------------------------------

TEST_F(CodecKeys, WalIsRefusedAndTheFileKeepsItsRollbackJournal)
{
    const QString path = MakeTestFolder(QStringLiteral("wal")) + QStringLiteral("/db");
    TRawDb db(path, KeyvaleCodecVfsName);
    ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    Fill(db);
    // Switching to WAL must fail under the codec VFS.
    EXPECT_NE(db.Exec("PRAGMA journal_mode=WAL"), SQLITE_OK);
    // Exclusive locking, which lets WAL work without shared memory, still does not make WAL
    // accepted.
    EXPECT_NE(db.Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=wal"), SQLITE_OK);
    EXPECT_EQ(db.Exec("PRAGMA locking_mode=NORMAL"), SQLITE_OK);
    // Writes still succeed after both refusals, under the rollback journal.
    Fill(db, "more");
    EXPECT_EQ(db.Text("PRAGMA journal_mode"), "delete");
    db.Close();
    const TBytes file = ReadFileBytes(path);
    // Bytes 18 and 19 of the SQLite header are the write and read format versions. A value of 1
    // means a rollback-journal file, where WAL would store 2.
    EXPECT_EQ(file[18], 1);
    EXPECT_EQ(file[19], 1);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST_F(CodecKeys, TemporaryFilesAreRefusedAndMemoryServesInstead)
{
    const QString path = MakeTestFolder(QStringLiteral("temp")) + QStringLiteral("/db");
    TRawDb db(path, KeyvaleCodecVfsName);
    ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    // A temp cache of 2 pages against 300 rows of 2000 bytes forces the temp database's pages to
    // spill out of the cache.
    const std::string spill = "CREATE TEMP TABLE scratch(x); PRAGMA temp.cache_size=2;"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 300) INSERT INTO scratch SELECT randomblob(2000) FROM n;";
    ASSERT_EQ(db.Exec("PRAGMA temp_store=FILE"), SQLITE_OK);
    // With temp_store forced to FILE, the spill must fail rather than write a temporary file to
    // disk.
    EXPECT_NE(db.Exec(spill), SQLITE_OK) << "a temporary database reached the disk";
    db.Close();
    // Reopening resets temp_store to the connection default, so the same spill can run again.
    ASSERT_EQ(db.Open(path, KeyvaleCodecVfsName), SQLITE_OK);
    EXPECT_EQ(db.Exec(spill), SQLITE_OK) << db.Error();
    // All 300 rows are counted, so the spill succeeded without a temporary file on disk.
    EXPECT_EQ(db.Text("SELECT count(*) FROM scratch"), "300");
}

// --- re-keying --------------------------------------------------------------------------------

class CodecRekey : public CodecKeys
{
protected:
    // A file with content under the cipher and key ("" for a plain file), left open.
    void Create(const std::string& key)
    {
        // Each call rebinds the fixture's path and opens FDb on it. The connection stays open for
        // the test body.
        FPath = MakeTestFolder(QStringLiteral("rekey")) + QStringLiteral("/db");
        ASSERT_EQ(FDb.Open(FPath, KeyvaleCodecVfsName), SQLITE_OK);
        if (!key.empty()) {
            ASSERT_EQ(FDb.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
            ASSERT_EQ(Key(FDb.Handle(), key), SQLITE_OK);
        }
        Fill(FDb);
        // The reference dump that the re-keyed file must still match.
        FContent = Dump(FDb);
    }

    QString FPath;
    TRawDb FDb;
    std::string FContent;
};

TEST_F(CodecRekey, ToANewKeyToNoKeyAndFromNoKey)
{
    Create(kKeyA);
    ASSERT_EQ(Rekey(FDb.Handle(), kKeyB), SQLITE_OK);
    EXPECT_EQ(Dump(FDb), FContent);
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyB), FContent);
    // After the re-key, the old key no longer decodes an intact file.
    EXPECT_FALSE(IsIntactDump(ContentAs(FPath, "Blowfish", kKeyA)));
    // Later writes go under the new key.
    Fill(FDb, "after B");
    FContent = Dump(FDb);
    // Rows added after the re-key must decode under kKeyB together with the rest.
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyB), FContent);

    // To no key: a plain file, and the codec is gone.
    ASSERT_EQ(Rekey(FDb.Handle(), ""), SQLITE_OK);
    // The file reads as an ordinary database straight after the re-key to an empty key.
    EXPECT_EQ(PlainDump(FPath), FContent);
    Fill(FDb, "after plain");
    FContent = Dump(FDb);
    EXPECT_EQ(PlainDump(FPath), FContent);
    // The empty re-key removed the codec, so a further re-key has none to act on.
    EXPECT_EQ(Rekey(FDb.Handle(), kKeyA), SQLITE_ERROR) << "a re-key without a codec";

    // From no key: the pragma gives the codec, an empty key, then the re-key.
    ASSERT_EQ(FDb.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(FDb.Handle(), ""), SQLITE_OK);
    ASSERT_EQ(Rekey(FDb.Handle(), kKeyA), SQLITE_OK);
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyA), FContent);
    EXPECT_FALSE(Contains(ReadFileBytes(FPath), kMarker));
    FDb.Close();
    // The re-key left no journal file after the connection closed.
    EXPECT_FALSE(QFile::exists(FPath + QStringLiteral("-journal")));
}

TEST_F(CodecRekey, ThroughThePragmas)
{
    Create(kKeyA);
    ASSERT_EQ(FDb.Exec("PRAGMA rekey='" + kKeyB + "'"), SQLITE_OK) << FDb.Error();
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyB), FContent);
    // The hex re-key addresses the main schema by name. The next check decodes with the key the
    // test expects from this hex text.
    ASSERT_EQ(FDb.Exec("PRAGMA main.hexrekey='4b6579'"), SQLITE_OK) << FDb.Error();
    EXPECT_EQ(ContentAs(FPath, "Blowfish", "Key"), FContent);
    EXPECT_EQ(Dump(FDb), FContent);
}

TEST_F(CodecRekey, AnEmptyFileTakesTheNewKeyWithItsFirstPage)
{
    const QString path = MakeTestFolder(QStringLiteral("empty")) + QStringLiteral("/db");
    TRawDb db(path, KeyvaleCodecVfsName);
    ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    // The re-key runs before any page exists, so there is nothing to copy.
    ASSERT_EQ(Rekey(db.Handle(), kKeyB), SQLITE_OK);
    // The first pages are written only here, and they must go under kKeyB.
    Fill(db);
    const std::string content = Dump(db);
    db.Close();
    EXPECT_EQ(ContentAs(path, "Blowfish", kKeyB), content);
}

TEST_F(CodecRekey, OlderPageOneLayoutIsRewrittenInTheCurrentOne)
{
    const QString folder = MakeTestFolder(QStringLiteral("older"));
    const QString plain = folder + QStringLiteral("/plain.db");
    std::string content;
    {
        // A null VFS name opens the file through the default VFS, so this copy is plain.
        TRawDb db(plain, nullptr);
        Fill(db);
        content = Dump(db);
    }
    const QString path = folder + QStringLiteral("/vault.db");
    // The oracle encodes the plain file under kKeyA. Its final true argument is the oracle option
    // this test uses to get the older page-one layout.
    WriteFileBytes(path, OracleEncodeFile(ReadFileBytes(plain), "Blowfish", kKeyA, true));
    TRawDb db(path, KeyvaleCodecVfsName, false);
    ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
    ASSERT_EQ(Key(db.Handle(), kKeyA), SQLITE_OK);
    ASSERT_EQ(Rekey(db.Handle(), kKeyB), SQLITE_OK);
    const TBytes file = ReadFileBytes(path);
    // Byte 21 of the raw file must read 0x40 (64) after the re-key.
    EXPECT_EQ(file[21], 0x40);
    EXPECT_EQ(ContentAs(path, "Blowfish", kKeyB), content);
}

TEST_F(CodecRekey, AFailedRekeyLeavesTheFileAndTheOldKey)
{
    Create(kKeyA);
    const TBytes before = ReadFileBytes(FPath);
    {
        // A reader of another connection keeps the re-key's transaction from beginning.
        TRawDb reader(FPath, KeyvaleCodecVfsName, false);
        ASSERT_EQ(reader.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
        ASSERT_EQ(Key(reader.Handle(), kKeyA), SQLITE_OK);
        // BEGIN plus a SELECT leaves the reader holding a read transaction on the file.
        ASSERT_EQ(reader.Exec("BEGIN; SELECT count(*) FROM t;"), SQLITE_OK);
        // While that read transaction is open, the re-key returns SQLITE_ERROR.
        EXPECT_EQ(Rekey(FDb.Handle(), kKeyB), SQLITE_ERROR);
        EXPECT_NE(FDb.Exec("PRAGMA rekey='" + kKeyB + "'"), SQLITE_OK);
        EXPECT_EQ(ReadFileBytes(FPath), before);
        // The reader still decodes the unchanged content with kKeyA.
        EXPECT_EQ(Dump(reader), FContent);
    }
    // A statement of the connection itself that is still reading.
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(FDb.Handle(), "SELECT * FROM t", -1, &statement, nullptr),
              SQLITE_OK);
    // A stepped but unfinalized statement keeps the connection reading.
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(Rekey(FDb.Handle(), kKeyB), SQLITE_ERROR);
    // Finalizing ends that read before the next case runs.
    sqlite3_finalize(statement);
    // Inside a transaction of the connection.
    ASSERT_EQ(FDb.Exec("BEGIN"), SQLITE_OK);
    // A re-key inside the connection's own open transaction is also refused.
    EXPECT_EQ(Rekey(FDb.Handle(), kKeyB), SQLITE_ERROR);
    ASSERT_EQ(FDb.Exec("COMMIT"), SQLITE_OK);
    // None of the three refused re-keys changed a byte of the file.
    EXPECT_EQ(ReadFileBytes(FPath), before);

    // The connection still writes under the old key, and the file is whole.
    Fill(FDb, "after the failure");
    const std::string content = Dump(FDb);
    FDb.Close();
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyA), content);
    // kKeyB decodes nothing intact, so no partial re-key reached the file.
    EXPECT_FALSE(IsIntactDump(ContentAs(FPath, "Blowfish", kKeyB)));
}

// The journal cannot grow past a file size limit: the copy fails half-way, after the
// transaction began and with the write key already switched.
TEST_F(CodecRekey, AFailureHalfWayRollsBackAndKeepsWritingUnderTheOldKey)
{
    Create(kKeyA);
    // More rows make a larger file, so a limit at half its size is crossed part-way through the
    // copy.
    Fill(FDb, "more rows");
    FContent = Dump(FDb);
    const TBytes before = ReadFileBytes(FPath);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The limit is half the current file size. For a 48 KB file, any write reaching past 24 KB
    // fails.
    limited.rlim_cur = static_cast<rlim_t>(before.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int rc = Rekey(FDb.Handle(), kKeyB);
    // The old limit and signal handler are restored before any check, so a failed expectation
    // cannot leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    // The mask keeps the low byte of an extended result code, which is the primary code
    // SQLITE_IOERR.
    EXPECT_EQ(rc & 0xFF, SQLITE_IOERR) << rc;

    // The rollback restored the file byte for byte.
    EXPECT_EQ(ReadFileBytes(FPath), before);
    EXPECT_EQ(Dump(FDb), FContent);
    Fill(FDb, "after the failure");
    const std::string content = Dump(FDb);
    FDb.Close();
    // Rows written after the failure went under kKeyA, so the whole file decodes under the old
    // key.
    EXPECT_EQ(ContentAs(FPath, "Blowfish", kKeyA), content);
    // The rollback removed the journal once the connection closed.
    EXPECT_FALSE(QFile::exists(FPath + QStringLiteral("-journal")));
}

} // namespace
