// The accounts grid and the details view inside the main window: what the window lists after
// a vault is unlocked, for each tree item and search text; the selection with its notes and
// details; logging out and closing; the view modes; the column and panel widths kept in the
// settings from one start to the next.

#include "GridTestSupport.h"
#include "KeyvaleGlobal.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleAccountCommands.h"
#include "commands/KeyvaleVaultCommands.h"
#include "fzrtFileUtils.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleDetailsView.h"
#include "views/KeyvaleExpander.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

namespace {

// The samples of a new vault, in the order the grid lists them (by title).
const QStringList kSamples = {
    QStringLiteral("Example Cloud Storage"),
    QStringLiteral("Example Community Forum"),
    QStringLiteral("Example Software Applications"),
    QStringLiteral("Example Support Center"),
};

constexpr int kBanking = 3;
constexpr int kEmailAccounts = 6;
constexpr int kSoftwareLicenses = 13;
constexpr int kWebsites = 14;

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList Strings(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

class MainGridTest : public MainWindowFixture
{
protected:
    // An account written through the window, as the editor saves a new one.
    int AddAccount(const QString& title, int groupID, int strength = 50, bool favorite = false,
                   const QString& note = QString())
    {
        TKeyvaleAccount account;
        account.Title = title;
        account.GroupID = groupID;
        account.Password = QStringLiteral("pw-") + title;
        account.PasswordStrength = strength;
        account.Favorite = favorite;
        account.Note = note;
        window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, account);
        return account.AccountID;
    }

    int RowOf(const QString& title) const { return static_cast<int>(GridTitles().indexOf(title)); }

    // A click on the grid's row, with the modifier keys held.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* viewport = gridAccounts->viewport();
        const QRect cell = gridAccounts->visualRect(Accounts().index(row, 0));
        ASSERT_TRUE(cell.isValid()) << "row " << row << " is not on screen";
        const QPointF at = QPointF(cell.center());
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(viewport, &release);
    }

    TBFPropertyValue* Detail(int id) const
    {
        return Find<TKeyvaleDetailsView>("vsbAccount")->GetPropertyItemByID(id);
    }

    // The details view's shown values, top to bottom.
    QStringList ShownDetails() const
    {
        QStringList values;
        for (const TBFPropertyValue* row : Find<TKeyvaleDetailsView>("vsbAccount")->VisibleRows())
            values << row->ValueText();
        return values;
    }

    QString Badge(int id) const
    {
        return window->Tree().GetGroupTreeItem(id)->data(GroupCountTextRole).toString();
    }

    // Sets the view mode and its column settings and applies them, as the window's set-up does.
    void ApplyViewMode(TKeyvaleViewMode mode, const QString& columns = QString(),
                       const QString& widths = QString())
    {
        TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
        settings.ViewMode = mode;
        settings.ColumnDisplay = columns;
        settings.ColumnWidths = widths;
        window->Grid().UpdateViewMode();
        window->Grid().RestoreColumnWidths();
        window->Grid().SetNotesPanelVisibility();
    }

    std::vector<int> ColumnWidths() const
    {
        std::vector<int> widths;
        const QHeaderView* header = gridAccounts->horizontalHeader();
        for (int i = 0; i < header->count(); ++i)
            widths.push_back(header->sectionSize(i));
        return widths;
    }

    QDateTime now;

    // Closes the window the user's way and starts the program's next run with a new one.
    void Restart()
    {
        window->close();
        NewWindow();
    }
};

// --- what each tree item lists --------------------------------------------------------------

