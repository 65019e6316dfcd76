// Every dialog by keyboard alone: Tab goes through every enabled control and comes back to the
// first, stops on nothing that is no control (a scroll area that only holds a page), and after
// each Tab exactly one object tells the accessibility bus it has the focus.

#include "DialogCases.h"
#include "MainWindowTestSupport.h"
#include "TestSupport.h"
#include "editor/KeyvaleAccountEditor.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "views/KeyvaleExpander.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Parts of a compound control that the control itself stands for.
bool IsInnerPart(const QWidget* widget)
{
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractSpinBox*>(up) ||
            qobject_cast<const QAbstractItemView*>(up))
            return true;
    }
    return false;
}

// What one Tab stop stands for: the control itself, or for a radio button of an exclusive group
// the group, which Tab enters once (the arrows choose among its buttons).
const QObject* StopOf(const QWidget* widget)
{
    if (const auto* radio = qobject_cast<const QRadioButton*>(widget)) {
        if (radio->group() != nullptr && radio->group()->exclusive())
            return radio->group();
        if (radio->autoExclusive())
            return radio->parentWidget();
    }
    return widget;
}

// For a radio button of an exclusive group that holds a chosen one, that chosen button; for
// any other widget the widget itself. Tab enters a group of options at its choice, where a
// screen reader says what is chosen and Space changes nothing.
const QWidget* ChosenOf(const QWidget* widget)
{
    const auto* radio = qobject_cast<const QRadioButton*>(widget);
    if (radio == nullptr)
        return widget;
    QList<QAbstractButton*> options;
    if (radio->group() != nullptr && radio->group()->exclusive()) {
        options = radio->group()->buttons();
    } else if (radio->autoExclusive() && radio->parentWidget() != nullptr) {
        for (QRadioButton* other : radio->parentWidget()->findChildren<QRadioButton*>(
                 QString(), Qt::FindDirectChildrenOnly))
            if (other->autoExclusive() && other->group() == nullptr)
                options << other;
    }
    for (const QAbstractButton* option : options)
        if (option->isChecked())
            return option;
    return widget;
}

// The stops Tab must reach, each with a control that stands for it: on screen, enabled and
// taking the focus by Tab.
std::map<const QObject*, const QWidget*> TabStops(const QDialog& dialog)
{
    std::map<const QObject*, const QWidget*> stops;
    for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (IsControl(widget) && !IsInnerPart(widget) && widget->isVisible() &&
            widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            widget->focusProxy() == nullptr)
            stops.emplace(StopOf(widget), widget);
    }
    return stops;
}

// The objects under face that report the focus, found the way a screen reader walks them.
void FocusedAccessibles(QAccessibleInterface* face, QStringList& found, int depth = 0)
{
    if (face == nullptr || !face->isValid() || depth > 40)
        return;
    if (face->state().focused) {
        const QObject* object = face->object();
        found << (object == nullptr ? face->text(QAccessible::Name)
                  : object->objectName().isEmpty()
                      ? QString::fromLatin1(object->metaObject()->className())
                      : object->objectName());
    }
    for (int i = 0; i < face->childCount(); ++i)
        FocusedAccessibles(face->child(i), found, depth + 1);
}

// The number of objects under the window that report the focus.
qsizetype FocusedCount(QWidget& window)
{
    QStringList focused;
    FocusedAccessibles(QAccessible::queryAccessibleInterface(&window), focused);
    return focused.size();
}

// The objects under the window that report the focus, each as its role and name, the way a
// screen reader hears them.
std::vector<std::pair<QAccessible::Role, QString>> FocusedObjects(QWidget& window)
{
    std::vector<std::pair<QAccessible::Role, QString>> found;
    std::vector<QAccessibleInterface*> pending = {QAccessible::queryAccessibleInterface(&window)};
    while (!pending.empty()) {
        QAccessibleInterface* face = pending.back();
        pending.pop_back();
        if (face == nullptr || !face->isValid())
            continue;
        if (face->state().focused)
            found.emplace_back(face->role(), face->text(QAccessible::Name));
        for (int i = 0; i < face->childCount(); ++i)
            pending.push_back(face->child(i));
    }
    return found;
}

