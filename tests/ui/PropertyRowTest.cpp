/*
 * Tests a property row widget. They cover how its kind sets its height and which parts show, what
 * a click copies and when the copy is marked secret, and which web addresses open. They also cover
 * the strength bar's width, colour and accessible value, caption cutting, the favourite star, file
 * links and the copy flash. The fixture swaps in an opener that records addresses instead of
 * opening them, seeds the clipboard with a known text and widens the row to 400 pixels. Each test
 * then drives the row through its setters and simulated clicks.
 */
#include "GridTestSupport.h"
#include "PasswordStrengthUtils.h"
#include "fzrtFileUtils.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvalePropertyRow.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Four bullet characters, the masked form shown in place of a secret value.
const QString kBullets = QStringLiteral("\u2022\u2022\u2022\u2022");
// A clipboard format that clipboard managers read; a copy counts as secret only when this format
// holds the bytes secret.
const QString kHint = QStringLiteral("x-kde-passwordManagerHint");

QString ClipboardText()
{
    return QGuiApplication::clipboard()->text();
}

bool ClipboardIsSecret()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // All three must hold: mime data present, the hint format present, and its bytes exactly
    // secret.
    return data != nullptr && data->hasFormat(kHint) && data->data(kHint) == "secret";
}

// Records what the row hands to the desktop instead of opening it.
class PropertyRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TzrtFiles::SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // A known clipboard text lets each test tell whether a click copied anything.
        SetClipboardText(QStringLiteral("before"));
        // Widens the row while keeping its height, which KindsAndHeights expects to start at 30.
        row.resize(400, row.height());
    }
    void TearDown() override { TzrtFiles::SetUrlOpener({}); }

    std::vector<QUrl> opened;
    TBFPropertyValue row;
};

TEST_F(PropertyRowTest, KindsAndHeights)
{
    // Kinds are set in turn on one row, so a height can depend on the kind before.
    // PasswordStrength after Memo keeps 300, and after Normal keeps 30. The bar's grandparent
    // widget is what is shown or hidden.
    const struct
    {
        TBFPropertyValueKind Kind;
        int Height;
        bool ValueShown;
        bool StarShown;
        bool BarShown;
    } cases[] = {
        {TBFPropertyValueKind::Title, 80, true, true, false},
        {TBFPropertyValueKind::Normal, 30, true, false, false},
        {TBFPropertyValueKind::URL, 30, true, false, false},
        {TBFPropertyValueKind::Memo, 300, true, false, false},
        {TBFPropertyValueKind::PasswordStrength, 300, false, false, true}, // keeps its height
        {TBFPropertyValueKind::Normal, 30, true, false, false},
        {TBFPropertyValueKind::PasswordStrength, 30, false, false, true},
    };
    EXPECT_EQ(row.height(), 30);
    EXPECT_EQ(row.Kind(), TBFPropertyValueKind::Normal);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Kind));
        row.SetKind(c.Kind);
        EXPECT_EQ(row.Kind(), c.Kind);
        EXPECT_EQ(row.height(), c.Height);
        EXPECT_EQ(row.ValueLabel()->isVisibleTo(&row), c.ValueShown);
        EXPECT_EQ(row.FavoriteImage()->isVisibleTo(&row), c.StarShown);
        EXPECT_EQ(row.StrengthBar()->parentWidget()->parentWidget()->isVisibleTo(&row), c.BarShown);
    }
    row.SetKind(TBFPropertyValueKind::Memo);
    EXPECT_TRUE(row.ValueLabel()->wordWrap());
    EXPECT_TRUE(row.ValueLabel()->alignment().testFlag(Qt::AlignTop));
    row.SetKind(TBFPropertyValueKind::URL);
    EXPECT_TRUE(row.ValueLabel()->font().underline());
}

