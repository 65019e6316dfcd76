/*
 * Checks the main window's frame: the default size it takes from a work area, the minimum size,
 * the recent-files list filtered when a window is built and written back at close, settings and
 * position saved at close and restored by the next window, a too-large saved position pulled onto
 * the screen, and clipboard blanking at close. The tests run through the data folder's files, so
 * what one window writes when it closes is what the next window reads when it is built.
 */
#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "TestSupport.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleRecentMenu.h"
#include "window/KeyvaleMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

TEST(MainWindowFrame, DefaultSizeFollowsTheWorkArea)
{
    struct Case
    {
        QRect workArea;
        QSize expected;
    };
    // Each pair straddles a boundary: 1920 wide gives 1536 (four fifths) but 1921 gives 1024; 769
    // high gives 768 but 768 high gives 614, four fifths of 768 rounded down; 1366x728 gives
    // 1092x582, four fifths of each rounded down. The area at top 25 shows that the area's
    // position does not change the size.
    const Case cases[] = {
        {{0, 0, 2560, 1440}, {1024, 768}}, {{0, 0, 1920, 1080}, {1536, 768}},
        {{0, 0, 1366, 728}, {1092, 582}},  {{0, 25, 1921, 769}, {1024, 768}},
        {{0, 0, 1921, 768}, {1024, 614}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workArea.width() << "x" << c.workArea.height());
        EXPECT_EQ(TfrmKeyvaleMain::DefaultSize(c.workArea), c.expected);
    }
}

class MainWindowTest : public ::testing::Test
{
protected:
    QString DataFile(const char* name) const
    {
        return GetKeyvaleDataFolder() + QString::fromUtf8(name);
    }
};

TEST_F(MainWindowTest, FirstStartIsCentredAndNeverSmallerThanTheMinimum)
{
    TfrmKeyvaleMain window;
    const QRect workArea = QGuiApplication::primaryScreen()->availableGeometry();
    // On first start the default size is raised to at least 800x550, so even a small work area
    // yields a window no smaller than the minimum.
    const QSize expected = TfrmKeyvaleMain::DefaultSize(workArea).expandedTo(QSize(800, 550));
    EXPECT_EQ(window.size(), expected);
    EXPECT_EQ(window.windowTitle(), QString());

    // The minimum holds per dimension: 300x200 becomes 800x550, and 1000x200 keeps its width of
    // 1000 while the height is raised to 550.
    window.resize(300, 200);
    EXPECT_EQ(window.size(), QSize(800, 550));
    window.resize(1000, 200);
    EXPECT_EQ(window.size(), QSize(1000, 550));
}

TEST_F(MainWindowTest, RecentListIsFilteredAtStartAndWrittenBackAtClose)
{
    // Only paths ending in the lowercase extension survive the start-up filter, in their file
    // order: Two.KVD is dropped as well as Old.jxm.
    WriteWholeFile(DataFile("KVRecent.dat"), "/v/One.kvd\n/v/Two.KVD\n/v/Old.jxm\n/v/Three.kvd\n");
    {
        TfrmKeyvaleMain window;
        EXPECT_EQ(window.RecentMenu().RecentFiles(),
                  (QStringList{QStringLiteral("/v/One.kvd"), QStringLiteral("/v/Three.kvd")}));
        window.show();
        window.close();
    }
    // The file is rewritten at close with only the kept entries, after a fixed three-byte prefix.
    EXPECT_EQ(ReadWholeFile(DataFile("KVRecent.dat")),
              QByteArray("\xEF\xBB\xBF/v/One.kvd\n/v/Three.kvd\n"));
}

