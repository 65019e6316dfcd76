/*
 * Draws one labelled row of an entry's details: a caption on the left and, depending on the row's
 * kind, a value (plain, title, link or wrapping memo), a strength bar or a list of file links on
 * the right. The row is built from pressable labels that take clicks, Return/Enter/Space and an
 * accessibility Press action through one gate, and a factory installed on first use describes them
 * and the strength track to assistive tools. Clicking a value opens an http(s) address or copies
 * FCopyText to the clipboard with a short colour flash, and the eye image swaps masked bullets for
 * that text. Set the kind before the value, since SetValueText branches on FKind, and Relayout
 * places every child from FPropertyWidth, FRowHeight and the kind.
 */
#include "views/KeyvalePropertyRow.h"

#include "PasswordStrengthUtils.h"
#include "fzrtFileUtils.h"
#include "support/fzrtMiscUtils.h"

#include <QAccessibleWidget>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Object name of the file list, a direct child that FileList finds by this name; FileListClear
// deletes the old one before making a new one, so only one exists at a time.
const QString kLayFiles = QStringLiteral("layFiles");
// Set on each file item and its link to the id that FileListAdd was given.
const char kFileIDProperty[] = "FileID";

constexpr int kFontPixelSize = 14;
constexpr int kTitleFontPixelSize = 24;
// The value column starts this far right of the caption column: with a caption width of 120 the
// value sits at x 140. kValueRightMargin keeps a matching gap at the row's right edge.
constexpr int kCaptionRightMargin = 20;
constexpr int kValueRightMargin = 20;
constexpr int kMemoTopPadding = 10;
constexpr int kStarSize = 16;
constexpr int kStarGap = 16;
constexpr int kSeparatorMargin = 32;
constexpr int kFileListWidth = 100;

const QString kTextColor = QStringLiteral("#57575b");

// Four bullets. SetValueText, PropertyImageClick and UpdateAccessibleNames treat a shown text
// equal to this as masked, so a real value of exactly these characters counts as masked too.
QString MaskedText()
{
    return QStringLiteral("\u2022\u2022\u2022\u2022");
}

// A default font sized in pixels, optionally underlined, as the URL row's value is.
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
// No hover background: used after a flash while the mouse is still on the value, until eventFilter
// sees it leave and puts kValueStyle back.
const QString kValueQuietStyle = QStringLiteral("QLabel { color: #57575b; background: "
                                                "transparent; border-radius: 3px; }");
constexpr int kCopyFlashMilliseconds = 200;

const QColor kFocusRing(0x22, 0x9B, 0xDA);
const QChar kEllipsis(0x2026);

// What the bus sees of a pressable label: its role and name, an on/off state when it has one,
// and the Press action that does what a click does.
class TPressableAccessible final : public QAccessibleWidget
{
public:
    // The role passed here is only the starting one; role() below reads the label again, so a
    // later SetAccessibleRole takes effect.
    explicit TPressableAccessible(TKeyvalePressableLabel* label)
        : QAccessibleWidget(label, label->AccessibleRole())
    {}

    QAccessible::Role role() const override { return Label()->AccessibleRole(); }
    // CheckState -1 means no check state at all; 0 is unchecked, 1 checked and 2 mixed.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const int check = Label()->CheckState();
        if (check >= 0) {
            state.checkable = true;
            state.checked = check == 1;
            state.checkStateMixed = check == 2;
        }
        return state;
    }
    // Without an accessible name of its own, the label's text becomes its name.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Label()->text();
        return QAccessibleWidget::text(t);
    }
    // Press is listed only under the same conditions Press() itself requires: pressable and
    // enabled.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Label()->Pressable() && Label()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            Label()->Press();
        else
            QAccessibleWidget::doAction(name);
    }
    // Return and Space are announced; keyPressEvent also takes Enter.
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The cast holds because the factory makes this interface only for TKeyvalePressableLabel
    // objects.
    TKeyvalePressableLabel* Label() const { return static_cast<TKeyvalePressableLabel*>(widget()); }
};

// The strength bar's track carries the score it shows in this property.
const char kStrengthScore[] = "StrengthScore";