TEST_F(MainGridTest, UnlockingShowsAllItemsWithTheSamplesAndNothingSelected)
{
    UnlockSampleVault();
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_EQ(CurrentTreeId(), kcAllItems);
    EXPECT_EQ(GridTitles(), kSamples);
    EXPECT_EQ(window->Grid().GetSelectedRowCount(), 0);
    EXPECT_EQ(window->Grid().GetSelectedAccount(), nullptr);
    EXPECT_TRUE(ShownDetails().isEmpty());
    EXPECT_FALSE(memoNote->isEnabled());
    EXPECT_EQ(lblStatus->text(), QString()); // "Loading Accounts..." is gone
    EXPECT_TRUE(tvGroups->isEnabled());
    EXPECT_EQ(window->Tree().GetGroupTreeItem(kcTrash)->text(), QStringLiteral("Trash"));

    // The fill is over: a search narrows the grid at once instead of waiting for it.
    TypeText(txtSearch, QStringLiteral("forum"));
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(GridTitles(), Strings({"Example Community Forum"}));
    EXPECT_FALSE(timerSearchDeferred->isActive());
}

TEST_F(MainGridTest, EveryTreeItemListsTheAccountsItsBadgeCounts)
{
    now = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
    SetKeyvaleClock([this] { return now; });
    EnsureKeyValeAppSettings().ShowGroupCounts = true;
    UnlockSampleVault();
    AddAccount(QStringLiteral("Bank"), kBanking, 10, true);    // very weak, favourite
    AddAccount(QStringLiteral("Mail"), kEmailAccounts, 30);    // weak
    AddAccount(QStringLiteral("Old Shop"), kcTrash, 10, true); // in the Trash
    now = now.addDays(200); // the three passwords are now 200 days old
    window->Tree().UpdateGroupCounts(false);
    window->Grid().LoadAccountsForGroup(window->SelectedGroupID(),
                                        true); // as the editor's save does

    struct Case
    {
        int id;
        QStringList titles;
    };
    const Case cases[] = {
        {kcAllItems, kSamples + Strings({"Bank", "Mail"})},
        {kcFavorites, Strings({"Bank"})},
        {kcTrash, Strings({"Old Shop"})},
        {kBanking, Strings({"Bank"})},
        {kWebsites,
         Strings({"Example Cloud Storage", "Example Community Forum", "Example Support Center"})},
        {kSoftwareLicenses, Strings({"Example Software Applications"})},
        {kcVeryWeak, Strings({"Bank"})},
        {kcWeak, Strings({"Mail"})},
        {kcSixToTwelveMonths, Strings({"Bank", "Mail"})},
        {kcOlderThanYear, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SelectTreeItem(c.id);
        EXPECT_EQ(Sorted(GridTitles()), Sorted(c.titles));
    }

    // Whatever the item, its badge and its rows agree.
    for (const TTreeRow& item : TreeRows(TreeItems())) {
        SCOPED_TRACE(item.Text.toStdString());
        SelectTreeItem(item.Id);
        EXPECT_EQ(QString::number(Accounts().rowCount()), Badge(item.Id));
        EXPECT_TRUE(tvGroups->isEnabled());
    }
}

// --- search ---------------------------------------------------------------------------------

TEST_F(MainGridTest, SearchNarrowsTheGridAndClearingTheBoxRestoresIt)
{
    UnlockSampleVault();
    TypeText(txtSearch, QStringLiteral("SUPPORT"));
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(GridTitles(), Strings({"Example Support Center"}));

    PressKey(txtSearch, Qt::Key_Escape);
    EXPECT_EQ(txtSearch->text(), QString());
    EXPECT_EQ(GridTitles(), kSamples);

    TypeText(txtSearch, QStringLiteral("forum"));
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(GridTitles(), Strings({"Example Community Forum"}));
    txtSearch->setText(QString()); // the user deletes the text
    EXPECT_EQ(GridTitles(), kSamples);
    EXPECT_TRUE(btnSearchClear->isHidden());

    // Values of other columns count: every sample names its company.
    TypeText(txtSearch, QStringLiteral("example software ltd"));
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(GridTitles(), kSamples);
    PressKey(txtSearch, Qt::Key_Escape);

    // The search text also narrows the next item chosen in the tree.
    TypeText(txtSearch, QStringLiteral("cloud"));
    PressKey(txtSearch, Qt::Key_Return);
    SelectTreeItem(kWebsites);
    EXPECT_EQ(GridTitles(), Strings({"Example Cloud Storage"}));
    SelectTreeItem(kSoftwareLicenses);
    EXPECT_EQ(GridTitles(), QStringList());
}

TEST_F(MainGridTest, SearchFindsAccountsSavedSinceTheItemWasShown)
{
    UnlockSampleVault();
    AddAccount(QStringLiteral("Cloud Drive"), kWebsites);
    window->Grid().LoadAccountsForGroup(window->SelectedGroupID(),
                                        true); // as the editor's save does
    TypeText(txtSearch, QStringLiteral("cloud"));
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(GridTitles(), Strings({"Cloud Drive", "Example Cloud Storage"}));
}

TEST_F(MainGridTest, ASearchStartedDuringAFillRunsOnceTheFillHasReturned)
{
    UnlockSampleVault();
    DuringNextFill([&] {
        // The user searches while the Websites item is being read.
        TypeText(txtSearch, QStringLiteral("cloud"));
        PressKey(txtSearch, Qt::Key_Return);
        QCoreApplication::processEvents(); // the fill has not returned yet: the search waits
        EXPECT_EQ(GridTitles(), kSamples);
    });
    SelectTreeItem(kWebsites);
    EXPECT_EQ(GridTitles(), Strings({"Example Cloud Storage", "Example Community Forum",
                                     "Example Support Center"}));

    QCoreApplication::processEvents(); // the fill has returned: the search runs
    QCoreApplication::processEvents();
    EXPECT_EQ(GridTitles(), Strings({"Example Cloud Storage"}));
    EXPECT_EQ(window->SelectedGroupID(), kWebsites);
    EXPECT_FALSE(timerSearchDeferred->isActive());

    // Nothing is left waiting: the next search runs at once.
    PressKey(txtSearch, Qt::Key_Escape);
    EXPECT_EQ(GridTitles().size(), 3);
}

// --- selection, details and notes ------------------------------------------------------------

TEST_F(MainGridTest, TheSelectedAccountShowsInTheDetailsView)
{
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->show();

    ClickRow(RowOf(QStringLiteral("Example Support Center")));
    ASSERT_NE(window->Grid().GetSelectedAccount(), nullptr);
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Title, QStringLiteral("Example Support Center"));
    EXPECT_EQ(window->Grid().GetSelectedAccountID(),
              window->Grid().GetSelectedAccount()->AccountID);
    EXPECT_EQ(Detail(afTitle)->ValueText(), QStringLiteral("Example Support Center"));
    EXPECT_EQ(Detail(afUsername)->ValueText(), QStringLiteral("YourUserName"));
    EXPECT_EQ(Detail(afPassword)->ValueText(), KeyvaleMaskedText()); // hidden by default
    EXPECT_EQ(Detail(afPassword)->CopyText(), QStringLiteral("ChangeMeSoon$123"));
    EXPECT_EQ(Detail(afCategory)->ValueText(), QStringLiteral("Websites")); // All Items only
    EXPECT_FALSE(Detail(afCategory)->isHidden());
    EXPECT_EQ(Detail(afURL)->ValueText(), QStringLiteral("https://support.example.com/"));

    // The arrow keys move the selection, and the details follow on the key's release.
    PressKey(gridAccounts, Qt::Key_Up);
    EXPECT_EQ(Detail(afTitle)->ValueText(), QStringLiteral("Example Software Applications"));
    EXPECT_TRUE(Detail(afPassword)->isHidden()); // this sample has no password

    ClickRow(RowOf(QStringLiteral("Example Cloud Storage")), Qt::ControlModifier);
    EXPECT_EQ(window->Grid().GetSelectedRowCount(), 2);
    EXPECT_EQ(window->Grid().GetSelectedAccount(), nullptr);
    EXPECT_EQ(ShownDetails(), Strings({"(Multiple Accounts Selected)"}));

    // A category's view shows no Category row.
    SelectTreeItem(kWebsites);
    EXPECT_TRUE(ShownDetails().isEmpty());
    ClickRow(0);
    EXPECT_EQ(Detail(afTitle)->ValueText(), GridTitles().first());
    EXPECT_TRUE(Detail(afCategory)->isHidden());
}