std::string Heard(const std::vector<std::pair<QAccessible::Role, QString>>& objects)
{
    std::string text;
    for (const auto& [role, name] : objects)
        text += "[" + std::to_string(static_cast<int>(role)) + " " + name.toStdString() + "] ";
    return text;
}

// Shows the dialog as the active window with the focus on focus; false where the platform
// gives no window the focus.
bool ShowActive(QDialog& dialog, QWidget& focus)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    focus.setFocus();
    QCoreApplication::processEvents();
    return focus.hasFocus();
}

class DialogTabWalkTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->show();
        UnlockSampleVault();
    }

    // The import wizard at its page of field matches for a small CSV file, a table whose
    // drop-downs open as a cell of the target column becomes current.
    std::unique_ptr<QDialog> ImportAtMatchPage()
    {
        const QString csv = MakeTestFolder(QStringLiteral("walk")) + QStringLiteral("/walk.csv");
        WriteWholeFile(csv, "Username,Password,Website\nann,pw1,a.example\nbob,pw2,b.example\n");
        auto dialog = std::make_unique<TfrmKeyvaleImport>(window.get());
        Child<QRadioButton>(*dialog, "rbFile")->setChecked(true);
        Child<QLineEdit>(*dialog, "txtFile")->setText(csv);
        Child<QPushButton>(*dialog, "btnNext")->click();
        return dialog;
    }

    // The editor on the first account with two custom fields and two files to attach, the
    // window in that view mode.
    void EditWithRowsAndFiles(TKeyvaleViewMode mode)
    {
        EnsureKeyValeAppSettings().ViewMode = mode;
        window->ApplyPreferences(mode == TKeyvaleViewMode::List ? TKeyvaleViewMode::Grid
                                                                : TKeyvaleViewMode::List);
        SelectTreeItem(kcAllItems);
        ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
        window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
        TKeyvaleAccountEditor& editor = window->Editor();
        editor.AddCustomItem(QStringLiteral("dBrn6htplD"), QStringLiteral("first"));
        editor.AddCustomItem(QStringLiteral("Zip"), QStringLiteral("second"));
        const QString folder = MakeTestFolder(QStringLiteral("attach"));
        for (const char* name : {"report.pdf", "scan.png"}) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            WriteWholeFile(path, "content");
            editor.AttachFile(path, 0);
        }
        Find<QLineEdit>("txtApp")->setText(QStringLiteral("/usr/bin/true"));
        QCoreApplication::processEvents();
    }

    // The preferences at the page that lists the vault's backups, with one to list.
    std::unique_ptr<QDialog> PreferencesAtBackups()
    {
        WriteWholeFile(window->VaultBackupFolder() +
                           QStringLiteral("Vault_2020-01-01_10-00-00.kvd"),
                       "an old backup");
        auto dialog = std::make_unique<TfrmKeyvalePreferences>(KeyvalePreferencesVaultOf(*window),
                                                               window.get());
        dialog->DisplayModeChange(TfrmKeyvalePreferences::PageBackup);
        return dialog;
    }
};

} // namespace