TEST_F(PropertyRowTest, ClickCopiesTheCopyTextNotWhatIsShown)
{
    // For each of three kinds the row shows one text and copies another. BeforeCopy fires while
    // the clipboard still holds before, and a plain copy is not marked secret.
    for (const TBFPropertyValueKind kind :
         {TBFPropertyValueKind::Normal, TBFPropertyValueKind::Title, TBFPropertyValueKind::Memo}) {
        SCOPED_TRACE(static_cast<int>(kind));
        row.SetKind(kind);
        row.SetValueText(QStringLiteral("shown text"));
        row.SetCopyText(QStringLiteral("copied text"));
        QString clipboardAtSignal;
        const auto connection = QObject::connect(&row, &TBFPropertyValue::BeforeCopy,
                                                 [&] { clipboardAtSignal = ClipboardText(); });
        SetClipboardText(QStringLiteral("before"));
        ClickWidget(row.ValueLabel());
        // Disconnected each round so the next kind's click does not also run this capture.
        QObject::disconnect(connection);
        EXPECT_EQ(clipboardAtSignal, QStringLiteral("before")); // raised before the copy
        EXPECT_EQ(ClipboardText(), QStringLiteral("copied text"));
        EXPECT_FALSE(ClipboardIsSecret());
        EXPECT_EQ(row.ValueText(), QStringLiteral("shown text"));
    }
}

TEST_F(PropertyRowTest, AMaskedValueHasTheEyeAndIsCopiedAsASecretWithoutShowingIt)
{
    // A row whose shown value is the four bullets gets the eye icon, 16 pixels square at 8,6
    // inside the caption label. Clicking the value copies the real text as a secret, and the eye
    // toggles between it and the bullets.
    row.SetPropertyText(QStringLiteral("Password"));
    row.SetCopyText(QStringLiteral("hunter2"));
    row.SetValueText(kBullets);
    QLabel* eye = row.FavIconImage();
    EXPECT_TRUE(eye->isVisibleTo(&row));
    EXPECT_EQ(eye->geometry(), QRect(8, 6, 16, 16));
    EXPECT_EQ(eye->parentWidget(), row.PropertyLabel());

    ClickWidget(row.ValueLabel());
    EXPECT_EQ(ClipboardText(), QStringLiteral("hunter2"));
    EXPECT_TRUE(ClipboardIsSecret());
    EXPECT_EQ(row.ValueText(), kBullets);

    ClickWidget(eye);
    EXPECT_EQ(row.ValueText(), QStringLiteral("hunter2"));
    ClickWidget(eye);
    EXPECT_EQ(row.ValueText(), kBullets);

    // A value given in clear hides the eye again.
    row.SetValueText(QStringLiteral("plain"));
    EXPECT_FALSE(eye->isVisibleTo(&row));
}

TEST_F(PropertyRowTest, ARowMarkedSecretCopiesAsASecretEvenWhenShown)
{
    // SetCopyIsSecret marks the copy secret even when the value is shown in clear.
    row.SetCopyIsSecret(true);
    row.SetValueText(QStringLiteral("hunter2"));
    row.SetCopyText(QStringLiteral("hunter2"));
    ClickWidget(row.ValueLabel());
    EXPECT_EQ(ClipboardText(), QStringLiteral("hunter2"));
    EXPECT_TRUE(ClipboardIsSecret());
}

TEST_F(PropertyRowTest, WebAddressesOpenOnlyForHttpAndHttps)
{
    // A URL row opens only well-formed http and https addresses, whatever their case and
    // surrounding spaces, and then leaves the clipboard alone. Every other address is copied
    // instead, including a bare host, a local path or an empty string.
    const struct
    {
        const char* Address;
        bool Opens;
    } cases[] = {
        {"https://example.com/login", true},
        {"HTTP://Example.com", true},
        {"  http://example.com/a?b=c  ", true},
        {"www.example.com", false},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:me@example.com", false},
        {"smb://server/share", false},
        {"http://", false},
        {"http://exa mple.com", false},
        {"", false},
    };
    row.SetKind(TBFPropertyValueKind::URL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        opened.clear();
        SetClipboardText(QStringLiteral("before"));
        const QString address = QString::fromLatin1(c.Address);
        row.SetValueText(address);
        row.SetCopyText(address);
        ClickWidget(row.ValueLabel());
        if (c.Opens) {
            ASSERT_EQ(opened.size(), 1u);
            // Only the lower-cased scheme is compared, so an upper-case scheme in the input still
            // passes.
            EXPECT_EQ(opened.front().scheme().toLower().left(4), QStringLiteral("http"));
            EXPECT_EQ(ClipboardText(), QStringLiteral("before"));
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(ClipboardText(), address);
        }
    }
}