TEST_F(MainGridTest, GridModeShowsTheSelectedAccountsNoteBelowTheGrid)
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    settings.HideNotes = true;
    settings.ShowNotesPnl = true;
    ApplyViewMode(TKeyvaleViewMode::Grid);
    UnlockSampleVault();
    window->show();
    EXPECT_TRUE(Find<QWidget>("layAccount")->isHidden());
    EXPECT_FALSE(expNotes->isHidden());
    EXPECT_EQ(expNotes->Text(), QStringLiteral("Account Notes:"));
    EXPECT_TRUE(expNotes->IsExpanded());

    const QString note = QStringLiteral("first line\nsecond line");
    AddAccount(QStringLiteral("Noted"), kBanking, 50, false, note);
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    ClickRow(RowOf(QStringLiteral("Noted")));
    EXPECT_TRUE(memoNote->isEnabled());
    EXPECT_EQ(memoNote->toPlainText(), QStringLiteral("(Hidden) - click to show"));
    ClickWidget(memoNote->viewport());
    EXPECT_EQ(memoNote->toPlainText(), note);

    settings.HideNotes = false;
    ClickRow(RowOf(QStringLiteral("Example Cloud Storage"))); // a sample has no note
    EXPECT_TRUE(memoNote->isEnabled());
    EXPECT_EQ(memoNote->toPlainText(), QString());
    ClickRow(RowOf(QStringLiteral("Noted")));
    EXPECT_EQ(memoNote->toPlainText(), note);

    window->Grid().LoadAccountsForGroup(kcAllItems, false); // nothing selected after a load
    EXPECT_FALSE(memoNote->isEnabled());
    EXPECT_EQ(memoNote->toPlainText(), QString());

    // Folding the panel by hand is remembered; its splitter has nothing left to move.
    expNotes->Header()->click();
    EXPECT_FALSE(settings.ShowNotesPnl);
    EXPECT_FALSE(Find<QSplitter>("splitNotes")->handle(1)->isEnabled());
    EXPECT_EQ(expNotes->height(), TKeyvaleExpander::HeaderHeight);
    expNotes->Header()->click();
    EXPECT_TRUE(settings.ShowNotesPnl);
    EXPECT_TRUE(Find<QSplitter>("splitNotes")->handle(1)->isEnabled());
}