TEST_F(DialogTabWalkTest, TabReachesEveryControlOfEveryDialogAndComesBack)
{
    std::vector<TDialogCase> cases = EveryDialog(*window);
    // Also as the menu opens the generator (copy only, "Use this Password" hidden), and the
    // category dialog for an edit.
    cases.push_back({"generator from the menu", [] {
                         auto dialog = std::make_unique<TfrmKeyvaleGeneratePW>();
                         dialog->SetCopyOnly(true);
                         return std::unique_ptr<QDialog>(std::move(dialog));
                     }});
    TfrmKeyvaleMain* main = window.get();
    cases.push_back({"category, edit", [main] {
                         auto dialog = std::make_unique<TfrmKeyvaleGroupAddEdit>(main->Session());
                         dialog->Setup(TKeyvaleGroupAddEditMode::gmEdit, {});
                         return std::unique_ptr<QDialog>(std::move(dialog));
                     }});
    cases.push_back({"import, match fields", [this] { return ImportAtMatchPage(); }});
    cases.push_back({"preferences, backups", [this] { return PreferencesAtBackups(); }});
    for (const TDialogCase& c : cases) {
        // Left out: the notice's text is a label whose link keeps Tab to itself.
        if (std::string_view(c.Name) == "conversion notice")
            continue;
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<QDialog> dialog = c.Make();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QCoreApplication::processEvents();
        QWidget* first = QApplication::focusWidget();
        if (first == nullptr || first->window() != dialog.get()) {
            dialog->setFocus();
            QTest::keyClick(dialog.get(), Qt::Key_Tab);
            first = QApplication::focusWidget();
        }
        if (first == nullptr || first->window() != dialog.get())
            GTEST_SKIP() << "this platform gives no window the focus";

        const std::map<const QObject*, const QWidget*> stops = TabStops(*dialog);
        std::set<const QObject*> reached = {StopOf(first)};
        std::vector<std::string> walk = {Describe(first)};
        QWidget* focus = first;
        bool back = false;
        for (std::size_t step = 0; step <= stops.size() + 2 && !back; ++step) {
            QTest::keyClick(focus, Qt::Key_Tab);
            QWidget* next = QApplication::focusWidget();
            walk.push_back(Describe(next));
            ASSERT_NE(next, nullptr) << "the focus left the dialog";
            QStringList focused;
            FocusedAccessibles(QAccessible::queryAccessibleInterface(dialog.get()), focused);
            EXPECT_EQ(focused.size(), 1) << "after Tab to " << Describe(next) << ": "
                                         << focused.join(QLatin1Char(' ')).toStdString();
            back = next == first;
            if (back)
                break;
            if (next == focus) {
                ADD_FAILURE() << "Tab stays on " << Describe(next);
                break;
            }
            EXPECT_TRUE(IsControl(next)) << Describe(next) << " is a Tab stop but no control";
            EXPECT_EQ(ChosenOf(next), next) << "Tab enters the options at " << Describe(next)
                                            << ", not at the chosen " << Describe(ChosenOf(next));
            if (!reached.insert(StopOf(next)).second) {
                ADD_FAILURE() << "Tab comes back to " << Describe(next) << " before "
                              << Describe(first);
                break;
            }
            focus = next;
        }
        std::string path;
        for (const std::string& stop : walk)
            path += stop + " ";
        EXPECT_TRUE(back) << "Tab never came back to the first control: " << path;
        for (const auto& [stop, control] : stops)
            EXPECT_TRUE(reached.count(stop) == 1)
                << Describe(control) << " is never reached: " << path;
        dialog->close();
    }
}

TEST_F(DialogTabWalkTest, TabFromAnOpenDropDownOfTheMatchTableLeavesTheTableWithTheChoice)
{
    struct Case
    {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    };
    const Case cases[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<QDialog> dialog = ImportAtMatchPage();
        auto* grid = Child<QTableWidget>(*dialog, "gridMatch");
        if (!ShowActive(*dialog, *grid))
            GTEST_SKIP() << "this platform gives no window the focus";
        // The second row's drop-down, opened as the arrows or a click open it.
        grid->setCurrentIndex(grid->model()->index(1, 1));
        auto* combo = grid->findChild<QComboBox*>(QStringLiteral("cboMatchField"));
        ASSERT_NE(combo, nullptr) << "no drop-down opened";
        ASSERT_TRUE(combo->hasFocus());
        EXPECT_EQ(FocusedCount(*dialog), 1) << "while the drop-down is open";
        combo->setCurrentIndex(combo->findText(QStringLiteral("Note")));

        QTest::keyClick(combo, c.Key, c.Modifiers);
        QCoreApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus != grid && !grid->isAncestorOf(focus))
            << "the focus stays in the table, on " << Describe(focus);
        EXPECT_EQ(grid->item(1, 1)->text(), u"Note");
        EXPECT_EQ(FocusedCount(*dialog), 1) << "on " << Describe(focus);
    }
}

