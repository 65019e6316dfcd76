/*
 * Tests TKeyvaleDetailsView, which shows the selected accounts' fields as rows of captions and
 * values. The fixture opens the test vault in a session of its own and gives the view its
 * selection through SetSelectionFunc. It also records every account the session writes back
 * through AccountsUpdated. Stored reads an account back from the accounts table, so each test
 * works on the record the grid would hold. The tests cover row creation and order, which rows show
 * for each category and hide option, hidden values and the clipboard, the favourite star, closing
 * the vault, and listing and exporting attached files.
 */
#include "FileModeSupport.h"
#include "GridTestSupport.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleDetailsView.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Four bullet characters, shown in place of a value that is hidden. The real text stays in
// CopyText.
const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022");

// Compares the converted images, so two pixmaps with the same pixels count as equal whichever
// object holds them.
bool SamePicture(const QLabel* label, const QPixmap& picture)
{
    return label->pixmap().toImage() == picture.toImage();
}

// Fixture with a vault, a session on it and a view whose rows are built in SetUp. Tests change
// selection and then call Show, so every refresh goes through the same callback.
class DetailsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The view reads the vault through a session of its own beside the test's connection.
        ASSERT_EQ(session.Vault().Open(vault.Path(), QString(), QString()),
                  TKeyvaleVaultOpenResult::Ok);
        // The lambda reads the member at call time, so Show only has to replace selection before
        // asking the view to refresh.
        view.SetSelectionFunc([this] { return selection; });
        // Gives ids 1 and 2 a name, for example "Other" for the full account's GroupID 2.
        view.SetCategoryNameFunc([](int groupID) {
            // An id without a category has no name.
            return groupID == 1   ? QStringLiteral("Unspecified")
                   : groupID == 2 ? QStringLiteral("Other")
                                  : QString();
        });
        // Nothing hidden to start with. The second flag hides passwords, as the title-and-password
        // cases vary it.
        view.SetHideOptions({false, false, false});
        // With All Items selected the Category row shows. The title-and-password cases show that
        // it is left out under a single category or Favorites.
        session.Categories().SetSelectedGroupID(kcAllItems);
        // Collects the id of each account the session writes, one entry per account. The favourite
        // test counts these, three per click on three accounts.
        QObject::connect(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
                         [this](const TKeyvaleAccountsUpdate& update) {
                             for (const TKeyvaleAccount* account : update.Accounts)
                                 written.push_back(account->AccountID);
                         });
        // Built last, after the callbacks and options. Before this call UpdateAccountsSelection
        // does nothing and GetPropertyItemByID returns null, as the creation test checks.
        view.CreatePropertyControlsIfNeeded();
    }

    // Reads the account back as the grid would hold it.
    std::unique_ptr<TKeyvaleAccount> Stored(int accountID)
    {
        // Reads the raw row by id, the way the grid loads it, rather than reusing the object
        // passed to Add.
        TKeyvaleSqlStatement read(vault.Connection,
                                  QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
        read.BindInt(1, accountID);
        // A missing id fails the test, but the function still goes on and returns an account.
        EXPECT_TRUE(read.Step());
        auto account = std::make_unique<TKeyvaleAccount>();
        DatabaseAssignRecordToAccount(read, *account);
        return account;
    }

    // Replaces the selection and then refreshes. The view reads the new selection through the
    // callback set in SetUp.
    void Show(std::vector<TKeyvaleAccount*> accounts)
    {
        selection = std::move(accounts);
        view.UpdateAccountsSelection();
    }

    // Ids of the shown rows in the view's order, so comparing vectors checks both which rows show
    // and their order.
    std::vector<int> VisibleIDs() const
    {
        std::vector<int> ids;
        for (const TBFPropertyValue* row : view.VisibleRows())
            ids.push_back(row->ID());
        return ids;
    }

    // Null until the rows exist.
    TBFPropertyValue* Row(int id) const { return view.GetPropertyItemByID(id); }

    GridTestVault vault;
    TKeyvaleVaultSession session;
    TKeyvaleDetailsView view{session};
    std::vector<TKeyvaleAccount*> selection;
    std::vector<int> written;
};

