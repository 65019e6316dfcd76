// The window as a keyboard and screen-reader user meets it: what every dialog and page tells
// the accessibility bus about its controls, whether each dialog fits a small screen, where the
// focus goes, and which answer Return gives to questions that cannot be undone.

#include "DialogCases.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleAccountCommands.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleAboutForm.h"
#include "dialogs/KeyvaleBackupForm.h"
#include "dialogs/KeyvaleConvertMACForm.h"
#include "dialogs/KeyvaleDeleteDBForm.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleEmailSettingsForm.h"
#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleExportSharedForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleGeneratePWMultiForm.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "dialogs/KeyvalePreferencesForm.h"
#include "dialogs/KeyvaleTetherForm.h"
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"
#include "dialogs/zrtBKEmailStatusDialogForm.h"
#include "fzrtFileUtils.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The text a screen reader speaks for the widget.
QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// What a reader says for a control: its name and, for a selection box (whose name on Linux is
// its current choice), the labels that name it through the bus's label relation and the name
// it carries for the other platforms.
QString SpokenText(QWidget* widget)
{
    QString text = AccessibleName(widget);
    if (qobject_cast<QComboBox*>(widget) == nullptr)
        return text;
    text += QLatin1Char(' ') + widget->accessibleName();
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) {
        for (const auto& [other, relation] :
             face->relations(QAccessible::Label | QAccessible::Labelled)) {
            if (qobject_cast<QLabel*>(other->object()) != nullptr)
                text += QLatin1Char(' ') + other->text(QAccessible::Name);
        }
    }
    return text;
}

// What the user reads on or beside the control: a button's text, the label that names a field.
QString VisibleCaption(QWidget* widget, const QWidget& root)
{
    QString caption;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        caption = button->text();
    } else {
        for (QLabel* label : root.findChildren<QLabel*>()) {
            if (label->buddy() == widget)
                caption = label->text();
        }
    }
    caption.remove(QLatin1Char('&'));
    caption = caption.trimmed();
    while (caption.endsWith(QLatin1Char(':')) || caption.endsWith(QLatin1Char('.')))
        caption.chop(1);
    // A symbol alone (a cross, an ellipsis, a plus) is no word a reader could repeat.
    const bool words =
        std::any_of(caption.cbegin(), caption.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    return words ? caption : QString();
}

// Parts of a compound control that the control itself speaks for.
bool IsInnerPart(QWidget* widget)
{
    if (qobject_cast<QScrollBar*>(widget) != nullptr || qobject_cast<QHeaderView*>(widget))
        return true;
    // Qt's own helpers (the menu bar's overflow button) and controls hidden for good.
    if (widget->objectName().startsWith(QLatin1String("qt_")) || widget->isHidden())
        return true;
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up) ||
            qobject_cast<QAbstractItemView*>(up))
            return true;
    }
    return false;
}

// Every control under root: a non-empty accessible name that holds its caption.
void ExpectNamedControls(QWidget& root)
{
    int controls = 0;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!IsControl(widget) || IsInnerPart(widget))
            continue;
        ++controls;
        const QString name = SpokenText(widget);
        EXPECT_FALSE(name.trimmed().isEmpty()) << Describe(widget) << " has no accessible name";
        const QString caption = VisibleCaption(widget, root);
        EXPECT_TRUE(name.contains(caption, Qt::CaseInsensitive))
            << Describe(widget) << ": \"" << name.toStdString() << "\" lacks its caption \""
            << caption.toStdString() << "\"";
    }
    EXPECT_GT(controls, 0);
}

// The sample vault's "Websites" category.
constexpr int kSampleWebsites = 14;

// The work area of a 1024x700 screen, less a title bar.
const QSize kSmallScreen(1024, 700 - 40);

} // namespace

class KeyboardAndNamesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->show();
        UnlockSampleVault();
    }

    TScriptedUiServices user;
};

TEST_F(KeyboardAndNamesTest, EveryDialogNamesItsControlsAndFitsASmallScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const TDialogCase& c : EveryDialog(*window)) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<QDialog> dialog = c.Make();
        dialog->show();
        ExpectNamedControls(*dialog);
        // The smallest the dialog can be made fits, and it opens on the screen whole.
        const QSize smallest = dialog->minimumSize().expandedTo(dialog->minimumSizeHint());
        EXPECT_LE(smallest.width(), kSmallScreen.width());
        EXPECT_LE(smallest.height(), kSmallScreen.height());
        EXPECT_LE(dialog->frameGeometry().width(), std::max(screen.width(), 1024));
        EXPECT_LE(dialog->frameGeometry().height(), std::min(screen.height(), 700));
        dialog->close();
    }
}

