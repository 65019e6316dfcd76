/*
 * These tests check TzrtForms, which saves a window's normal bounds and window state to an
 * INI-style file under a section named after the form plus "Position", and puts them back later.
 * They also check the geometry helpers EnsureRectOnWorkArea and CenterRectOnWorkArea,
 * PositionForm, SwapButtonsIfOSX and SetClipboardText. Each FormsTest gets a new folder and points
 * FDataFile at KVForms.ini in it. Files are either written directly with WriteForms and
 * WriteSavedBounds or produced by SavePosition. Restored bounds are checked against the primary
 * screen's available geometry. Damaged or incomplete saved data must leave the window untouched.
 */
#include "TestSupport.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// Formats a rect for failure messages as "(x,y wxh)". For example, QRect(100, 50, 800, 600)
// becomes "(100,50 800x600)".
std::string Describe(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// The offscreen display (800 by 600 unless configured otherwise).
QRect WorkArea()
{
    // availableGeometry is the screen area without panels or menu bars. It is the area a restored
    // window has to fit on.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class FormsTest : public ::testing::Test
{
protected:
    // A new folder for each test, so that sections saved by one test are never read by another.
    void SetUp() override { forms.FDataFile = MakeTestFolder() + QStringLiteral("/KVForms.ini"); }

    std::unique_ptr<QWidget> MakeWindow(const QString& name, const QRect& bounds)
    {
        auto window = std::make_unique<QWidget>();
        window->setObjectName(name);
        window->setGeometry(bounds);
        return window;
    }

    void WriteForms(const QByteArray& text) { WriteWholeFile(forms.FDataFile, text); }

    // A normal window's bounds saved for "frmEdit".
    void WriteSavedBounds(const QRect& s)
    {
        // Right and Bottom are left+width and top+height, one past QRect::right() and bottom().
        // This matches what SavePosition writes. For example, QRect(100, 50, 400, 300) is stored
        // as Top=50, Left=100, Right=500, Bottom=350.
        WriteForms(QStringLiteral(
                       "[frmEditPosition]\nWindowState=0\nTop=%1\nLeft=%2\nRight=%3\nBottom=%4\n")
                       .arg(s.top())
                       .arg(s.left())
                       .arg(s.left() + s.width())
                       .arg(s.top() + s.height())
                       .toUtf8());
    }

    TzrtForms forms;
};

} // namespace

TEST(Forms, DataFileDefaultsToFormInfoIni)
{
    EXPECT_EQ(TzrtForms().FDataFile, QStringLiteral("forminfo.ini"));
}

// Every save and restore overload, with or without a form name, throws std::runtime_error with
// this text when FDataFile is empty.
TEST_F(FormsTest, WithoutADataFileSavingAndRestoringRaise)
{
    forms.FDataFile.clear();
    QWidget window;
    const auto expectMessage = [](const auto& action) {
        try {
            action();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Form Data File not specified!");
        }
    };
    expectMessage([&] { forms.SavePosition(&window); });
    expectMessage([&] { forms.SavePosition(&window, QStringLiteral("frmX")); });
    expectMessage([&] { forms.PositionIfSaved(&window, true); });
    expectMessage([&] { forms.PositionIfSaved(&window, QStringLiteral("frmX"), false); });
}

// Unrelated sections such as [Misc] survive saving. A new section is appended with its keys in the
// order WindowState, Top, Left, Right, Bottom and a blank line after it. For example, 100,50 with
// size 800x600 is written as Right=900 and Bottom=650.
TEST_F(FormsTest, SaveWritesStateAndEdgesInOrderAndKeepsOtherSections)
{
    WriteForms("[frmBackupPosition]\nWindowState=0\nTop=5\nLeft=6\nRight=7\nBottom=8\n\n"
               "[Misc]\nColour=blue\n\n");
    const auto window = MakeWindow(QStringLiteral("frmKeyvaleMain"), QRect(100, 50, 800, 600));
    forms.SavePosition(window.get());
    EXPECT_EQ(ReadWholeFile(forms.FDataFile),
              QByteArray("[frmBackupPosition]\nWindowState=0\nTop=5\nLeft=6\nRight=7\nBottom=8\n\n"
                         "[Misc]\nColour=blue\n\n"
                         "[frmKeyvaleMainPosition]\nWindowState=0\nTop=50\nLeft=100\nRight=900\n"
                         "Bottom=650\n\n"));

    // Saving again updates the section in place.
    window->setGeometry(10, 20, 300, 200);
    // With a name, the section "frmBackupPosition" is rewritten in place, not appended. Here 10,20
    // with size 300x200 becomes Right=310 and Bottom=220.
    forms.SavePosition(window.get(), QStringLiteral("frmBackup"));
    EXPECT_EQ(
        ReadWholeFile(forms.FDataFile),
        QByteArray("[frmBackupPosition]\nWindowState=0\nTop=20\nLeft=10\nRight=310\nBottom=220\n\n"
                   "[Misc]\nColour=blue\n\n"
                   "[frmKeyvaleMainPosition]\nWindowState=0\nTop=50\nLeft=100\nRight=900\n"
                   "Bottom=650\n\n"));
}

TEST_F(FormsTest, SavedBoundsAreRestored)
{
    const QRect bounds(100, 50, 400, 300);
    const auto saved = MakeWindow(QStringLiteral("frmEdit"), bounds);
    forms.SavePosition(saved.get());

    const auto restored = MakeWindow(QStringLiteral("frmEdit"), QRect(0, 0, 200, 100));
    // The bool argument says whether to ignore the saved window state, as the maximised test below
    // shows. The bounds fit on the work area, so they come back unchanged.
    EXPECT_TRUE(forms.PositionIfSaved(restored.get(), false));
    EXPECT_EQ(restored->geometry(), bounds);

    // The named form reads the section of that name, not the window's own.
    const auto other = MakeWindow(QStringLiteral("frmOther"), QRect(0, 0, 200, 100));
    EXPECT_TRUE(forms.PositionIfSaved(other.get(), QStringLiteral("frmEdit"), true));
    EXPECT_EQ(other->geometry(), bounds);
}

// A missing file, section, or Left key, or Left=-1, counts as nothing saved and is not reported as
// damage. Every other malformed entry sets SavedDataDamaged(). In every case the window keeps its
// bounds and its normal state.
TEST_F(FormsTest, NothingSavedLeavesTheWindowUntouched)
{
    struct Case
    {
        const char* name;
        QByteArray file; // empty: no file at all
        bool damaged;    // the file is reported as damaged
    };
    // The "huge" case spans from -2147483647 to 2147483647, a width that does not fit in an int.
    // The "zeros" case passes its length of 55 explicitly, so that the three NUL bytes after the
    // 52 bytes of text stay in the array.
    const Case cases[] = {
        {"no file", {}, false},
        {"no section", "[frmOtherPosition]\nTop=1\nLeft=2\nRight=300\nBottom=400\n", false},
        {"no Left", "[frmEditPosition]\nTop=1\nRight=300\nBottom=400\n", false},
        {"Left -1", "[frmEditPosition]\nTop=1\nLeft=-1\nRight=300\nBottom=400\n", false},
        {"Left not a number", "[frmEditPosition]\nTop=1\nLeft=abc\nRight=300\nBottom=400\n", true},
        // Damaged bounds are no position either, rather than a window of impossible size.
        {"no Right", "[frmEditPosition]\nTop=1\nLeft=2\nBottom=400\n", true},
        {"no Bottom", "[frmEditPosition]\nTop=1\nLeft=2\nRight=300\n", true},
        {"Top not a number", "[frmEditPosition]\nTop=1x\nLeft=2\nRight=300\nBottom=400\n", true},
        {"Right before Left", "[frmEditPosition]\nTop=1\nLeft=300\nRight=200\nBottom=400\n", true},
        {"zero height", "[frmEditPosition]\nTop=10\nLeft=2\nRight=300\nBottom=10\n", true},
        {"huge", "[frmEditPosition]\nTop=0\nLeft=-2147483647\nRight=2147483647\nBottom=400\n",
         true},
        // A file that is no text is not believed, even where a section looks whole.
        {"zeros after the section",
         QByteArray("[frmEditPosition]\nTop=1\nLeft=2\nRight=300\nBottom=400\n\0\0\0", 55), true},
        {"broken characters", "[frmEditPosition]\nTop=1\nLeft=2\nRight=300\nBottom=400\n\xC3\x28\n",
         true},
    };
    const QRect original(30, 40, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed each time so that "no file" really has none and no case sees the
        // previous case's content.
        QFile::remove(forms.FDataFile);
        if (!c.file.isEmpty())
            WriteForms(c.file);
        const auto window = MakeWindow(QStringLiteral("frmEdit"), original);
        EXPECT_FALSE(forms.PositionIfSaved(window.get(), false));
        EXPECT_EQ(forms.SavedDataDamaged(), c.damaged);
        EXPECT_EQ(window->geometry(), original);
        EXPECT_EQ(window->windowState(), Qt::WindowNoState);
    }
}

// A saved window that is partly or wholly off the work area is moved back and keeps its size,
// unless it is larger than the area. For example, on an 800x600 area at 0,0, "far right and below"
// ends at x = 799 - 399 = 400, y = 599 - 299 = 300. The last case checks that the result equals
// what EnsureRectOnWorkArea gives for the same rect.
TEST_F(FormsTest, OffScreenPositionIsPulledBackWithItsSize)
{
    const QRect area = WorkArea();
    struct Case
    {
        const char* name;
        QRect saved;
        QRect expected;
    };
    const Case cases[] = {
        {"far right and below", QRect(area.right() + 2000, area.bottom() + 1500, 400, 300),
         QRect(area.right() - 399, area.bottom() - 299, 400, 300)},
        {"far left and above", QRect(area.left() - 3000, area.top() - 900, 400, 300),
         QRect(area.left(), area.top(), 400, 300)},
        {"partly off the right", QRect(area.right() - 100, area.top() + 10, 400, 300),
         QRect(area.right() - 399, area.top() + 10, 400, 300)},
        // Saved on a larger screen: shrunk to the work area, its top-left corner (title bar,
        // menu bar) on the screen.
        {"larger than the display",
         QRect(area.left() + 50, area.top() + 50, area.width() + 200, area.height() + 100), area},
        {"larger than the display and above it",
         QRect(area.left() - 300, area.top() - 400, area.width() + 900, area.height() + 700), area},
        {"taller than the display only",
         QRect(area.left() + 20, area.top() + 30, 300, area.height() + 1),
         QRect(area.left() + 20, area.top(), 300, area.height())},
        {"saved 800x600 at 100,50", QRect(100, 50, 800, 600),
         EnsureRectOnWorkArea(QRect(100, 50, 800, 600), area)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSavedBounds(c.saved);
        const auto window = MakeWindow(QStringLiteral("frmEdit"), QRect(0, 0, 100, 100));
        EXPECT_TRUE(forms.PositionIfSaved(window.get(), true));
        EXPECT_EQ(window->geometry(), c.expected) << Describe(window->geometry());
    }
}

// The window manager's title bar and borders are known only once the window is on screen: a
// window restored larger than the work area is fitted again then, so that its frame (the title
// bar above, the bottom edge below) is on the work area too, not only its inside.
TEST_F(FormsTest, ARestoredWindowIsFittedAgainWithItsFrameOnceItIsFramed)
{
    // GTEST_SKIP inside the loop also skips the remaining cases, so on a platform without frames
    // none of them is checked.
    const QRect area = WorkArea();
    struct Case
    {
        const char* name;
        QRect saved;
    };
    const Case cases[] = {
        {"saved on a larger screen",
         QRect(area.left(), area.top(), area.width() + 576, area.height() + 330)},
        {"exactly the work area", area},
        {"off the bottom right", QRect(area.right() - 100, area.bottom() - 50, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSavedBounds(c.saved);
        const auto window = MakeWindow(QStringLiteral("frmEdit"), QRect(0, 0, 100, 100));
        ASSERT_TRUE(forms.PositionIfSaved(window.get(), true));
        // The frame exists only after show() and the processed events. Only then can frameGeometry
        // differ from geometry.
        window->show();
        QCoreApplication::processEvents();
        if (window->frameGeometry() == window->geometry())
            GTEST_SKIP() << "this platform draws no frame around a window";
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << Describe(window->frameGeometry()) << " is not inside " << Describe(area);
    }
}

// For a maximised window, SavePosition stores the normal bounds and WindowState=2. For example,
// 60,40 with size 400x300 gives Right=460 and Bottom=340. Restoring with the state maximises the
// window over those bounds, and showNormal goes back to them. Restoring with the state ignored
// opens the window normal at the same bounds.
TEST_F(FormsTest, MaximisedWindowSavesItsNormalBoundsAndStateTwo)
{
    const QRect normal(60, 40, 400, 300);
    const auto window = MakeWindow(QStringLiteral("frmKeyvaleMain"), normal);
    window->show();
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());

    forms.SavePosition(window.get());
    EXPECT_TRUE(window->isMaximized()); // saving leaves the window as it is
    EXPECT_EQ(ReadWholeFile(forms.FDataFile),
              QByteArray("[frmKeyvaleMainPosition]\nWindowState=2\nTop=40\nLeft=60\nRight=460\n"
                         "Bottom=340\n\n"));

    // Restored with its state the window is maximised again over those normal bounds; the main
    // window ignores the state and opens normal.
    const auto withState = MakeWindow(QStringLiteral("frmKeyvaleMain"), QRect(0, 0, 100, 100));
    ASSERT_TRUE(forms.PositionIfSaved(withState.get(), false));
    withState->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(withState->isMaximized());
    withState->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(withState->geometry(), normal) << Describe(withState->geometry());

    const auto ignoring = MakeWindow(QStringLiteral("frmKeyvaleMain"), QRect(0, 0, 100, 100));
    ASSERT_TRUE(forms.PositionIfSaved(ignoring.get(), true));
    ignoring->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ignoring->isMaximized());
    EXPECT_EQ(ignoring->geometry(), normal) << Describe(ignoring->geometry());
}

// Stored numbers map 0 to normal, 1 to minimised and 2 to maximised. Any other number leaves the
// state as it was. The state is read without showing the window.
TEST_F(FormsTest, SavedStateNumbersAreApplied)
{
    struct Case
    {
        int stored;
        Qt::WindowStates expected;
    };
    const Case cases[] = {
        {0, Qt::WindowNoState},
        {1, Qt::WindowMinimized},
        {2, Qt::WindowMaximized},
        {7, Qt::WindowNoState}, // unknown: left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteForms(
            QStringLiteral(
                "[frmEditPosition]\nWindowState=%1\nTop=10\nLeft=20\nRight=220\nBottom=110\n")
                .arg(c.stored)
                .toUtf8());
        const auto window = MakeWindow(QStringLiteral("frmEdit"), QRect(0, 0, 100, 100));
        ASSERT_TRUE(forms.PositionIfSaved(window.get(), false));
        EXPECT_EQ(window->windowState(), c.expected);
    }
}

// A window already inside the work area is left alone. One far outside is moved to the nearest
// edges, keeping its 200x100 size: x = area.right() - 199, y = area.top(). A null window is
// accepted without throwing.
TEST_F(FormsTest, EnsureOnScreenMovesOnlyWindowsOutsideTheWorkArea)
{
    const QRect area = WorkArea();
    const QRect inside(area.left() + 10, area.top() + 10, 200, 100);
    const auto window = MakeWindow(QStringLiteral("dlg"), inside);
    TzrtForms::EnsureOnScreen(window.get());
    EXPECT_EQ(window->geometry(), inside);

    window->setGeometry(area.right() + 5000, area.top() - 300, 200, 100);
    TzrtForms::EnsureOnScreen(window.get());
    EXPECT_EQ(window->geometry(), QRect(area.right() - 199, area.top(), 200, 100));

    EXPECT_NO_THROW(TzrtForms::EnsureOnScreen(nullptr));
}

// The rect is moved, without being resized, until it lies on the work area, and is cut to the area
// only where it is larger. Worked example on the mac area 0,25 1440x875, whose right edge is 1439:
// a width of 400 at x=1041 reaches 1440, so it moves to x=1040. "Beyond a second display" gives
// 3199 - 399 = 2800 and 1023 - 299 = 724.
TEST(FormGeometry, EnsureRectOnWorkAreaShiftsInOrder)
{
    struct Case
    {
        const char* name;
        QRect window;
        QRect workArea;
        QRect expected;
    };
    const QRect mac(0, 25, 1440, 875);      // menu bar on top
    const QRect right(1920, 0, 1280, 1024); // a second display to the right
    const QRect docked(0, 0, 1920, 1040);   // panel along the bottom
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), mac, QRect(100, 100, 400, 300)},
        {"exactly filling stays", mac, mac, mac},
        {"under the menu bar", QRect(100, 0, 400, 300), mac, QRect(100, 25, 400, 300)},
        {"one pixel past the right", QRect(1041, 100, 400, 300), mac, QRect(1040, 100, 400, 300)},
        {"below the panel", QRect(10, 900, 400, 300), docked, QRect(10, 740, 400, 300)},
        {"left of a second display", QRect(1800, 10, 400, 300), right, QRect(1920, 10, 400, 300)},
        {"beyond a second display", QRect(4000, 2000, 400, 300), right, QRect(2800, 724, 400, 300)},
        {"larger than the work area is cut to it", QRect(-50, -50, 1600, 1000), mac, mac},
        {"wider only", QRect(10, 100, 2000, 300), docked, QRect(0, 100, 1920, 300)},
        {"taller only, on a second display", QRect(2000, -40, 400, 1500), right,
         QRect(2000, 0, 400, 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = EnsureRectOnWorkArea(c.window, c.workArea);
        EXPECT_EQ(placed, c.expected) << Describe(placed);
    }
}