TEST_F(DetailsViewTest, RowsAreCreatedOnceInTheirOrder)
{
    // Screen order, not id order: rows 7 and 8 come before 6, and 30 comes after 35.
    const int ids[TKeyvaleDetailsView::PropertyCount] = {
        0,  1,  2,  3,  4,  5,  7,  8,  6,  9,  10, 11, 12, 13, 14, 15, 16, 17,
        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 30};
    for (int i = 0; i < TKeyvaleDetailsView::PropertyCount; ++i)
        EXPECT_EQ(view.PropertyAt(i)->ID(), ids[i]) << i;
    EXPECT_EQ(Row(afTitle)->Kind(), TBFPropertyValueKind::Title);
    EXPECT_EQ(Row(afURL)->Kind(), TBFPropertyValueKind::URL);
    EXPECT_EQ(Row(afStrength)->Kind(), TBFPropertyValueKind::PasswordStrength);
    EXPECT_EQ(Row(afNote)->Kind(), TBFPropertyValueKind::Memo);
    EXPECT_EQ(Row(afEmail1)->PropertyText(), QStringLiteral("Email"));
    // The title row's caption is a single space, not empty.
    EXPECT_EQ(Row(afTitle)->PropertyText(), QStringLiteral(" "));
    TBFPropertyValue* first = view.PropertyAt(0);
    // A second call keeps the same row objects rather than building new ones.
    view.CreatePropertyControlsIfNeeded();
    EXPECT_EQ(view.PropertyAt(0), first);
    // Nothing is selected yet, so every row stays hidden.
    EXPECT_TRUE(VisibleIDs().empty());
}

TEST(DetailsViewCreation, CustomCaptionsComeFromTheSettingsLabels)
{
    TKeyvaleVaultSession session; // no vault
    TKeyvaleDetailsView view(session);
    QStringList names = {QStringLiteral("Telephone"), QStringLiteral("Account #")};
    names << QString() << QString(); // empty labels take the field's caption
    view.SetCustomFieldNames(names);
    view.UpdateAccountsSelection(); // before the rows exist: nothing happens
    EXPECT_EQ(view.GetPropertyItemByID(9), nullptr);
    EXPECT_TRUE(view.VisibleRows().empty());
    view.CreatePropertyControlsIfNeeded();
    EXPECT_EQ(view.GetPropertyItemByID(9)->PropertyText(), QStringLiteral("Telephone"));
    EXPECT_EQ(view.GetPropertyItemByID(10)->PropertyText(), QStringLiteral("Account #"));
    // An empty label falls back to "Custom" plus the field index. Id 12 gives Custom3 and id 20
    // gives Custom11, so the index is the id minus 9.
    EXPECT_EQ(view.GetPropertyItemByID(12)->PropertyText(), QStringLiteral("Custom3"));
    EXPECT_EQ(view.GetPropertyItemByID(20)->PropertyText(), QStringLiteral("Custom11"));

    // Grid mode keeps the settings labels.
    view.UpdatePropertyControlNames(TKeyvaleViewMode::Grid);
    EXPECT_EQ(view.GetPropertyItemByID(9)->PropertyText(), QStringLiteral("Telephone"));
    // List mode replaces them with the default captions, from Custom0 at id 9 to Custom19 at id
    // 28.
    view.UpdatePropertyControlNames(TKeyvaleViewMode::List);
    EXPECT_EQ(view.GetPropertyItemByID(9)->PropertyText(), QStringLiteral("Custom0"));
    EXPECT_EQ(view.GetPropertyItemByID(28)->PropertyText(), QStringLiteral("Custom19"));
}