TEST_F(MainWindowTest, CloseSavesSettingsAndPositionAndTheNextStartRestoresIt)
{
    QRect saved;
    {
        TfrmKeyvaleMain window;
        window.show();
        window.setGeometry(0, 30, 800, 560); // fits the offscreen 800x600 screen
        saved = window.geometry();
        EXPECT_NE(KeyValeAppSettings(), nullptr);
        window.close();
        EXPECT_EQ(KeyValeAppSettings(), nullptr); // freed at close: nothing reads it afterwards
    }
    // Close writes both files: the settings with the checked leading bytes and the position
    // section that the next window reads.
    EXPECT_TRUE(ReadWholeFile(DataFile("KVSettings.dat")).startsWith("TPF0"));
    EXPECT_TRUE(ReadWholeFile(DataFile("KVForms.ini")).contains("[frmKeyvaleMainPosition]"));

    // A new window built after the first has closed reads the saved position back without being
    // shown.
    TfrmKeyvaleMain again;
    EXPECT_EQ(again.geometry(), saved);
}

// A position saved on a larger screen: the window comes back with its title bar and its bottom
// edge on the work area (only the least width the window allows can be wider than the screen).
TEST_F(MainWindowTest, APositionFromALargerScreenOpensWithTheWholeFrameOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A 1600x1030 window placed at the work area's corner, larger than the offscreen screen, must
    // be moved and shrunk so that its frame fits.
    WriteWholeFile(DataFile("KVForms.ini"),
                   QStringLiteral("[frmKeyvaleMainPosition]\nWindowState=0\nTop=%1\nLeft=%2\n"
                                  "Right=%3\nBottom=%4\n")
                       .arg(area.top())
                       .arg(area.left())
                       .arg(area.left() + 1600)
                       .arg(area.top() + 1030)
                       .toUtf8());
    TfrmKeyvaleMain window;
    window.show();
    const QRect frame = window.frameGeometry();
    // Without a frame the title bar cannot be checked, so the test does not apply.
    if (frame == window.geometry())
        GTEST_SKIP() << "this platform draws no frame around a window";
    EXPECT_GE(frame.top(), area.top());
    EXPECT_LE(frame.bottom(), area.bottom());
    EXPECT_GE(frame.left(), area.left());
    // The frame may be wider than the area only by as much as the minimum width plus the frame's
    // own borders demands.
    EXPECT_LE(frame.width(),
              std::max(area.width(), window.minimumWidth() + frame.width() - window.width()));
    window.close();
}

// The clipboard is blanked at close only when asked and only while it holds what the
// program put there; what another program copied since (even the same text) is left alone.
TEST_F(MainWindowTest, ClipboardIsLeftWithOneBlankOnlyWhenAskedAndOnlyWhenItIsOurs)
{
    const QString secret = QStringLiteral("secret");
    struct Case
    {
        const char* what;
        bool clear;
        std::function<void()> copy;
        QString expected;
    };
    // The last case copies the same text twice, first as the program and then as another program,
    // to show that ownership, not equal text, decides whether the clipboard is blanked.
    const Case cases[] = {
        {"own text", true, [&] { SetClipboardText(secret); }, QStringLiteral(" ")},
        {"own secret", true, [&] { SetClipboardSecret(secret); }, QStringLiteral(" ")},
        {"own text, not asked", false, [&] { SetClipboardText(secret); }, secret},
        {"another program's text", true,
         [] { QGuiApplication::clipboard()->setText(QStringLiteral("theirs")); },
         QStringLiteral("theirs")},
        {"another program copied the same text", true,
         [&] {
             SetClipboardSecret(secret);
             QGuiApplication::clipboard()->setText(secret);
         },
         secret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmKeyvaleMain window;
        // The setting is changed after the window is built and before it closes, since the close
        // reads it.
        EnsureKeyValeAppSettings().ClearCBonExit = c.clear;
        c.copy();
        window.show();
        window.close();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected);
    }
}

TEST_F(MainWindowTest, SecondCloseDoesNotOverwriteTheSettingsWithDefaults)
{
    TfrmKeyvaleMain window;
    // A non-default value, so a second write with defaults would change the file's bytes.
    EnsureKeyValeAppSettings().GroupSize = 333;
    window.show();
    window.close();
    const QByteArray written = ReadWholeFile(DataFile("KVSettings.dat"));
    window.show();
    window.close();
    // The settings are freed at the first close, so the second close must leave the file as the
    // first close wrote it.
    EXPECT_EQ(ReadWholeFile(DataFile("KVSettings.dat")), written);
}