TEST_F(KeyboardAndNamesTest, EveryPageOfTheWindowNamesItsControls)
{
    struct Case
    {
        const char* Name;
        std::function<void()> Show;
    };
    const Case cases[] = {
        {"main", [] {}},
        {"editor, new account",
         [this] { window->findChild<TKeyvaleToolbar*>()->AccountAddClick(); }},
        {"editor, an account",
         [this] {
             window->Editor().btnAcctEditCancelClick();
             ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
             window->findChild<TKeyvaleToolbar*>()->AccountEditClick();
         }},
        {"password prompt",
         [this] {
             window->Editor().btnAcctEditCancelClick();
             window->PasswordPrompt().SetPasswordPromptFileName(sampleVault);
             window->SetDisplayMode(TKeyvaleDisplayMode::Password);
         }},
        {"start screen", [this] { window->SetDisplayMode(TKeyvaleDisplayMode::None); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Show();
        ExpectNamedControls(*window);
    }
    // The editor's button is named what it reads: "Add" for a new account.
    window->SetDisplayMode(TKeyvaleDisplayMode::Main);
    window->findChild<TKeyvaleToolbar*>()->AccountAddClick();
    auto* save = Find<QPushButton>("btnAcctEditSave");
    EXPECT_EQ(save->text(), QStringLiteral("Add"));
    EXPECT_EQ(AccessibleName(save), QStringLiteral("Add"));
}

// --- the keyboard --------------------------------------------------------------------------

namespace {

void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

// True when the widget is the focus or holds it.
bool HoldsFocus(QWidget* widget)
{
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

class KeyboardFocusTest : public KeyboardAndNamesTest
{
protected:
    void SetUp() override
    {
        KeyboardAndNamesTest::SetUp();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        gridAccounts->setFocus();
        if (!gridAccounts->hasFocus())
            GTEST_SKIP() << "this platform gives no window the focus";
    }
};

TEST_F(KeyboardFocusTest, TabAndShiftTabLeaveTheGridWhileTheArrowsMoveInIt)
{
    struct Case
    {
        const char* Name;
        TKeyvaleViewMode Mode;
    };
    for (const Case& c :
         {Case{"list", TKeyvaleViewMode::List}, Case{"grid", TKeyvaleViewMode::Grid}}) {
        SCOPED_TRACE(c.Name);
        EnsureKeyValeAppSettings().ViewMode = c.Mode;
        window->ApplyPreferences(c.Mode == TKeyvaleViewMode::List ? TKeyvaleViewMode::Grid
                                                                  : TKeyvaleViewMode::List);
        ASSERT_GE(Accounts().rowCount(), 2);
        ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
        gridAccounts->setFocus();

        SendKey(gridAccounts, Qt::Key_Down);
        EXPECT_TRUE(gridAccounts->hasFocus());
        EXPECT_EQ(gridAccounts->currentIndex().row(), 1);

        // Tab goes on to the next control and leaves the current row where it was.
        SendKey(gridAccounts, Qt::Key_Tab);
        EXPECT_FALSE(HoldsFocus(gridAccounts));
        EXPECT_EQ(gridAccounts->currentIndex().row(), 1);
        if (c.Mode == TKeyvaleViewMode::List) {
            EXPECT_TRUE(HoldsFocus(Find<QWidget>("recAcctBackground"))) << "not in the details";
        }

        // Shift+Tab goes back through the search row to the tree.
        gridAccounts->setFocus();
        SendKey(gridAccounts, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(HoldsFocus(gridAccounts));
        EXPECT_TRUE(HoldsFocus(Find<QWidget>("layDetails"))) << "not in the search row";
        EXPECT_EQ(gridAccounts->currentIndex().row(), 1);
        for (int i = 0; i < 3 && !txtSearch->hasFocus(); ++i)
            SendKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(txtSearch->hasFocus());
        SendKey(txtSearch, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(tvGroups->hasFocus());
        // And Tab from the tree reaches the search field first.
        SendKey(tvGroups, Qt::Key_Tab);
        EXPECT_TRUE(txtSearch->hasFocus());
    }
}

TEST_F(KeyboardFocusTest, LeavingTheEditorPutsTheFocusOnTheAccountInTheGrid)
{
    struct Case
    {
        const char* Name;
        bool Adding;
        bool Save;
    };
    const Case cases[] = {
        {"add, saved", true, true},
        {"add, cancelled", true, false},
        {"edit, saved", false, true},
        {"edit, cancelled", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SelectTreeItem(kcAllItems);
        ASSERT_GE(Accounts().rowCount(), 3);
        const int selected = Accounts().AccountIDAt(2);
        ASSERT_TRUE(window->Grid().SelectAccountByID(selected));
        if (c.Adding)
            window->findChild<TKeyvaleToolbar*>()->AccountAddClick();
        else
            window->findChild<TKeyvaleToolbar*>()->AccountEditClick();
        ASSERT_EQ(window->DisplayMode(),
                  c.Adding ? TKeyvaleDisplayMode::AccountAdd : TKeyvaleDisplayMode::AccountEdit);
        auto* title = Find<QLineEdit>("txtTitle");
        title->setFocus();
        title->setText(c.Adding ? QStringLiteral("Zeta %1").arg(QString::fromUtf8(c.Name))
                                : title->text());
        Find<QPushButton>(c.Save ? "btnAcctEditSave" : "btnAcctEditCancel")->click();
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);

        EXPECT_TRUE(gridAccounts->hasFocus());
        EXPECT_FALSE(Find<QToolButton>("imgLogout2")->hasFocus());
        // The current row is the account just added, or the one selected before.
        const QModelIndex current = gridAccounts->currentIndex();
        ASSERT_TRUE(current.isValid());
        const TKeyvaleAccount* account = Accounts().AccountAt(current.row());
        ASSERT_NE(account, nullptr);
        if (c.Adding && c.Save)
            EXPECT_TRUE(account->Title.startsWith(QStringLiteral("Zeta")));
        else
            EXPECT_EQ(account->AccountID, selected);
        EXPECT_EQ(window->Grid().GetSelectedAccountID(), account->AccountID);
        // Space does not log out: the grid has the key.
        SendKey(gridAccounts, Qt::Key_Space);
        EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    }
}

TEST_F(KeyboardFocusTest, TabInTheEditorsTextBoxesMovesOn)
{
    window->findChild<TKeyvaleToolbar*>()->AccountAddClick();
    for (const char* name : {"memoRegKey", "memoAcctNote"}) {
        SCOPED_TRACE(name);
        auto* memo = Find<QPlainTextEdit>(name);
        memo->setPlainText(QStringLiteral("key"));
        memo->setFocus();
        ASSERT_TRUE(memo->hasFocus());
        SendKey(memo, Qt::Key_Tab);
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("key"));
        EXPECT_FALSE(memo->hasFocus());
    }
}

// --- what the bus hears about focus ------------------------------------------------------

namespace {

// The accessible interface of the view's current cell, found the way the bus finds it.
QAccessibleInterface* CurrentCell(QAbstractItemView* view)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = face != nullptr ? face->tableInterface() : nullptr;
    if (table == nullptr)
        return nullptr;
    const QModelIndex current = view->currentIndex();
    return table->cellAt(current.row(), current.column());
}

} // namespace

// The view with the keyboard focus is the one focused object; its cells never claim the
// focus, also not the current cell of a view the user left. A focus event still names the
// cell, so a screen reader says the row.
TEST_F(KeyboardFocusTest, TheViewWithTheFocusIsTheOneFocusedObjectAndItsEventNamesTheCell)
{
    ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(1)));
    ASSERT_TRUE(tvGroups->currentIndex().isValid());
    const std::vector<QAbstractItemView*> views = {gridAccounts, tvGroups};
    for (QWidget* focus : {static_cast<QWidget*>(gridAccounts), static_cast<QWidget*>(tvGroups),
                           static_cast<QWidget*>(txtSearch), static_cast<QWidget*>(gridAccounts)}) {
        SCOPED_TRACE(Describe(focus));
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        for (QAbstractItemView* view : views) {
            SCOPED_TRACE(Describe(view));
            QAccessibleInterface* cell = CurrentCell(view);
            ASSERT_NE(cell, nullptr);
            EXPECT_FALSE(cell->state().focused);
            // Everything else is what Qt says: role, name, selection, and the way back.
            const QModelIndex current = view->currentIndex();
            EXPECT_EQ(cell->role(), view == tvGroups ? QAccessible::TreeItem : QAccessible::Cell);
            EXPECT_EQ(cell->text(QAccessible::Name), current.data().toString());
            EXPECT_EQ(cell->state().selected, view->selectionModel()->isSelected(current));
            EXPECT_TRUE(cell->state().focusable);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
            EXPECT_EQ(cell->parent(), face);
            QAccessibleInterface* again = face->child(face->indexOfChild(cell));
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->text(QAccessible::Name), cell->text(QAccessible::Name));
            EXPECT_EQ(cell->tableCellInterface()->rowIndex(), current.row());
            EXPECT_EQ(face->state().focused, view->hasFocus());
        }
    }

    // A view tells the bus of a focus change by itself and the place of its current cell;
    // the bus finds the cell through the view's interface: the new row, selected.
    for (QAbstractItemView* view : views) {
        SCOPED_TRACE(Describe(view));
        view->setFocus(Qt::TabFocusReason);
        SendKey(view, Qt::Key_Down);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view);
        QAccessibleEvent event(view, QAccessible::Focus);
        event.setChild(face->indexOfChild(CurrentCell(view)));
        QAccessibleInterface* heard = event.accessibleInterface();
        ASSERT_NE(heard, nullptr);
        EXPECT_NE(heard, face);
        EXPECT_EQ(heard->text(QAccessible::Name), view->currentIndex().data().toString());
        EXPECT_TRUE(heard->state().selected);
        EXPECT_TRUE(face->state().focused);
    }
}