// The position is origin plus half the free space, rounded down; the work area's own offset is not
// added. Examples: (2560 - 1024) / 2 = 768, and (875 - 300) / 2 = 287 with the 25 pixels of the
// menu bar ignored. With origin 1920,0 the x is 1920 + (1280 - 400) / 2 = 2360. A size larger than
// the area becomes the whole area.
TEST(FormGeometry, CenterRectOnWorkAreaCountsFromTheScreenOrigin)
{
    struct Case
    {
        const char* name;
        QSize window;
        QRect workArea;
        QPoint origin;
        QRect expected;
    };
    const Case cases[] = {
        {"large display",
         QSize(1024, 768),
         QRect(0, 0, 2560, 1440),
         {},
         QRect(768, 336, 1024, 768)},
        {"full hd", QSize(1536, 768), QRect(0, 0, 1920, 1080), {}, QRect(192, 156, 1536, 768)},
        {"small laptop", QSize(1092, 582), QRect(0, 0, 1366, 728), {}, QRect(137, 73, 1092, 582)},
        {"odd remainder cut", QSize(101, 51), QRect(0, 0, 200, 100), {}, QRect(49, 24, 101, 51)},
        {"cut to the work area",
         QSize(3000, 2000),
         QRect(0, 0, 1366, 728),
         {},
         QRect(0, 0, 1366, 728)},
        {"work area offset not added",
         QSize(400, 300),
         QRect(0, 25, 1440, 875),
         {},
         QRect(520, 287, 400, 300)},
        {"primary display right of another", QSize(400, 300), QRect(1920, 0, 1280, 1024),
         QPoint(1920, 0), QRect(2360, 362, 400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = CenterRectOnWorkArea(c.window, c.workArea, c.origin);
        EXPECT_EQ(placed, c.expected) << Describe(placed);
    }
}

// Only zfpCenterPrimary, and zfpCenterTarget when no target is given, move the window. They put it
// at the position centred from the primary screen's work area and screen origin. Every other
// position leaves it where it was.
TEST_F(FormsTest, OnlyCenterPrimaryMovesAWindow)
{
    struct Case
    {
        const char* name;
        TzrtFormPosition position;
        bool withTarget;
        bool moves;
    };
    const Case cases[] = {
        {"center primary", TzrtFormPosition::zfpCenterPrimary, false, true},
        {"center target without target", TzrtFormPosition::zfpCenterTarget, false, true},
        {"center target with target", TzrtFormPosition::zfpCenterTarget, true, false},
        {"none", TzrtFormPosition::zfpNone, false, false},
        {"all", TzrtFormPosition::zfpAll, false, false},
        {"only top and left", TzrtFormPosition::zfpOnlyTopAndLeft, false, false},
        {"main form center", TzrtFormPosition::zfpMainFormCenter, true, false},
    };
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect start(3, 4, 300, 200);
    const QRect centred = CenterRectOnWorkArea(start.size(), primary->availableGeometry(),
                                               primary->geometry().topLeft());
    QWidget target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = MakeWindow(QStringLiteral("frmX"), start);
        forms.PositionForm(window.get(), c.withTarget ? &target : nullptr, c.position,
                           QStringLiteral("frmX"));
        EXPECT_EQ(window->geometry(), c.moves ? centred : start) << Describe(window->geometry());
    }

    // The overload without a target and name centres in the same way.
    const auto window = MakeWindow(QStringLiteral("frmX"), start);
    forms.PositionForm(window.get(), TzrtFormPosition::zfpCenterPrimary);
    EXPECT_EQ(window->geometry(), centred);
}

// The second button takes the first button's x and keeps its own y and size. The first is placed
// so that its right edge sits where the second's used to end. Example: the second spanned 100 to
// 200 and the first is 80 wide, so the first moves to x=120. The left edge 10, the right edge 200
// and the gap of 10 all stay the same.
TEST(DialogButtons, SwapPutsTheSecondInTheFirstsPlace)
{
    QWidget dialog;
    QPushButton first(&dialog);
    QPushButton second(&dialog);
    first.setGeometry(10, 200, 80, 25);
    second.setGeometry(100, 203, 100, 25);

    SwapButtonsIfOSX(&first, &second);
    EXPECT_EQ(second.geometry(), QRect(10, 203, 100, 25));
    EXPECT_EQ(first.geometry(), QRect(120, 200, 80, 25));

    // Swapping back restores the layout: the outer edges and the gap are kept.
    SwapButtonsIfOSX(&second, &first);
    EXPECT_EQ(first.geometry(), QRect(10, 200, 80, 25));
    EXPECT_EQ(second.geometry(), QRect(100, 203, 100, 25));
}

// Each text replaces the clipboard and reads back equal, including non-ASCII text, a newline, a
// single space and an empty string.
TEST(Clipboard, SetClipboardTextReplacesTheContent)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const char* const texts[] = {"user@example.com", "p\xC3\xA4ss w\xE2\x82\xAC rd\n2", " ", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SetClipboardText(QString::fromUtf8(text));
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(text));
    }
}
