// An icon that arrives after its fetch was asked for is stored only into the vault and the
// account it was fetched for: no network here, the icon file is handed over as a fetch would.

#include "KeyvaleFavIcons.h"
#include "MainWindowTestSupport.h"
#include "support/KeyvaleSiteIcons.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <functional>

namespace {

class ArrivedIconTest : public MainWindowFixture
{
public:
    using MainWindowFixture::window;

    // Opens the vault at the password prompt, as the user does.
    void UnlockAtPrompt(const QString& path)
    {
        window->PasswordPrompt().SetPasswordPromptFileName(path);
        window->SetDisplayMode(TKeyvaleDisplayMode::Password);
        Unlock(UsableVaultPassword());
        ASSERT_TRUE(window->DatabaseConnected());
    }

    // A downloaded icon as the fetch leaves it on the disk.
    static QString IconFile(const QString& folder)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = folder + QStringLiteral("/icon.png");
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
};

struct TArrivedCase
{
    const char* name;
    // What happens between the request and the icon's arrival.
    std::function<void(ArrivedIconTest&, TKeyvaleIconRequest&)> meanwhile;
    bool stored;
};

TEST_F(ArrivedIconTest, AnIconIsStoredOnlyIntoTheVaultOpenWhenItWasAskedFor)
{
    SKIP_WITHOUT_ENCRYPTION();
    Start();
    const TArrivedCase cases[] = {
        {"nothing happened", [](ArrivedIconTest&, TKeyvaleIconRequest&) {}, true},
        {"the fetch was dropped",
         [](ArrivedIconTest&, TKeyvaleIconRequest& r) { r.Dropped = true; }, false},
        {"the vault closed",
         [](ArrivedIconTest& t, TKeyvaleIconRequest&) { t.window->DatabaseClose(); }, false},
        // The same file, but another opening of it: what was asked of the first is not the
        // second's to take.
        {"the vault closed and opened again",
         [](ArrivedIconTest& t, TKeyvaleIconRequest&) {
             const QString path = t.window->DatabaseFileName();
             t.window->DatabaseClose();
             t.UnlockAtPrompt(path);
         },
         false},
    };
    for (const TArrivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString vault = MakeVault();
        UnlockAtPrompt(vault);
        TKeyvaleIconRow target;
        for (const TKeyvaleIconRow& row : window->Session().Reads().IconRows()) {
            if (!row.URL.isEmpty()) {
                target = row;
                break;
            }
        }
        ASSERT_NE(target.AccountID, 0) << "no sample account with a web address";
        TKeyvaleSiteIcons& icons = window->SiteIcons();
        TKeyvaleIconRequest request = icons.Request(target.AccountID, target.URL);
        const QString file = IconFile(QFileInfo(vault).absolutePath());
        QFile downloaded(file);
        ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
        const QByteArray bytes = downloaded.readAll();
        downloaded.close();

        c.meanwhile(*this, request);
        EXPECT_EQ(icons.StoreArrivedIcon(request, file), c.stored);

        EXPECT_FALSE(QFile::exists(file)); // stored or not, the download goes
        window->DatabaseClose();
        const auto reader = OpenVaultFile(vault, UsableVaultPassword());
        const QByteArray icon =
            DatabaseReadAccountIcon(*reader, target.AccountID).value_or(QByteArray());
        EXPECT_EQ(icon == bytes, c.stored);
    }
}

} // namespace
