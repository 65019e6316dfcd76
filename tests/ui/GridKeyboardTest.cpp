// The accounts grid under the keyboard: every key that moves the current row brings it into
// view in both view modes, and the grid copies nothing to the clipboard.

#include "GridTestSupport.h"
#include "MainWindowTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTableView>

namespace {

// 150 rows are far more than fit at the window's minimum size, so moving the current row has to
// scroll.
constexpr int kAccounts = 150;

// A key press and release as the keyboard sends them, with modifiers.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

::testing::AssertionResult CurrentRowOnScreen(const QTableView& grid)
{
    // A row counts as on screen only when it is wholly inside the viewport; a half-clipped row
    // fails, and the message gives its y range against the viewport.
    const QModelIndex current = grid.currentIndex();
    if (!current.isValid())
        return ::testing::AssertionFailure() << "no current row";
    const QRect row = grid.visualRect(current);
    const QRect viewport = grid.viewport()->rect();
    if (row.isValid() && row.top() >= viewport.top() && row.bottom() <= viewport.bottom())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "row " << current.row() << " lies at y " << row.top() << ".." << row.bottom()
           << ", the viewport shows 0.." << viewport.bottom();
}

} // namespace

class GridKeyboardTest : public MainWindowFixture,
                         public ::testing::WithParamInterface<TKeyvaleViewMode>
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Names are padded to three digits, "Account 000" to "Account 149", so their text order
        // matches the order of i.
        for (int i = 0; i < kAccounts; ++i)
            vault.AddSimple(QStringLiteral("Account %1").arg(i, 3, 10, QLatin1Char('0')));
        TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
        // The view mode under test and an empty column setup are applied to the grid before the
        // vault opens.
        settings.ViewMode = GetParam();
        settings.ColumnDisplay.clear();
        window->Grid().UpdateViewMode();
        Start({vault.Path()});
        Unlock(QString());
        // The minimum size is asserted below to be 800 by 550, small enough that the grid shows
        // only part of its rows.
        window->resize(window->minimumSize());
        window->show();
        // Processing events lets the shown window lay out its rows before the grid is looked up
        // and measured.
        QCoreApplication::processEvents();
        grid = window->findChild<QTableView*>(QStringLiteral("gridAccounts"));
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), kAccounts);
        grid->setFocus();
    }

    int CurrentRow() const { return grid->currentIndex().row(); }

    GridTestVault vault;
    QTableView* grid = nullptr;
};

TEST_P(GridKeyboardTest, EveryKeyThatMovesTheCurrentRowBringsItIntoView)
{
    ASSERT_EQ(window->minimumSize(), QSize(800, 550));
    ASSERT_LT(grid->rowAt(grid->viewport()->height() - 1), kAccounts / 2)
        << "the grid must show only part of its rows";
    const int last = kAccounts - 1;
    struct Step
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int repeat;
        // -2 means anywhere further up than before.
        int expectedRow; // -1: anywhere further down than before
    };
    // From row 0: 30 Downs reach row 30, End reaches row 149, and 3 Ups from there reach row 146.
    const Step steps[] = {
        {"Down, row by row past the bottom", Qt::Key_Down, Qt::NoModifier, 30, 30},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, 1, -1},
        {"Page Down again", Qt::Key_PageDown, Qt::NoModifier, 1, -1},
        {"End", Qt::Key_End, Qt::NoModifier, 1, last},
        {"Home", Qt::Key_Home, Qt::NoModifier, 1, 0},
        {"End again", Qt::Key_End, Qt::NoModifier, 1, last},
        {"Up", Qt::Key_Up, Qt::NoModifier, 3, last - 3},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, 1, -2},
        {"Shift+Down extends and follows", Qt::Key_Down, Qt::ShiftModifier, 2, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = CurrentRow();
        for (int i = 0; i < step.repeat; ++i) {
            SendKey(grid, step.key, step.modifiers);
            EXPECT_TRUE(CurrentRowOnScreen(*grid)) << "after key " << i + 1;
        }
        if (step.expectedRow >= 0)
            EXPECT_EQ(CurrentRow(), step.expectedRow);
        else if (step.expectedRow == -1)
            EXPECT_GT(CurrentRow(), before);
        else
            EXPECT_LT(CurrentRow(), before);
        // The key selected the row it moved to: that is the account the details show.
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(CurrentRow(), QModelIndex()));
    }
}

TEST_P(GridKeyboardTest, AKeyMovesBackToTheCurrentRowAfterTheUserScrolledAway)
{
    // The first Down selects row 1; after the view is scrolled to the bottom, the next Down moves
    // to row 2 and must scroll it back into view.
    SendKey(grid, Qt::Key_Down);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum()); // the wheel
    ASSERT_FALSE(CurrentRowOnScreen(*grid));
    SendKey(grid, Qt::Key_Down);
    EXPECT_EQ(CurrentRow(), 2);
    EXPECT_TRUE(CurrentRowOnScreen(*grid));

    // A key that moves nothing leaves the view where the user put it.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // Shift on its own moves no row, so the scroll position must stay at the bottom.
    SendKey(grid, Qt::Key_Shift);
    EXPECT_EQ(grid->verticalScrollBar()->value(), grid->verticalScrollBar()->maximum());
}

TEST_P(GridKeyboardTest, KeysKeepTheColumnsWhereTheUserScrolledThem)
{
    QScrollBar* horizontal = grid->horizontalScrollBar();
    // List mode has no horizontal scrolling to keep, so only its zero maximum is checked.
    if (GetParam() == TKeyvaleViewMode::List) {
        EXPECT_EQ(horizontal->maximum(), 0); // the list's one column spans the grid
        return;
    }
    ASSERT_GT(horizontal->maximum(), 0) << "the columns must be wider than the grid";
    horizontal->setValue(horizontal->maximum());
    // Each moving key must bring the row into view vertically without resetting the horizontal
    // scroll.
    for (const int key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home}) {
        SendKey(grid, key);
        EXPECT_EQ(horizontal->value(), horizontal->maximum()) << "key " << key;
        EXPECT_TRUE(CurrentRowOnScreen(*grid)) << "key " << key;
    }
}

TEST_P(GridKeyboardTest, CopyKeysLeaveTheClipboardAsItWas)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Every column of a row, the masked password's among them in Grid mode.
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        grid->setCurrentIndex(grid->model()->index(4, column));
        // Both Ctrl+C and Ctrl+Insert are tried on every column, with the clipboard reset to known
        // text before each key.
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_C, Qt::ControlModifier},
                                             std::pair{Qt::Key_Insert, Qt::ControlModifier}}) {
            clipboard->setText(QStringLiteral("held before"));
            SendKey(grid, key, modifiers);
            EXPECT_EQ(clipboard->text(), QStringLiteral("held before"))
                << "column " << column << ", key " << key;
        }
    }
}

// The names give each test a Grid or List suffix, so a failure shows which view mode broke.
INSTANTIATE_TEST_SUITE_P(ViewModes, GridKeyboardTest,
                         ::testing::Values(TKeyvaleViewMode::Grid, TKeyvaleViewMode::List),
                         [](const ::testing::TestParamInfo<TKeyvaleViewMode>& mode) {
                             return mode.param == TKeyvaleViewMode::Grid ? std::string("Grid")
                                                                         : std::string("List");
                         });
