#pragma once

class QAbstractItemView;
class QDialogButtonBox;
class QKeyEvent;
class QPixmap;
class QString;
class QWidget;

// Exchanges the horizontal places of two controls: B takes A's left, and A's right edge lands
// where B's right edge was. Vertical positions stay.
void SwapButtonsIfOSX(QWidget* buttonA, QWidget* buttonB);

// Call once the box holds its buttons. The box makes its first accept button its focus
// proxy, so that Tab stops on the box as if on that button: while the button is hidden, Tab
// then stays where it is for good, and the box tells the accessibility bus it has the focus
// beside the button that has it. Each button is a Tab stop of its own without it.
void KeyvaleButtonBoxWithoutFocusProxy(QDialogButtonBox& box);

// The picture of an account without an icon of its own, a card with a key, size pixels square.
QPixmap KeyvaleDefaultAccountPicture(int size);

// True when the file decodes as an image: a site that answers every address with its HTML
// error page and status 200 must not end up as an account's icon. Safe on any thread.
bool KeyvaleFileHoldsImage(const QString& path);

// Shift+F10 asks for the pop-up menu of the control that has the focus, as the Menu key does;
// Qt turns only the Menu key into a context-menu request. For an item view with its own
// pop-up (customContextMenuRequested) this asks for it at the current item, or at the top of
// the view when there is none; true when the key was that request.
bool KeyvaleOpenPopupForKey(QAbstractItemView& view, const QKeyEvent& key);