namespace {

// Every object under the window that tells the bus it has the focus, the views' cells included.
void CollectFocused(QAccessibleInterface* face, QList<QAccessibleInterface*>& focused, int depth)
{
    if (face == nullptr || depth > 40)
        return;
    if (face->state().focused)
        focused << face;
    for (int i = 0; i < face->childCount(); ++i)
        CollectFocused(face->child(i), focused, depth + 1);
}

QString DescribeFocused(const QList<QAccessibleInterface*>& focused)
{
    QStringList names;
    for (QAccessibleInterface* face : focused) {
        QObject* object = face->object();
        names << QStringLiteral("%1 \"%2\"")
                     .arg(object != nullptr ? QString::fromLatin1(object->metaObject()->className())
                                            : QStringLiteral("?"),
                          face->text(QAccessible::Name).left(40));
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

// Tab from the grid walks the whole window and comes back: at every stop exactly one named
// object says it has the focus, and with an account shown the stops include its values, its
// star and its eye.
TEST_F(KeyboardFocusTest, EachTabStopOfTheMainWindowIsOneNamedFocusedObject)
{
    EnsureKeyValeAppSettings().ViewMode = TKeyvaleViewMode::List;
    window->ApplyPreferences(TKeyvaleViewMode::Grid);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(root, nullptr);
    struct Case
    {
        const char* Name;
        bool Selected;
    };
    for (const Case& c : {Case{"an account shown", true}, Case{"nothing shown", false}}) {
        SCOPED_TRACE(c.Name);
        if (c.Selected) {
            ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
        } else {
            gridAccounts->clearSelection();
        }
        window->Grid().DoAccountSelection();
        gridAccounts->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(gridAccounts->hasFocus());
        QWidget* details = Find<QWidget>("recAcctBackground");
        int inDetails = 0;
        QStringList detailNames;
        for (int step = 0; step < 100; ++step) {
            SendKey(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            SCOPED_TRACE(Describe(focus));
            QList<QAccessibleInterface*> focused;
            CollectFocused(root, focused, 0);
            ASSERT_EQ(focused.size(), 1) << DescribeFocused(focused).toStdString();
            EXPECT_FALSE(focused.front()->text(QAccessible::Name).trimmed().isEmpty());
            if (details->isAncestorOf(focus)) {
                ++inDetails;
                detailNames << focused.front()->text(QAccessible::Name);
            }
            if (focus == gridAccounts)
                break;
        }
        EXPECT_TRUE(gridAccounts->hasFocus()) << "Tab did not come back to the grid";
        if (c.Selected) {
            EXPECT_GE(inDetails, 4) << detailNames.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(detailNames.contains(QStringLiteral("Favorite")));
        } else {
            EXPECT_EQ(inDetails, 0) << detailNames.join(QStringLiteral(" | ")).toStdString();
        }
    }
}

namespace {

// The name of a Tab stop: its own object name, or that of the nearest named control around it.
QString StopName(QWidget* widget)
{
    for (QWidget* named = widget; named != nullptr; named = named->parentWidget()) {
        if (!named->objectName().isEmpty())
            return named->objectName();
    }
    return QStringLiteral("?");
}

} // namespace

// Tab walks the main window as it lies on the screen, left to right and top to bottom: the
// toolbar, the tree on the left, then on the right the search row, the grid and, below it, the
// notes (Grid view) or, beside it, the details (List view); then round to the toolbar. At every
// stop exactly one object tells the bus it has the focus.
TEST_F(KeyboardFocusTest, TabWalksTheMainWindowInScreenOrder)
{
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(root, nullptr);
    const QStringList start = {u"imgAddAccount"_s, u"imgAccountEdit2"_s, u"imgLogout2"_s,
                               u"tvGroups"_s,      u"txtSearch"_s,       u"btnSearch"_s,
                               u"gridAccounts"_s};
    struct Case
    {
        const char* Name;
        TKeyvaleViewMode Mode;
        const char* After; // where the stops after the grid lie
    };
    for (const Case& c : {Case{"grid", TKeyvaleViewMode::Grid, "expNotes"},
                          Case{"list", TKeyvaleViewMode::List, "recAcctBackground"}}) {
        SCOPED_TRACE(c.Name);
        EnsureKeyValeAppSettings().ViewMode = c.Mode;
        EnsureKeyValeAppSettings().ShowNotesPnl = true;
        window->ApplyPreferences(c.Mode == TKeyvaleViewMode::List ? TKeyvaleViewMode::Grid
                                                                  : TKeyvaleViewMode::List);
        ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
        window->Grid().DoAccountSelection();
        QWidget* first = Find<QWidget>("imgAddAccount");
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(first->hasFocus());
        QStringList stops;
        for (int step = 0; step < 100; ++step) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (step > 0 && focus == first)
                break;
            SCOPED_TRACE(Describe(focus));
            QList<QAccessibleInterface*> focused;
            CollectFocused(root, focused, 0);
            EXPECT_EQ(focused.size(), 1) << DescribeFocused(focused).toStdString();
            stops << StopName(focus);
            SendKey(focus, Qt::Key_Tab);
        }
        EXPECT_TRUE(first->hasFocus()) << "Tab did not come back to the toolbar";
        ASSERT_GT(stops.size(), start.size()) << stops.join(u", "_s).toStdString();
        EXPECT_EQ(stops.mid(0, start.size()), start) << stops.join(u", "_s).toStdString();
        QWidget* after = Find<QWidget>(c.After);
        for (qsizetype i = start.size(); i < stops.size(); ++i) {
            auto* stop = window->findChild<QWidget*>(stops[i]);
            EXPECT_TRUE(stop == after || after->isAncestorOf(stop))
                << stops[i].toStdString()
                << " comes after the grid; all stops: " << stops.join(u", "_s).toStdString();
        }
    }
}

// Shift+F10 opens the pop-up menu of the grid or the tree, whichever has the focus, for its
// current item, as the Menu key does.
TEST_F(KeyboardFocusTest, ShiftF10OpensThePopupOfTheViewWithTheFocus)
{
    struct Case
    {
        const char* Name;
        QAbstractItemView* View;
        const char* Popup;
        const char* Other;
    };
    ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(1)));
    for (const Case& c : {Case{"grid", gridAccounts, "pumAccounts", "pumGroups"},
                          Case{"tree", tvGroups, "pumGroups", "pumAccounts"}}) {
        SCOPED_TRACE(c.Name);
        if (c.View == tvGroups)
            SelectTreeItem(kcTrash);
        const QModelIndex current = c.View->currentIndex();
        ASSERT_TRUE(current.isValid());
        c.View->setFocus(Qt::TabFocusReason);
        SendKey(c.View, Qt::Key_F10, Qt::ShiftModifier);
        auto* popup = Find<QMenu>(c.Popup);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_FALSE(Find<QMenu>(c.Other)->isVisible());
        // At the current item, which stays the current one.
        const QRect item =
            c.View->visualRect(current).translated(c.View->viewport()->mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(item.contains(popup->pos()))
            << popup->pos().y() << " not in " << item.top() << ".." << item.bottom();
        EXPECT_EQ(c.View->currentIndex(), current);
        popup->hide();
    }
}

// The bus places the Trash and "Very Weak Passwords", whose rows also hold a section label,
// where the item is: a click at the centre it reports selects the item.
TEST_F(KeyboardAndNamesTest, TheBusPlacesEachTreeItemWhereAClickSelectsIt)
{
    auto* model = qobject_cast<QStandardItemModel*>(tvGroups->model());
    ASSERT_NE(model, nullptr);
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(tvGroups);
    ASSERT_NE(tree, nullptr);
    for (const int id : {kcTrash, kcVeryWeak, kcFavorites}) {
        SelectTreeItem(kcAllItems);
        QStandardItem* item = window->Tree().GetGroupTreeItem(id);
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE(item->text().toStdString());
        QAccessibleInterface* cell = nullptr;
        for (int i = 0; i < tree->childCount() && cell == nullptr; ++i) {
            QAccessibleInterface* child = tree->child(i);
            if (child != nullptr && child->role() == QAccessible::TreeItem &&
                child->text(QAccessible::Name) == item->text())
                cell = child;
        }
        ASSERT_NE(cell, nullptr);
        const QRect place = cell->rect();
        EXPECT_EQ(place.height(), TKeyvaleCategoryTree::TreeItemHeight);
        // The bus finds the same cell at that place.
        const QPoint centre = place.center();
        QAccessibleInterface* there = tree->childAt(centre.x(), centre.y());
        ASSERT_NE(there, nullptr);
        EXPECT_EQ(there->text(QAccessible::Name), item->text());

        QWidget* viewport = tvGroups->viewport();
        const QPointF local = QPointF(viewport->mapFromGlobal(centre));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
        EXPECT_EQ(window->SelectedGroupID(), id);
        EXPECT_EQ(tvGroups->currentIndex(), item->index());
    }
}

TEST_F(KeyboardFocusTest, ThePromptPagesButtonsShowWhereTheFocusIs)
{
    const QColor ring(0x22, 0x9B, 0xDA);
    // The colour of the button's left edge, half-way down, as the screen shows it.
    const auto edge = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        return image.pixelColor(1, image.height() / 2);
    };
    struct Case
    {
        const char* Button;
        const char* Other; // where the focus is before it comes to the button
        TKeyvaleDisplayMode Mode;
    };
    const Case cases[] = {
        {"btnStartCreate", "btnStartOpen", TKeyvaleDisplayMode::None},
        {"btnStartOpen", "btnStartCreate", TKeyvaleDisplayMode::None},
        {"btnPasswordPromptGo", "txtPasswordPrompt", TKeyvaleDisplayMode::Password},
    };
    window->PasswordPrompt().SetPasswordPromptFileName(sampleVault);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Button);
        window->SetDisplayMode(c.Mode);
        auto* button = Find<QPushButton>(c.Button);
        ASSERT_TRUE(button->isVisible());
        Find<QWidget>(c.Other)->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(button->hasFocus());
        const QColor before = edge(button);
        EXPECT_NE(before, ring);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        EXPECT_EQ(edge(button), ring) << "no focus ring: " << before.name().toStdString()
                                      << " became " << edge(button).name().toStdString();
    }
}

