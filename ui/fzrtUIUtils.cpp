#include "fzrtUIUtils.h"

#include <QWidget>

void SwapButtonsIfOSX(QWidget* ButtonA, QWidget* ButtonB)
{
    if (ButtonA == nullptr || ButtonB == nullptr)
        return;
    const int oldLeftA = ButtonA->x();
    const int newLeftA = ButtonB->x() + ButtonB->width() - ButtonA->width();
    ButtonB->move(oldLeftA, ButtonB->y());
    ButtonA->move(newLeftA, ButtonA->y());
}