TEST_F(MainGridTest, ClearingTheStarInFavoritesTakesTheAccountOutOfTheView)
{
    EnsureKeyValeAppSettings().ShowGroupCounts = true;
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->show();
    const int bank = AddAccount(QStringLiteral("Bank"), kBanking, 50, true);
    AddAccount(QStringLiteral("Shop"), kBanking, 50, true);
    SelectTreeItem(kcFavorites);
    ASSERT_EQ(GridTitles(), Strings({"Bank", "Shop"}));
    EXPECT_EQ(Badge(kcFavorites), QStringLiteral("2"));

    ClickRow(RowOf(QStringLiteral("Bank")));
    ASSERT_EQ(Detail(afTitle)->FavoriteType(), 1);
    ClickWidget(Detail(afTitle)->FavoriteImage());

    EXPECT_EQ(GridTitles(), Strings({"Shop"}));
    EXPECT_EQ(Badge(kcFavorites), QStringLiteral("1"));
    TKeyvaleSqlStatement stored(VaultFile(),
                                QStringLiteral("SELECT Favorite FROM accounts WHERE AccountID=?"));
    stored.BindInt(1, bank);
    ASSERT_TRUE(stored.Step());
    EXPECT_EQ(stored.Int(0), 0);
}

// --- the details view by keyboard and screen reader, and after a duplicate -------------------