// The account editor with custom fields and attached files, by keyboard alone in either pane
// and either view mode: Tab goes down the screen (the custom rows before the buttons under
// them, each file's button before Cancel and Save), after each Tab one object reports the
// focus, and it is named by its caption: the custom label for what it is, not by its text,
// and a file's button with its file.
TEST_F(DialogTabWalkTest, TheEditorIsWalkedInScreenOrderWithOneFocusedObjectAtEachStop)
{
    struct Stop
    {
        std::string Control;
        std::string Name; // what the focused object is named, where it matters here
    };
    // The Basic Info pane, its custom rows (the sample's and the two added) as the editor
    // shows them.
    const auto basic = [this] {
        std::vector<Stop> stops = {
            {"btnInfoBasic", "Basic Info"},
            {"imgAccountEdit", ""},
            {"txtTitle", "Title"},
            {"imgAcctEditFavorite", ""},
            {"txtUserName", "Username"},
            {"txtPassword", "Password"},
            {"btnGeneratePassword", ""},
            {"txtCompany", ""},
            {"txtURL", ""},
            {"txtContactEmail", ""},
            {"cboGroup", ""},
        };
        for (int n = 1; n <= window->Editor().CustomRowCount(); ++n) {
            const std::string number = std::to_string(n);
            const QString label =
                Find<QComboBox>(("cboCustom" + number).c_str())->currentText().trimmed();
            stops.push_back({"cboCustom" + number, "Custom Field Label"});
            stops.push_back({"edtCustom" + number, label.toStdString()});
        }
        stops.insert(stops.end(), {{"btnCustomAdd", "Add Custom Field"},
                                   {"btnAcctEditCancel", "Cancel"},
                                   {"btnAcctEditSave", "Save"}});
        return stops;
    };
    const auto registration = [] {
        return std::vector<Stop>{
            {"btnInfoReg", "Registration Info"},
            {"txtApp", "Application"},
            {"btnAppBrowse", ""},
            {"btnAppRemove", ""},
            {"memoRegKey", "Registration Key"},
            {"memoAcctNote", "Note"},
            {"btnFileBrowse", ""},
            {"btnAttachedFileDelete", "Remove Attached File report.pdf"},
            {"btnAttachedFileDelete", "Remove Attached File scan.png"},
            {"btnAcctEditCancel", "Cancel"},
            {"btnAcctEditSave", "Save"},
        };
    };
    struct Case
    {
        const char* Name;
        TKeyvaleViewMode Mode;
        int Pane;
        std::function<std::vector<Stop>()> Order;
    };
    const Case cases[] = {
        {"list, basic", TKeyvaleViewMode::List, 1, basic},
        {"list, registration", TKeyvaleViewMode::List, 2, registration},
        {"grid, basic", TKeyvaleViewMode::Grid, 1, basic},
        {"grid, registration", TKeyvaleViewMode::Grid, 2, registration},
    };
    QApplication::setActiveWindow(window.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EditWithRowsAndFiles(c.Mode);
        ASSERT_GE(window->Editor().CustomRowCount(), 2);
        window->Editor().NavButtonDown(c.Pane);
        const std::vector<Stop> order = c.Order();
        QWidget* first = Find<QWidget>(order.front().Control.c_str());
        first->setFocus(Qt::TabFocusReason);
        if (!first->hasFocus())
            GTEST_SKIP() << "this platform gives no window the focus";
        std::vector<std::string> walk;
        for (const Stop& stop : order) {
            QWidget* focus = QApplication::focusWidget();
            walk.push_back(Describe(focus));
            const auto focused = FocusedObjects(*window);
            EXPECT_EQ(focused.size(), 1u) << "on " << Describe(focus) << ": " << Heard(focused);
            if (focused.size() == 1 && !stop.Name.empty()) {
                EXPECT_EQ(focused.front().second.toStdString(), stop.Name)
                    << "on " << Describe(focus);
            }
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        std::vector<std::string> expected;
        for (const Stop& stop : order)
            expected.push_back(stop.Control);
        EXPECT_EQ(walk, expected);
        window->Editor().btnAcctEditCancelClick();
    }
}

// The pane buttons are one choice of two: whatever chooses "Registration Info" (a screen
// reader's action, Space, the arrow from "Basic Info") shows its pane and lets "Basic Info" go,
// as a click does.
TEST_F(DialogTabWalkTest, ThePaneButtonsShowTheirPaneByEveryRouteAClickTakes)
{
    struct Case
    {
        const char* Name;
        std::function<void(QWidget& basic, QWidget& registration)> Choose;
    };
    const Case cases[] = {
        {"the bus's action",
         [](QWidget&, QWidget& registration) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&registration);
             QAccessibleActionInterface* actions = face->actionInterface();
             ASSERT_NE(actions, nullptr);
             ASSERT_FALSE(actions->actionNames().isEmpty());
             actions->doAction(actions->actionNames().front());
         }},
        {"Space",
         [](QWidget&, QWidget& registration) {
             registration.setFocus();
             QTest::keyClick(&registration, Qt::Key_Space);
         }},
        {"Right from Basic Info",
         [](QWidget& basic, QWidget&) {
             basic.setFocus();
             QTest::keyClick(&basic, Qt::Key_Right);
         }},
    };
    QApplication::setActiveWindow(window.get());
    SelectTreeItem(kcAllItems);
    ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
    window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
    auto* basic = Find<QPushButton>("btnInfoBasic");
    auto* registration = Find<QPushButton>("btnInfoReg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        window->Editor().NavButtonDown(1);
        c.Choose(*basic, *registration);
        QCoreApplication::processEvents();
        EXPECT_TRUE(Find<QWidget>("layAcctEditReg")->isVisible());
        EXPECT_FALSE(Find<QWidget>("layAcctEditBasic")->isVisible());
        for (QPushButton* button : {basic, registration}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
            EXPECT_EQ(face->role(), QAccessible::RadioButton) << Describe(button);
            EXPECT_EQ(face->state().checked, button == registration) << Describe(button);
        }
    }
}

