#include "views/KeyvalePropertyRow.h"

#include "PasswordStrengthUtils.h"
#include "fzrtFileUtils.h"
#include "support/fzrtMiscUtils.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

const QString kLayFiles = QStringLiteral("layFiles");
const char kFileIDProperty[] = "FileID";

constexpr int kFontPixelSize = 14;
constexpr int kTitleFontPixelSize = 24;
constexpr int kCaptionRightMargin = 20;
constexpr int kValueRightMargin = 20;
constexpr int kMemoTopPadding = 10;
constexpr int kStarSize = 16;
constexpr int kStarGap = 16;
constexpr int kSeparatorMargin = 32;
constexpr int kFileListWidth = 100;

const QString kTextColor = QStringLiteral("#57575b");

QString MaskedText()
{
    return QStringLiteral("\u2022\u2022\u2022\u2022");
}

QFont PixelFont(int pixelSize, bool underline = false)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setUnderline(underline);
    return font;
}

// The value label's look: the hover colour is the row's only feedback of a click.
const QString kValueStyle = QStringLiteral("QLabel { color: #57575b; background: transparent; "
                                           "border-radius: 3px; }"
                                           "QLabel:hover { background-color: #cacaca; }");
// A click's flash, and the value's look from the flash's end until the mouse leaves it.
const QString kValueFlashStyle = QStringLiteral("QLabel { color: #57575b; background-color: "
                                                "#90d4ec; border-radius: 3px; }");
const QString kValueQuietStyle = QStringLiteral("QLabel { color: #57575b; background: "
                                                "transparent; border-radius: 3px; }");
constexpr int kCopyFlashMilliseconds = 200;

bool IsLeftRelease(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

} // namespace

TBFPropertyValue::TBFPropertyValue(QWidget* owner) : QWidget(owner)
{
    resize(200, NormalHeight);
    setFixedHeight(NormalHeight);

    FPropertyLabel = new QLabel(QStringLiteral("Property"), this);
    FPropertyLabel->setFont(PixelFont(kFontPixelSize));
    FPropertyLabel->setStyleSheet(QStringLiteral("color: ") + kTextColor);
    FPropertyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FPropertyLabel->setWordWrap(false);

    FPropertyImage = new QLabel(FPropertyLabel);
    FPropertyImage->setScaledContents(true);
    FPropertyImage->hide();
    FPropertyImage->installEventFilter(this);

    FValueLabel = new QLabel(QStringLiteral("Value"), this);
    FValueLabel->setObjectName(QStringLiteral("labelhoverstyle"));
    FValueLabel->setFont(PixelFont(kFontPixelSize));
    FValueLabel->setStyleSheet(kValueStyle);
    FValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FValueLabel->setWordWrap(false);
    FValueLabel->setTextFormat(Qt::PlainText);
    FValueLabel->installEventFilter(this);
    FCopyFlash = new QTimer(this);
    FCopyFlash->setObjectName(QStringLiteral("timerCopyFlash"));
    FCopyFlash->setSingleShot(true);
    FCopyFlash->setInterval(kCopyFlashMilliseconds);
    connect(FCopyFlash, &QTimer::timeout, this, [this] {
        FHoverQuiet = FValueLabel->underMouse();
        FValueLabel->setStyleSheet(FHoverQuiet ? kValueQuietStyle : kValueStyle);
    });

    FValueRectLayout = new QWidget(this);
    auto* host = new QFrame(FValueRectLayout);
    host->setGeometry(0, 12, StrengthTrackWidth, 8);
    host->setStyleSheet(QStringLiteral(
        "QFrame { background-color: #e0e0e0; border: 1px solid #d3d3d3; border-radius: 4px; }"));
    FValueRectHost = host;
    auto* bar = new QFrame(FValueRectHost);
    bar->setGeometry(0, 0, 100, 8);
    FValueRect = bar;
    FValueRectLayout->hide();

    FFavImage = new QLabel(this);
    FFavImage->setScaledContents(true);
    FFavImage->setCursor(Qt::PointingHandCursor);
    FFavImage->resize(kStarSize, kStarSize);
    FFavImage->installEventFilter(this);

    auto* sep = new QFrame(this);
    sep->setStyleSheet(QStringLiteral(
        "QFrame { background: transparent; border: none; border-bottom: 2px solid #d6d6d6; }"));
    FSep = sep;
    FSep->hide();

    Relayout();
}

TBFPropertyValue::~TBFPropertyValue() = default;

QString TBFPropertyValue::PropertyText() const
{
    return FPropertyLabel->text();
}

void TBFPropertyValue::SetPropertyText(const QString& text)
{
    FPropertyLabel->setText(text);
    FPropertyText = text;
}

QString TBFPropertyValue::ValueText() const
{
    return FValueLabel->text();
}

