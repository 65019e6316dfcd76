#pragma once

// One row of the account details view: a caption on the left and the value on the right. A
// click on the value copies the row's copy text (or opens a web address), an eye reveals a
// masked value, the title row carries the account's icon and a favourite star, and a row can
// list attached files as links. The row knows nothing of accounts: its owner fills it and
// answers its signals.

#include <QAccessible>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <vector>

class QTimer;

// A label that works as a control: Tab reaches it, Return or Space presses it as a click
// does, and the accessibility bus sees it by its accessible name with a Press action. A text
// longer than its room is drawn cut with an ellipsis (on one line, or on the last line that
// fits when it wraps, breaking a word that is wider than a line); text() keeps it whole.
class TKeyvalePressableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TKeyvalePressableLabel(QWidget* parent = nullptr);

    // Whether it can be pressed now; one that cannot is no Tab stop and offers no action.
    bool Pressable() const { return FPressable; }
    void SetPressable(bool pressable);
    // What a screen reader hears it as.
    QAccessible::Role AccessibleRole() const { return FRole; }
    void SetAccessibleRole(QAccessible::Role role) { FRole = role; }
    // An on/off control's state: -1 none, 0 off, 1 on, 2 partly (some of a selection).
    int CheckState() const { return FCheckState; }
    void SetCheckState(int state);
    // Presses it as a click does (nothing while it cannot be pressed).
    void Press();
    // The one line of text drawn in the given width: whole when it fits, else cut with an
    // ellipsis; line breaks become blanks.
    QString ShownLine(int width) const;

Q_SIGNALS:
    void Pressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawWrapped(QPainter& painter, const QRect& area) const;

    bool FPressable = true;
    QAccessible::Role FRole = QAccessible::StaticText;
    int FCheckState = -1;
};

enum class TBFPropertyValueKind : int
{
    Normal = 0,
    Title = 1,
    URL = 2,
    Memo = 3,
    PasswordStrength = 4
};

class TBFPropertyValue : public QWidget
{
    Q_OBJECT

public:
    explicit TBFPropertyValue(QWidget* owner = nullptr);
    ~TBFPropertyValue() override;

    // Row heights by kind, and of one attached-file link.
    static constexpr int NormalHeight = 30;
    static constexpr int TitleHeight = 80;
    static constexpr int MemoHeight = 300;
    static constexpr int FileLinkHeight = 26;
    // Width of the strength bar's track; the bar is score + 15 wide, so 100 fills it.
    static constexpr int StrengthTrackWidth = 115;

    int ID() const { return FID; }
    void SetID(int id) { FID = id; }

    QString PropertyText() const;
    void SetPropertyText(const QString& text);
    QString ValueText() const;
    // By kind: the title's text (star placed after it), the strength bar for a score given as
    // decimal text, or the value shown; four bullets make the caption image the reveal eye.
    void SetValueText(const QString& text);
    void SetValues(const QString& propertyText, const QString& valueText);

    // The text a click copies; the owner sets it, the row never derives it.
    const QString& CopyText() const { return FCopyText; }
    void SetCopyText(const QString& text) { FCopyText = text; }
    // A secret's copy is marked for clipboard managers not to keep it. A row whose value was
    // given masked always copies as a secret.
    void SetCopyIsSecret(bool secret) { FCopyIsSecret = secret; }
    // Lets go of the value: nothing shown, copied or named for a screen reader holds it.
    void ForgetValue();

    int PropertyWidth() const;
    void SetPropertyWidth(int width);

    TBFPropertyValueKind Kind() const { return FKind; }
    void SetKind(TBFPropertyValueKind kind);

    // The caption's image: the account's icon in the title row, else the reveal eye.
    QLabel* FavIconImage() const { return FPropertyImage; }
    // The favourite star of the title row.
    QLabel* FavoriteImage() const { return FFavImage; }
    // What the star shows: 0 not a favourite, 1 favourite, 2 some of a selection.
    int FavoriteType() const { return FFavoriteType; }
    void SetFavoriteType(int type);

    // Shows the picture file in the caption image; an empty name clears it. A picture that
    // cannot be loaded leaves the image hidden.
    void LoadImage(const QString& fileName);
    // Places the star right after the title's text.
    void RepositionFavImage();
    // Restores the caption's look.
    void CopyAnimationFinish();

    // Attached files as links.
    void FileListClear();
    void FileListSetup(int count);
    void FileListAdd(int id, const QString& text);

    // The value label, for tests and styling.
    QLabel* ValueLabel() const { return FValueLabel; }
    QLabel* PropertyLabel() const { return FPropertyLabel; }
    // The strength bar's coloured part.
    QWidget* StrengthBar() const { return FValueRect; }
    // What Tab reaches in the row, in the order it is shown: the eye, the value or the file
    // links, the star.
    std::vector<QWidget*> KeyboardStops() const;

    // True for an address the URL row opens: http or https with a host. Anything else is
    // copied instead, so a stored value can never make the row open a local file or another
    // program's scheme.
    static bool IsOpenableWebAddress(const QString& text);

Q_SIGNALS:
    // Just before a click copies the value.
    void BeforeCopy();
    // The star was clicked.
    void FavoriteChange();
    // A file link was clicked.
    void FileClick(int fileID, const QString& fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ValueClick();
    void PropertyImageClick();
    void CopyValueToClipboard();
    void SetRowHeight(int height);
    void Relayout();
    // The title's width on screen: its text's, or what is left beside the star.
    int ShownTitleWidth() const;
    // The caption's tooltip: the whole caption while it is drawn cut, else none.
    void UpdateCaptionTip();
    // What a screen reader hears for the value, the eye and the star.
    void UpdateAccessibleNames();
    QWidget* FileList() const;
    // The value's look after a copy: a short flash in the pressed colour, then no highlight
    // until the mouse leaves the value (the hover grey would otherwise stay while it rests).
    void StartCopyFlash();
    void EndCopyFlash();

    TKeyvalePressableLabel* FPropertyLabel = nullptr;
    TKeyvalePressableLabel* FValueLabel = nullptr;
    TKeyvalePressableLabel* FPropertyImage = nullptr;
    TKeyvalePressableLabel* FFavImage = nullptr;
    QWidget* FValueRectLayout = nullptr;
    QWidget* FValueRectHost = nullptr;
    QWidget* FValueRect = nullptr;
    QWidget* FSep = nullptr;
    QTimer* FCopyFlash = nullptr;
    bool FHoverQuiet = false; // the hover highlight is off until the mouse leaves
    TBFPropertyValueKind FKind = TBFPropertyValueKind::Normal;
    int FFavoriteType = 0;
    QString FCopyText;
    QString FPropertyText;
    int FID = 0;
    int FRowHeight = NormalHeight;
    int FPropertyWidth = 100;
    bool FRevealButton = false; // the caption image is the eye
    bool FMasked = false;       // the value was given as bullets
    bool FCopyIsSecret = false;
    int FStarX = 0;
};