// Qt's text boxes and editable combo boxes tell the bus of the focus twice, once through a part
// that passes the focus on: the window's notes too hold it alone.
TEST_F(DialogTabWalkTest, TheNotesInGridModeAreTheOneFocusedObject)
{
    EnsureKeyValeAppSettings().ViewMode = TKeyvaleViewMode::Grid;
    window->ApplyPreferences(TKeyvaleViewMode::List);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(window->Grid().SelectAccountByID(Accounts().AccountIDAt(0)));
    expNotes->SetIsExpanded(true);
    memoNote->setFocus(Qt::TabFocusReason);
    if (!memoNote->hasFocus())
        GTEST_SKIP() << "this platform gives no window the focus";
    const auto focused = FocusedObjects(*window);
    ASSERT_EQ(focused.size(), 1u) << Heard(focused);
    EXPECT_EQ(focused.front().second, QStringLiteral("Account Notes"));
}

// Tab into the match table, Right to the target column and open its drop-down: the entry the
// drop-down is on is the one focused object, under the table, and follows the arrows.
TEST_F(DialogTabWalkTest, AnOpenDropDownOfTheMatchTableHasItsEntryFocused)
{
    struct Case
    {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    };
    const Case cases[] = {
        {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<QDialog> dialog = ImportAtMatchPage();
        auto* grid = Child<QTableWidget>(*dialog, "gridMatch");
        auto* back = Child<QPushButton>(*dialog, "btnBack");
        if (!ShowActive(*dialog, *back))
            GTEST_SKIP() << "this platform gives no window the focus";
        for (int i = 0; i < 8 && !grid->hasFocus(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(grid->hasFocus());
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_Right);
        auto* combo = grid->findChild<QComboBox*>(QStringLiteral("cboMatchField"));
        ASSERT_NE(combo, nullptr) << "no drop-down in the target column";
        ASSERT_TRUE(combo->hasFocus());
        QTest::keyClick(combo, c.Key, c.Modifiers);
        QCoreApplication::processEvents();
        ASSERT_TRUE(combo->view()->isVisible()) << "the drop-down did not open";

        auto focused = FocusedObjects(*dialog);
        ASSERT_EQ(focused.size(), 1u) << "while the drop-down is open: " << Heard(focused);
        EXPECT_EQ(focused.front().second, combo->currentText());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        focused = FocusedObjects(*dialog);
        ASSERT_EQ(focused.size(), 1u) << "after Down: " << Heard(focused);
        EXPECT_EQ(focused.front().second, combo->view()->currentIndex().data().toString());
        EXPECT_NE(focused.front().second, combo->currentText());

        QTest::keyClick(combo->view(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_EQ(FocusedCount(*dialog), 1) << "after the drop-down closed";
        dialog->close();
    }
}

TEST_F(DialogTabWalkTest, BackupNowGivesTheFocusBackWhenTheCopyEnds)
{
    const std::unique_ptr<QDialog> dialog = PreferencesAtBackups();
    auto* backupNow = Child<QPushButton>(*dialog, "btnBackupNow");
    if (!ShowActive(*dialog, *backupNow))
        GTEST_SKIP() << "this platform gives no window the focus";
    QTest::keyClick(backupNow, Qt::Key_Space);
    FinishWork();
    auto* list = Child<QTreeWidget>(*dialog, "lvBackups");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no control has the focus";
    EXPECT_EQ(focus->window(), dialog.get());
    EXPECT_EQ(FocusedCount(*dialog), 1);
    // Backup Now rests a moment: the list holds the focus, on the new backup.
    EXPECT_EQ(focus, list);
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
}

TEST_F(DialogTabWalkTest, TabReadsThePreferencesListOptionsColumnByColumn)
{
    auto dialog =
        std::make_unique<TfrmKeyvalePreferences>(KeyvalePreferencesVaultOf(*window), window.get());
    const std::vector<std::string> order = {"chkHideUsernames", "chkHidePasswords", "chkHideNotes",
                                            "chkShowNotesPanel", "cboViewMode"};
    if (!ShowActive(*dialog, *Child<QWidget>(*dialog, order.front().c_str())))
        GTEST_SKIP() << "this platform gives no window the focus";
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < order.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        visited.push_back(Describe(focus));
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(visited, order);
}

TEST(ItemViewFocusOnTheBus, AViewTheBusAskedAboutBeforeItWasTiedStillHasOneFocusedObject)
{
    // A table or tree widget tells the bus of its model in its constructor; while a screen
    // reader listens, Qt makes the view's interface then, before the tie.
    struct Case
    {
        const char* Name;
        std::function<QAbstractItemView*(QWidget*)> Make;
    };
    const Case cases[] = {
        {"table widget",
         [](QWidget* parent) {
             auto* table = new QTableWidget(2, 2, parent);
             for (int row = 0; row < 2; ++row)
                 for (int column = 0; column < 2; ++column)
                     table->setItem(row, column, new QTableWidgetItem(QStringLiteral("cell")));
             return table;
         }},
        {"tree widget",
         [](QWidget* parent) {
             auto* tree = new QTreeWidget(parent);
             tree->setColumnCount(2);
             new QTreeWidgetItem(tree, {QStringLiteral("one"), QStringLiteral("1")});
             new QTreeWidgetItem(tree, {QStringLiteral("two"), QStringLiteral("2")});
             return tree;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDialog dialog;
        QAbstractItemView* view = c.Make(&dialog);
        QAbstractItemModelTester tester(view->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_NE(QAccessible::queryAccessibleInterface(view), nullptr);
        KeyvaleTieCellFocusToView(*view);
        auto* other = new QPushButton(QStringLiteral("Other"), &dialog);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(view);
        layout->addWidget(other);
        view->setCurrentIndex(view->model()->index(1, 0));
        if (!ShowActive(dialog, *view))
            GTEST_SKIP() << "this platform gives no window the focus";
        EXPECT_EQ(FocusedCount(dialog), 1) << "with the focus in the view";
        other->setFocus();
        EXPECT_EQ(FocusedCount(dialog), 1) << "with the focus on the button";
    }
}

// The program's questions and messages: the focused button is the one focused object, for every
// set of buttons.
TEST(MessageBoxFocus, TheFocusedButtonIsTheOneFocusedObject)
{
    SetKeyvaleUiServices(nullptr); // Qt's own message boxes
    for (const TMsgDlgButtons buttons :
         {TMsgDlgButtons::mbOK, TMsgDlgButtons::mbYesNo, TMsgDlgButtons::mbYesNoCancel}) {
        SCOPED_TRACE(static_cast<int>(buttons));
        qsizetype focused = -1;
        QString focusedName;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            QApplication::setActiveWindow(box);
            QCoreApplication::processEvents();
            focused = FocusedCount(*box);
            if (QWidget* widget = QApplication::focusWidget())
                focusedName = QString::fromLatin1(widget->metaObject()->className());
            box->done(0);
        });
        MessageDlg(QStringLiteral("Sure?"), TMsgDlgType::mtConfirmation, buttons);
        EXPECT_EQ(focused, 1) << "focus on " << focusedName.toStdString();
    }
}