namespace {

int StoredFavorite(TKeyvaleSqlConnection& vault, int accountID)
{
    TKeyvaleSqlStatement stored(vault,
                                QStringLiteral("SELECT Favorite FROM accounts WHERE AccountID=?"));
    stored.BindInt(1, accountID);
    return stored.Step() ? stored.Int(0) : -1;
}

QAccessibleActionInterface* Actions(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->actionInterface() : nullptr;
}

} // namespace

TEST_F(MainGridTest, DuplicatingShowsTheDuplicateInTheDetailsAndItsStarMarksIt)
{
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->show();
    ClickRow(RowOf(QStringLiteral("Example Cloud Storage")));
    const int source = window->Grid().GetSelectedAccountID();
    ASSERT_EQ(Detail(afTitle)->ValueText(), QStringLiteral("Example Cloud Storage"));

    DuplicateSelectedAccount(*window);
    const int copy = window->Grid().GetSelectedAccountID();
    ASSERT_NE(copy, source);
    EXPECT_EQ(Detail(afTitle)->ValueText(), QStringLiteral("Example Cloud Storage (Duplicate)"));
    // The star marks the account the details show.
    ClickWidget(Detail(afTitle)->FavoriteImage());
    EXPECT_EQ(StoredFavorite(VaultFile(), copy), 1);
    EXPECT_EQ(StoredFavorite(VaultFile(), source), 0);
    EXPECT_EQ(Detail(afTitle)->FavoriteType(), 1);
}

// The star and the eyes are buttons a screen reader names and presses; what they do is what a
// click does.
TEST_F(MainGridTest, TheStarAndTheEyesAreNamedAndPressedThroughTheBus)
{
    EnsureKeyValeAppSettings().HideNotes = true;
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->show();
    const int noted = AddAccount(QStringLiteral("Noted"), kBanking, 50, false,
                                 QStringLiteral("The safe's code is 1234"));
    SelectTreeItem(kBanking);
    ClickRow(RowOf(QStringLiteral("Noted")));
    ASSERT_EQ(window->Grid().GetSelectedAccountID(), noted);

    struct Case
    {
        const char* Name;
        QWidget* Control;
        std::function<bool()> Done; // what pressing it once shows
    };
    const Case cases[] = {
        {"Favorite", Detail(afTitle)->FavoriteImage(),
         [&] { return StoredFavorite(VaultFile(), noted) == 1; }},
        {"Reveal Password", Detail(afPassword)->FavIconImage(),
         [&] { return Detail(afPassword)->ValueText() == QStringLiteral("pw-Noted"); }},
        {"Reveal Note", Detail(afNote)->FavIconImage(),
         [&] { return Detail(afNote)->ValueText() == QStringLiteral("The safe's code is 1234"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.Control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.Name));
        EXPECT_TRUE(face->state().focusable);
        EXPECT_TRUE(face->state().checkable);
        EXPECT_FALSE(face->state().checked);
        QAccessibleActionInterface* actions = face->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        EXPECT_FALSE(c.Done());
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(c.Done());
        EXPECT_TRUE(face->state().checked);
    }
    // The revealed value is read out; hidden, it is named as hidden, never by its bullets.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Detail(afPassword)->ValueLabel())
                  ->text(QAccessible::Name),
              QStringLiteral("Password: pw-Noted"));
    Actions(Detail(afPassword)->FavIconImage())
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Detail(afPassword)->ValueText(), KeyvaleMaskedText());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Detail(afPassword)->ValueLabel())
                  ->text(QAccessible::Name),
              QStringLiteral("Password: hidden"));
}

