/*
 * Swaps two widgets along a row unless either is null; e.g. A (x 10, width 80) and B (x 100, width
 * 60) become B at 10 and A at 80.
 */
#include "fzrtUIUtils.h"

#include <QWidget>

void SwapButtonsIfOSX(QWidget* buttonA, QWidget* buttonB)
{
    if (buttonA == nullptr || buttonB == nullptr)
        return;
    const int oldLeftA = buttonA->x();
    const int newLeftA = buttonB->x() + buttonB->width() - buttonA->width();
    buttonB->move(oldLeftA, buttonB->y());
    buttonA->move(newLeftA, buttonA->y());
}
