// The account editor in the main window: preparing it per view and mode, the save with its
// questions, what reaches the vault file and the grid, a failed save, Cancel and Escape, and
// leaving the editor with unsaved changes.

#include "EditorTestSupport.h"
#include "commands/KeyvaleVaultCommands.h"
#include "fzrtFileUtils.h"
#include "views/KeyvaleDetailsView.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using Mode = TKeyvaleDisplayMode;

// Adds nothing to EditorFixture, so these tests run under their own suite name with the fixture's
// window, settings, scripted user and vault file as they come.
class AccountEditorTest : public EditorFixture
{
};

// Each case opens the editor in add or edit mode from one view and checks what the editor
// prepares: the preselected category, which entries the category box lists, the Save button's
// label, and the starting fields.
TEST_F(AccountEditorTest, PreparePerViewAndModePreselectsTheCategory)
{
    // The accounts in the Trash: account 2 is moved there first.
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET GroupID=-3 WHERE AccountID=2"));
    // category is the text the category box must show on opening; trashListed is whether a Trash
    // entry is offered at all, which in these cases holds for edits only.
    const struct
    {
        const char* name;
        Mode mode;
        int view;
        int account; // edit only
        QString category;
        bool trashListed;
    } cases[] = {
        {"add in All Items", Mode::AccountAdd, kcAllItems, 0, QStringLiteral("Unspecified"), false},
        {"add in Favorites", Mode::AccountAdd, kcFavorites, 0, QStringLiteral("Unspecified"),
         false},
        {"add in Trash", Mode::AccountAdd, kcTrash, 0, QStringLiteral("Unspecified"), false},
        {"add in Banking", Mode::AccountAdd, kBanking, 0, QStringLiteral("Banking"), false},
        {"edit in Websites", Mode::AccountEdit, kWebsites, 1, QStringLiteral("Websites"), true},
        {"edit in Trash", Mode::AccountEdit, kcTrash, 2, QStringLiteral("Trash"), true},
    };
    for (const auto& c : cases) {
        // Tags every failure inside the loop with the case's name, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.name);
        // An add only needs the view it starts from; an edit also needs the account to load.
        if (c.mode == Mode::AccountAdd)
            OpenAdd(c.view);
        else
            OpenEdit(c.account, c.view);
        auto* combo = E<QComboBox>("cboGroup");
        EXPECT_EQ(combo->currentText(), c.category);
        // The category box offers Trash only in the edit cases here, so a new account cannot be
        // filed there.
        EXPECT_EQ(combo->findText(QStringLiteral("Trash")) >= 0, c.trashListed);
        // All Items, Favorites and Very Weak Passwords are views of the tree, not categories an
        // account can be filed in, so none of them may appear in the box.
        EXPECT_EQ(combo->findText(QStringLiteral("All Items")), -1);
        EXPECT_EQ(combo->findText(QStringLiteral("Favorites")), -1);
        EXPECT_EQ(combo->findText(QStringLiteral("Very Weak Passwords")), -1);
        // The two counts differ by exactly the Trash entry: 14 filing categories, plus Trash when
        // it is listed.
        EXPECT_EQ(combo->count(), c.trashListed ? 15 : 14);
        EXPECT_EQ(SaveButton()->text(),
                  c.mode == Mode::AccountAdd ? QStringLiteral("Add") : QStringLiteral("Save"));
        EXPECT_TRUE(SaveButton()->isEnabled());
        // The grid stays disabled while the editor is open, so the selection cannot change under
        // it.
        EXPECT_FALSE(gridAccounts->isEnabled());
        if (c.mode == Mode::AccountAdd) {
            // A new account starts with the web address preset to the bare scheme and an empty
            // title.
            EXPECT_EQ(Field("txtURL")->text(), QStringLiteral("http://"));
            EXPECT_EQ(Field("txtTitle")->text(), QString());
        } else {
            EXPECT_EQ(Field("txtTitle")->text(), Stored(c.account)->Title);
        }
        // Cancel returns to Main, so the next case starts from the same state.
        E<QPushButton>("btnAcctEditCancel")->click();
        EXPECT_EQ(window->DisplayMode(), Mode::Main);
    }
}