// Return and Space on a value do what a click does: copy it, or open a web address.
TEST_F(MainGridTest, ValuesInTheDetailsCopyWithReturnOrSpace)
{
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->show();
    ClickRow(RowOf(QStringLiteral("Example Support Center")));
    QList<QUrl> opened;
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    struct Case
    {
        int Field;
        int Key;
        const char* Copied; // nullptr: opened, not copied
        const char* Name;   // what a screen reader hears
    };
    const Case cases[] = {
        {afTitle, Qt::Key_Return, "Example Support Center", "Example Support Center"},
        {afUsername, Qt::Key_Space, "YourUserName", "Username: YourUserName"},
        {afPassword, Qt::Key_Return, "ChangeMeSoon$123", "Password: hidden"},
        {afCategory, Qt::Key_Enter, "Websites", "Category: Websites"},
        {afURL, Qt::Key_Space, nullptr, "Website: https://support.example.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QLabel* value = Detail(c.Field)->ValueLabel();
        EXPECT_EQ(value->focusPolicy(), Qt::TabFocus); // Tab reaches it; a click leaves the list
        EXPECT_EQ(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Name),
                  QString::fromUtf8(c.Name));
        SetClipboardText(QStringLiteral("before"));
        opened.clear();
        PressKey(value, c.Key);
        if (c.Copied != nullptr) {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.Copied));
            EXPECT_TRUE(opened.isEmpty());
        } else {
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://support.example.com/"))});
        }
    }
    // The bus presses a value the same way.
    SetClipboardText(QStringLiteral("before"));
    Actions(Detail(afUsername)->ValueLabel())->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("YourUserName"));
    TzrtFiles::SetUrlOpener({});
}

// Text too long for its place is cut with an ellipsis; the star stays beside the title, inside
// the view, and the whole value is still what a press copies.
TEST_F(MainGridTest, LongTextsInTheDetailsAreCutWithAnEllipsisAndTheStarStaysInView)
{
    ApplyViewMode(TKeyvaleViewMode::List);
    UnlockSampleVault();
    window->resize(1024, 700);
    window->show();
    const QString title(10000, QLatin1Char('T'));
    const QString note(10000, QLatin1Char('n')); // one word, no place to break it
    AddAccount(title, kBanking, 50, false, note);
    SelectTreeItem(kBanking);
    ClickRow(RowOf(title));
    ASSERT_EQ(Detail(afTitle)->ValueText(), title);

    auto* view = Find<TKeyvaleDetailsView>("vsbAccount");
    QWidget* star = Detail(afTitle)->FavoriteImage();
    const QRect starInView(star->mapTo(view->viewport(), QPoint(0, 0)), star->size());
    EXPECT_TRUE(view->viewport()->rect().contains(starInView))
        << starInView.x() << " beyond " << view->viewport()->width();
    auto* shown = qobject_cast<TKeyvalePressableLabel*>(Detail(afTitle)->ValueLabel());
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(shown->geometry().right(), star->geometry().left());
    EXPECT_TRUE(shown->ShownLine(shown->contentsRect().width()).endsWith(QChar(0x2026)));
    SetClipboardText(QString());
    ClickWidget(shown);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), title);

    // The unbroken note fills its lines, not one cut line.
    QLabel* noteValue = Detail(afNote)->ValueLabel();
    const QImage picture = noteValue->grab().toImage();
    const QFontMetrics metrics(noteValue->font());
    const auto inkOnLine = [&](int line) {
        const int top = line * metrics.lineSpacing();
        for (int y = top; y < top + metrics.height() && y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qGray(picture.pixel(x, y)) < 128)
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(inkOnLine(0));
    EXPECT_TRUE(inkOnLine(2));
}

// --- logging out and closing ----------------------------------------------------------------

TEST_F(MainGridTest, LoggingOutOrClosingEmptiesTheGridAndTheDetails)
{
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "close" : "log out");
        NewWindow();
        ApplyViewMode(TKeyvaleViewMode::List);
        UnlockSampleVault();
        window->show();
        ClickRow(0);
        ASSERT_FALSE(ShownDetails().isEmpty());

        if (closeWindow)
            window->close();
        else
            DoLogout(*window);
        EXPECT_EQ(Accounts().rowCount(), 0);
        EXPECT_EQ(window->Grid().GetSelectedRowCount(), 0);
        EXPECT_TRUE(ShownDetails().isEmpty());
        EXPECT_FALSE(memoNote->isEnabled());
    }
}

