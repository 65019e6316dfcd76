// A closed vault leaves nothing readable behind in released memory: the engine's freed blocks
// (its page cache above all) are wiped, and the connection keeps its key text in storage that
// is wiped when the key changes or the connection goes.

#include "CRHash.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "ReleaseRecorder.h"
#include "VaultTestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("Vault key 4c0e pässwörd");
const QString kOtherPassword = QStringLiteral("Other key 81fa Schlüssel");
const QString kTitle = QStringLiteral("Account title 3e9d7a");
const QString kAccountPassword = QStringLiteral("Account secret b51f02");

// The forms a key text takes in memory: its UTF-8 text, its UTF-16 text and the start of the
// cipher key derived from it (SHA-1 of the UTF-16LE bytes).
std::vector<QByteArray> KeyForms(const QString& key, const QString& otherKey = QString())
{
    const QByteArray utf16(reinterpret_cast<const char*>(key.utf16()), key.size() * 2);
    THash_SHA1 sha1;
    sha1.Initialize();
    const TBytes digest = sha1.ComputeHash(reinterpret_cast<const std::uint8_t*>(utf16.data()), 0,
                                           static_cast<std::size_t>(utf16.size()));
    std::vector<QByteArray> forms = {key.toUtf8(), utf16,
                                     QByteArray(reinterpret_cast<const char*>(digest.data()), 16)};
    if (!otherKey.isEmpty()) {
        const std::vector<QByteArray> other = KeyForms(otherKey);
        forms.insert(forms.end(), other.begin(), other.end());
    }
    return forms;
}

void AddAccount(TKeyvaleSqlConnection& vault)
{
    TKeyvaleAccount account(0.0);
    account.Title = kTitle;
    account.Password = kAccountPassword;
    ASSERT_TRUE(DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, vault, account));
}

} // namespace