// With no row or with two rows selected there is no single account to edit, so the Edit command
// must leave the window in Main and a save must store nothing.
TEST_F(AccountEditorTest, EditWithNoneOrSeveralRowsSelectedEditsNothing)
{
    SelectTreeItem(kWebsites);
    // Clears the selection first, then selects each listed row whole; an empty list leaves nothing
    // selected.
    const auto selectRows = [&](std::vector<int> rows) {
        gridAccounts->clearSelection();
        for (int row : rows)
            gridAccounts->selectionModel()->select(
                Accounts().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // The two cases: nothing selected, and two rows selected.
    for (const std::vector<int>& rows : {std::vector<int>{}, std::vector<int>{0, 1}}) {
        SCOPED_TRACE(rows.size());
        selectRows(rows);
        const qint64 before = AccountCount();
        window->MenuCommandID(1202);
        EXPECT_EQ(window->DisplayMode(), Mode::Main) << "the Edit command does nothing";
        // Reached another way, the editor opens with nothing to save.
        window->SetDisplayMode(Mode::AccountEdit);
        // With no account to edit, Save is disabled while Cancel still works.
        EXPECT_FALSE(SaveButton()->isEnabled());
        EXPECT_TRUE(E<QPushButton>("btnAcctEditCancel")->isEnabled());
        // Calls the save handler directly, around the disabled button, to show that it also stores
        // nothing in this state.
        window->Editor().btnAcctEditSaveClick();
        EXPECT_EQ(AccountCount(), before);
        // True means the editor was left without a question, which the empty message list
        // confirms.
        EXPECT_TRUE(window->Editor().LeaveAccountEditor());
        EXPECT_EQ(window->DisplayMode(), Mode::Main);
        EXPECT_TRUE(user.Messages.empty());
    }
}

// The exact text the scripted user is told to expect, shared by the two tests that check the
// no-category warning.
const QString kNoCategoryWarning = QStringLiteral(
    "The category is Unspecifed. Please specify a category before proceeding.\n\nTip: You "
    "can turn off the \"Unspecified category warning\" in the Preferences dialog.");

// The save may ask up to two questions, the no-category warning and the malformed contact email
// question; each case checks whether a question comes and whether its answer stops the save or
// lets it go on.
TEST_F(AccountEditorTest, SaveQuestionsStopOrLetTheSaveGoOn)
{
    const QString& warning = kNoCategoryWarning;
    const QString question = QStringLiteral(
        "The Contact Email address appears to be in the incorrect format.\n\nWould you like to "
        "save the Account Information anyways?");
    // asked lists, in order, the texts the save must show and the answers scripted for them;
    // stored is whether a new account results.
    const struct
    {
        const char* name;
        bool warnNoGroup, verifyEmail;
        QString email;
        std::vector<std::pair<QString, TModalResult>> asked;
        bool stored;
    } cases[] = {
        {"unspecified, warning on", true, true, QString(), {{warning, TModalResult::mrOk}}, false},
        {"unspecified, warning off", false, true, QString(), {}, true},
        {"bad address, answered No",
         false,
         true,
         QStringLiteral("not an address"),
         {{question, TModalResult::mrNo}},
         false},
        {"bad address, answered Yes",
         false,
         true,
         QStringLiteral("not an address"),
         {{question, TModalResult::mrYes}},
         true},
        {"bad address, check off", false, false, QStringLiteral("not an address"), {}, true},
        {"blank address", false, true, QStringLiteral("   "), {}, true},
        {"good address", false, true, QStringLiteral("me@example.com"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are set before the editor opens, so each case runs with its own warning and
        // email check.
        settings->WarnNoGroup = c.warnNoGroup;
        settings->VerifyEmail = c.verifyEmail;
        // Opening from All Items preselects Unspecified, which is what makes the warning apply
        // when it is on.
        OpenAdd(kcAllItems);
        Field("txtTitle")->setText(QStringLiteral("Asked"));
        Field("txtContactEmail")->setText(c.email);
        for (const auto& [text, answer] : c.asked)
            user.AnswerMessage(answer, text);
        const qint64 before = AccountCount();
        Save();
        // The scripted user must be done, so a case whose queued question never came fails here.
        EXPECT_TRUE(user.Done());
        // The account count grows by exactly one when the save goes through and stays put when an
        // answer stopped it.
        EXPECT_EQ(AccountCount(), before + (c.stored ? 1 : 0));
        if (c.stored) {
            EXPECT_EQ(window->DisplayMode(), Mode::Main);
        } else {
            // Everything stays as typed and Save can be pressed again.
            EXPECT_EQ(window->DisplayMode(), Mode::AccountAdd);
            EXPECT_TRUE(SaveButton()->isEnabled());
            EXPECT_EQ(Field("txtTitle")->text(), QStringLiteral("Asked"));
            EXPECT_EQ(Field("txtContactEmail")->text(), c.email);
            // Cancel leaves the stopped add so the next case starts from Main.
            E<QPushButton>("btnAcctEditCancel")->click();
        }
    }
}

// The warning is about the category "Unspecified" itself: a sub-category whose name differs
// from it in letter case only is a category like any other.
TEST_F(AccountEditorTest, NoCategoryWarningIsForTheUnspecifiedCategoryOnly)
{
    // Adds a category named in lower case, with kBanking passed as its last argument; the id
    // returned is what an account filed in it must carry.
    const int lookalike = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, VaultFile(),
                                              QStringLiteral("unspecified"), 0, kBanking);
    // Reloads the tree so the editor's category box lists the new entry.
    window->Tree().DatabaseLoadGroups(kcAllItems);
    settings->WarnNoGroup = true;
    const struct
    {
        QString entry;
        bool warned;
    } cases[] = {{QStringLiteral("Unspecified"), true}, {QStringLiteral("unspecified"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        OpenAdd(kcAllItems);
        auto* combo = E<QComboBox>("cboGroup");
        // Opening from All Items still preselects the real Unspecified entry, not the lookalike.
        EXPECT_EQ(combo->currentText(), QStringLiteral("Unspecified"));
        // QComboBox::findText matches exactly and case-sensitively by default, so each case finds
        // its own entry of the two.
        const int entry = combo->findText(c.entry);
        ASSERT_GE(entry, 0);
        combo->setCurrentIndex(entry);
        Field("txtTitle")->setText(QStringLiteral("Filed"));
        if (c.warned)
            user.AnswerMessage(TModalResult::mrOk, kNoCategoryWarning);
        const qint64 before = AccountCount();
        Save();
        EXPECT_TRUE(user.Done());
        if (c.warned) {
            EXPECT_EQ(AccountCount(), before);
            EXPECT_EQ(window->DisplayMode(), Mode::AccountAdd);
            E<QPushButton>("btnAcctEditCancel")->click();
        } else {
            EXPECT_EQ(AccountCount(), before + 1);
            ASSERT_EQ(window->DisplayMode(), Mode::Main);
            // The saved account carries the lookalike's id, so the entry chosen was the one
            // stored.
            EXPECT_EQ(Stored(window->Grid().GetSelectedAccountID())->GroupID, lookalike);
        }
    }
}

TEST_F(AccountEditorTest, WebAddressIsCompletedOnSave)
{
    const struct
    {
        QString typed, stored;
    } cases[] = {
        {QStringLiteral("http://"), QString()}, // a new account's field left alone
        {QString(), QString()},
        {QStringLiteral("example.com/login"), QStringLiteral("http://example.com/login")},
        {QStringLiteral("https://secure.example.org"),
         QStringLiteral("https://secure.example.org")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        OpenAdd(kcAllItems);
        // The typed text in the title gives each case its own account title.
        Field("txtTitle")->setText(QStringLiteral("Address ") + c.typed);
        Field("txtURL")->setText(c.typed);
        Save();
        ASSERT_EQ(window->DisplayMode(), Mode::Main);
        // After a save the new account is the grid's selection, so its id is read from there.
        const int id = window->Grid().GetSelectedAccountID();
        EXPECT_EQ(Stored(id)->URL, c.stored);
    }
}

// Every field of an account added and of one edited through the window is read back from the
// vault file by the storage layer, custom fields and attachment bytes included.
TEST_F(AccountEditorTest, AddedAndEditedAccountsReadBackFromTheVaultFile)
{
    // QAbstractItemModelTester watches the grid's model for the whole test and fails it on any
    // inconsistent change signal or row count.
    QAbstractItemModelTester tester(&Accounts());
    // The explicit length keeps the bytes after the leading zero byte that a plain C string would
    // end at.
    const QByteArray content("\x00\x01 attachment bytes \xff", 22);
    // NewFile gives the path of a file holding the bytes; that path is what the stored attachment
    // must carry.
    const QString attachment = NewFile(QStringLiteral("contract.pdf"), content);

    OpenAdd(kBanking);
    Field("txtTitle")->setText(QStringLiteral("Savings"));
    Field("txtUserName")->setText(QStringLiteral("saver"));
    Field("txtPassword")->setText(QStringLiteral("Pa55-word!x"));
    Field("txtCompany")->setText(QStringLiteral("Bank Co"));
    Field("txtURL")->setText(QStringLiteral("bank.example.com"));
    Field("txtContactEmail")->setText(QStringLiteral("help@bank.example.com"));
    E<QPlainTextEdit>("memoRegKey")->setPlainText(QStringLiteral("KEY-123"));
    E<QPlainTextEdit>("memoAcctNote")->setPlainText(QStringLiteral("line 1\nline 2"));
    // Clicking the star marks the new account a favourite.
    E<QToolButton>("imgAcctEditFavorite")->click();
    Editor().AddCustomItem(QStringLiteral("Telephone"), QStringLiteral("555-0100"));
    // A custom item may have a value without a label; both custom items must read back in this
    // order.
    Editor().AddCustomItem(QString(), QStringLiteral("value without label"));
    window->Editor().DoAttachFile(attachment);
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);

    const int id = window->Grid().GetSelectedAccountID();
    // The new account's id is above ids 1 to 4, the accounts the vault starts with.
    ASSERT_GT(id, 4);
    const auto added = Stored(id);
    EXPECT_EQ(added->Title, QStringLiteral("Savings"));
    EXPECT_EQ(added->Username, QStringLiteral("saver"));
    EXPECT_EQ(added->Password, QStringLiteral("Pa55-word!x"));
    // The stored strength is the score of the typed password, not a separate value.
    EXPECT_EQ(added->PasswordStrength, PassphraseScore(QStringLiteral("Pa55-word!x")));
    EXPECT_EQ(added->Company, QStringLiteral("Bank Co"));
    EXPECT_EQ(added->URL, QStringLiteral("http://bank.example.com"));
    EXPECT_EQ(added->Email1, QStringLiteral("help@bank.example.com"));
    EXPECT_EQ(added->RegKey, QStringLiteral("KEY-123"));
    EXPECT_EQ(added->Note, QStringLiteral("line 1\nline 2"));
    EXPECT_TRUE(added->Favorite);
    EXPECT_EQ(added->GroupID, kBanking);
    EXPECT_EQ(added->GetCustomName(0), QStringLiteral("Telephone"));
    EXPECT_EQ(added->GetCustomValue(0), QStringLiteral("555-0100"));
    EXPECT_EQ(added->GetCustomName(1), QString());
    EXPECT_EQ(added->GetCustomValue(1), QStringLiteral("value without label"));
    // Slot 2 was never filled, so it reads back with its default name.
    EXPECT_EQ(added->GetCustomName(2), QStringLiteral("Custom2"));
    EXPECT_EQ(added->Files, 1);
    const std::vector<std::pair<QString, QByteArray>> expectedFiles = {{attachment, content}};
    // StoredFiles gives each attachment as its path with its bytes, so both name and content are
    // compared.
    EXPECT_EQ(StoredFiles(id), expectedFiles);
    // The grid shows the new account selected, and the details list its file at once.
    EXPECT_EQ(GridTitles(), QStringList{QStringLiteral("Savings")});
    auto* details = window->findChild<TKeyvaleDetailsView*>();
    ASSERT_NE(details, nullptr);
    // The details view shows the Files entry and a link labelled with the file's name without a
    // reload.
    EXPECT_FALSE(details->GetPropertyItemByID(afFiles)->isHidden());
    const QList<QLabel*> links = details->GetPropertyItemByID(afFiles)->findChildren<QLabel*>();
    QStringList linkTexts;
    for (const QLabel* link : links)
        linkTexts << link->text();
    // On failure, prints the labels that were found.
    EXPECT_TRUE(linkTexts.contains(QStringLiteral("contract.pdf")))
        << linkTexts.join(u',').toStdString();

    // Edit it: fields change, one custom row goes, the file is removed and another attached.
    const QString second = NewFile(QStringLiteral("second.txt"), "second file");
    OpenEdit(id, kBanking);
    // The editor reloads the stored attachment and both custom rows.
    EXPECT_EQ(ListedFiles(), QStringList{QStringLiteral("contract.pdf")});
    EXPECT_EQ(Editor().CustomRowCount(), 2);
    Field("txtPassword")->setText(QStringLiteral("an0ther-Secret"));
    Field("edtCustom1")->setText(QString()); // a row without a value is dropped
    // The button in the attached file's row removes that file from the account.
    E<QWidget>("layAttachedFile")->findChild<QPushButton*>()->click();
    window->Editor().DoAttachFile(second);
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    const auto edited = Stored(id);
    EXPECT_EQ(edited->Password, QStringLiteral("an0ther-Secret"));
    // Once the first row is dropped, the unlabelled row moves up to slot 0 and slot 1 is empty.
    EXPECT_EQ(edited->GetCustomName(0), QString());
    EXPECT_EQ(edited->GetCustomValue(0), QStringLiteral("value without label"));
    EXPECT_EQ(edited->GetCustomValue(1), QString());
    EXPECT_EQ(edited->Files, 1);
    const std::vector<std::pair<QString, QByteArray>> editedFiles = {
        {second, QByteArray("second file")}};
    EXPECT_EQ(StoredFiles(id), editedFiles);
    // The grid's copy of the account follows the save without the grid being reloaded.
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Files, 1);
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Password, QStringLiteral("an0ther-Secret"));
}

// The cases run in order on the same vault, so each starts from what the earlier ones stored: the
// last case finds only account 3 in Websites because cases two and four moved accounts 2 and 1 to
// Banking.
TEST_F(AccountEditorTest, GridAfterSavePerViewAndChange)
{
    QAbstractItemModelTester tester(&Accounts());
    const struct
    {
        const char* name;
        int view;
        int account;
        // Applied between opening the editor and saving.
        std::function<void(EditorFixture&)> change;
        QStringList titles; // the grid afterwards
        int selected;       // the account selected afterwards; 0: none
    } cases[] = {
        {"title changed in its category",
         kWebsites,
         2,
         [](EditorFixture& f) { f.Field("txtTitle")->setText(QStringLiteral("A Cloud")); },
         {QStringLiteral("A Cloud"), QStringLiteral("Example Community Forum"),
          QStringLiteral("Example Support Center")},
         2},
        {"moved out of the shown category",
         kWebsites,
         2,
         [](EditorFixture& f) {
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Banking"));
         },
         {QStringLiteral("Example Community Forum"), QStringLiteral("Example Support Center")},
         0},
        {"only row moved out",
         kSoftwareLicenses,
         4,
         [](EditorFixture& f) {
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Banking"));
         },
         {},
         0},
        {"moved while All Items is shown",
         kcAllItems,
         1,
         [](EditorFixture& f) {
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Banking"));
         },
         {QStringLiteral("A Cloud"), QStringLiteral("Example Community Forum"),
          QStringLiteral("Example Software Applications"),
          QStringLiteral("Example Support Center")},
         1},
        {"note changed in place",
         kWebsites,
         3,
         [](EditorFixture& f) {
             f.E<QPlainTextEdit>("memoAcctNote")->setPlainText(QStringLiteral("new note"));
         },
         {QStringLiteral("Example Support Center")},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenEdit(c.account, c.view);
        c.change(*this);
        Save();
        ASSERT_EQ(window->DisplayMode(), Mode::Main);
        QStringList titles = GridTitles();
        // Sorted case-insensitively, so the comparison does not depend on the grid's own order.
        titles.sort(Qt::CaseInsensitive);
        EXPECT_EQ(titles, c.titles);
        // An account moved out of the shown view leaves no selection to check.
        if (c.selected != 0) {
            EXPECT_EQ(window->Grid().GetSelectedAccountID(), c.selected);
        }
        // Leaving the editor enables the grid again.
        EXPECT_TRUE(gridAccounts->isEnabled());
    }
    // Checked after the loop, since later cases reload the grid.
    EXPECT_EQ(Stored(3)->Note, QStringLiteral("new note"));
    EXPECT_EQ(Stored(1)->GroupID, kBanking);
}

// After each save the tree's counts are those a fresh count of the vault file gives.
TEST_F(AccountEditorTest, TreeCountsFollowEachSave)
{
    // Counts are turned on and the tree reloaded, so the badges exist before the first save.
    settings->ShowGroupCounts = true;
    window->Tree().DatabaseLoadGroups(kcAllItems);
    const struct
    {
        const char* name;
        // An add starts from All Items; an edit loads the given account there.
        int account; // 0: add
        // Each case touches a different count: a favourite, a weak password, a category, the
        // Trash.
        std::function<void(EditorFixture&)> change;
    } cases[] = {
        {"add a favourite with a weak password", 0,
         [](EditorFixture& f) {
             f.Field("txtTitle")->setText(QStringLiteral("Weak"));
             f.Field("txtPassword")->setText(QStringLiteral("abc"));
             f.E<QToolButton>("imgAcctEditFavorite")->click();
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Banking"));
         }},
        {"move to another category", 1,
         [](EditorFixture& f) {
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Forums"));
         }},
        {"move to the Trash", 2,
         [](EditorFixture& f) {
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Trash"));
         }},
        {"weaken a password", 3,
         [](EditorFixture& f) { f.Field("txtPassword")->setText(QStringLiteral("aaaa")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.account == 0)
            OpenAdd(kcAllItems);
        else
            OpenEdit(c.account, kcAllItems);
        c.change(*this);
        Save();
        ASSERT_EQ(window->DisplayMode(), Mode::Main);
        // BadgesAndCounts gives the counts the tree shows and those a fresh count of the vault
        // file gives; after each save they must match.
        const auto [shown, counted] = BadgesAndCounts();
        EXPECT_EQ(shown, counted);
    }
}

TEST_F(AccountEditorTest, FavoritesViewKeepsAFavouriteAndDropsAnUnmarkedOne)
{
    // Accounts 1 and 2 start as favourites, so the Favorites view lists two rows.
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET Favorite=1 WHERE AccountID IN (1,2)"));
    OpenEdit(1, kcFavorites);
    Field("txtCompany")->setText(QStringLiteral("Still a favourite"));
    Save();
    // A change that keeps the mark keeps the row in the Favorites view.
    EXPECT_EQ(Accounts().rowCount(), 2);
    OpenEdit(2, kcFavorites);
    // Clicking the star again clears the mark, so after the save account 2 leaves the view.
    E<QToolButton>("imgAcctEditFavorite")->click();
    Save();
    EXPECT_EQ(GridTitles(), QStringList{QStringLiteral("Example Community Forum")});
}

// A save that fails in the vault keeps the form as typed and Save usable; nothing is stored and
// the grid's account is untouched; once the cause is gone, a retry stores one set.
TEST_F(AccountEditorTest, FailedSaveKeepsTheFormAndARetryStoresOneSet)
{
    // The trigger aborts every insert into the files table with the message 'disk full', so the
    // save fails at the attachment while the title change is part of the same save.
    const QString attachment = NewFile(QStringLiteral("keep.txt"), "keep me");
    VaultFile().Execute(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON files BEGIN SELECT "
                                       "RAISE(ABORT, 'disk full'); END"));
    OpenEdit(1, kWebsites);
    const QString storedTitle = Stored(1)->Title;
    Field("txtTitle")->setText(QStringLiteral("Typed title"));
    window->Editor().DoAttachFile(attachment);
    // Queues an OK for the error message the failed save shows.
    user.AnswerMessage(TModalResult::mrOk);
    Save();
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_EQ(user.Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_TRUE(user.Messages[0].Text.contains(QStringLiteral("disk full")));
    EXPECT_EQ(window->DisplayMode(), Mode::AccountEdit);
    EXPECT_TRUE(SaveButton()->isEnabled());
    EXPECT_EQ(Field("txtTitle")->text(), QStringLiteral("Typed title"));
    EXPECT_EQ(ListedFiles(), QStringList{QStringLiteral("keep.txt")});
    // The title change did not reach the file either, so the failed save left none of its writes
    // behind.
    EXPECT_EQ(Stored(1)->Title, storedTitle);
    EXPECT_TRUE(StoredFiles(1).empty());
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Title, storedTitle);

    // With the trigger gone, the same form is saved again.
    VaultFile().Execute(QStringLiteral("DROP TRIGGER fail"));
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    EXPECT_EQ(Stored(1)->Title, QStringLiteral("Typed title"));
    // Exactly one file row: the failed attempt left nothing that the retry doubles.
    EXPECT_EQ(StoredFiles(1).size(), 1u);
    EXPECT_EQ(Stored(1)->Files, 1);
}

TEST_F(AccountEditorTest, CancelAfterAFailedSaveRestoresTheStoredValues)
{
    // The trigger aborts every update of an account with the message 'locked', so any edit's save
    // fails.
    VaultFile().Execute(QStringLiteral("CREATE TRIGGER fail BEFORE UPDATE ON accounts BEGIN "
                                       "SELECT RAISE(ABORT, 'locked'); END"));
    OpenEdit(1, kWebsites);
    const auto stored = Stored(1);
    Field("txtTitle")->setText(QStringLiteral("Never stored"));
    user.AnswerMessage(TModalResult::mrOk);
    Save();
    // Cancel after the failed save leaves the editor.
    E<QPushButton>("btnAcctEditCancel")->click();
    EXPECT_EQ(window->DisplayMode(), Mode::Main);
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Title, stored->Title);
    OpenEdit(1, kWebsites);
    // Reopening shows the stored title, so nothing of the failed form was kept.
    EXPECT_EQ(Field("txtTitle")->text(), stored->Title);
    EXPECT_TRUE(SaveButton()->isEnabled());
}

TEST_F(AccountEditorTest, EscapeCancelsAndChangesNothing)
{
    OpenEdit(3, kWebsites);
    const auto stored = Stored(3);
    Field("txtTitle")->setText(QStringLiteral("Typed"));
    Editor().AddCustomItem(QStringLiteral("Fax"), QStringLiteral("1"));
    // Escape in a field leaves the editor as Cancel does, dropping both the typed title and the
    // added custom item.
    QTest::keyClick(Field("txtTitle"), Qt::Key_Escape);
    EXPECT_EQ(window->DisplayMode(), Mode::Main);
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Title, stored->Title);
    EXPECT_EQ(Stored(3)->Title, stored->Title);
    // The unchanged modified date shows that nothing at all was written.
    EXPECT_EQ(Stored(3)->ModifiedDate, stored->ModifiedDate);
}

// Leaving the editor asks only when something changed; Yes saves and leaves, No discards and
// leaves, Cancel keeps the editor open with the form as typed.
TEST_F(AccountEditorTest, LeavingWithUnsavedChangesSavesDiscardsOrStays)
{
    const QString question = QStringLiteral("Do you want to save the changes to this account?");
    const struct
    {
        const char* name;
        bool change;
        // No answer means no question may be asked.
        std::optional<TModalResult> answer;
        bool leaves;
        QString storedTitle;
    } cases[] = {
        {"unchanged", false, std::nullopt, true, QStringLiteral("Example Support Center")},
        {"save", true, TModalResult::mrYes, true, QStringLiteral("Changed")},
        {"discard", true, TModalResult::mrNo, true, QStringLiteral("Example Support Center")},
        {"stay", true, TModalResult::mrCancel, false, QStringLiteral("Example Support Center")},
    };
    // On screen, as the user has it: the custom-field rows of account 4 are shown by the event
    // loop after the editor was loaded, which is no change.
    window->show();
    // Waits until the window is on screen, so the event loop builds the editor as it does for the
    // user.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The save case renamed account 4, so its title is reset before each case.
        VaultFile().Execute(
            QStringLiteral("UPDATE accounts SET Title='Example Support Center' WHERE AccountID=4"));
        // Reloads the grid so it holds the reset title before the editor opens.
        window->Grid().LoadAccountsForGroup(kSoftwareLicenses, true);
        OpenEdit(4, kSoftwareLicenses);
        // Account 4 has custom rows; these are what the event loop adds after the load.
        ASSERT_GT(Editor().CustomRowCount(), 0);
        // Lets those rows appear before any change, so they count as loaded and not as a change.
        QCoreApplication::processEvents();
        if (c.change)
            Field("txtTitle")->setText(QStringLiteral("Changed"));
        if (c.answer)
            user.AnswerMessage(*c.answer, question);
        // The return is whether the editor was left; only the Cancel answer keeps it open.
        EXPECT_EQ(window->Editor().LeaveAccountEditor(), c.leaves);
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(Stored(4)->Title, c.storedTitle);
        if (c.leaves) {
            EXPECT_EQ(window->DisplayMode(), Mode::Main);
        } else {
            EXPECT_EQ(window->DisplayMode(), Mode::AccountEdit);
            EXPECT_EQ(Field("txtTitle")->text(), QStringLiteral("Changed"));
            // Leaves the editor that stayed open, so the next case starts from Main.
            E<QPushButton>("btnAcctEditCancel")->click();
        }
    }
}

// An add that was never touched, its preset web address included, is left without any question.
TEST_F(AccountEditorTest, AnAddLeftAloneAsksNothing)
{
    OpenAdd(kBanking);
    EXPECT_TRUE(window->Editor().LeaveAccountEditor());
    EXPECT_EQ(window->DisplayMode(), Mode::Main);
}

// Logging out, closing the vault or destroying the window while editing, with a row deletion
// waiting for its timer, leaves nothing that points at freed objects (run under ASan).
TEST_F(AccountEditorTest, LoggingOutOrClosingWhileEditingLeavesNoDanglingState)
{
    // The timer is looked up before the editor opens.
    auto* timer = Find<QTimer>("timerCustomDelete");
    OpenEdit(4, kSoftwareLicenses);
    ASSERT_GE(Editor().CustomRowCount(), 2);
    // A row's delete button starts the deferred deletion timer instead of removing the row at
    // once.
    Find<QWidget>("layCustom2")
        ->findChild<QPushButton*>(QStringLiteral("btnCustomDelete"))
        ->click();
    ASSERT_TRUE(timer->isActive());
    // Logging out while the deletion is still pending must stop the timer.
    DoLogout(*window);
    EXPECT_EQ(window->DisplayMode(), Mode::Password);
    EXPECT_FALSE(timer->isActive());
    // Calls the tick handler directly, as a late tick would; it must find nothing to free.
    Editor().timerCustomDeleteTimer(); // a late tick finds nothing to free
    Unlock(UsableVaultPassword());
    OpenEdit(4, kSoftwareLicenses);
    // After unlocking, the editor loads account 4 with its stored rows.
    EXPECT_EQ(Editor().CustomRowCount(), 7);

    // A second deletion is left pending while the vault is closed and the window destroyed.
    Find<QWidget>("layCustom1")
        ->findChild<QPushButton*>(QStringLiteral("btnCustomDelete"))
        ->click();
    window->DatabaseClose();
    window.reset();
    // Reaching this line is the test; a freed object touched on the way shows as an ASan report.
    SUCCEED();
}

TEST_F(AccountEditorTest, GoToWebSiteOpensWebAddressesOnly)
{
    std::vector<QUrl> opened;
    // Replaces the opener with one that records each address and reports success, so nothing is
    // really launched.
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const struct
    {
        QString typed;
        QString opened; // empty: nothing opened
    } cases[] = {
        {QStringLiteral("example.com/a"), QStringLiteral("http://example.com/a")},
        {QStringLiteral("https://example.org"), QStringLiteral("https://example.org")},
        {QStringLiteral("/etc/passwd"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("  "), QString()},
    };
    OpenEdit(1, kWebsites);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        opened.clear();
        Field("txtURL")->setText(c.typed);
        // Each case presses the editor's button with index 4 while the field holds the typed text,
        // and the recorder catches what it opens.
        window->Editor().AccountEditUIButtonClick(4);
        if (c.opened.isEmpty())
            EXPECT_TRUE(opened.empty());
        else
            EXPECT_EQ(opened, std::vector<QUrl>{QUrl(c.opened)});
    }
    // Restores the default opener so later tests do not record into a vector that no longer
    // exists.
    TzrtFiles::SetUrlOpener({});
}

TEST_F(AccountEditorTest, StrengthBarAndMaskingFollowThePasswordAndSettings)
{
    // Passwords are masked and usernames shown, so each field follows its own setting.
    settings->HidePasswords = true;
    settings->HideUsernames = false;
    OpenEdit(1, kWebsites);
    auto* bar = E<QWidget>("recPWStrength");
    Field("txtPassword")->setText(QString());
    // An empty password leaves the bar at its base width of 15.
    EXPECT_EQ(bar->width(), 15);
    Field("txtPassword")->setText(QStringLiteral("Zx9$kq!2Lm#8Rt@5Vb"));
    // The bar's width is the score plus the base 15: a score of 40, say, gives 55.
    EXPECT_EQ(bar->width(), PassphraseScore(Field("txtPassword")->text()) + 15);
    // The label ends with the score in parentheses.
    EXPECT_TRUE(
        E<QLabel>("lblPWStrength")
            ->text()
            .endsWith(QStringLiteral("(%1)").arg(PassphraseScore(Field("txtPassword")->text()))));
    EXPECT_EQ(Field("txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Field("txtUserName")->echoMode(), QLineEdit::Normal);
}

namespace {

// Sorts the window's grid by its Title column, as a click on the header does.
void SortGridByTitle(QTableView& grid, Qt::SortOrder order)
{
    // Looks up the Title column by its field, since its place among the columns is not fixed; with
    // no such column nothing is sorted.
    const auto& model = *qobject_cast<TKeyvaleAccountsModel*>(grid.model());
    for (int column = 0; column < model.columnCount(); ++column) {
        if (model.FieldOfColumn(column) == afTitle)
            grid.sortByColumn(column, order);
    }
}

// The order the grid should show: case-insensitive, reversed for a descending sort.
QStringList SortedTitles(QStringList titles, Qt::SortOrder order)
{
    titles.sort(Qt::CaseInsensitive);
    if (order == Qt::DescendingOrder)
        std::reverse(titles.begin(), titles.end());
    return titles;
}

} // namespace

// A changed title or an added account puts its row at its place in the grid's order, in either
// direction, with the selection on it and no other row lost or doubled.
TEST_F(AccountEditorTest, SavedRowTakesItsSortedPlaceWithTheSelection)
{
    // Each case sorts All Items by title, saves a changed title or a new account, and expects the
    // grid in sorted order with the saved row selected and current.
    QAbstractItemModelTester tester(&Accounts());
    const struct
    {
        const char* name;
        Qt::SortOrder order;
        int account; // 0: add
        const char* title;
    } cases[] = {
        {"to the top", Qt::AscendingOrder, 3, "AAA first"},
        {"to the bottom", Qt::AscendingOrder, 2, "zzz last"},
        {"between others, descending", Qt::DescendingOrder, 1, "Example D"},
        {"to the bottom, descending", Qt::DescendingOrder, 4, "a last"},
        {"added", Qt::AscendingOrder, 0, "Example Cat"},
        {"added, descending", Qt::DescendingOrder, 0, "Example Dog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from All Items sorted anew, in that case's direction.
        SelectTreeItem(kcAllItems);
        SortGridByTitle(*gridAccounts, c.order);
        // The expected list starts as what the grid shows before the save.
        QStringList expected = GridTitles();
        if (c.account == 0) {
            OpenAdd(kcAllItems);
            // New accounts are filed in Websites, which All Items lists.
            E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Websites"));
            expected << QString::fromUtf8(c.title);
        } else {
            OpenEdit(c.account, kcAllItems);
            // The edited account's old title is swapped for the new one in the expected list.
            expected[expected.indexOf(Stored(c.account)->Title)] = QString::fromUtf8(c.title);
        }
        Field("txtTitle")->setText(QString::fromUtf8(c.title));
        Save();
        ASSERT_EQ(window->DisplayMode(), Mode::Main);
        const QStringList titles = GridTitles();
        EXPECT_EQ(titles, SortedTitles(expected, c.order));
        const int row = static_cast<int>(titles.indexOf(QString::fromUtf8(c.title)));
        ASSERT_GE(row, 0);
        // The saved row is both the grid's selection and its current index.
        EXPECT_EQ(window->Grid().GetSelectedAccountID(), Accounts().AccountIDAt(row));
        EXPECT_EQ(gridAccounts->currentIndex().row(), row);
        if (c.account != 0) {
            // An edit keeps the same account selected.
            EXPECT_EQ(window->Grid().GetSelectedAccountID(), c.account);
        }
    }
}

// An added account shows in All Items and in its own category, at its place; the grid of
// another category stays as it was.
TEST_F(AccountEditorTest, AddedAccountShowsInTheViewsThatListIt)
{
    QAbstractItemModelTester tester(&Accounts());
    const struct
    {
        const char* name;
        int view;
        bool listed;
    } cases[] = {
        {"All Items", kcAllItems, true},
        {"its category", kWebsites, true},
        {"another category", kSoftwareLicenses, false},
    };
    // The counter gives each case's account its own title: Example Dog 1, 2, 3.
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectTreeItem(c.view);
        SortGridByTitle(*gridAccounts, Qt::AscendingOrder);
        QStringList expected = GridTitles();
        const QString title = QStringLiteral("Example Dog %1").arg(++added);
        OpenAdd(c.view);
        // Every account is filed in Websites, so the Software Licenses grid must stay as it was.
        E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Websites"));
        Field("txtTitle")->setText(title);
        Save();
        ASSERT_EQ(window->DisplayMode(), Mode::Main);
        // Only views that list the new account gain its title.
        if (c.listed)
            expected << title;
        EXPECT_EQ(GridTitles(), SortedTitles(expected, Qt::AscendingOrder));
    }
}

// Under a search, an account saved so that it matches shows and one that no longer matches
// leaves the grid.
TEST_F(AccountEditorTest, SavesUnderASearchShowOnlyMatchingAccounts)
{
    QAbstractItemModelTester tester(&Accounts());
    // No seeded account matches "unicorn", so the grid starts empty.
    TypeText(txtSearch, QStringLiteral("unicorn"));
    PressKey(txtSearch, Qt::Key_Return);
    ASSERT_EQ(GridTitles(), QStringList());

    OpenAdd(kcAllItems);
    E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Websites"));
    Field("txtTitle")->setText(QStringLiteral("Horse"));
    Save();
    // An account saved that does not match the search stays out of the grid.
    EXPECT_EQ(GridTitles(), QStringList());

    OpenAdd(kcAllItems);
    E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Websites"));
    Field("txtTitle")->setText(QStringLiteral("Unicorn stable"));
    Save();
    // "Unicorn stable" matches the lower-case search, and the saved account is selected.
    ASSERT_EQ(GridTitles(), QStringList{QStringLiteral("Unicorn stable")});
    const int unicorn = window->Grid().GetSelectedAccountID();
    ASSERT_GT(unicorn, 0);

    OpenEdit(unicorn, kcAllItems);
    Field("txtTitle")->setText(QStringLiteral("Pony"));
    // The rename to Pony no longer matches, so the row leaves the grid while the vault keeps the
    // new title.
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    EXPECT_EQ(GridTitles(), QStringList());
    EXPECT_EQ(Stored(unicorn)->Title, QStringLiteral("Pony"));

    // Escape in the search box ends the search, so both saved accounts show again.
    PressKey(txtSearch, Qt::Key_Escape);
    EXPECT_TRUE(GridTitles().contains(QStringLiteral("Pony")));
    EXPECT_TRUE(GridTitles().contains(QStringLiteral("Horse")));
}