void TBFPropertyValue::SetValues(const QString& propertyText, const QString& valueText)
{
    SetPropertyText(propertyText);
    SetValueText(valueText);
}

void TBFPropertyValue::SetValueText(const QString& text)
{
    switch (FKind) {
    case TBFPropertyValueKind::Title:
        FValueLabel->setText(text);
        FMasked = false;
        RepositionFavImage();
        break;
    case TBFPropertyValueKind::PasswordStrength: {
        bool ok = false;
        int score = text.trimmed().toInt(&ok);
        if (!ok)
            score = 0;
        FValueRect->resize(std::max(score + 15, 0), FValueRect->height());
        const QColor colour = QColor::fromRgba(PassphraseGetScoreColor(score));
        FValueRect->setProperty("FillColor", colour);
        FValueRect->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border: 1px "
                                                 "solid #d3d3d3; border-radius: 4px; }")
                                      .arg(colour.name(QColor::HexArgb)));
        break;
    }
    default:
        FValueLabel->setText(text);
        FMasked = text == MaskedText();
        FRevealButton = FMasked;
        if (FMasked) {
            // The owner puts the eye picture in.
            FPropertyImage->clear();
            FPropertyImage->setCursor(Qt::PointingHandCursor);
            FPropertyImage->show();
        } else {
            FPropertyImage->hide();
        }
        break;
    }
    Relayout();
}

int TBFPropertyValue::PropertyWidth() const
{
    return FPropertyWidth;
}

void TBFPropertyValue::SetPropertyWidth(int width)
{
    FPropertyWidth = std::max(width, 0);
    Relayout();
}

void TBFPropertyValue::SetRowHeight(int height)
{
    FRowHeight = std::max(height, 0);
    setFixedHeight(FRowHeight);
}

void TBFPropertyValue::SetKind(TBFPropertyValueKind kind)
{
    FKind = kind;
    FRevealButton = false;
    FValueLabel->setWordWrap(false);
    FValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FPropertyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    switch (kind) {
    case TBFPropertyValueKind::Normal:
        SetRowHeight(NormalHeight);
        FValueLabel->setFont(PixelFont(kFontPixelSize));
        FValueLabel->show();
        FValueRectLayout->hide();
        FPropertyImage->hide();
        FFavImage->hide();
        FSep->hide();
        break;
    case TBFPropertyValueKind::Title:
        SetRowHeight(TitleHeight);
        FValueLabel->setFont(PixelFont(kTitleFontPixelSize));
        FValueLabel->show();
        FValueRectLayout->hide();
        FPropertyImage->show();
        FSep->show();
        break;
    case TBFPropertyValueKind::URL:
        SetRowHeight(NormalHeight);
        FValueLabel->setFont(PixelFont(kFontPixelSize, true));
        FValueLabel->show();
        FValueRectLayout->hide();
        FPropertyImage->hide();
        FFavImage->hide();
        FSep->hide();
        break;
    case TBFPropertyValueKind::Memo:
        SetRowHeight(MemoHeight);
        FValueLabel->setFont(PixelFont(kFontPixelSize));
        FValueLabel->setWordWrap(true);
        FValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        FPropertyLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        FValueLabel->show();
        FValueRectLayout->hide();
        FPropertyImage->hide();
        FFavImage->hide();
        FSep->hide();
        break;
    case TBFPropertyValueKind::PasswordStrength:
        FValueLabel->hide();
        FValueRectLayout->show();
        FFavImage->hide();
        FSep->hide();
        break;
    }
    Relayout();
}

void TBFPropertyValue::LoadImage(const QString& fileName)
{
    FPropertyImage->hide();
    if (fileName.isEmpty()) {
        FPropertyImage->clear();
        return;
    }
    const QPixmap picture(fileName);
    if (picture.isNull())
        return;
    FPropertyImage->setPixmap(picture);
    FPropertyImage->show();
}

void TBFPropertyValue::RepositionFavImage()
{
    const QFontMetrics metrics(FValueLabel->font());
    const QMargins margins = FValueLabel->contentsMargins();
    const int textWidth = metrics.horizontalAdvance(FValueLabel->text()) + margins.left() +
                          margins.right() + 2 * FValueLabel->margin();
    FFavImage->hide();
    FStarX = FValueLabel->x() + textWidth + kStarGap;
    FFavImage->move(FStarX, (FRowHeight - kStarSize) / 2);
    FFavImage->show();
}

void TBFPropertyValue::StartCopyFlash()
{
    FValueLabel->setStyleSheet(kValueFlashStyle);
    FCopyFlash->start();
}

void TBFPropertyValue::EndCopyFlash()
{
    FCopyFlash->stop();
    if (FHoverQuiet || FValueLabel->styleSheet() != kValueStyle) {
        FHoverQuiet = false;
        FValueLabel->setStyleSheet(kValueStyle);
    }
}

