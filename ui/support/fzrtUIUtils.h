#pragma once

class QPixmap;
class QString;
class QWidget;

// Exchanges the horizontal places of two controls: B takes A's left, and A's right edge lands
// where B's right edge was. Vertical positions stay.
void SwapButtonsIfOSX(QWidget* buttonA, QWidget* buttonB);

// The picture of an account without an icon of its own, a card with a key, size pixels square.
QPixmap KeyvaleDefaultAccountPicture(int size);

// True when the file decodes as an image: a site that answers every address with its HTML
// error page and status 200 must not end up as an account's icon. Safe on any thread.
bool KeyvaleFileHoldsImage(const QString& path);
