#pragma once

#include <QRect>
#include <QString>

class QWidget;

// Placement modes of PositionForm. Only zfpCenterPrimary moves a window (zfpCenterTarget
// without a target behaves like it); the others change nothing.
enum class TzrtFormPosition
{
    zfpNone,
    zfpAll,
    zfpOnlyTopAndLeft,
    zfpCenterPrimary,
    zfpCenterTarget,
    zfpMainFormCenter
};

// Remembers window positions in an INI file: one section "<name>Position" per window with the
// keys WindowState, Top, Left, Right, Bottom in that order.
class TzrtForms
{
public:
    TzrtForms();

    QString FDataFile; // the INI file; "forminfo.ini" until the caller sets it

    // Throw std::runtime_error("Form Data File not specified!") without a data file, and
    // std::runtime_error when the file cannot be written.
    void SavePosition(QWidget* form);
    void SavePosition(QWidget* form, const QString& name);
    bool PositionIfSaved(QWidget* form, bool ignoreState);
    bool PositionIfSaved(QWidget* form, const QString& name, bool ignoreState);
    // The last PositionIfSaved met a damaged file, or a section whose values are not a
    // window's bounds; nothing of it was applied.
    bool SavedDataDamaged() const { return FSavedDataDamaged; }

    bool PositionForm(QWidget* form, TzrtFormPosition position);
    bool PositionForm(QWidget* form, QWidget* target, TzrtFormPosition position,
                      const QString& name);

    // Moves a window, with its frame, back onto the work area of the display under its
    // centre; one larger than the work area is shrunk to it (as far as its minimum allows).
    static void EnsureOnScreen(QWidget* form);

private:
    bool FSavedDataDamaged = false;
};

// The geometry rules behind EnsureOnScreen and PositionForm, on plain rectangles.
// Shifts the window rectangle into the work area; a window larger than the work area is first
// cut to the work area's size, so that its top-left corner is always on the work area.
QRect EnsureRectOnWorkArea(const QRect& window, const QRect& workArea);
// Centres a window of the given size in a work area: the size is cut to the work area's, and
// left/top are counted from the screen's origin (the top-left of the screen's full geometry),
// not the work area's own left and top.
QRect CenterRectOnWorkArea(const QSize& window, const QRect& workArea,
                           const QPoint& screenOrigin = QPoint(0, 0));

// Puts the text on the system clipboard (replacing its content). The data carries a mark of
// this run of the program, so that ClipboardHoldsOwnText can tell it from what another
// program copies later, even when that is the same text.
void SetClipboardText(const QString& text);
// The same for a password or other secret: the text is marked with
// "x-kde-passwordManagerHint: secret" so that clipboard managers do not keep it.
void SetClipboardSecret(const QString& text);
// The clipboard still holds what SetClipboardText or SetClipboardSecret of this run put there.
bool ClipboardHoldsOwnText();
