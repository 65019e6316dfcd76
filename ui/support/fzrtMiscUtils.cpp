#include "support/fzrtMiscUtils.h"

#include "IniFile.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

const char kNoDataFile[] = "Form Data File not specified!";

QString SectionName(const QString& name)
{
    return name + QLatin1String("Position");
}

const QString kWindowState = QStringLiteral("WindowState");
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kRight = QStringLiteral("Right");
const QString kBottom = QStringLiteral("Bottom");

// The stored state numbers: 0 normal, 1 minimised, 2 maximised. A full-screen window has no
// number of its own and is kept as normal; its normal bounds are saved all the same.
int StateNumber(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & Qt::WindowMaximized)
        return 2;
    return 0;
}

void ApplyStateNumber(QWidget* form, int number)
{
    constexpr Qt::WindowStates kSizeStates =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    Qt::WindowStates state = form->windowState() & ~kSizeStates;
    switch (number) {
    case 0:
        break;
    case 1:
        state |= Qt::WindowMinimized;
        break;
    case 2:
        state |= Qt::WindowMaximized;
        break;
    default:
        return; // a number we never write: leave the window as it is
    }
    form->setWindowState(state);
}

// Saved bounds are believed only while they describe a window Qt can have; anything else
// (a hand-edited or damaged file) counts as nothing saved rather than producing a window of
// negative size or coordinates that overflow.
bool PlausibleBounds(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    constexpr qint64 kLimit = QWIDGETSIZE_MAX;
    const auto inRange = [](qint64 v) { return v >= -kLimit && v <= kLimit; };
    return inRange(left) && inRange(top) && inRange(right) && inRange(bottom) && right > left &&
           bottom > top;
}