// --- view modes and widths ------------------------------------------------------------------

TEST_F(MainGridTest, EachViewModeBuildsItsColumnsAndPanels)
{
    struct Case
    {
        const char* name;
        TKeyvaleViewMode mode;
        QString columns;
        QStringList captions;
        TKeyvaleViewMode applied;
    };
    const Case cases[] = {
        {"grid, chosen columns", TKeyvaleViewMode::Grid, QStringLiteral("30|0|12"),
         Strings({"Note", "Title", "Custom 3"}), TKeyvaleViewMode::Grid},
        {"grid, no columns chosen", TKeyvaleViewMode::Grid, QString(),
         Strings({"Title", "Username", "Password", "Strength", "Category", "Website", "Note"}),
         TKeyvaleViewMode::Grid},
        {"list", TKeyvaleViewMode::List, QStringLiteral("30|0"), Strings({"Title"}),
         TKeyvaleViewMode::List},
        {"unset becomes list", TKeyvaleViewMode::Unset, QString(), Strings({"Title"}),
         TKeyvaleViewMode::List},
    };
    UnlockSampleVault();
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gridAccounts->horizontalHeader()->resizeSection(0, 300);
        ApplyViewMode(c.mode, c.columns);
        const bool list = c.applied == TKeyvaleViewMode::List;
        EXPECT_EQ(EnsureKeyValeAppSettings().ViewMode, c.applied);

        QStringList captions;
        for (int i = 0; i < Accounts().columnCount(); ++i)
            captions << Accounts().headerData(i, Qt::Horizontal).toString();
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(gridAccounts->horizontalHeader()->isHidden(), list);
        EXPECT_EQ(Find<QWidget>("layAccount")->isHidden(), !list);
        EXPECT_EQ(expNotes->isHidden(), list);
        if (list) {
            EXPECT_NE(Detail(afTitle), nullptr); // the details view's rows are there
        } else {
            EXPECT_EQ(ColumnWidths(), std::vector<int>(captions.size(), 125));
        }
        // The grid is left empty for the caller, whose reload fills the new columns.
        EXPECT_EQ(Accounts().rowCount(), 0);
        window->Grid().LoadAccountsForGroup(kcAllItems, false);
        EXPECT_EQ(GridTitles(), kSamples);
    }
}

TEST_F(MainGridTest, GridColumnWidthsAreRestoredUpToTheFirstBadPiece)
{
    struct Case
    {
        QString stored;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {QString(), {125, 125, 125}},
        {QStringLiteral("150|90"), {150, 90, 125}},
        {QStringLiteral("150|x|90"), {150, 125, 125}},
        {QStringLiteral("150|90|80|70"), {150, 90, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        ApplyViewMode(TKeyvaleViewMode::Grid, QStringLiteral("0|2|3"), c.stored);
        EXPECT_EQ(ColumnWidths(), c.widths);
    }
}

TEST_F(MainGridTest, GridColumnWidthsAreKeptFromOneStartToTheNext)
{
    ApplyViewMode(TKeyvaleViewMode::Grid, QStringLiteral("0|2|3"));
    QHeaderView* header = gridAccounts->horizontalHeader();
    header->resizeSection(0, 130);
    header->resizeSection(1, 98);
    header->resizeSection(2, 210);
    window->Grid().SaveColumnWidths();
    EXPECT_EQ(EnsureKeyValeAppSettings().ColumnWidths, QStringLiteral("130|98|210"));

    Restart();
    EXPECT_EQ(ColumnWidths(), (std::vector<int>{130, 98, 210}));
}

TEST_F(MainGridTest, ListPanelAndTreeWidthsAreKeptFromOneStartToTheNext)
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    settings.GroupSize = 260;
    ApplyViewMode(TKeyvaleViewMode::List, QString(), QStringLiteral("300"));
    UnlockSampleVault();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Find<QWidget>("layGrid")->width(), 300);
    EXPECT_EQ(Find<QWidget>("layGroups")->width(), 260);

    // The user drags both splitters.
    Find<QSplitter>("splitViewer")->setSizes({320, Find<QSplitter>("splitViewer")->width() - 320});
    Find<QSplitter>("SplitterGroups")
        ->setSizes({270, Find<QSplitter>("SplitterGroups")->width() - 270});
    QCoreApplication::processEvents();
    Restart();
    EXPECT_EQ(EnsureKeyValeAppSettings().ColumnWidths, QStringLiteral("320"));
    EXPECT_EQ(EnsureKeyValeAppSettings().GroupSize, 270);

    // A run that never shows a vault's page leaves the widths as they were.
    window->show();
    QCoreApplication::processEvents();
    Restart();
    EXPECT_EQ(EnsureKeyValeAppSettings().ColumnWidths, QStringLiteral("320"));
    EXPECT_EQ(EnsureKeyValeAppSettings().GroupSize, 270);

    // A stored width that is no whole number gives the list panel 200.
    ApplyViewMode(TKeyvaleViewMode::List, QString(), QStringLiteral("wide"));
    window->Grid().SaveColumnWidths();
    EXPECT_EQ(EnsureKeyValeAppSettings().ColumnWidths, QStringLiteral("200"));
}