TEST_F(KeyboardFocusTest, AddingOrEditingACategoryLeavesTheFocusOnItInTheTree)
{
    struct Case
    {
        const char* Name;
        TKeyvaleGroupAddEditMode Mode;
        const char* Typed;
    };
    const Case cases[] = {
        {"add", TKeyvaleGroupAddEditMode::gmAdd, "Zoo Keys"},
        {"edit", TKeyvaleGroupAddEditMode::gmEdit, "Zoo Locks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The command is started from the grid, by its key, with the tree's item chosen.
        gridAccounts->setFocus();
        user.RunDialog([&c](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtGroupName")->setText(QString::fromUtf8(c.Typed));
            Child<QPushButton>(dialog, "btnOk")->click();
        });
        DoGroupAddEdit(*window, c.Mode);
        ASSERT_TRUE(user.Done());
        EXPECT_TRUE(tvGroups->hasFocus())
            << "focus is on " << Describe(QApplication::focusWidget());
        const QModelIndex current = tvGroups->currentIndex();
        EXPECT_EQ(current.data().toString(), QString::fromUtf8(c.Typed));
        EXPECT_EQ(tvGroups->selectionModel()->selectedIndexes(), QModelIndexList{current});
    }
}

TEST_F(KeyboardFocusTest, ArrowsWalkTheWholeTreeLoadingEachItemWithTheFocusKeptThere)
{
    // Down from the first item to the last and Up back: every item in turn is current and
    // selected and its accounts are shown, also past the items that carry a section label
    // (the Trash, Unspecified). The focus never passes through another control, so a screen
    // reader announces nothing but the tree's new item.
    const std::vector<TTreeRow> rows =
        TreeRows(*qobject_cast<QStandardItemModel*>(tvGroups->model()));
    ASSERT_GE(rows.size(), 6u);
    tvGroups->setFocus();
    tvGroups->setCurrentIndex(tvGroups->model()->index(0, 0));
    ASSERT_TRUE(tvGroups->hasFocus());
    QStringList moves;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&moves](QWidget*, QWidget* now) {
            moves << (now != nullptr ? now->objectName() : QStringLiteral("(none)"));
        });
    const auto expectOn = [&](const TTreeRow& row) {
        const QModelIndex current = tvGroups->currentIndex();
        EXPECT_EQ(current.data().toString(), row.Text);
        EXPECT_EQ(tvGroups->selectionModel()->selectedIndexes(), QModelIndexList{current});
        EXPECT_EQ(window->SelectedGroupID(), row.Id);
        EXPECT_EQ(Accounts().GroupID(), row.Id);
    };
    for (std::size_t n = 1; n < rows.size(); ++n) {
        SCOPED_TRACE(rows[n].Text.toStdString() + " by Down");
        SendKey(tvGroups, Qt::Key_Down);
        expectOn(rows[n]);
    }
    for (std::size_t n = rows.size() - 1; n-- > 0;) {
        SCOPED_TRACE(rows[n].Text.toStdString() + " by Up");
        SendKey(tvGroups, Qt::Key_Up);
        expectOn(rows[n]);
    }
    QObject::disconnect(watch);
    EXPECT_TRUE(moves.isEmpty()) << moves.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(tvGroups->hasFocus());
}