TEST_F(DetailsViewTest, TitleAndPasswordOnlyShowTheirRowsAndTheDates)
{
    // Title "Only" in category 1 (named Unspecified) with strength 42, as the assertions below
    // bear out.
    const int id = vault.AddSimple(QStringLiteral("Only"), 1, QStringLiteral("pw"), 42);
    const auto account = Stored(id);
    // Each case sets the selected category and the password option, then lists the rows expected
    // and the password text expected.
    const struct
    {
        int GroupID;
        bool HidePasswords;
        std::vector<int> Expected;
        QString Password;
    } cases[] = {
        {kcAllItems, true, {0, 3, 4, 5, 33, 34, 35}, kBullets},
        {1, false, {0, 3, 4, 33, 34, 35}, QStringLiteral("pw")},
        {kcFavorites, true, {0, 3, 4, 33, 34, 35}, kBullets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GroupID);
        session.Categories().SetSelectedGroupID(c.GroupID);
        view.SetHideOptions({false, c.HidePasswords, false});
        Show({account.get()});
        // Row 5 shows only under All Items; under category 1 and Favorites the list is the same
        // minus 5.
        EXPECT_EQ(VisibleIDs(), c.Expected);
        EXPECT_EQ(Row(afTitle)->ValueText(), QStringLiteral("Only"));
        // A hidden password shows bullets, a shown one its text.
        EXPECT_EQ(Row(afPassword)->ValueText(), c.Password);
        // The copy text is the real password whether or not it is hidden.
        EXPECT_EQ(Row(afPassword)->CopyText(), QStringLiteral("pw"));
        // The bar width is the strength plus 15: 42 + 15 = 57 in every case.
        EXPECT_EQ(Row(afStrength)->StrengthBar()->width(), 42 + 15);
    }
    EXPECT_EQ(Row(afCategory)->ValueText(), QStringLiteral("Unspecified"));
    EXPECT_EQ(Row(afCreated)->ValueText(), DetailsDateText(account->CreationDate));
}

// The title is drawn whole when the row has room for it, whatever title was shown before it,
// and the star sits right after it.
TEST_F(DetailsViewTest, EachTitleIsDrawnWholeWithTheStarAfterIt)
{
    // The view has to be on screen at a real size, so the title label gets a real width to fit its
    // text in.
    view.resize(900, 600);
    view.show();
    // Short, long, middle, then short again, so a title is checked after a longer one and after a
    // shorter one.
    const QString titles[] = {QStringLiteral("A"), QStringLiteral("A longer title of an account"),
                              QStringLiteral("Mid title"), QStringLiteral("A")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const auto account = Stored(vault.AddSimple(title, 1, QStringLiteral("pw"), 42));
        Show({account.get()});
        // Lets the pending layout run, so the label geometry matches the new title.
        QCoreApplication::processEvents();
        auto* label = qobject_cast<TKeyvalePressableLabel*>(Row(afTitle)->ValueLabel());
        ASSERT_NE(label, nullptr);
        // Contents rect minus the label's margin on each side: the width the text actually gets.
        const QRect area = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
        EXPECT_EQ(label->ShownLine(area.width()), title);
        // The star's left edge is at or beyond the label's right edge, so it never covers the
        // title.
        EXPECT_GE(Row(afTitle)->FavoriteImage()->x(), label->geometry().right());
    }
}