void TBFPropertyValue::CopyAnimationFinish()
{
    EndCopyFlash();
    FPropertyLabel->setText(FPropertyText);
    FPropertyLabel->setFont(PixelFont(kFontPixelSize));
    FPropertyLabel->setStyleSheet(QStringLiteral("color: ") + kTextColor);
}

QWidget* TBFPropertyValue::FileList() const
{
    return findChild<QWidget*>(kLayFiles, Qt::FindDirectChildrenOnly);
}

void TBFPropertyValue::FileListClear()
{
    delete FileList();
    auto* list = new QWidget(this);
    list->setObjectName(kLayFiles);
    list->show();
    Relayout();
}

void TBFPropertyValue::FileListSetup(int count)
{
    FileListClear();
    SetRowHeight(std::max(count, 0) * FileLinkHeight);
    FValueLabel->hide();
    Relayout();
}

void TBFPropertyValue::FileListAdd(int id, const QString& text)
{
    QWidget* list = FileList();
    if (list == nullptr)
        return;
    const int count = static_cast<int>(
        list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
    auto* item = new QWidget(list);
    item->setGeometry(0, count * FileLinkHeight, list->width(), FileLinkHeight);
    item->setProperty(kFileIDProperty, id);
    auto* link = new QLabel(text, item);
    link->setTextFormat(Qt::PlainText);
    link->setFont(PixelFont(kFontPixelSize));
    link->setStyleSheet(QStringLiteral("color: #00bfff"));
    link->setCursor(Qt::PointingHandCursor);
    link->setProperty(kFileIDProperty, id);
    link->move(0, 2);
    link->adjustSize();
    link->installEventFilter(this);
    item->show();
}

bool TBFPropertyValue::IsOpenableWebAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void TBFPropertyValue::ValueClick()
{
    if (FKind == TBFPropertyValueKind::URL && IsOpenableWebAddress(FValueLabel->text())) {
        TzrtFiles::Open(FValueLabel->text().trimmed());
        return;
    }
    Q_EMIT BeforeCopy();
    CopyValueToClipboard();
    StartCopyFlash();
}

void TBFPropertyValue::CopyValueToClipboard()
{
    // The shown text never changes here: a masked value stays masked while it is copied.
    if (FCopyIsSecret || FMasked)
        SetClipboardSecret(FCopyText);
    else
        SetClipboardText(FCopyText);
}

void TBFPropertyValue::PropertyImageClick()
{
    if (!FRevealButton)
        return;
    FValueLabel->setText(FValueLabel->text() == MaskedText() ? FCopyText : MaskedText());
}

bool TBFPropertyValue::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FValueLabel && event->type() == QEvent::Leave && FHoverQuiet)
        EndCopyFlash(); // the next visit shows the hover highlight again
    if (IsLeftRelease(event)) {
        if (watched == FValueLabel) {
            ValueClick();
            return true;
        }
        if (watched == FPropertyImage) {
            PropertyImageClick();
            return true;
        }
        if (watched == FFavImage) {
            Q_EMIT FavoriteChange();
            return true;
        }
        const QVariant fileID = watched->property(kFileIDProperty);
        if (fileID.isValid()) {
            if (const auto* link = qobject_cast<const QLabel*>(watched))
                Q_EMIT FileClick(fileID.toInt(), link->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TBFPropertyValue::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void TBFPropertyValue::Relayout()
{
    const int w = width();
    const int h = FRowHeight;
    const int top = FKind == TBFPropertyValueKind::Memo ? kMemoTopPadding : 0;
    const int inner = std::max(h - top, 0);
    const int valueX = FPropertyWidth + kCaptionRightMargin;
    const int valueWidth = std::max(w - valueX - kValueRightMargin, 0);

    FPropertyLabel->setGeometry(0, top, FPropertyWidth, inner);
    if (FKind == TBFPropertyValueKind::Title) {
        const int side = std::max(h - 20, 0);
        FPropertyImage->setGeometry(FPropertyWidth - side, 10, side, side);
        const QFontMetrics metrics(FValueLabel->font());
        const int textWidth = metrics.horizontalAdvance(FValueLabel->text()) +
                              FValueLabel->contentsMargins().left() +
                              FValueLabel->contentsMargins().right();
        FValueLabel->setGeometry(valueX, top, textWidth, inner);
        RepositionFavImage();
    } else {
        if (FRevealButton)
            FPropertyImage->setGeometry(8, 6, kStarSize, kStarSize);
        FValueLabel->setGeometry(valueX, top, valueWidth, inner);
    }
    FValueRectLayout->setGeometry(valueX, top, std::max(w - valueX, 0), inner);
    FSep->setGeometry(kSeparatorMargin, std::max(h - 2, 0), std::max(w - 2 * kSeparatorMargin, 0),
                      2);
    if (QWidget* list = FileList())
        list->setGeometry(valueX, top, std::max(valueWidth, kFileListWidth), inner);
}