TEST_F(KeyboardFocusTest, AfterAnUnlockAtThePromptTheKeysGoToTheSearchField)
{
    window->DatabaseClose();
    window->PasswordPrompt().SetPasswordPromptFileName(sampleVault);
    window->SetDisplayMode(TKeyvaleDisplayMode::Password);
    ASSERT_TRUE(txtPasswordPrompt->hasFocus());
    Unlock(UsableVaultPassword());
    ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(txtSearch->hasFocus()) << "focus is on " << Describe(QApplication::focusWidget());
}

TEST_F(KeyboardFocusTest, TheFirstDownInASearchResultSelectsItsFirstRow)
{
    for (const TKeyvaleViewMode mode : {TKeyvaleViewMode::List, TKeyvaleViewMode::Grid}) {
        SCOPED_TRACE(mode == TKeyvaleViewMode::List ? "list" : "grid");
        EnsureKeyValeAppSettings().ViewMode = mode;
        window->ApplyPreferences(mode == TKeyvaleViewMode::List ? TKeyvaleViewMode::Grid
                                                                : TKeyvaleViewMode::List);
        txtSearch->setFocus();
        txtSearch->clear();
        TypeText(txtSearch, QStringLiteral("example"));
        PressKey(txtSearch, Qt::Key_Return);
        ASSERT_GE(Accounts().rowCount(), 3);
        ASSERT_EQ(window->Grid().GetSelectedRowCount(), 0);
        const int first = Accounts().AccountIDAt(0);

        // Tab from the search row into the grid, then Down.
        for (int i = 0; i < 4 && !gridAccounts->hasFocus(); ++i)
            SendKey(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(gridAccounts->hasFocus());
        SendKey(gridAccounts, Qt::Key_Down);
        EXPECT_EQ(window->Grid().GetSelectedAccountID(), first);
        EXPECT_EQ(window->Grid().GetSelectedRowCount(), 1);
        EXPECT_EQ(gridAccounts->currentIndex().row(), 0);
        // The next Down goes on to the second row.
        SendKey(gridAccounts, Qt::Key_Down);
        EXPECT_EQ(window->Grid().GetSelectedAccountID(), Accounts().AccountIDAt(1));
        EXPECT_EQ(window->Grid().GetSelectedRowCount(), 1);
    }
}

TEST(LoginDialogKeys, TabGoesRowByRowWithTheGeneratorRightAfterPassword)
{
    struct Case
    {
        TLoginDialogMode Mode;
        std::vector<const char*> Order;
    };
    const Case cases[] = {
        {TLoginDialogMode::ldmCreate,
         {"txtPassword", "btnGeneratePW", "txtPassword3", "chkMaskPW", "btnOk", "btnCancel"}},
        {TLoginDialogMode::ldmChange,
         {"txtPassword2", "txtPassword", "btnGeneratePW", "txtPassword3", "chkMaskPW", "btnOk",
          "btnCancel"}},
        {TLoginDialogMode::ldmCheck, {"txtPassword", "chkMaskPW", "btnOk", "btnCancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        TfrmKeyvaleLogin dialog;
        TKeyvaleLoginRequest request;
        request.Mode = c.Mode;
        request.RequireUserName = false;
        dialog.Setup(request);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        auto* start = Child<QWidget>(dialog, c.Order.front());
        start->setFocus();
        if (!start->hasFocus())
            GTEST_SKIP() << "this platform gives no window the focus";
        std::vector<std::string> visited;
        for (std::size_t i = 0; i < c.Order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            visited.push_back(focus != nullptr ? focus->objectName().toStdString() : "");
            SendKey(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(visited, std::vector<std::string>(c.Order.begin(), c.Order.end()));
        // Shift+Tab walks the same way back.
        std::vector<std::string> back;
        Child<QWidget>(dialog, c.Order.back())->setFocus();
        for (std::size_t i = 0; i < c.Order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            back.insert(back.begin(), focus != nullptr ? focus->objectName().toStdString() : "");
            SendKey(focus, Qt::Key_Backtab, Qt::ShiftModifier);
        }
        EXPECT_EQ(back, visited);
    }
}

// --- questions and keys of last resort -------------------------------------------------------

TEST_F(KeyboardAndNamesTest, StepsThatCannotBeUndoneDoNotTakeReturnForYes)
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    settings.DeleteToBin = false;
    settings.VerifyEmail = true;
    settings.WarnNoGroup = false;
    struct Case
    {
        const char* Name;
        std::function<void()> Ask;
        TModalResult Default;
    };
    const Case cases[] = {
        {"deleting accounts for good",
         [this] {
             SelectTreeItem(kcAllItems);
             ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
             MenuDoAccountDelete(*window);
         },
         TModalResult::mrNo},
        {"emptying the Trash", [this] { MenuDoEmptyRecycleBin(*window); }, TModalResult::mrNo},
        {"saving a malformed e-mail address",
         [this] {
             window->findChild<TKeyvaleToolbar*>()->AccountAddClick();
             Find<QLineEdit>("txtTitle")->setText(QStringLiteral("Mailer"));
             Find<QLineEdit>("txtContactEmail")->setText(QStringLiteral("not an address"));
             Find<QPushButton>("btnAcctEditSave")->click();
         },
         TModalResult::mrNo},
        {"leaving the editor with changes",
         [this] {
             Find<QLineEdit>("txtTitle")->setText(QStringLiteral("Changed"));
             window->Editor().LeaveAccountEditor();
         },
         TModalResult::mrYes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 accounts = Accounts().rowCount();
        user.AnswerMessage(TModalResult::mrNo == c.Default ? TModalResult::mrNo
                                                           : TModalResult::mrCancel);
        const std::size_t asked = user.Messages.size();
        c.Ask();
        ASSERT_EQ(user.Messages.size(), asked + 1);
        EXPECT_EQ(user.Messages.back().Default, c.Default);
        EXPECT_EQ(Accounts().rowCount(), accounts);
    }
    // Going back from the address question puts the caret in the address.
    EXPECT_EQ(window->focusWidget(), Find<QLineEdit>("txtContactEmail"));
    EXPECT_TRUE(user.Done());
}

TEST(DeleteVaultKeys, ReturnInThePasswordFieldDoesNotDeleteTheVault)
{
    TScriptedUiServices user;
    user.RunDialog([](QDialog& dialog) {
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        password->setText(QStringLiteral("Master-Key"));
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnCancel")->isDefault());
        EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isDefault());
        SendKey(password, Qt::Key_Return);
    });
    QWidget window;
    bool confirmed = false;
    ShowDeleteDatabaseDialog(&window, QStringLiteral("Master-Key"), &window,
                             [&confirmed](bool) { confirmed = true; });
    EXPECT_FALSE(confirmed);
}

TEST_F(KeyboardAndNamesTest, F1WithoutABrowserSaysWhereTheGuideIs)
{
    QList<QUrl> asked;
    TzrtFiles::SetUrlOpener([&asked](const QUrl& url) {
        asked << url;
        return false; // nothing on this desktop opens web pages
    });
    user.AnswerMessage();
    window->MenuHelpAction(1401);
    TzrtFiles::SetUrlOpener({});
    ASSERT_EQ(asked.size(), 1);
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_TRUE(user.Messages[0].Text.contains(QStringLiteral("could not be opened")));
    EXPECT_TRUE(user.Messages[0].Text.contains(asked[0].toString()));

    // With a browser nothing is said.
    TzrtFiles::SetUrlOpener([](const QUrl&) { return true; });
    window->MenuHelpAction(1401);
    TzrtFiles::SetUrlOpener({});
    EXPECT_EQ(user.Messages.size(), 1u);
}

// --- sorting ---------------------------------------------------------------------------------

TEST_F(KeyboardAndNamesTest, SortingKeepsTheSelectedAccountSelectedAndInView)
{
    {
        TKeyvaleSqlTransaction transaction(VaultFile());
        for (int i = 0; i < 80; ++i)
            VaultFile().Execute(
                QStringLiteral("INSERT INTO accounts(GroupID, Title) VALUES (?, ?)"),
                {qint64{kSampleWebsites},
                 QStringLiteral("Bulk %1").arg(i, 2, 10, QLatin1Char('0'))});
        transaction.Commit();
    }
    SelectTreeItem(kcAllItems);
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    ASSERT_GT(Accounts().rowCount(), 80);
    QHeaderView* header = gridAccounts->horizontalHeader();
    const auto inView = [this] {
        const QRect row = gridAccounts->visualRect(gridAccounts->currentIndex());
        return gridAccounts->viewport()->rect().contains(row.center());
    };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "ascending" : "descending");
        // The first row on the screen, then a sort by title that takes it far away.
        gridAccounts->scrollToTop();
        const int chosen = Accounts().AccountIDAt(1);
        ASSERT_TRUE(window->Grid().SelectAccountByID(chosen));
        header->setSortIndicator(0, order);
        const QModelIndex current = gridAccounts->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(Accounts().AccountIDAt(current.row()), chosen);
        EXPECT_EQ(window->Grid().GetSelectedAccountID(), chosen);
        EXPECT_EQ(window->Grid().GetSelectedRowCount(), 1);
        EXPECT_TRUE(inView());
    }
}

// --- pages that scroll ----------------------------------------------------------------------

TEST_F(KeyboardAndNamesTest, PreferencesPagesScrollOnlyWhenTheyDoNotFit)
{
    TfrmKeyvalePreferences dialog(KeyvalePreferencesVaultOf(*window), window.get());
    dialog.show();
    QCoreApplication::processEvents();
    auto* area = Child<QScrollArea>(dialog, "scbPages");
    auto* pages = Child<QStackedWidget>(dialog, "layPages");
    const auto scrolls = [&] {
        QCoreApplication::sendPostedEvents();
        return area->verticalScrollBar()->isVisible();
    };
    const auto fits = [&] {
        return pages->currentWidget()->minimumSizeHint().height() <= area->viewport()->height();
    };
    for (const char* page : {"imgToolbarGeneral", "imgToolbarDisplay", "imgToolbarBackup"}) {
        SCOPED_TRACE(page);
        Child<QToolButton>(dialog, page)->click();
        EXPECT_TRUE(fits()) << "the dialog opens tall enough for each of its pages";
        EXPECT_FALSE(scrolls());
    }
    // Squeezed below what the General page needs, that page scrolls.
    Child<QToolButton>(dialog, "imgToolbarGeneral")->click();
    const int needed = pages->currentWidget()->minimumSizeHint().height();
    dialog.resize(dialog.width(), dialog.height() - area->viewport()->height() + needed / 2);
    EXPECT_FALSE(fits());
    EXPECT_TRUE(scrolls());
    // Given its room back, it does not.
    dialog.resize(dialog.width(), dialog.height() - area->viewport()->height() + needed + 10);
    EXPECT_TRUE(fits());
    EXPECT_FALSE(scrolls());
}