TEST_F(MainGridTest, ALoadStartedFromTheTreeLeavesTheKeyboardInTheTree)
{
    UnlockSampleVault();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    tvGroups->setFocus();
    if (!tvGroups->hasFocus())
        GTEST_SKIP() << "this platform gives no window the focus";
    SelectTreeItem(kWebsites);
    EXPECT_EQ(GridTitles().size(), 3);
    EXPECT_TRUE(tvGroups->hasFocus());
}

// --- a large view still being read -------------------------------------------------------------

TEST_F(MainGridTest, CommandsAndLoggingOutWhileTheGridIsStillBeingRead)
{
    UnlockSampleVault();
    {
        // More accounts than a load reads before it returns.
        TKeyvaleSqlTransaction transaction(VaultFile());
        for (int i = 0; i < 400; ++i)
            VaultFile().Execute(
                QStringLiteral(
                    "INSERT INTO accounts(GroupID, Title, Password) VALUES (?, ?, 'pw')"),
                {qint64{kBanking}, QStringLiteral("Bulk %1").arg(i, 3, 10, QLatin1Char('0'))});
        transaction.Commit();
    }
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    ASSERT_TRUE(Accounts().IsFilling());
    EXPECT_TRUE(tvGroups->isEnabled());
    ASSERT_EQ(Accounts().rowCount(), 404);

    // The last rows, not read yet, go to the Trash; the grid is read again and the Trash counts.
    QItemSelection last;
    last.select(Accounts().index(400, 0), Accounts().index(403, 0));
    gridAccounts->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    ASSERT_EQ(window->Grid().GetSelectedAccounts().size(), 4u);
    const QStringList doomed = {window->Grid().GetSelectedAccounts()[0]->Title,
                                window->Grid().GetSelectedAccounts()[3]->Title};
    DeleteSelectedAccounts(*window, true);
    window->Grid().LoadAccountsForGroup(kcAllItems, false); // read again, as a click does
    window->Tree().UpdateGroupCounts(false);
    EXPECT_EQ(Accounts().rowCount(), 400);
    EXPECT_EQ(Badge(kcTrash), QStringLiteral("4"));
    EXPECT_EQ(Badge(kcAllItems), QStringLiteral("400"));
    for (const QString& title : doomed)
        EXPECT_FALSE(GridTitles().contains(title)) << title.toStdString();

    // Logging out while rows are still to be read stops the reading before the vault closes.
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    ASSERT_TRUE(Accounts().IsFilling());
    DoLogout(*window);
    EXPECT_FALSE(Accounts().IsFilling());
    EXPECT_EQ(Accounts().rowCount(), 0);
    for (int turns = 0; turns < 50; ++turns)
        QCoreApplication::processEvents(); // the freeing slices run; nothing is read
}