TEST_F(DetailsViewTest, AFullAccountFillsEveryRowInScreenOrder)
{
    TKeyvaleAccount full;
    full.Title = QStringLiteral("Everything");
    full.Company = QStringLiteral("ACME");
    full.Username = QStringLiteral("jdoe");
    full.Password = QStringLiteral("pw");
    full.PasswordStrength = 80;
    full.GroupID = 2;
    full.URL = QStringLiteral("https://acme.example");
    full.Email1 = QStringLiteral("one@acme.example");
    full.Email2 = QStringLiteral("two@acme.example");
    // Field 3 gets an empty label, so its caption below comes from the view's default and not from
    // the account.
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        full.SetCustomValues(i, i == 3 ? QString() : QStringLiteral("Label %1").arg(i),
                             QStringLiteral("Value %1").arg(i));
    full.RegKey = QStringLiteral("KEY-1");
    full.Application = QStringLiteral("Editor");
    full.Note = QStringLiteral("first line\nsecond line");
    const auto account = Stored(vault.Add(full));

    Show({account.get()});
    // Rows 0 to 8, then the twenty custom rows, then the tail in creation order, where 30 comes
    // after 35 and 31 stays hidden.
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int id = afCustom0; id <= afCustom19; ++id)
        expected.push_back(id);
    for (const int id : {29, 32, 33, 34, 35, 30})
        expected.push_back(id);
    EXPECT_EQ(VisibleIDs(), expected);

    const struct
    {
        int ID;
        QString Caption;
        QString Value;
    } rows[] = {
        {afCompany, QStringLiteral("Company"), QStringLiteral("ACME")},
        {afUsername, QStringLiteral("Username"), QStringLiteral("jdoe")},
        {afCategory, QStringLiteral("Category"), QStringLiteral("Other")},
        {afURL, QStringLiteral("Website"), QStringLiteral("https://acme.example")},
        {afEmail2, QStringLiteral("Email"), QStringLiteral("two@acme.example")},
        {afCustom0, QStringLiteral("Label 0"), QStringLiteral("Value 0")},
        {afCustom0 + 3, QStringLiteral("CuName3"), QStringLiteral("Value 3")},
        {afRegKey, QStringLiteral("RegKey"), QStringLiteral("KEY-1")},
        {afApplication, QStringLiteral("Application"), QStringLiteral("Editor")},
        {afNote, QStringLiteral("Note"), QStringLiteral("first line\nsecond line")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ID);
        EXPECT_EQ(Row(r.ID)->PropertyText(), r.Caption);
        EXPECT_EQ(Row(r.ID)->ValueText(), r.Value);
        // With nothing hidden, the copy text equals the shown text for every row.
        EXPECT_EQ(Row(r.ID)->CopyText(), r.Value);
    }
}

TEST_F(DetailsViewTest, AnEmptyAccountShowsUntitledAndTheDates)
{
    const auto account = Stored(vault.Add(TKeyvaleAccount()));
    Show({account.get()});
    // Only the title and the three date rows 33 to 35 show for an account with no fields.
    EXPECT_EQ(VisibleIDs(), (std::vector<int>{0, 33, 34, 35}));
    EXPECT_EQ(Row(afTitle)->ValueText(), QStringLiteral("{Untitled}"));
    // No icon stored: the untitled picture.
    EXPECT_TRUE(SamePicture(Row(afTitle)->FavIconImage(), view.EditPicture()));
}