// What the engine frees while a vault is used and closed: it held the accounts in the clear,
// and every block goes back to the heap wiped.
TEST(EngineMemory, AClosedVaultLeavesNoAccountInTheEnginesFreedBlocks)
{
    const struct
    {
        const char* Name;
        std::function<void(TKeyvaleSqlConnection&)> Use;
    } cases[] = {
        {"written and read back",
         [](TKeyvaleSqlConnection& vault) {
             AddAccount(vault);
             EXPECT_EQ(QueryText(vault,
                                 QStringLiteral("SELECT Password FROM accounts "
                                                "WHERE Title=?"),
                                 {kTitle}),
                       kAccountPassword);
         }},
        {"re-keyed",
         [](TKeyvaleSqlConnection& vault) {
             AddAccount(vault);
             vault.EncryptDatabase(kOtherPassword);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = NewVaultPath();
        DatabaseCreateNew(path, QString(), kPassword, false);
        TReleaseRecorder freed(TReleaseRecorder::Engine,
                               {kTitle.toUtf8(), kAccountPassword.toUtf8()});
        {
            auto vault = OpenVault(path, kPassword);
            c.Use(*vault);
        }
        freed.Stop();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_GT(freed.Held[i], 0u) << i; // the engine did hold the account in the clear
            EXPECT_EQ(freed.Left[i], 0u) << i;
        }
        EXPECT_EQ(freed.NotWiped, 0u);
        EXPECT_GT(freed.Bytes, 64u * 1024u); // the page cache among them
    }
}

// The key text the connection holds: in secure storage, wiped when it is replaced, re-keyed or
// the connection goes.
TEST(ConnectionKeyMemory, TheKeyTextIsWipedWhenItIsReplacedOrTheConnectionGoes)
{
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Use;
        // Every form of a key that must have been held and let go: without a connection the
        // connection's own copy of the text is the only one.
        std::vector<QByteArray> Needles;
    } cases[] = {
        {"replaced before connecting",
         [](const QString&) {
             TKeyvaleSqlConnection connection;
             connection.SetEncryptionKey(kPassword);
             connection.SetEncryptionKey(kOtherPassword);
             EXPECT_EQ(connection.EncryptionKey(), kOtherPassword);
         },
         {kPassword.toUtf8()}},
        {"connected, then closed",
         [](const QString& path) {
             auto vault = OpenVault(path, kPassword);
             EXPECT_EQ(vault->EncryptionKey(), kPassword);
         },
         KeyForms(kPassword)},
        {"re-keyed, then closed",
         [](const QString& path) {
             auto vault = OpenVault(path, kPassword);
             vault->EncryptDatabase(kOtherPassword);
             EXPECT_EQ(vault->EncryptionKey(), kOtherPassword);
         },
         KeyForms(kPassword, kOtherPassword)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = NewVaultPath();
        DatabaseCreateNew(path, QString(), kPassword, false);
        const std::vector<QByteArray>& needles = c.Needles;
        TReleaseRecorder released(TReleaseRecorder::SecureBuffers, needles);
        c.Use(path);
        released.Stop();
        for (std::size_t i = 0; i < needles.size(); ++i) {
            EXPECT_GT(released.Held[i], 0u) << needles[i].toHex().toStdString();
            EXPECT_EQ(released.Left[i], 0u) << needles[i].toHex().toStdString();
        }
        EXPECT_EQ(released.NotWiped, 0u);
    }
}

// Blocks of every size around a cached page's (the page cache's blocks come from slabs of their
// own): many more than one slab holds, each keeping its own bytes while the others are written,
// freed out of order and taken again, grown and shrunk across sizes.
TEST(EngineMemory, BlocksAroundThePageSizeKeepTheirBytesThroughSlabsFilledAndEmptied)
{
    ASSERT_EQ(KeyvaleInstallEngineAllocator(), SQLITE_OK);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    // Each block's bytes: its seed at both ends, a byte of it everywhere between.
    const auto fill = [](void* block, int size, int seed) {
        auto* bytes = static_cast<unsigned char*>(block);
        std::memset(bytes, seed * 31 + 7, static_cast<std::size_t>(size));
        std::memcpy(bytes, &seed, sizeof seed);
        std::memcpy(bytes + size - sizeof seed, &seed, sizeof seed);
    };
    const auto holds = [&fill](const void* block, int size, int seed) {
        std::vector<unsigned char> expected(static_cast<std::size_t>(size));
        fill(expected.data(), size, seed);
        return std::memcmp(block, expected.data(), expected.size()) == 0;
    };
    constexpr int kBlocks = 1100; // more than two slabs of the largest of these sizes
    for (int size = 4096; size <= 4096 + 768; size += 8) {
        SCOPED_TRACE(size);
        std::vector<void*> blocks(kBlocks);
        for (int i = 0; i < kBlocks; ++i) {
            blocks[i] = sqlite3_malloc(size);
            ASSERT_NE(blocks[i], nullptr);
            ASSERT_GE(sqlite3_msize(blocks[i]), static_cast<sqlite3_uint64>(size));
            fill(blocks[i], size, i);
        }
        // Every other block, then the rest of the first slab, go back; new ones take their place.
        for (int i = 0; i < kBlocks; i += 2) {
            sqlite3_free(blocks[i]);
            blocks[i] = nullptr;
        }
        for (int i = 1; i < 500; i += 2) {
            sqlite3_free(blocks[i]);
            blocks[i] = nullptr;
        }
        for (int i = 0; i < kBlocks; ++i) {
            if (blocks[i] == nullptr) {
                blocks[i] = sqlite3_malloc(size);
                ASSERT_NE(blocks[i], nullptr);
                fill(blocks[i], size, i + 7);
            }
        }
        for (int i = 0; i < kBlocks; ++i) {
            const bool refilled = i % 2 == 0 || i < 500;
            ASSERT_TRUE(holds(blocks[i], size, refilled ? i + 7 : i)) << i;
        }
        // A block that grows keeps its bytes, and so does one that shrinks back.
        void* grown = sqlite3_realloc(blocks[3], size + 4096);
        ASSERT_NE(grown, nullptr);
        EXPECT_TRUE(holds(grown, size, 10));
        void* shrunk = sqlite3_realloc(grown, size);
        ASSERT_NE(shrunk, nullptr);
        EXPECT_TRUE(holds(shrunk, size, 10));
        blocks[3] = shrunk;
        for (int i = kBlocks - 1; i >= 0; --i)
            sqlite3_free(blocks[i]);
    }
}

namespace {

// The smallest of the page cache's block sizes near a 4 KB page: the first size whose block
// makes the engine take a slab. 0 when none does.
int SlabBlockSize()
{
    KeyvaleReleaseEngineSlabs();
    for (int size = 4096; size <= 4096 + 768; size += 8) {
        const std::size_t held = KeyvaleEngineSlabs().Held;
        void* block = sqlite3_malloc(size);
        const bool fromSlab = KeyvaleEngineSlabs().Held > held;
        sqlite3_free(block);
        KeyvaleReleaseEngineSlabs();
        if (fromSlab)
            return size;
    }
    return 0;
}

} // namespace

// A slab left empty is kept for the next blocks of its size instead of going back to the system
// and being mapped afresh, a few at most; a closing connection gives the kept ones back. Every
// block freed on the way is still wiped, and the free observer sees each one.
TEST(EngineMemory, EmptySlabsAreKeptForTheNextBlocksAndGivenBackWhenAConnectionCloses)
{
    ASSERT_EQ(KeyvaleInstallEngineAllocator(), SQLITE_OK);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    const int size = SlabBlockSize();
    ASSERT_GT(size, 0) << "no block size near a page comes from a slab";
    const QByteArray marker("slab block marker 9d41");
    const auto take = [&](std::vector<void*>& blocks) {
        void* block = sqlite3_malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, static_cast<std::size_t>(size));
        std::memcpy(block, marker.constData(), static_cast<std::size_t>(marker.size()));
        blocks.push_back(block);
    };
    const auto freeAll = [](std::vector<void*>& blocks) {
        for (void* block : blocks)
            sqlite3_free(block);
        blocks.clear();
    };

    // One block taken and freed over and over, the only one of its slab: one slab for all.
    {
        const TEngineSlabs before = KeyvaleEngineSlabs();
        TReleaseRecorder freed(TReleaseRecorder::Engine, {marker});
        std::vector<void*> blocks;
        constexpr int kRounds = 2000;
        for (int i = 0; i < kRounds; ++i) {
            take(blocks);
            freeAll(blocks);
        }
        freed.Stop();
        const TEngineSlabs after = KeyvaleEngineSlabs();
        EXPECT_EQ(after.Mapped - before.Mapped, 1u);
        EXPECT_EQ(after.Held, before.Held + 1);
        EXPECT_EQ(after.Kept, before.Kept + 1);
        EXPECT_EQ(freed.Blocks, static_cast<std::size_t>(kRounds));
        EXPECT_EQ(freed.Held[0], static_cast<std::size_t>(kRounds));
        EXPECT_EQ(freed.Left[0], 0u);
        EXPECT_EQ(freed.NotWiped, 0u);
        KeyvaleReleaseEngineSlabs();
        EXPECT_EQ(KeyvaleEngineSlabs().Held, before.Held);
        EXPECT_EQ(KeyvaleEngineSlabs().Kept, 0u);
    }

    // Eight slabs filled, then emptied: a few are kept, the rest go back at once; filled again,
    // the kept ones are used before any slab is mapped.
    {
        const TEngineSlabs before = KeyvaleEngineSlabs();
        constexpr std::size_t kSlabs = 8;
        std::vector<void*> blocks;
        while (KeyvaleEngineSlabs().Held < before.Held + kSlabs)
            take(blocks);
        const std::size_t count = blocks.size();
        TReleaseRecorder freed(TReleaseRecorder::Engine, {marker});
        freeAll(blocks);
        freed.Stop();
        EXPECT_EQ(freed.Blocks, count);
        EXPECT_EQ(freed.Left[0], 0u);
        EXPECT_EQ(freed.NotWiped, 0u);
        const TEngineSlabs emptied = KeyvaleEngineSlabs();
        const std::size_t kept = emptied.Kept - before.Kept;
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, kSlabs);
        EXPECT_EQ(emptied.Held - before.Held, kept); // none in use, none kept beyond those

        for (std::size_t i = 0; i < count; ++i)
            take(blocks);
        EXPECT_EQ(KeyvaleEngineSlabs().Mapped - emptied.Mapped, kSlabs - kept);
        EXPECT_EQ(KeyvaleEngineSlabs().Kept, before.Kept);
        freeAll(blocks);
        KeyvaleReleaseEngineSlabs();
    }

    // A vault used and closed: its page cache's slabs go back with the connection.
    {
        const std::size_t held = KeyvaleEngineSlabs().Held;
        const QString path = NewVaultPath();
        DatabaseCreateNew(path, QString(), kPassword, false);
        {
            auto vault = OpenVault(path, kPassword);
            TKeyvaleSqlTransaction transaction(*vault);
            for (int i = 0; i < 200; ++i)
                AddAccount(*vault);
            transaction.Commit();
            EXPECT_GT(KeyvaleEngineSlabs().Held, held);
        }
        EXPECT_EQ(KeyvaleEngineSlabs().Held, held);
        EXPECT_EQ(KeyvaleEngineSlabs().Kept, 0u);
    }
}