TEST_F(PropertyRowTest, TheFileOpenerRefusesOtherSchemesButOpensLocalPaths)
{
    // Why the row checks the scheme itself: the opener passes local paths through.
    for (const char* refused : {"ftp://example.com", "javascript:alert(1)", "mailto:a@b.c"}) {
        TzrtFiles::Open(QString::fromLatin1(refused));
        EXPECT_TRUE(opened.empty()) << refused;
    }
    // A plain local path reaches the opener, so the row must refuse such a value before handing it
    // on.
    TzrtFiles::Open(QStringLiteral("/etc/passwd"));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PropertyRowTest, StrengthBarIsScorePlusFifteenWide)
{
    // Width is score plus 15: 45 gives 60 and 100 gives 115. Text that is no number, or empty,
    // counts as 0 and gives 15. The fill colour is PassphraseGetScoreColor of that score.
    row.SetKind(TBFPropertyValueKind::PasswordStrength);
    const struct
    {
        const char* Text;
        int Width;
        int Score;
    } cases[] = {{"100", 115, 100}, {"0", 15, 0}, {"45", 60, 45}, {"strong", 15, 0}, {"", 15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        row.SetValueText(QString::fromLatin1(c.Text));
        EXPECT_EQ(row.StrengthBar()->width(), c.Width);
        EXPECT_EQ(row.StrengthBar()->property("FillColor").value<QColor>(),
                  QColor::fromRgba(PassphraseGetScoreColor(c.Score)));
    }
    // The track the bar sits in keeps a fixed width whatever the score.
    EXPECT_EQ(row.StrengthBar()->parentWidget()->width(), TBFPropertyValue::StrengthTrackWidth);
}

// The bar is painted: a screen reader reads it as a value of 0 to 100, with the band's words.
TEST_F(PropertyRowTest, TheStrengthBarIsReadAsAValue)
{
    row.SetValues(QStringLiteral("Company"), QStringLiteral("ACME"));
    row.show();
    // Walks the accessibility tree depth first from the row and returns the first node with the
    // progress-bar role, or null if there is none.
    const auto bar = [this]() -> QAccessibleInterface* {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&row);
        std::vector<QAccessibleInterface*> pending = {face};
        while (!pending.empty()) {
            QAccessibleInterface* next = pending.back();
            pending.pop_back();
            if (next == nullptr)
                continue;
            if (next->role() == QAccessible::ProgressBar)
                return next;
            for (int i = 0; i < next->childCount(); ++i)
                pending.push_back(next->child(i));
        }
        return nullptr;
    };
    // Any other row has no bar to read.
    ASSERT_EQ(bar(), nullptr) << "a Company row offers a strength bar";
    row.SetKind(TBFPropertyValueKind::PasswordStrength);
    row.SetPropertyText(QStringLiteral("Strength"));
    for (const int score : {65, 0, 100}) {
        SCOPED_TRACE(score);
        row.SetValueText(QString::number(score));
        QAccessibleInterface* face = bar();
        ASSERT_NE(face, nullptr) << "the bar is not on the bus";
        EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Strength"));
        QAccessibleValueInterface* value = face->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toInt(), score);
        EXPECT_EQ(value->minimumValue().toInt(), 0);
        EXPECT_EQ(value->maximumValue().toInt(), 100);
        QString band;
        // The band words come from PassphraseInfoScoreStr; the spoken value is those words
        // followed by the score in parentheses, such as band (65).
        PassphraseInfoScoreStr(score, band);
        ASSERT_FALSE(band.isEmpty());
        EXPECT_EQ(face->text(QAccessible::Value),
                  band + QStringLiteral(" (") + QString::number(score) + QLatin1Char(')'));
    }
}

