#pragma once

class QWidget;

// Exchanges the horizontal places of two controls: B takes A's left, and A's right edge lands
// where B's right edge was. Vertical positions stay.
void SwapButtonsIfOSX(QWidget* buttonA, QWidget* buttonB);
