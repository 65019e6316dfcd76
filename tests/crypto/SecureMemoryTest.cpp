// Secrets leave nothing behind in the heap: the secure buffers wipe every block they give up,
// and the page codec keeps its key texts, derived keys and key schedules in them, so a closed
// or re-keyed file leaves no key in released memory.

#include "CRCodecVfs.h"
#include "CRSecureMemory.h"
#include "PageCodecSupport.h"
#include "ReleaseRecorder.h"
#include "TestSupport.h"

#include <QString>

#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace {

const std::string kSecret = "SECRET-5be1-0123456789abcdef-longer-than-any-small-buffer";

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The UTF-16LE bytes of a UTF-8 text, as the encryptor derives its key from them.
QByteArray Utf16Bytes(const std::string& text)
{
    const QString wide = QString::fromStdString(text);
    return QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
}

// The first half of the cipher key the format derives from a key text.
QByteArray DerivedKeyBytes(const std::string& text)
{
    const TBytes key = OracleKey(OracleCipher("Blowfish"), text);
    return QByteArray(reinterpret_cast<const char*>(key.data()), 16);
}

TSecureBuffer<char> SecretBuffer()
{
    return TSecureBuffer<char>(std::string_view(kSecret));
}

} // namespace

// Every way a buffer gives up storage that held a secret: the block goes back wiped.
TEST(SecureBuffer, StorageItGivesUpIsWipedFirst)
{
    const std::string longer = kSecret + kSecret;
    const struct
    {
        const char* Name;
        std::function<void(TSecureBuffer<char>&)> Step;
        std::string After;
    } cases[] = {
        {"a longer text moves it", [&](auto& b) { b.Assign(longer.data(), longer.size()); },
         longer},
        {"growing one element at a time",
         [&](auto& b) {
             for (char c : kSecret)
                 b.PushBack(c);
         },
         kSecret + kSecret},
        {"reserving more room", [](auto& b) { b.Reserve(4 * kSecret.size()); }, kSecret},
        {"clearing", [](auto& b) { b.Clear(); }, ""},
        {"another buffer moved over it",
         [](auto& b) { b = TSecureBuffer<char>(std::string_view("other")); }, "other"},
        {"assigning a part of itself", [](auto& b) { b.Assign(b.Data() + 7, 4); }, "5be1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSecureBuffer<char> buffer = SecretBuffer();
        TReleaseRecorder released(TReleaseRecorder::SecureBuffers, {Bytes(kSecret)});
        c.Step(buffer);
        released.Stop();
        EXPECT_EQ(std::string(buffer.View()), c.After);
        EXPECT_EQ(buffer.Data()[buffer.Size()], '\0');
        EXPECT_EQ(released.Blocks, 1u);
        EXPECT_EQ(released.Held[0], 1u); // the block that held the secret ...
        EXPECT_EQ(released.Left[0], 0u); // ... went back without it
        EXPECT_EQ(released.NotWiped, 0u);
    }

    // And when the buffer itself goes.
    TReleaseRecorder released(TReleaseRecorder::SecureBuffers, {Bytes(kSecret)});
    {
        const TSecureBuffer<char> buffer = SecretBuffer();
        const TSecureBuffer<char> copy = buffer; // a copy is a second secret of its own
    }
    released.Stop();
    EXPECT_EQ(released.Held[0], 2u);
    EXPECT_EQ(released.Left[0], 0u);
    EXPECT_EQ(released.NotWiped, 0u);
}

TEST(SecureBuffer, AShorterValueLeavesNothingOfTheLongerInTheStorageItKeeps)
{
    TSecureBuffer<char> buffer = SecretBuffer();
    const char* storage = buffer.Data();
    buffer.Assign("abc", 3);
    ASSERT_EQ(buffer.Data(), storage); // kept, not moved
    EXPECT_EQ(std::string(buffer.View()), "abc");
    EXPECT_EQ(std::string(storage + 3, kSecret.size() + 1 - 3),
              std::string(kSecret.size() + 1 - 3, '\0'));

    buffer.Assign(kSecret.data(), kSecret.size());
    buffer.Resize(2);
    EXPECT_EQ(std::string(buffer.View()), "SE");
    EXPECT_EQ(std::string(storage + 2, kSecret.size() - 2), std::string(kSecret.size() - 2, '\0'));
}

// The page codec's keys: the key texts, their 16-bit form and the cipher keys derived from them
// are held in secure buffers, and a file that is closed or re-keyed leaves none of them behind.
class CodecKeyMemory : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(KeyvaleRegisterCodecVfs(), SQLITE_OK); }
};

TEST_F(CodecKeyMemory, KeysOfAClosedOrReKeyedFileAreWipedWhenReleased)
{
    const std::string first = "first Schlüssel 7d41";
    const std::string second = "second Schlüssel 90ce";
    const auto fill = [](TRawDb& db) {
        ASSERT_EQ(db.Exec("CREATE TABLE t(x); INSERT INTO t VALUES (randomblob(5000));"), SQLITE_OK)
            << db.Error();
    };
    const auto keyed = [](TRawDb& db, const std::string& key) {
        ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
        ASSERT_EQ(sqlite3_key(db.Handle(), key.c_str(), static_cast<int>(key.size())), SQLITE_OK);
    };
    const struct
    {
        const char* Name;
        std::function<void(TRawDb&)> Use;
        std::vector<std::string> Keys; // every key the file had
    } cases[] = {
        {"closed",
         [&](TRawDb& db) {
             keyed(db, first);
             fill(db);
         },
         {first}},
        {"re-keyed, then closed",
         [&](TRawDb& db) {
             keyed(db, first);
             fill(db);
             ASSERT_EQ(sqlite3_rekey(db.Handle(), second.c_str(), 0), SQLITE_OK);
         },
         {first, second}},
        {"keyed by a hexadecimal pragma",
         [&](TRawDb& db) {
             ASSERT_EQ(db.Exec("PRAGMA encryption=Blowfish"), SQLITE_OK);
             ASSERT_EQ(db.Exec("PRAGMA hexkey='" + Bytes(first).toHex().toStdString() + "'"),
                       SQLITE_OK);
             fill(db);
         },
         {first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<QByteArray> needles;
        for (const std::string& key : c.Keys) {
            needles.push_back(Bytes(key));
            needles.push_back(Utf16Bytes(key));
            needles.push_back(DerivedKeyBytes(key));
        }
        const QString path = MakeTestFolder() + QStringLiteral("/keys.db");
        TReleaseRecorder released(TReleaseRecorder::SecureBuffers, needles);
        {
            TRawDb db(path, KeyvaleCodecVfsName);
            c.Use(db);
        }
        released.Stop();
        for (std::size_t i = 0; i < needles.size(); ++i) {
            SCOPED_TRACE(needles[i].toHex().toStdString());
            EXPECT_GT(released.Held[i], 0u); // it was the secure buffers that held it
            EXPECT_EQ(released.Left[i], 0u);
        }
        EXPECT_EQ(released.NotWiped, 0u);
    }
}