// Username, password and note are each checked for masking, for the reveal icon, and for copying
// as a secret.
TEST_F(DetailsViewTest, HiddenValuesShowBulletsAndCopyTheRealTextAsASecret)
{
    TKeyvaleAccount secret;
    secret.Title = QStringLiteral("Secret");
    secret.Username = QStringLiteral("jdoe");
    secret.Password = QStringLiteral("hunter2");
    secret.Note = QStringLiteral("private note");
    const auto account = Stored(vault.Add(secret));
    view.SetHideOptions({true, true, true});
    Show({account.get()});

    const struct
    {
        int ID;
        QString Real;
    } rows[] = {{afUsername, QStringLiteral("jdoe")},
                {afPassword, QStringLiteral("hunter2")},
                {afNote, QStringLiteral("private note")}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ID);
        TBFPropertyValue* row = Row(r.ID);
        EXPECT_EQ(row->ValueText(), kBullets);
        // A masked row's icon is the reveal picture, which the click further down uses to show the
        // value.
        EXPECT_TRUE(SamePicture(row->FavIconImage(), view.RevealPicture()));
        // A click on the value copies it without unmasking it.
        ClickWidget(row->ValueLabel());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), r.Real);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // The copy carries the password-manager hint with the value "secret".
        EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
        EXPECT_EQ(row->ValueText(), kBullets); // copying never shows it
        ClickWidget(row->FavIconImage());
        EXPECT_EQ(row->ValueText(), r.Real); // the eye does
    }

    // A shown password is still copied as a secret; a title is not.
    view.SetHideOptions({false, false, false});
    Show({account.get()});
    ClickWidget(Row(afPassword)->ValueLabel());
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        QStringLiteral("x-kde-passwordManagerHint")));
    ClickWidget(Row(afTitle)->ValueLabel());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Secret"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        QStringLiteral("x-kde-passwordManagerHint")));

    // An empty note hides the Note row even when notes are hidden.
    view.SetHideOptions({true, true, true});
    // Changes only the in-memory account. Show reads that object, not the vault.
    account->Note.clear();
    Show({account.get()});
    EXPECT_TRUE(Row(afNote)->isHidden());
}

TEST_F(DetailsViewTest, FavouriteStarForOneOrSeveralAccounts)
{
    std::vector<std::unique_ptr<TKeyvaleAccount>> accounts;
    // Two favourites and one that is not, so the three together make a mixed selection.
    for (const bool favorite : {true, true, false}) {
        TKeyvaleAccount a;
        a.Title = QStringLiteral("Account");
        a.Favorite = favorite;
        accounts.push_back(Stored(vault.Add(a)));
    }
    // Turns indexes into pointers to the stored accounts. Repeating an index repeats the pointer.
    const auto pointers = [&accounts](std::initializer_list<int> indexes) {
        std::vector<TKeyvaleAccount*> result;
        for (const int i : indexes)
            result.push_back(accounts[static_cast<std::size_t>(i)].get());
        return result;
    };
    const struct
    {
        std::initializer_list<int> Selected;
        int Type;
        const QPixmap* Picture;
    } cases[] = {
        {{0}, 1, &view.FavoriteYesPicture()},        {{2}, 0, &view.FavoriteNoPicture()},
        {{0, 1}, 1, &view.FavoriteYesPicture()},     {{2, 2}, 0, &view.FavoriteNoPicture()},
        {{0, 1, 2}, 2, &view.FavoriteBothPicture()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Type);
        Show(pointers(c.Selected));
        EXPECT_EQ(Row(afTitle)->FavoriteType(), c.Type);
        EXPECT_TRUE(SamePicture(Row(afTitle)->FavoriteImage(), *c.Picture));
    }
    // Several accounts: the title row alone, captioned by the count.
    EXPECT_EQ(VisibleIDs(), std::vector<int>{0});
    // More than one account replaces the title with this text and leaves the caption empty.
    EXPECT_EQ(Row(afTitle)->ValueText(), QStringLiteral("(Multiple Accounts Selected)"));
    EXPECT_EQ(Row(afTitle)->PropertyText(), QString());

    std::vector<bool> signalled;
    QObject::connect(&view, &TKeyvaleDetailsView::FavoritesChanged,
                     [&signalled](bool state) { signalled.push_back(state); });
    // Reads the flag from the vault, to prove the click wrote it and did not only change the
    // objects.
    const auto stored = [this](const TKeyvaleAccount* shown) {
        return Stored(shown->AccountID)->Favorite;
    };

    // The half star sets all three; clicking again clears all three.
    ClickWidget(Row(afTitle)->FavoriteImage());
    // Three writes, one per account: 0 and 1 are written again even though they were already
    // favourites.
    EXPECT_EQ(written.size(), 3u);
    for (const auto& a : accounts) {
        EXPECT_TRUE(a->Favorite);
        EXPECT_TRUE(stored(a.get()));
    }
    // After the write the star becomes full, since all three are now favourites.
    EXPECT_EQ(Row(afTitle)->FavoriteType(), 1);
    ClickWidget(Row(afTitle)->FavoriteImage());
    // The second click writes all three again, six in all.
    EXPECT_EQ(written.size(), 6u);
    for (const auto& a : accounts) {
        EXPECT_FALSE(a->Favorite);
        EXPECT_FALSE(stored(a.get()));
    }
    EXPECT_EQ(Row(afTitle)->FavoriteType(), 0);
    // One signal per click, carrying the new state.
    EXPECT_EQ(signalled, (std::vector<bool>{true, false}));
}