// A key's value when it is there and a whole number.
std::optional<int> ReadWholeNumber(const TKeyvaleIniFile& ini, const QString& section,
                                   const QString& key)
{
    if (!ini.ValueExists(section, key))
        return std::nullopt;
    bool ok = false;
    const int value = ini.ReadString(section, key, QString()).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

qint64 DistanceSquared(const QRect& rect, const QPoint& point)
{
    const qint64 dx = point.x() < rect.left()    ? rect.left() - point.x()
                      : point.x() > rect.right() ? point.x() - rect.right()
                                                 : 0;
    const qint64 dy = point.y() < rect.top()      ? rect.top() - point.y()
                      : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                  : 0;
    return dx * dx + dy * dy;
}

// The display under the point; when the point lies on none (a display was removed), the one
// nearest to it.
QScreen* ScreenForPoint(const QPoint& point)
{
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen;
    QScreen* nearest = QGuiApplication::primaryScreen();
    qint64 best = std::numeric_limits<qint64>::max();
    for (QScreen* screen : QGuiApplication::screens()) {
        const qint64 distance = DistanceSquared(screen->geometry(), point);
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return nearest;
}

// The bounds a window has in its normal state; a maximised or full-screen window reports
// the bounds it will return to.
QRect NormalBounds(const QWidget* form)
{
    if (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = form->normalGeometry();
        if (normal.isValid())
            return normal;
    }
    return form->geometry();
}

const QString kFrameFitterName = QStringLiteral("keyvaleFrameFitter");

// The window manager's frame is known only once it has framed the window, after the first show
// (on X11 after a round trip, when the window is already on screen): until then a window fitted
// to the work area is fitted without its title bar and borders. This puts the window on the
// work area again, frame and all, as soon as the frame is known.
class TFrameFitter final : public QObject
{
public:
    explicit TFrameFitter(QWidget& form) : QObject(&form), FForm(form)
    {
        setObjectName(kFrameFitterName);
        form.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched != &FForm ||
            (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize))
            return false;
        if (!FForm.isVisible() || FForm.frameGeometry() == FForm.geometry())
            return false; // not framed yet
        FForm.removeEventFilter(this);
        deleteLater();
        if (!(FForm.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            TzrtForms::EnsureOnScreen(&FForm);
        return false;
    }

private:
    QWidget& FForm;
};

} // namespace

TzrtForms::TzrtForms() : FDataFile(QStringLiteral("forminfo.ini")) {}

void TzrtForms::SavePosition(QWidget* form)
{
    SavePosition(form, form != nullptr ? form->objectName() : QString());
}

void TzrtForms::SavePosition(QWidget* form, const QString& name)
{
    if (FDataFile.isEmpty())
        throw std::runtime_error(kNoDataFile);
    if (form == nullptr)
        return;
    TKeyvaleIniFile ini(FDataFile);
    const QString section = SectionName(name);
    ini.WriteInteger(section, kWindowState, StateNumber(form->windowState()));
    // The window stays as it is (it is usually closing); the bounds stored are those of its
    // normal state all the same.
    const QRect bounds = NormalBounds(form);
    ini.WriteInteger(section, kTop, bounds.y());
    ini.WriteInteger(section, kLeft, bounds.x());
    ini.WriteInteger(section, kRight, bounds.x() + bounds.width());
    ini.WriteInteger(section, kBottom, bounds.y() + bounds.height());
    ini.UpdateFile();
}

bool TzrtForms::PositionIfSaved(QWidget* form, bool ignoreState)
{
    return PositionIfSaved(form, form != nullptr ? form->objectName() : QString(), ignoreState);
}

bool TzrtForms::PositionIfSaved(QWidget* form, const QString& name, bool ignoreState)
{
    FSavedDataDamaged = false;
    if (FDataFile.isEmpty())
        throw std::runtime_error(kNoDataFile);
    if (form == nullptr)
        return false;
    const TKeyvaleIniFile ini(FDataFile);
    if (ini.Damaged()) {
        FSavedDataDamaged = true;
        return false;
    }
    const QString section = SectionName(name);
    const std::optional<int> left = ReadWholeNumber(ini, section, kLeft);
    if (!left) {
        // Without a Left nothing was saved; a Left that is no number is damage.
        FSavedDataDamaged = ini.ValueExists(section, kLeft);
        return false;
    }
    if (*left == -1)
        return false;
    const std::optional<int> top = ReadWholeNumber(ini, section, kTop);
    const std::optional<int> right = ReadWholeNumber(ini, section, kRight);
    const std::optional<int> bottom = ReadWholeNumber(ini, section, kBottom);
    const int state = ini.ReadInteger(section, kWindowState, 0);
    if (!top || !right || !bottom || !PlausibleBounds(*left, *top, *right, *bottom)) {
        FSavedDataDamaged = true;
        return false;
    }

    form->setGeometry(*left, *top, *right - *left, *bottom - *top);
    EnsureOnScreen(form);
    if (!ignoreState)
        ApplyStateNumber(form, state);
    return true;
}

bool TzrtForms::PositionForm(QWidget* form, TzrtFormPosition position)
{
    return PositionForm(form, nullptr, position, form != nullptr ? form->objectName() : QString());
}

bool TzrtForms::PositionForm(QWidget* form, QWidget* target, TzrtFormPosition position,
                             const QString& /*name*/)
{
    const bool centerPrimary = position == TzrtFormPosition::zfpCenterPrimary ||
                               (position == TzrtFormPosition::zfpCenterTarget && target == nullptr);
    if (!centerPrimary || form == nullptr)
        return false;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return false;
    form->setGeometry(CenterRectOnWorkArea(form->size(), primary->availableGeometry(),
                                           primary->geometry().topLeft()));
    return true;
}

void TzrtForms::EnsureOnScreen(QWidget* form)
{
    if (form == nullptr || !form->isWindow())
        return;
    const QRect window = form->geometry();
    const QScreen* screen = ScreenForPoint(window.center());
    if (screen == nullptr)
        return;
    // The window manager's frame (title bar, borders) must be on the work area too; before the
    // window is framed the frame is the window itself.
    const QRect frame = form->frameGeometry();
    if (frame == window &&
        form->findChild<QObject*>(kFrameFitterName, Qt::FindDirectChildrenOnly) == nullptr)
        new TFrameFitter(*form); // the frame is not known yet: fitted again when it is
    const QMargins border(window.left() - frame.left(), window.top() - frame.top(),
                          frame.right() - window.right(), frame.bottom() - window.bottom());
    const QRect placed =
        EnsureRectOnWorkArea(window.marginsAdded(border), screen->availableGeometry())
            .marginsRemoved(border);
    if (placed == window)
        return;
    if (form->isVisible()) {
        form->setGeometry(placed);
    } else {
        // Not framed yet: placed by its frame's corner, so that the title bar the window
        // manager adds lands on the work area, not above it.
        form->resize(placed.size());
        form->move(placed.topLeft());
    }
}

QRect EnsureRectOnWorkArea(const QRect& window, const QRect& workArea)
{
    // QRect's right and bottom are inclusive on both rectangles, so a window exactly filling
    // the work area counts as inside it.
    QRect r = window;
    if (workArea.contains(r))
        return r;
    // A window larger than the work area is cut to it: shifting alone would push its top-left
    // corner, and with it the title bar and the menu bar, off the screen.
    r.setSize(r.size().boundedTo(workArea.size()));
    if (r.left() < workArea.left())
        r.moveLeft(workArea.left());
    if (r.top() < workArea.top())
        r.moveTop(workArea.top());
    if (r.right() > workArea.right())
        r.moveRight(workArea.right());
    if (r.bottom() > workArea.bottom())
        r.moveBottom(workArea.bottom());
    return r;
}

QRect CenterRectOnWorkArea(const QSize& window, const QRect& workArea, const QPoint& screenOrigin)
{
    const int width = std::min(window.width(), workArea.width());
    const int height = std::min(window.height(), workArea.height());
    const int left = (workArea.width() - width) / 2;
    const int top = (workArea.height() - height) / 2;
    return QRect(screenOrigin.x() + left, screenOrigin.y() + top, width, height);
}

namespace {

const QString kOwnerFormat = QStringLiteral("application/x-keyvale-clipboard-owner");

// Tells this run's clipboard data from another program's, and from another running copy of
// this program's.
const QByteArray& OwnerMark()
{
    static const QByteArray mark = [] {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        return bytes.toHex();
    }();
    return mark;
}

void PutOnClipboard(const QString& text, bool secret)
{
    if (qGuiApp == nullptr)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    data->setData(kOwnerFormat, OwnerMark());
    // Clipboard managers that honour this hint (Klipper and others) keep the text out of
    // their history; everyone else still gets plain text.
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data.release()); // the clipboard takes ownership
}

} // namespace

void SetClipboardText(const QString& text)
{
    PutOnClipboard(text, false);
}

void SetClipboardSecret(const QString& text)
{
    PutOnClipboard(text, true);
}

bool ClipboardHoldsOwnText()
{
    if (qGuiApp == nullptr)
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    const QMimeData* data = clipboard->mimeData();
    return data != nullptr && data->hasFormat(kOwnerFormat) &&
           data->data(kOwnerFormat) == OwnerMark();
}
