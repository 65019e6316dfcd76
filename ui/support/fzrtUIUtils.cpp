/*
 * Small stateless Qt helpers for dialogs and views. They swap two buttons' horizontal places, drop
 * a button box's focus proxy, paint the default account picture, check that a file decodes as an
 * image, and turn Shift+F10 in an item view into a custom context-menu request.
 */
#include "support/fzrtUIUtils.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

void SwapButtonsIfOSX(QWidget* buttonA, QWidget* buttonB)
{
    if (buttonA == nullptr || buttonB == nullptr)
        return;
    const int oldLeftA = buttonA->x();
    // Example: A at x 10 with width 80, and B at x 100 with width 60. B moves to 10 and A to 100 +
    // 60 - 80 = 80, so A's right edge lands at 160, where B's was.
    const int newLeftA = buttonB->x() + buttonB->width() - buttonA->width();
    buttonB->move(oldLeftA, buttonB->y());
    buttonA->move(newLeftA, buttonA->y());
}

void KeyvaleButtonBoxWithoutFocusProxy(QDialogButtonBox& box)
{
    box.setFocusProxy(nullptr);
}

QPixmap KeyvaleDefaultAccountPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit square and scaled to the size asked for.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBE), 1.5));
    painter.setBrush(QColor(0xF7, 0xF7, 0xF8));
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    painter.setPen(QPen(QColor(0x7D, 0x7D, 0x7E), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(11.5, 16), 4.5, 4.5);
    painter.drawLine(QPointF(16, 16), QPointF(25, 16));
    painter.drawLine(QPointF(22, 16), QPointF(22, 20));
    painter.drawLine(QPointF(25, 16), QPointF(25, 19));
    return picture;
}

bool KeyvaleFileHoldsImage(const QString& path)
{
    QImageReader reader(path);
    // The format is judged from the bytes, not the file's suffix. read() returns a null image when
    // decoding fails, so the whole image is decoded rather than only its header checked.
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

bool KeyvaleOpenPopupForKey(QAbstractItemView& view, const QKeyEvent& key)
{
    // The keypad flag is masked off, so Shift+F10 counts however the key is reported. Any other
    // modifier, or Shift missing, makes it no match.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.type() != QEvent::KeyPress || key.key() != Qt::Key_F10 ||
        modifiers != Qt::ShiftModifier || view.contextMenuPolicy() != Qt::CustomContextMenu)
        return false;
    // The point is the viewport's, as a right click on the viewport gives it.
    const QModelIndex current = view.currentIndex();
    const QRect rect = current.isValid() ? view.visualRect(current) : QRect();
    // Falls back to the middle of the viewport's top edge when there is no current item or its
    // cell is scrolled out of view.
    const QPoint point = rect.isValid() && view.viewport()->rect().intersects(rect)
                             ? rect.center()
                             : QPoint(view.viewport()->width() / 2, 0);
    Q_EMIT view.customContextMenuRequested(point);
    return true;
}