TEST_F(DetailsViewTest, SelectingSeveralThenNoneThenOne)
{
    const auto a = Stored(vault.AddSimple(QStringLiteral("A")));
    const auto b = Stored(vault.AddSimple(QStringLiteral("B")));
    const auto c = Stored(vault.AddSimple(QStringLiteral("C")));
    // Several accounts leave only the title row. An empty selection then hides every row, and one
    // account again shows its own rows.
    Show({a.get(), b.get(), c.get()});
    EXPECT_EQ(VisibleIDs(), std::vector<int>{0});
    Show({});
    EXPECT_TRUE(VisibleIDs().empty());
    Show({b.get()});
    EXPECT_EQ(Row(afTitle)->ValueText(), QStringLiteral("B"));
    EXPECT_EQ(VisibleIDs().front(), 0);
    // One account shows more than three rows, with the title first.
    EXPECT_GT(VisibleIDs().size(), 3u);
}

// When the vault closes the view lets go of what it showed, whatever the grid still holds.
TEST_F(DetailsViewTest, ClosingTheVaultEmptiesTheView)
{
    const auto account = Stored(vault.AddSimple(QStringLiteral("Shown"), 1, QStringLiteral("pw")));
    // The selection turns empty once the vault is disconnected, as the grid's would.
    view.SetSelectionFunc([this, &account] {
        return session.Vault().Connected() ? std::vector<TKeyvaleAccount*>{account.get()}
                                           : std::vector<TKeyvaleAccount*>{};
    });
    view.UpdateAccountsSelection();
    ASSERT_FALSE(VisibleIDs().empty());
    ASSERT_EQ(Row(afPassword)->CopyText(), QStringLiteral("pw"));

    // Nothing calls UpdateAccountsSelection after this. The view has to empty itself when the
    // session's vault closes.
    session.Vault().Close();
    EXPECT_TRUE(VisibleIDs().empty());
    // The password's copy text is cleared too, so nothing of the closed vault stays readable
    // through the row.
    EXPECT_EQ(Row(afPassword)->CopyText(), QString());
}

// Adds an account with two files on disk and fakes the save dialog and the timed message, so the
// export can run without user input.
class DetailsAttachmentsTest : public DetailsViewTest
{
protected:
    void SetUp() override
    {
        DetailsViewTest::SetUp();
        const QString folder = MakeTestFolder(QStringLiteral("attach"));
        const int id = vault.AddSimple(QStringLiteral("With files"));
        // Each file holds "content of " plus its name, so an export can be checked by its
        // contents.
        for (const char* name : {"first.txt", "second.bin"}) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            WriteWholeFile(path, QByteArray("content of ") + name);
            fileIDs.push_back(DatabaseAddFileAttachment(vault.Connection, path, id));
        }
        // Files is set straight in the table, so the stored account reports two files.
        vault.Execute(QStringLiteral("UPDATE accounts SET Files=2 WHERE AccountID=?"),
                      {qint64{id}});
        account = Stored(id);
        // Collects the view's timed messages in order.
        view.SetTimedMessageFunc([this](const QString& message) { messages << message; });
        // Records the title, proposed name and filter joined by '|', and returns savePath. An
        // empty savePath stands for a cancelled dialog.
        view.SetSaveDialogFunc([this](const QString& title, const QString& proposedFolder,
                                      const QString& proposedName, const QString& filter) {
            dialogs << (title + QLatin1Char('|') + proposedName + QLatin1Char('|') + filter);
            EXPECT_FALSE(proposedFolder.isEmpty());
            return savePath;
        });
    }

    std::unique_ptr<TKeyvaleAccount> account;
    std::vector<int> fileIDs;
    QStringList messages;
    QStringList dialogs;
    QString savePath;
};