// A caption wider than its column keeps its beginning and ends with an ellipsis; the whole
// caption is its tooltip and what a screen reader hears. A caption that fits is drawn whole.
TEST_F(PropertyRowTest, ALongCaptionKeepsItsBeginningAndEndsWithAnEllipsis)
{
    // The caption must be the pressable label, whose ShownLine gives the text as drawn for a given
    // width.
    auto* caption = qobject_cast<TKeyvalePressableLabel*>(row.PropertyLabel());
    ASSERT_NE(caption, nullptr) << "the caption is drawn as a plain label, cut at its start";
    const struct
    {
        const char* Caption;
        bool Cut;
    } cases[] = {{"Customer support phone number (weekdays)", true}, {"Company", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        const QString text = QString::fromUtf8(c.Caption);
        row.SetValues(text, QStringLiteral("0800 123 456"));
        const QString shown = caption->ShownLine(caption->contentsRect().width());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(caption)->text(QAccessible::Name), text);
        if (!c.Cut) {
            EXPECT_EQ(shown, text);
            EXPECT_TRUE(caption->toolTip().isEmpty());
            continue;
        }
        // 0x2026 is the ellipsis character. With it chopped off, what is shown must be a prefix of
        // the caption and keep at least three of its characters.
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(text.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GE(shown.size(), 4) << "hardly anything of the caption is left";
        EXPECT_EQ(caption->toolTip(), text);
    }
}

TEST_F(PropertyRowTest, TheStarFollowsTheTitleAndReportsClicks)
{
    // The star sits 16 pixels right of the title's text and is centred in the 80-pixel title row,
    // (80 - 16) / 2 = 32 from the top.
    row.SetKind(TBFPropertyValueKind::Title);
    const QString title = QStringLiteral("A short title");
    row.SetValueText(title);
    const int textWidth = QFontMetrics(row.ValueLabel()->font()).horizontalAdvance(title);
    EXPECT_EQ(row.FavoriteImage()->x(), row.ValueLabel()->x() + textWidth + 16);
    EXPECT_EQ(row.FavoriteImage()->y(), (80 - 16) / 2);
    EXPECT_TRUE(row.FavoriteImage()->isVisibleTo(&row));

    // A title longer than the row is cut with an ellipsis, and the star stays in the row,
    // 16 right of what is shown.
    const QString longTitle = QStringLiteral("A title much longer than the row is wide, really");
    row.SetValueText(longTitle);
    auto* value = qobject_cast<TKeyvalePressableLabel*>(row.ValueLabel());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), longTitle);
    EXPECT_TRUE(value->ShownLine(value->contentsRect().width()).endsWith(QChar(0x2026)));
    // For a cut title the star follows the label's right edge rather than the text width.
    // geometry().right() is inclusive, hence the + 1.
    EXPECT_EQ(row.FavoriteImage()->x(), value->geometry().right() + 1 + 16);
    // right() is x + width - 1, so this keeps the star's last pixel inside the row.
    EXPECT_LE(row.FavoriteImage()->geometry().right(), row.width() - 1);

    int changes = 0;
    QObject::connect(&row, &TBFPropertyValue::FavoriteChange, [&changes] { ++changes; });
    ClickWidget(row.FavoriteImage());
    EXPECT_EQ(changes, 1);
}

TEST_F(PropertyRowTest, FileLinks)
{
    // Three links make the row 78 high, 26 per link, and the value label is hidden while links are
    // listed.
    row.FileListSetup(3);
    const struct
    {
        int ID;
        const char* Name;
    } files[] = {{7, "a.txt"}, {3, "b.pdf"}, {11, "c.png"}};
    for (const auto& f : files)
        row.FileListAdd(f.ID, QString::fromLatin1(f.Name));
    EXPECT_EQ(row.height(), 78);
    EXPECT_FALSE(row.ValueLabel()->isVisibleTo(&row));

    QWidget* list = row.findChild<QWidget*>(QStringLiteral("layFiles"));
    ASSERT_NE(list, nullptr);
    QList<QLabel*> links = list->findChildren<QLabel*>();
    ASSERT_EQ(links.size(), 3);
    // findChildren's order need not match the screen, so links are sorted top to bottom before
    // clicking. The clicks then come back in the order the files were added.
    std::sort(links.begin(), links.end(), [](QLabel* a, QLabel* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    std::vector<std::pair<int, QString>> clicked;
    QObject::connect(&row, &TBFPropertyValue::FileClick,
                     [&clicked](int id, const QString& name) { clicked.emplace_back(id, name); });
    for (QLabel* link : links)
        ClickWidget(link);
    ASSERT_EQ(clicked.size(), 3u);
    for (std::size_t i = 0; i < clicked.size(); ++i) {
        EXPECT_EQ(clicked[i].first, files[i].ID);
        EXPECT_EQ(clicked[i].second, QString::fromLatin1(files[i].Name));
    }

    // A second set-up replaces the links: only the new file is listed, and its link names it.
    row.FileListSetup(1);
    // One link gives a row 26 high, the same 26 per link as above.
    row.FileListAdd(5, QStringLiteral("only.txt"));
    EXPECT_EQ(row.height(), 26);
    QWidget* newList = row.findChild<QWidget*>(QStringLiteral("layFiles"));
    ASSERT_NE(newList, nullptr);
    const QList<QLabel*> shown = newList->findChildren<QLabel*>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("only.txt"));
    clicked.clear();
    ClickWidget(shown[0]);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].first, 5);
    EXPECT_EQ(clicked[0].second, QStringLiteral("only.txt"));
}