// The strength bar is drawn with two frames that say nothing on the bus: the track stands for
// it as an indicator whose value is the score (0 to 100) and whose text is the band the editor
// shows, "Good (65)".
class TStrengthAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit TStrengthAccessible(QWidget* track)
        : QAccessibleWidget(track, QAccessible::ProgressBar)
    {}

    // With a score of 65 and a band of "Good" this gives "Good (65)"; if the band comes back
    // empty, only "65".
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::text(t);
        const int score = Score();
        QString band;
        PassphraseInfoScoreStr(score, band);
        const QString number = QString::number(score);
        return band.isEmpty() ? number : band + QStringLiteral(" (") + number + QLatin1Char(')');
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return Score(); }
    void setCurrentValue(const QVariant& value) override { Q_UNUSED(value); } // shown, not set
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // A track without the property reads as 0.
    int Score() const { return widget()->property(kStrengthScore).toInt(); }
};

// Asked for each object the accessibility layer meets: pressable labels first, then any widget
// carrying the StrengthScore property, which SetKind sets only on a strength row's track. Any
// other object gets nullptr, leaving it to the other factories.
QAccessibleInterface* PressableAccessibleFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (auto* label = qobject_cast<TKeyvalePressableLabel*>(object))
        return new TPressableAccessible(label);
    if (auto* widget = qobject_cast<QWidget*>(object);
        widget != nullptr && widget->property(kStrengthScore).isValid())
        return new TStrengthAccessible(widget);
    return nullptr;
}

} // namespace

// --- pressable label ------------------------------------------------------------------------