TEST_F(DetailsAttachmentsTest, FilesAreListedByNameAndExported)
{
    Show({account.get()});
    TBFPropertyValue* files = Row(afFiles);
    EXPECT_FALSE(files->isHidden());
    EXPECT_EQ(files->height(), 52);
    // The file links live under the child named layFiles.
    QList<QLabel*> links =
        files->findChild<QWidget*>(QStringLiteral("layFiles"))->findChildren<QLabel*>();
    ASSERT_EQ(links.size(), 2);
    QStringList names;
    for (const QLabel* link : links)
        names << link->text();
    // Sorted, because only the set of names is asserted and not their order.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.bin")}));

    // Export to a path the dialog gives: a copy for the user's eyes only, whatever the umask.
    {
        // An umask of 0 would leave a new file readable to others. The mode check below shows the
        // export still comes out as 0600.
        const TUmaskScope openUmask(0);
        savePath = MakeTestFolder(QStringLiteral("export")) + QStringLiteral("/out.txt");
        view.FileListPreviewClick(fileIDs[0], QStringLiteral("first.txt"));
    }
    // The filter itself holds a '|', so the record reads "All Files (*.*)|*.*" after the name.
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Export File To|first.txt|All Files (*.*)|*.*")});
    EXPECT_EQ(ReadWholeFile(savePath), QByteArray("content of first.txt"));
    EXPECT_EQ(OctalMode(FileMode(savePath)), OctalMode(0600));
    EXPECT_EQ(messages, QStringList{QStringLiteral("File export completed!")});

    // A cancelled dialog does nothing; a file deleted meanwhile fails.
    savePath.clear();
    view.FileListPreviewClick(fileIDs[0], QStringLiteral("first.txt"));
    // The cancelled export adds no message.
    EXPECT_EQ(messages.size(), 1);
    savePath = MakeTestFolder(QStringLiteral("export")) + QStringLiteral("/gone.txt");
    // The file's record is deleted, so the export of id fileIDs[1] fails, reports it and writes no
    // file.
    DatabaseDeleteFile(vault.Connection, fileIDs[1]);
    view.FileListPreviewClick(fileIDs[1], QStringLiteral("second.bin"));
    EXPECT_EQ(messages.last(), QStringLiteral("The file failed to export!"));
    EXPECT_FALSE(QFile::exists(savePath));
}

TEST_F(DetailsAttachmentsTest, AClickOnALinkExports)
{
    Show({account.get()});
    savePath = MakeTestFolder(QStringLiteral("export")) + QStringLiteral("/clicked.bin");
    QLabel* second = nullptr;
    for (QLabel* link : Row(afFiles)->findChildren<QLabel*>()) {
        if (link->text() == QStringLiteral("second.bin"))
            second = link;
    }
    ASSERT_NE(second, nullptr);
    // A click on a link exports the same way FileListPreviewClick does.
    ClickWidget(second);
    EXPECT_EQ(ReadWholeFile(savePath), QByteArray("content of second.bin"));
}

TEST_F(DetailsAttachmentsTest, NoFilesHideTheRow)
{
    Show({account.get()});
    const auto plain = Stored(vault.AddSimple(QStringLiteral("No files")));
    // An account without files after one with files hides the Files row again.
    Show({plain.get()});
    EXPECT_TRUE(Row(afFiles)->isHidden());
}

} // namespace