TEST_F(PropertyRowTest, CaptionsAndTheirRestoredLook)
{
    // CopyAnimationFinish brings the caption back from Copied! to its own text at a 14-pixel font.
    // SetPropertyWidth sets the label's width as well.
    row.SetValues(QStringLiteral("Company"), QStringLiteral("ACME"));
    EXPECT_EQ(row.PropertyText(), QStringLiteral("Company"));
    EXPECT_EQ(row.ValueText(), QStringLiteral("ACME"));
    row.PropertyLabel()->setText(QStringLiteral("Copied!"));
    row.CopyAnimationFinish();
    EXPECT_EQ(row.PropertyText(), QStringLiteral("Company"));
    EXPECT_EQ(row.PropertyLabel()->font().pixelSize(), 14);
    row.SetPropertyWidth(150);
    EXPECT_EQ(row.PropertyWidth(), 150);
    EXPECT_EQ(row.PropertyLabel()->width(), 150);
}

} // namespace

// A click on a value flashes it and then leaves it unhighlighted while the mouse rests on it;
// the grey hover highlight comes back only after the mouse has left and returns.
TEST_F(PropertyRowTest, TheCopyFlashGoesAwayWhileTheMouseRests)
{
    row.SetKind(TBFPropertyValueKind::Normal);
    row.SetValueText(QStringLiteral("value to copy"));
    row.SetCopyText(QStringLiteral("value to copy"));
    row.show();
    QLabel* value = row.ValueLabel();
    // grey is the hover highlight and flash the copy colour; both are compared with the pixel the
    // lambda below samples.
    const QColor grey(0xca, 0xca, 0xca);
    const QColor flash(0x90, 0xd4, 0xec);
    // The colour of the value's background, where no text is drawn.
    const auto background = [value] {
        // Samples a pixel 3 in from the right and 2 down, where the short value draws no text.
        return QColor(value->grab().toImage().pixel(value->width() - 3, 2));
    };
    const auto hover = [value](bool on) {
        // Sets the under-mouse flag and sends Enter or Leave, so the label reacts as if the mouse
        // came or went without moving a real cursor.
        value->setAttribute(Qt::WA_UnderMouse, on);
        QEvent event(on ? QEvent::Enter : QEvent::Leave);
        QCoreApplication::sendEvent(value, &event);
    };
    hover(true);
    ASSERT_EQ(background(), grey) << "no hover highlight to begin with";

    auto* timer = row.findChild<QTimer*>(QStringLiteral("timerCopyFlash"));
    ASSERT_NE(timer, nullptr);
    ClickWidget(value);
    EXPECT_EQ(background(), flash);
    EXPECT_TRUE(timer->isActive());
    QSignalSpy ended(timer, &QTimer::timeout);
    // Waits for the flash timer to fire; afterwards the background is neither grey nor the flash
    // colour, so no highlight shows while the mouse rests.
    ASSERT_TRUE(ended.wait());
    EXPECT_NE(background(), grey);
    EXPECT_NE(background(), flash);

    // Leaving and coming back brings the grey hover highlight back.
    hover(false);
    hover(true);
    EXPECT_EQ(background(), grey);

    // Another row's copy ends the flash at once.
    ClickWidget(value);
    // CopyAnimationFinish stops the flash timer at once and restores the hover grey, as a copy on
    // another row would.
    row.CopyAnimationFinish();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(background(), grey);
}