TKeyvalePressableLabel::TKeyvalePressableLabel(QWidget* parent) : QLabel(parent)
{
    // A function-local static, so the factory is installed once per process, when the first label
    // is built.
    static const bool installed = [] {
        QAccessible::installFactory(PressableAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Tab reaches it; a click presses it without taking the focus from the list.
    setFocusPolicy(Qt::TabFocus);
}

// A label that cannot be pressed also stops being a Tab stop.
void TKeyvalePressableLabel::SetPressable(bool pressable)
{
    FPressable = pressable;
    setFocusPolicy(pressable ? Qt::TabFocus : Qt::NoFocus);
}

// Unchanged states are ignored; otherwise the accessibility layer is told that checked and mixed
// may have changed, but only while it is active.
void TKeyvalePressableLabel::SetCheckState(int state)
{
    if (state == FCheckState)
        return;
    FCheckState = state;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        changed.checkStateMixed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// The one gate for mouse, keyboard and accessibility presses: nothing is emitted unless the label
// is pressable and enabled.
void TKeyvalePressableLabel::Press()
{
    if (FPressable && isEnabled())
        Q_EMIT Pressed();
}

// Line breaks of any kind become spaces, so "a\nb" is shown as "a b" on one line. A negative width
// is passed to elidedText as 0.
QString TKeyvalePressableLabel::ShownLine(int width) const
{
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QChar::LineSeparator, QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    // A line as wide as its room is whole: elidedText measures in fractions of a pixel and
    // would cut a line whose rounded width just fits.
    if (fontMetrics().horizontalAdvance(line) <= width)
        return line;
    return fontMetrics().elidedText(line, Qt::ElideRight, std::max(width, 0));
}

// Only unmodified keys press; an auto-repeated key is swallowed without pressing again, so holding
// Space presses once. Other keys, and every key on a non-pressable label, go to QLabel.
void TKeyvalePressableLabel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (FPressable && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        if (!event->isAutoRepeat())
            Press();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

// The press is accepted without acting, so it does not go on to the parent and the release comes
// to this label, which presses.
void TKeyvalePressableLabel::mousePressEvent(QMouseEvent* event)
{
    if (FPressable && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TKeyvalePressableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (FPressable && event->button() == Qt::LeftButton) {
        event->accept();
        Press();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// A picture or an empty text is painted by QLabel; text is drawn here so it ends with an ellipsis
// instead of being clipped. The focus ring is drawn over either.
void TKeyvalePressableLabel::paintEvent(QPaintEvent* event)
{
    if (!pixmap().isNull() || text().isEmpty()) {
        QLabel::paintEvent(event);
    } else {
        // QLabel's own painting, but with the text cut to the room it has.
        QPainter painter(this);
        drawFrame(&painter);
        // The same text area QLabel uses: the contents rectangle less the label's margin on every
        // side.
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        if (wordWrap()) {
            DrawWrapped(painter, area);
        } else {
            style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(),
                                  isEnabled(), ShownLine(area.width()), foregroundRole());
        }
    }
    if (hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A thin ring on the edge: the value's own background (hover, copy flash) stays seen.
        painter.setPen(QPen(kFocusRing, 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half a pixel so the 1-pixel pen lies inside the widget and is not cut at its
        // edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void TKeyvalePressableLabel::DrawWrapped(QPainter& painter, const QRect& area) const
{
    // Lines break at word boundaries, and inside a word that is wider than a line; the last
    // line that fits ends with an ellipsis when text follows it.
    const QString content = text();
    QTextLayout layout(content, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QTextLine> lines;
    qreal y = 0;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        if (!lines.empty() && y + line.height() > area.height()) {
            cut = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        lines.push_back(line);
    }
    layout.endLayout();
    painter.setPen(palette().color(foregroundRole()));
    const QPointF origin = area.topLeft();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        if (!cut || i + 1 < lines.size()) {
            line.draw(&painter, origin);
            continue;
        }
        // The last shown line is drawn from its own text with the ellipsis appended and elided to
        // the width, so the ellipsis stays in view however long that line is.
        QString last = content.mid(line.textStart(), line.textLength()).trimmed();
        last.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown =
            fontMetrics().elidedText(last + kEllipsis, Qt::ElideRight, area.width());
        painter.setFont(font());
        painter.drawText(QRectF(origin + line.position(), QSizeF(area.width(), line.height())),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
}

// --- the row --------------------------------------------------------------------------------

TBFPropertyValue::TBFPropertyValue(QWidget* owner) : QWidget(owner)
{
    // Starts 200 wide and NormalHeight high; SetRowHeight changes the fixed height per kind.
    resize(200, NormalHeight);
    setFixedHeight(NormalHeight);

    // A caption wider than its column keeps its beginning and ends with an ellipsis (a plain
    // label aligned right would cut its beginning off); the whole caption stays its
    // accessible name and, while cut, its tooltip.
    FPropertyLabel = new TKeyvalePressableLabel(this);
    FPropertyLabel->setText(QStringLiteral("Property"));
    FPropertyLabel->SetPressable(false);
    FPropertyLabel->setFont(PixelFont(kFontPixelSize));
    FPropertyLabel->setStyleSheet(QStringLiteral("color: ") + kTextColor);
    FPropertyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FPropertyLabel->setWordWrap(false);

    // The account's icon in the title row (a picture, nothing to press), the eye elsewhere.
    FPropertyImage = new TKeyvalePressableLabel(FPropertyLabel);
    FPropertyImage->setScaledContents(true);
    FPropertyImage->SetPressable(false);
    FPropertyImage->SetAccessibleRole(QAccessible::Graphic);
    FPropertyImage->hide();
    // PropertyImageClick acts only while the image is a reveal button.
    connect(FPropertyImage, &TKeyvalePressableLabel::Pressed, this,
            &TBFPropertyValue::PropertyImageClick);

    FValueLabel = new TKeyvalePressableLabel(this);
    FValueLabel->setText(QStringLiteral("Value"));
    FValueLabel->setObjectName(QStringLiteral("labelhoverstyle"));
    FValueLabel->setFont(PixelFont(kFontPixelSize));
    FValueLabel->setStyleSheet(kValueStyle);
    FValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FValueLabel->setWordWrap(false);
    FValueLabel->setTextFormat(Qt::PlainText);
    // The filter watches for the mouse leaving the value, to end the quiet style after a flash.
    FValueLabel->installEventFilter(this);
    connect(FValueLabel, &TKeyvalePressableLabel::Pressed, this, &TBFPropertyValue::ValueClick);
    FCopyFlash = new QTimer(this);
    FCopyFlash->setObjectName(QStringLiteral("timerCopyFlash"));
    FCopyFlash->setSingleShot(true);
    FCopyFlash->setInterval(kCopyFlashMilliseconds);
    // At the flash's end a value still under the mouse gets the quiet style, so the hover colour
    // does not come straight back; otherwise the normal hover style returns.
    connect(FCopyFlash, &QTimer::timeout, this, [this] {
        FHoverQuiet = FValueLabel->underMouse();
        FValueLabel->setStyleSheet(FHoverQuiet ? kValueQuietStyle : kValueStyle);
    });

    // The strength bar: an 8-pixel track at y 12 inside this holder, with the coloured bar inside
    // the track sized by SetValueText.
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

    // The favourite star: a 16-pixel button whose check state mirrors the favourite type.
    FFavImage = new TKeyvalePressableLabel(this);
    FFavImage->setScaledContents(true);
    FFavImage->setCursor(Qt::PointingHandCursor);
    FFavImage->resize(kStarSize, kStarSize);
    FFavImage->SetAccessibleRole(QAccessible::Button);
    FFavImage->setAccessibleName(QStringLiteral("Favorite"));
    FFavImage->SetCheckState(0);
    connect(FFavImage, &TKeyvalePressableLabel::Pressed, this, &TBFPropertyValue::FavoriteChange);

    // A 2-pixel line along the row's bottom, shown only in the title row.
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

// The caption is kept apart from the label's text; CopyAnimationFinish writes this copy back into
// the label, with the caption's font and colour.
void TBFPropertyValue::SetPropertyText(const QString& text)
{
    FPropertyLabel->setText(text);
    FPropertyText = text;
    UpdateCaptionTip();
    UpdateAccessibleNames();
}

// The type also becomes the star's check state for the accessibility layer: 0 off, 1 on, 2 mixed.
void TBFPropertyValue::SetFavoriteType(int type)
{
    FFavoriteType = type;
    FFavImage->SetCheckState(type);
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
    // The kind decides what the text means, so SetKind has to come first.
    switch (FKind) {
    case TBFPropertyValueKind::Title:
        FValueLabel->setText(text);
        FMasked = false;
        RepositionFavImage();
        break;
    // The text is read as a whole number, " 65 " giving 65; anything else counts as 0. The score
    // property and its value-change event are only updated when the score differs or was not set
    // yet.
    case TBFPropertyValueKind::PasswordStrength: {
        bool ok = false;
        int score = text.trimmed().toInt(&ok);
        if (!ok)
            score = 0;
        if (FValueRectHost->property(kStrengthScore).toInt() != score ||
            !FValueRectHost->property(kStrengthScore).isValid()) {
            FValueRectHost->setProperty(kStrengthScore, score);
            if (QAccessible::isActive()) {
                QAccessibleValueChangeEvent event(FValueRectHost, score);
                QAccessible::updateAccessibility(&event);
            }
        }
        // The bar is 15 pixels longer than the score: 65 gives 80 pixels and 0 still shows 15;
        // scores below -15 give width 0.
        FValueRect->resize(std::max(score + 15, 0), FValueRect->height());
        const QColor colour = QColor::fromRgba(PassphraseGetScoreColor(score));
        FValueRect->setProperty("FillColor", colour);
        FValueRect->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border: 1px "
                                                 "solid #d3d3d3; border-radius: 4px; }")
                                      .arg(colour.name(QColor::HexArgb)));
        break;
    }
    // A value equal to the bullets makes the caption image a pressable, unchecked reveal button;
    // any other value hides it and drops its check state.
    default:
        FValueLabel->setText(text);
        FMasked = text == MaskedText();
        FRevealButton = FMasked;
        FPropertyImage->SetPressable(FMasked);
        if (FMasked) {
            // The owner puts the eye picture in.
            FPropertyImage->clear();
            FPropertyImage->setCursor(Qt::PointingHandCursor);
            FPropertyImage->SetAccessibleRole(QAccessible::Button);
            FPropertyImage->SetCheckState(0);
            FPropertyImage->show();
        } else {
            FPropertyImage->SetCheckState(-1);
            FPropertyImage->hide();
        }
        break;
    }
    UpdateAccessibleNames();
    Relayout();
}

// With caption "Password" and a masked value, the eye is named "Reveal Password" and the value
// "Password: hidden"; an empty caption leaves the value's name as the value alone.
void TBFPropertyValue::UpdateAccessibleNames()
{
    const QString caption = FPropertyText.trimmed();
    if (FRevealButton) {
        FPropertyImage->setAccessibleName(QStringLiteral("Reveal ") + caption);
    } else if (FKind == TBFPropertyValueKind::Title) {
        FPropertyImage->setAccessibleName(QStringLiteral("Account icon"));
    } else {
        FPropertyImage->setAccessibleName(QString());
    }
    FValueRectHost->setAccessibleName(caption);
    // A masked value is named as hidden: the bullets say nothing when read out.
    const QString value =
        FValueLabel->text() == MaskedText() ? QStringLiteral("hidden") : FValueLabel->text();
    FValueLabel->setAccessibleName(caption.isEmpty() ? value
                                                     : caption + QStringLiteral(": ") + value);
}

void TBFPropertyValue::UpdateCaptionTip()
{
    // The same room paintEvent gives the text, so the tooltip appears exactly when the shown
    // caption is cut.
    const int room = FPropertyLabel->contentsRect().width() - 2 * FPropertyLabel->margin();
    const QString caption = FPropertyLabel->text();
    FPropertyLabel->setToolTip(FPropertyLabel->ShownLine(room) == caption ? QString() : caption);
}

// Afterwards a click copies an empty text and a reveal shows nothing.
void TBFPropertyValue::ForgetValue()
{
    FCopyText.clear();
    FValueLabel->clear();
    UpdateAccessibleNames();
}

// The row's widgets in keyboard order: caption image, value, each file link, then the star.
std::vector<QWidget*> TBFPropertyValue::KeyboardStops() const
{
    std::vector<QWidget*> stops{FPropertyImage, FValueLabel};
    if (const QWidget* list = FileList()) {
        for (auto* link : list->findChildren<TKeyvalePressableLabel*>())
            stops.push_back(link);
    }
    stops.push_back(FFavImage);
    return stops;
}

int TBFPropertyValue::PropertyWidth() const
{
    return FPropertyWidth;
}

void TBFPropertyValue::SetPropertyWidth(int width)
{
    // Negative widths count as 0.
    FPropertyWidth = std::max(width, 0);
    Relayout();
}

// Only the fixed height changes here; callers run Relayout themselves.
void TBFPropertyValue::SetRowHeight(int height)
{
    FRowHeight = std::max(height, 0);
    setFixedHeight(FRowHeight);
}

void TBFPropertyValue::SetKind(TBFPropertyValueKind kind)
{
    // Only the strength row's track stands for a bar on the bus; in the other rows it is an
    // unseen frame. An interface the bus had made for it before goes, so the next one fits.
    const bool strength = kind == TBFPropertyValueKind::PasswordStrength;
    // The property is valid only while the row is a strength row; when that flips, a cached
    // interface is deleted so the factory next builds one of the right type.
    if (strength != FValueRectHost->property(kStrengthScore).isValid()) {
        FValueRectHost->setProperty(kStrengthScore, strength ? QVariant(0) : QVariant());
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(FValueRectHost))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    FKind = kind;
    // Every kind starts with a plain, uncheckable caption image; SetValueText makes it a reveal
    // button again when the value is masked.
    FRevealButton = false;
    FPropertyImage->SetPressable(false);
    FPropertyImage->SetAccessibleRole(QAccessible::Graphic);
    FPropertyImage->SetCheckState(-1);
    FValueLabel->SetAccessibleRole(kind == TBFPropertyValueKind::URL ? QAccessible::Link
                                                                     : QAccessible::StaticText);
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
    UpdateAccessibleNames();
    Relayout();
}

// An empty name clears the picture; a file that does not load leaves the image hidden with
// whatever picture it had.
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

// The title's text width with its margins, capped to the room left before the star. A row 500 wide
// with a caption width of 120 gives room 500 - 140 - 16 - 16 - 20 = 308, so a 400-pixel title is
// shown 308 wide.
int TBFPropertyValue::ShownTitleWidth() const
{
    const QFontMetrics metrics(FValueLabel->font());
    const QMargins margins = FValueLabel->contentsMargins();
    const int textWidth = metrics.horizontalAdvance(FValueLabel->text()) + margins.left() +
                          margins.right() + 2 * FValueLabel->margin();
    // A title too long for the row is cut (with an ellipsis) so that the star stays in view.
    const int valueX = FPropertyWidth + kCaptionRightMargin;
    const int room = width() - valueX - kStarGap - kStarSize - kValueRightMargin;
    return std::min(textWidth, std::max(room, 0));
}

// The star sits kStarGap right of the title's shown end and is centred vertically: in a row 56
// high it goes to y 20.
void TBFPropertyValue::RepositionFavImage()
{
    FFavImage->hide();
    FStarX = FValueLabel->x() + ShownTitleWidth() + kStarGap;
    FFavImage->move(FStarX, (FRowHeight - kStarSize) / 2);
    FFavImage->show();
}

// Starting the timer again restarts a flash that is still running.
void TBFPropertyValue::StartCopyFlash()
{
    FValueLabel->setStyleSheet(kValueFlashStyle);
    FCopyFlash->start();
}

void TBFPropertyValue::EndCopyFlash()
{
    FCopyFlash->stop();
    // The style sheet is only set again when it differs or the quiet style was on, avoiding a
    // needless restyle.
    if (FHoverQuiet || FValueLabel->styleSheet() != kValueStyle) {
        FHoverQuiet = false;
        FValueLabel->setStyleSheet(kValueStyle);
    }
}

// Ends any flash and restores the caption's own text, font and colour, updating its tooltip.
void TBFPropertyValue::CopyAnimationFinish()
{
    EndCopyFlash();
    FPropertyLabel->setText(FPropertyText);
    FPropertyLabel->setFont(PixelFont(kFontPixelSize));
    UpdateCaptionTip();
    FPropertyLabel->setStyleSheet(QStringLiteral("color: ") + kTextColor);
}

QWidget* TBFPropertyValue::FileList() const
{
    return findChild<QWidget*>(kLayFiles, Qt::FindDirectChildrenOnly);
}

// Deleting a missing list is a no-op; a new, empty, shown list takes its place and is positioned
// by Relayout.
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
    // The row is as tall as its links: three files make it three FileLinkHeight high, none make it
    // 0; the value label gives way to the list.
    SetRowHeight(std::max(count, 0) * FileLinkHeight);
    FValueLabel->hide();
    Relayout();
}

// Without a list the call is ignored. Each item goes below the ones already there: with two
// present the new one sits at y 2 × FileLinkHeight.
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
    auto* link = new TKeyvalePressableLabel(item);
    link->setText(text);
    link->setTextFormat(Qt::PlainText);
    link->SetAccessibleRole(QAccessible::Link);
    link->setAccessibleName(text);
    connect(link, &TKeyvalePressableLabel::Pressed, this,
            [this, id, link] { Q_EMIT FileClick(id, link->text()); });
    link->setFont(PixelFont(kFontPixelSize));
    link->setStyleSheet(QStringLiteral("color: #00bfff"));
    link->setCursor(Qt::PointingHandCursor);
    link->setProperty(kFileIDProperty, id);
    link->move(0, 2);
    link->adjustSize();
    // The link keeps its natural width, cut to the list's width or 100, whichever is larger.
    link->resize(std::min(link->width(), std::max(list->width(), kFileListWidth)), link->height());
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
    // A URL row whose text is not an openable address falls through and is copied like any other
    // value.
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

// Bullets on show are replaced by FCopyText and the eye marked checked; anything else goes back to
// bullets and unchecked.
void TBFPropertyValue::PropertyImageClick()
{
    if (!FRevealButton)
        return;
    const bool reveal = FValueLabel->text() == MaskedText();
    FValueLabel->setText(reveal ? FCopyText : MaskedText());
    FPropertyImage->SetCheckState(reveal ? 1 : 0);
    UpdateAccessibleNames();
}

bool TBFPropertyValue::eventFilter(QObject* watched, QEvent* event)
{
    // Only the Leave that follows a quiet flash matters; every event still goes on to the base
    // filter.
    if (watched == FValueLabel && event->type() == QEvent::Leave && FHoverQuiet)
        EndCopyFlash(); // the next visit shows the hover highlight again
    return QWidget::eventFilter(watched, event);
}

void TBFPropertyValue::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

// A row 500 wide and 40 high with a caption width of 120 gets the caption at 0,0 120×40, the value
// at 140,0 340×40 and the separator at 32,38, 436 wide. A memo row starts its caption and value 10
// lower.
void TBFPropertyValue::Relayout()
{
    const int w = width();
    const int h = FRowHeight;
    const int top = FKind == TBFPropertyValueKind::Memo ? kMemoTopPadding : 0;
    const int inner = std::max(h - top, 0);
    const int valueX = FPropertyWidth + kCaptionRightMargin;
    const int valueWidth = std::max(w - valueX - kValueRightMargin, 0);

    FPropertyLabel->setGeometry(0, top, FPropertyWidth, inner);
    UpdateCaptionTip();
    if (FKind == TBFPropertyValueKind::Title) {
        // The title icon is a square 20 pixels shorter than the row, 10 from the top, at the
        // caption's right end.
        const int side = std::max(h - 20, 0);
        FPropertyImage->setGeometry(FPropertyWidth - side, 10, side, side);
        FValueLabel->setGeometry(valueX, top, ShownTitleWidth(), inner);
        RepositionFavImage();
    } else {
        if (FRevealButton)
            FPropertyImage->setGeometry(8, 6, kStarSize, kStarSize);
        FValueLabel->setGeometry(valueX, top, valueWidth, inner);
    }
    FValueRectLayout->setGeometry(valueX, top, std::max(w - valueX, 0), inner);
    FSep->setGeometry(kSeparatorMargin, std::max(h - 2, 0), std::max(w - 2 * kSeparatorMargin, 0),
                      2);
    // The file list takes the value's place and is never narrower than 100.
    if (QWidget* list = FileList())
        list->setGeometry(valueX, top, std::max(valueWidth, kFileListWidth), inner);
}
