// A closed vault leaves nothing readable behind in released memory: the engine's freed blocks
// (its page cache above all) are wiped, and the connection keeps its key text in storage that
// is wiped when the key changes or the connection goes.

#include "CRHash.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSqlite.h"
#include "ReleaseRecorder.h"
#include "VaultTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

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
