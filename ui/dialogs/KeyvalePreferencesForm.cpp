/*
 * Builds and runs the Preferences dialog. A toolbar switches a scrolling stack between the
 * General, Table Display and Backup pages, and a hidden page holds the twenty custom-field labels.
 * The constructor builds every widget, then SettingsLoad copies the app settings into them,
 * SetupUI fills the column boxes and labels, and DisplayModeChange shows the first page. That
 * order matters because the boxes are filled from FColumnDisplay, which SettingsLoad sets.
 * Settings reach EnsureKeyValeAppSettings only through SettingsSave on OK, except the backup
 * folder: Change Location writes it at once, and leaving without OK puts it back. Grid columns
 * travel as column numbers joined by '|', read by DisplayColumnsOf and written by ColumnText.
 */
#include "dialogs/KeyvalePreferencesForm.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace {

// Fixed width of the dialog; FitToScreen keeps this width and only chooses the height.
constexpr int kDialogWidth = 620;
constexpr int kLastColumnNumber = 35; // column numbers run from 0 to 35
// One label edit per custom field on the hidden page; SaveCustomFields writes back exactly this
// many entries whenever any of them changed.
constexpr int kCustomFieldCount = 20;

// The captions of the column check boxes, by column number (34 and below have a box).
QString DisplayCaption(int number)
{
    // Numbers 0 to 8 are read from this list by position.
    static const QStringList fixed = {QStringLiteral("Title"),
                                      QStringLiteral("Company"),
                                      QStringLiteral("UserID"),
                                      QStringLiteral("Password"),
                                      QStringLiteral("Password Strength"),
                                      QStringLiteral("Category"),
                                      QStringLiteral("Website"),
                                      QStringLiteral("Email1"),
                                      QStringLiteral("Email2")};
    if (number < fixed.size())
        return fixed.at(number);
    // 9 to 28 become Custom plus number − 9: 9 gives Custom0 and 28 gives Custom19.
    if (number <= 28)
        return QStringLiteral("Custom") + QString::number(number - 9);
    static const QStringList tail = {QStringLiteral("RegKey"),
                                     QStringLiteral("Note"),
                                     QStringLiteral("Filename"),
                                     QStringLiteral("Application"),
                                     QStringLiteral("Creation Date Time"),
                                     QStringLiteral("Modified Date Time")};
    // 29 to 34 map to tail entries 0 to 5; anything past them gets QStringList::value's default,
    // an empty string.
    return tail.value(number - 29);
}

QString WithTrailingSlash(const QString& folder)
{
    // Appends '/' only when it is absent, so "/data/backups" and "/data/backups/" both come out as
    // "/data/backups/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Normalises a column list to sorted, duplicate-free numbers joined by '|'; it takes the list by
// value because it sorts it. Example: {12, 0, 12, 3} gives "0|3|12", and an empty list gives "0",
// which DisplayColumnsOf reads back as the default columns.
QString ColumnText(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    // std::unique drops only adjacent repeats, so it relies on the sort above.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    QStringList parts;
    for (const int number : numbers)
        parts << QString::number(number);
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(QLatin1Char('|'));
}

// A label that acts like the toolbar picture beside it.
class TClickableLabel : public QLabel
{
public:
    TClickableLabel(const QString& text, QWidget* parent, std::function<void()> click)
        : QLabel(text, parent), FClick(std::move(click))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Base handling runs first, then the action; it fires on every release the label receives,
        // whichever mouse button is released.
        QLabel::mouseReleaseEvent(event);
        FClick();
    }

private:
    std::function<void()> FClick;
};

} // namespace

// Parses the stored text leniently. Empty pieces are skipped and pieces are trimmed. Anything that
// is not an integer from 0 to kLastColumnNumber is dropped, while order and repeats are kept.
// Example: "3| 7||x|40|3" gives {3, 7, 3}.
QList<int> TfrmKeyvalePreferences::DisplayColumnsOf(const QString& text)
{
    QList<int> numbers;
    for (const QString& entry : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = entry.trimmed().toInt(&ok);
        if (ok && number >= 0 && number <= kLastColumnNumber)
            numbers << number;
    }
    // Nothing usable, or just column 0, falls back to DefaultDisplayColumns(). So both "" and "0"
    // (what ColumnText writes for an empty choice) read as the default set.
    return numbers.isEmpty() || numbers == QList<int>{0} ? DefaultDisplayColumns() : numbers;
}

TfrmKeyvalePreferences::TfrmKeyvalePreferences(TKeyvalePreferencesVault vault, QWidget* parent)
    : QDialog(parent), FVault(std::move(vault))
{
    setObjectName(QStringLiteral("frmKeyvalePreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedWidth(kDialogWidth);
    auto* layout = new QVBoxLayout(this);

    // Toolbar: a picture and a label per page, the marker under the current one.
    auto* toolbar = new QHBoxLayout;
    // Builds one toolbar column and hands the new widgets back through the reference parameters.
    // Both the picture and the label call DisplayModeChange with page, which each also keeps in
    // its "Tag" property.
    const auto toolbarItem = [&](const char* imageName, const char* labelName, const char* marker,
                                 const QString& caption, QStyle::StandardPixmap icon, int page,
                                 QToolButton*& image, QLabel*& label, QWidget*& rectangle) {
        auto* column = new QVBoxLayout;
        image = new QToolButton(this);
        image->setObjectName(QString::fromLatin1(imageName));
        image->setIcon(style()->standardIcon(icon));
        image->setIconSize(QSize(32, 32));
        image->setAutoRaise(true);
        image->setAccessibleName(caption);
        image->setProperty("Tag", page);
        connect(image, &QToolButton::clicked, this, [this, page] { DisplayModeChange(page); });
        label = new TClickableLabel(caption, this, [this, page] { DisplayModeChange(page); });
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("Tag", page);
        rectangle = new QWidget(this);
        rectangle->setObjectName(QString::fromLatin1(marker));
        rectangle->setFixedHeight(3);
        rectangle->setStyleSheet(QStringLiteral("background-color: #3d7dd8;"));
        column->addWidget(image, 0, Qt::AlignHCenter);
        column->addWidget(label);
        column->addWidget(rectangle);
        toolbar->addLayout(column);
    };
    toolbarItem("imgToolbarGeneral", "lblToolbarGeneral", "recGeneral", QStringLiteral("General"),
                QStyle::SP_FileDialogDetailedView, PageGeneral, imgToolbarGeneral,
                lblToolbarGeneral, recGeneral);
    toolbarItem("imgToolbarDisplay", "lblToolbarDisplay", "recDisplay",
                QStringLiteral("Table Display"), QStyle::SP_FileDialogListView, PageDisplay,
                imgToolbarDisplay, lblToolbarDisplay, recDisplay);
    toolbarItem("imgToolbarBackup", "lblToolbarBackup", "recBackup", QStringLiteral("Backup"),
                QStyle::SP_DriveHDIcon, PageBackup, imgToolbarBackup, lblToolbarBackup, recBackup);
    toolbar->addStretch(1);
    layout->addLayout(toolbar);

    // The pages scroll when the screen is too low for the tallest of them, so that OK and
    // Cancel stay on the screen (FitToScreen).
    scbPages = new QScrollArea(this);
    scbPages->setObjectName(QStringLiteral("scbPages"));
    scbPages->setWidgetResizable(true);
    scbPages->setFrameShape(QFrame::NoFrame);
    scbPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It only holds the page: Tab goes from the toolbar straight to the page's first control,
    // and a control that takes the focus is scrolled into view by the area all the same.
    scbPages->setFocusPolicy(Qt::NoFocus);
    layPages = new QStackedWidget(scbPages);
    layPages->setObjectName(QStringLiteral("layPages"));
    scbPages->setWidget(layPages);
    layout->addWidget(scbPages, 1);

    // General page.
    layGeneral = new QWidget(layPages);
    layGeneral->setObjectName(QStringLiteral("layGeneral"));
    {
        // New boxes start as children of the page; the code below moves each one under its group
        // box.
        const auto check = [&](const char* name, const QString& caption) {
            auto* box = new QCheckBox(caption, layGeneral);
            box->setObjectName(QString::fromLatin1(name));
            return box;
        };
        auto* page = new QVBoxLayout(layGeneral);
        auto* listGroup = new QGroupBox(QStringLiteral("List options"), layGeneral);
        auto* list = new QGridLayout(listGroup);
        chkHideUsernames = check("chkHideUsernames", QStringLiteral("Hide Usernames"));
        chkHidePasswords = check("chkHidePasswords", QStringLiteral("Hide Passwords"));
        chkShowNotesPanel =
            check("chkShowNotesPanel", QStringLiteral("Show Notes Panel in grid mode"));
        chkHideNotes = check("chkHideNotes", QStringLiteral("Hide Notes"));
        auto* viewLabel = new QLabel(QStringLiteral("View mode"), listGroup);
        cboViewMode = new QComboBox(listGroup);
        cboViewMode->setObjectName(QStringLiteral("cboViewMode"));
        cboViewMode->addItems({QStringLiteral("Grid"), QStringLiteral("List")});
        viewLabel->setBuddy(cboViewMode);
        // Screen readers get the label's text as the combo box's name.
        cboViewMode->setAccessibleName(viewLabel->text());
        list->addWidget(chkHideUsernames, 0, 0);
        list->addWidget(chkHidePasswords, 1, 0);
        list->addWidget(chkHideNotes, 2, 0);
        list->addWidget(chkShowNotesPanel, 0, 1);
        auto* viewRow = new QHBoxLayout;
        viewRow->addWidget(viewLabel);
        viewRow->addWidget(cboViewMode, 1);
        list->addLayout(viewRow, 1, 1);

        auto* otherGroup = new QGroupBox(QStringLiteral("Other options"), layGeneral);
        auto* other = new QVBoxLayout(otherGroup);
        chkAutoOpen =
            check("chkAutoOpen", QStringLiteral("Automatically open last database on startup"));
        chkWarnNoGroup = check("chkWarnNoGroup", QStringLiteral("Warn if category is unspecified"));
        chkVerifyEmail =
            check("chkVerifyEmail", QStringLiteral("Verify email address when saving accounts"));
        chkDeleteToBin =
            check("chkDeleteToBin", QStringLiteral("Delete to the trash when deleting accounts"));
        chkClearCBonExit =
            check("chkClearCBonExit", QStringLiteral("Clear clipboard text on program exit"));
        chkShowGroupCounts = check("chkShowGroupCounts", QStringLiteral("Show category counts"));
        chkAutoFavIcons =
            check("chkAutoFavIcons", QStringLiteral("Automatically retrieve website icons"));
        // These boxes were made with layGeneral as parent; here each moves under the Other options
        // group and into its layout.
        for (QCheckBox* box : {chkAutoOpen, chkWarnNoGroup, chkVerifyEmail, chkDeleteToBin,
                               chkClearCBonExit, chkShowGroupCounts, chkAutoFavIcons}) {
            box->setParent(otherGroup);
            other->addWidget(box);
        }
        for (QCheckBox* box : {chkHideUsernames, chkHidePasswords, chkShowNotesPanel, chkHideNotes})
            box->setParent(listGroup);
        // Tab reads the list options column by column, as they stand.
        QWidget::setTabOrder(chkHideUsernames, chkHidePasswords);
        QWidget::setTabOrder(chkHidePasswords, chkHideNotes);
        QWidget::setTabOrder(chkHideNotes, chkShowNotesPanel);
        QWidget::setTabOrder(chkShowNotesPanel, cboViewMode);
        page->addWidget(listGroup);
        page->addWidget(otherGroup);
        page->addStretch(1);
    }
    layPages->addWidget(layGeneral);

    // Table Display page: one box per grid column.
    layDisplay = new QWidget(layPages);
    layDisplay->setObjectName(QStringLiteral("layDisplay"));
    {
        auto* page = new QVBoxLayout(layDisplay);
        auto* text = new QLabel(QStringLiteral("Select the items you want to show on column "
                                               "headers when grid mode is selected for view mode "
                                               "on general options."),
                                layDisplay);
        text->setWordWrap(true);
        page->addWidget(text);
        auto* boxes = new QGridLayout;
        constexpr int kRows = 12;
        // Boxes exist only for numbers 0 to 34; kLastColumnNumber itself (35) gets none, so
        // lookups for it return null. Each box sits at row number % 12, column number / 12: number
        // 13 lands in row 1 of the second column, and 34 in row 10 of the third.
        for (int number = 0; number < kLastColumnNumber; ++number) {
            auto* box = new QCheckBox(DisplayCaption(number), layDisplay);
            // GetControlForDisplaySetting finds a box by this object name, so the name carries the
            // column number.
            box->setObjectName(QStringLiteral("chkDisplay") + QString::number(number));
            box->setProperty("Tag", number);
            boxes->addWidget(box, number % kRows, number / kRows);
        }
        page->addLayout(boxes);
        page->addStretch(1);
    }
    layPages->addWidget(layDisplay);

    // Backup page.
    layBackup = new QWidget(layPages);
    layBackup->setObjectName(QStringLiteral("layBackup"));
    {
        auto* page = new QVBoxLayout(layBackup);
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(new QLabel(QStringLiteral("Backups Folder:"), layBackup));
        lblBackupFolder = new QLabel(layBackup);
        lblBackupFolder->setObjectName(QStringLiteral("lblBackupFolder"));
        lblBackupFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        folderRow->addWidget(lblBackupFolder, 1);
        page->addLayout(folderRow);
        lvBackups = new QTreeWidget(layBackup);
        KeyvaleTieCellFocusToView(*lvBackups);
        lvBackups->setObjectName(QStringLiteral("lvBackups"));
        lvBackups->setRootIsDecorated(false);
        lvBackups->setAccessibleName(QStringLiteral("Backups"));
        lvBackups->setHeaderLabels({QStringLiteral("Backups"), QStringLiteral("Filename")});
        lvBackups->setColumnWidth(0, 310);
        lvBackups->setColumnWidth(1, 310);
        page->addWidget(lvBackups, 1);
    }
    layPages->addWidget(layBackup);

    // Custom-field labels.
    layCustom = new QWidget(layPages);
    layCustom->setObjectName(QStringLiteral("layCustom"));
    {
        auto* page = new QFormLayout(layCustom);
        for (int i = 0; i < kCustomFieldCount; ++i) {
            auto* edit = new QLineEdit(layCustom);
            edit->setObjectName(QStringLiteral("txtCustom") + QString::number(i));
            txtCustom << edit;
            // Rows are labelled from 1 while the edits and settings entries count from 0:
            // txtCustom[0] is "Custom 1".
            page->addRow(QStringLiteral("Custom ") + QString::number(i + 1), edit);
        }
    }
    layPages->addWidget(layCustom);

    // The backup buttons share the bottom row with OK and Cancel.
    auto* bottom = new QHBoxLayout;
    btnBackupNow = new QPushButton(QStringLiteral("Backup Now"), this);
    btnBackupNow->setObjectName(QStringLiteral("btnBackupNow"));
    btnOpenBackupFolder = new QPushButton(QStringLiteral("Open Backup Folder"), this);
    btnOpenBackupFolder->setObjectName(QStringLiteral("btnOpenBackupFolder"));
    btnChangeLocation = new QPushButton(QStringLiteral("Change Location"), this);
    btnChangeLocation->setObjectName(QStringLiteral("btnChangeLocation"));
    for (QPushButton* button : {btnBackupNow, btnOpenBackupFolder, btnChangeLocation}) {
        // With autoDefault off, a focused backup button does not become the default button, so
        // Enter keeps going to OK.
        button->setAutoDefault(false);
        bottom->addWidget(button);
    }
    connect(btnBackupNow, &QPushButton::clicked, this, &TfrmKeyvalePreferences::btnBackupNowClick);
    connect(btnOpenBackupFolder, &QPushButton::clicked, this,
            &TfrmKeyvalePreferences::btnOpenBackupFolderClick);
    connect(btnChangeLocation, &QPushButton::clicked, this,
            &TfrmKeyvalePreferences::btnChangeLocationClick);
    bottom->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setDefault(true);
    // Whatever was connected to accepted is dropped, so OK acts only through btnOkClick, which
    // checks the columns before accepting.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvalePreferences::btnOkClick);
    // Cancel goes through the reject override, which restores the backup folder.
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmKeyvalePreferences::reject);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // activated fires only for choices the user makes, not for setCurrentIndex in SettingsLoad, so
    // only real switches save the grid columns.
    connect(cboViewMode, &QComboBox::activated, this, [this] { cboViewModeChange(true); });

    // SettingsLoad must come first: it sets FColumnDisplay and the view index that SetupUI's
    // column loading reads.
    SettingsLoad();
    SetupUI();
    DisplayModeChange(PageGeneral);
}

void TfrmKeyvalePreferences::SettingsLoad()
{
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    chkHideUsernames->setChecked(settings.HideUsernames);
    chkHidePasswords->setChecked(settings.HidePasswords);
    chkShowNotesPanel->setChecked(settings.ShowNotesPnl);
    chkHideNotes->setChecked(settings.HideNotes);
    // The stored view mode is shifted down by one to a combo index (Grid is index 0, List is 1); a
    // value outside the list leaves no item chosen (-1). SettingsSave adds the one back.
    const int viewIndex = static_cast<int>(settings.ViewMode) - 1;
    cboViewMode->setCurrentIndex(viewIndex >= 0 && viewIndex < cboViewMode->count() ? viewIndex
                                                                                    : -1);
    // Remembers the index in force, so cboViewModeChange can tell when the user moves away from
    // Grid.
    FViewIndex = cboViewMode->currentIndex();
    chkAutoOpen->setChecked(settings.AutoOpenAtStart);
    chkWarnNoGroup->setChecked(settings.WarnNoGroup);
    chkVerifyEmail->setChecked(settings.VerifyEmail);
    chkDeleteToBin->setChecked(settings.DeleteToBin);
    chkClearCBonExit->setChecked(settings.ClearCBonExit);
    chkShowGroupCounts->setChecked(settings.ShowGroupCounts);
    chkAutoFavIcons->setChecked(settings.AutoRetrieveFavIcons);
    chkShowNotesPanel->setText(QStringLiteral("Show Notes Panel in grid mode"));
    FColumnDisplay = settings.ColumnDisplay;
    // Kept so that Cancel can undo Change Location, which writes the folder to the settings at
    // once.
    FOriginalBackupFolder = settings.BackupFolder;
}

void TfrmKeyvalePreferences::SetupUI()
{
    LoadCustomFields();
    LoadDisplayOptions();
    // false: loading is not a user switch, so the columns just loaded are not saved again; the
    // call still enables or disables the column page.
    cboViewModeChange(false);
    layCustom->hide();
}

void TfrmKeyvalePreferences::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Fitting runs on each show, against the screen the dialog is on at that moment.
    FitToScreen();
    TzrtForms::EnsureOnScreen(this);
}

void TfrmKeyvalePreferences::FitToScreen()
{
    // As tall as the tallest page needs, but no taller than the screen's work area less a
    // title bar: the pages scroll instead.
    constexpr int kTitleBarAllowance = 40;
    // Only the three toolbar pages count; the custom-field page is left out.
    int tallest = 0;
    for (const QWidget* page : {layGeneral, layDisplay, layBackup})
        tallest = std::max(tallest, page->sizeHint().height());
    // The dialog's hint minus the scroll area's hint is the room the toolbar and buttons take;
    // adding the tallest page gives the unscrolled height. Example: hint 480, scroll area 260 and
    // tallest page 400 give 620. On a 600-pixel work area the cap is 560, and the pages scroll by
    // the rest.
    const int natural = sizeHint().height() - scbPages->sizeHint().height() + tallest;
    int height = natural;
    if (const QScreen* shown = screen())
        height = std::min(height, shown->availableGeometry().height() - kTitleBarAllowance);
    // Never below the minimum size hint, even on a very low screen.
    resize(kDialogWidth, std::max(height, minimumSizeHint().height()));
}

void TfrmKeyvalePreferences::DisplayModeChange(int page)
{
    // Painting is held off while the pages, markers and buttons change, then set back to what it
    // was rather than forced on.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    const QList<QWidget*> pages = {layGeneral, layDisplay, layBackup};
    const QList<QWidget*> markers = {recGeneral, recDisplay, recBackup};
    // page indexes these lists by position. An out-of-range value leaves the shown page as it is
    // but still hides every marker and the backup buttons.
    if (page >= 0 && page < pages.size())
        layPages->setCurrentWidget(pages.at(page));
    // The stack asks for the room of the page it shows, not of its tallest page: a page
    // that fits the dialog shows no scroll bar.
    for (int i = 0; i < layPages->count(); ++i) {
        QWidget* shown = layPages->widget(i);
        const QSizePolicy::Policy policy =
            shown == layPages->currentWidget() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        shown->setSizePolicy(policy, policy);
    }
    // Tells the enclosing layouts that the stack's size hint changed after the policy swap.
    layPages->updateGeometry();
    for (int i = 0; i < markers.size(); ++i)
        markers.at(i)->setVisible(i == page);
    // The backup buttons share the bottom row with OK and Cancel, so they are shown only for the
    // Backup page.
    for (QPushButton* button : {btnBackupNow, btnOpenBackupFolder, btnChangeLocation})
        button->setVisible(page == PageBackup);
    setUpdatesEnabled(updates);
    // The list is cleared and rebuilt on every visit to the page.
    if (page == PageBackup)
        LoadBackupList();
}

void TfrmKeyvalePreferences::cboViewModeChange(bool byUser)
{
    const int index = cboViewMode->currentIndex();
    // Index 0 is Grid; List (1) and no choice (-1) both disable the column page.
    const bool grid = index == 0;
    // Leaving Grid keeps the column choice made there for the way back.
    if (byUser && !grid && FViewIndex == 0)
        FColumnDisplay = SaveDisplayFields();
    FViewIndex = index;
    layDisplay->setEnabled(grid);
    // The boxes then show the columns for the new mode: FColumnDisplay for Grid,
    // DisplayColumnsOf("0") otherwise. Example: from Grid with 0 and 5 checked, a switch to List
    // first saves "0|5"; going back to Grid checks 0 and 5 again.
    LoadDisplayOptions();
}

QCheckBox* TfrmKeyvalePreferences::GetControlForDisplaySetting(int number) const
{
    // Searches only the direct children of layDisplay by the name chkDisplay plus the number; 35,
    // or any number without a box, gives nullptr.
    return layDisplay->findChild<QCheckBox*>(QStringLiteral("chkDisplay") + QString::number(number),
                                             Qt::FindDirectChildrenOnly);
}

void TfrmKeyvalePreferences::LoadDisplayOptions()
{
    // The list shows the title only; with no view mode there is no choice to show.
    const int index = cboViewMode->currentIndex();
    // List passes "0" and no choice passes "", and DisplayColumnsOf turns both into
    // DefaultDisplayColumns().
    const QList<int> numbers = DisplayColumnsOf(index == 0   ? FColumnDisplay
                                                : index == 1 ? QStringLiteral("0")
                                                             : QString());
    // Every box is cleared first, so a column missing from numbers ends up unchecked; repeats in
    // numbers are harmless.
    for (int number = 0; number <= kLastColumnNumber; ++number) {
        if (QCheckBox* box = GetControlForDisplaySetting(number))
            box->setChecked(false);
    }
    for (const int number : numbers) {
        if (QCheckBox* box = GetControlForDisplaySetting(number))
            box->setChecked(true);
    }
}

QString TfrmKeyvalePreferences::SaveDisplayFields() const
{
    QList<int> numbers;
    for (int number = 0; number <= kLastColumnNumber; ++number) {
        const QCheckBox* box = GetControlForDisplaySetting(number);
        if (box != nullptr && box->isChecked())
            numbers << number;
    }
    // The result is sorted, so the order in which the user ticked the boxes is not kept.
    return ColumnText(numbers);
}

bool TfrmKeyvalePreferences::AnyColumnChecked() const
{
    // OK refuses to save while this is false. It reads the boxes, so in List mode it sees the
    // columns LoadDisplayOptions put there.
    for (int number = 0; number <= kLastColumnNumber; ++number) {
        const QCheckBox* box = GetControlForDisplaySetting(number);
        if (box != nullptr && box->isChecked())
            return true;
    }
    return false;
}

void TfrmKeyvalePreferences::LoadCustomFields()
{
    const QStringList& fields = EnsureKeyValeAppSettings().CustomFields;
    // value() gives an empty string past the end of a shorter stored list, so missing labels show
    // blank.
    for (int i = 0; i < txtCustom.size(); ++i)
        txtCustom.at(i)->setText(fields.value(i));
}

void TfrmKeyvalePreferences::SaveCustomFields()
{
    QStringList& fields = EnsureKeyValeAppSettings().CustomFields;
    QStringList edited;
    for (const QLineEdit* edit : txtCustom)
        edited << edit->text();
    // Unchanged labels leave the list as it is (with any entries beyond the twentieth).
    if (fields.mid(0, edited.size()) == edited)
        return;
    // Any change replaces the whole list with exactly the twenty edited entries, which drops any
    // entries past the twentieth. A stored list of 3 also counts as changed, with no edit at all,
    // because mid(0, 20) then returns only 3 entries against 20.
    fields = edited;
}

void TfrmKeyvalePreferences::SettingsSave()
{
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    settings.HideUsernames = chkHideUsernames->isChecked();
    settings.HidePasswords = chkHidePasswords->isChecked();
    settings.ShowNotesPnl = chkShowNotesPanel->isChecked();
    settings.HideNotes = chkHideNotes->isChecked();
    // Index + 1 undoes the shift made in SettingsLoad.
    settings.ViewMode = static_cast<TKeyvaleViewMode>(cboViewMode->currentIndex() + 1);
    settings.AutoOpenAtStart = chkAutoOpen->isChecked();
    settings.WarnNoGroup = chkWarnNoGroup->isChecked();
    settings.VerifyEmail = chkVerifyEmail->isChecked();
    settings.DeleteToBin = chkDeleteToBin->isChecked();
    settings.ClearCBonExit = chkClearCBonExit->isChecked();
    settings.ShowGroupCounts = chkShowGroupCounts->isChecked();
    settings.AutoRetrieveFavIcons = chkAutoFavIcons->isChecked();
    SaveCustomFields();
    // Columns are written only in Grid mode; otherwise the stored text stays as it is, whatever
    // the boxes show.
    if (settings.ViewMode == TKeyvaleViewMode::Grid) {
        // The same columns as the stored text shows keep that text (its order included).
        const QString chosen = SaveDisplayFields();
        // Both sides are normalised: a stored "5|3" with boxes 3 and 5 checked gives "3|5" on each
        // side, so "5|3" is kept.
        if (chosen != ColumnText(DisplayColumnsOf(settings.ColumnDisplay)))
            settings.ColumnDisplay = chosen;
    }
}

void TfrmKeyvalePreferences::btnOkClick()
{
    // The dialog stays open on the Table Display page so the user can tick a column.
    if (!AnyColumnChecked()) {
        DisplayModeChange(PageDisplay);
        ShowMessage(this, QStringLiteral("Please include at least one column to display."));
        return;
    }
    SettingsSave();
    accept();
}

void TfrmKeyvalePreferences::reject()
{
    // Cancel changes nothing, the backup location included.
    EnsureKeyValeAppSettings().BackupFolder = FOriginalBackupFolder;
    QDialog::reject();
}

void TfrmKeyvalePreferences::LoadBackupList()
{
    // Cleared first, because the list is rebuilt on each visit and after each location change.
    lvBackups->clear();
    const QString base = EnsureKeyValeAppSettings().BackupFolder;
    // An empty setting shows the folder that DatabaseDefaultBackupFolder() returns.
    lblBackupFolder->setText(base.isEmpty() ? DatabaseDefaultBackupFolder()
                                            : WithTrailingSlash(base));
    const bool vaultOpen = VaultOpen();
    // Without an open vault the folder is still shown, but Backup Now and the list are disabled
    // and the list stays empty.
    btnBackupNow->setEnabled(vaultOpen);
    lvBackups->setEnabled(vaultOpen);
    if (!vaultOpen)
        return;
    QString folder;
    try {
        // The vault's callback can throw; its message is shown and the list stays empty.
        folder = FVault.BackupFolder();
    } catch (const std::exception& error) {
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return;
    }
    const QDir dir(folder);
    // Only files matching *.kvd directly in the folder are listed; AddBackupFile skips any path
    // that is not a plain file.
    for (const QString& name : dir.entryList({QStringLiteral("*.kvd")}, QDir::Files))
        AddBackupFile(dir.filePath(name));
}

bool TfrmKeyvalePreferences::VaultOpen() const
{
    // Each std::function is tested before IsOpen() is called. BackupFolder is required too,
    // because callers call it once this returns true.
    return FVault.IsOpen && FVault.BackupFolder && FVault.IsOpen();
}

void TfrmKeyvalePreferences::AddBackupFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A name that is not an existing file, for instance one removed in the meantime, adds no row.
    if (!info.isFile())
        return;
    const QLocale locale = QLocale::system();
    // The modification time is shown in the system locale's long date format, followed by a
    // 12-hour clock with seconds.
    const QString when =
        locale.toString(info.lastModified(),
                        locale.dateFormat(QLocale::LongFormat) + QStringLiteral(" hh:mm:ss AP"));
    auto* item = new QTreeWidgetItem(lvBackups, {when, info.fileName()});
    // The full path is stored in column 1's UserRole data, while the visible text holds only the
    // file name.
    item->setData(1, Qt::UserRole, info.absoluteFilePath());
}

void TfrmKeyvalePreferences::btnBackupNowClick()
{
    // Without a backup callback the click does nothing.
    if (!FVault.BackupNow)
        return;
    // Disabling the dialog takes the keyboard focus from it; it comes back when the copy ends.
    const QPointer<QWidget> focus = focusWidget();
    btnBackupNow->setEnabled(false);
    // The copy runs off the UI thread; meanwhile nothing of the dialog may read the vault or
    // close it on the way (its window can still be closed: the copy's end then finds no dialog).
    setEnabled(false);
    // The dialog is held through a QPointer, so the callback can tell whether it was destroyed
    // before the copy ended. An empty path, or one that is not an existing file, counts as a
    // failed backup.
    FVault.BackupNow([dialog = QPointer<TfrmKeyvalePreferences>(this), focus](const QString& file) {
        TfrmKeyvalePreferences* form = dialog.data();
        if (form == nullptr)
            return;
        // Re-enabled before any focus change, because controls of a disabled dialog cannot take
        // the focus.
        form->setEnabled(true);
        const bool made = !file.isEmpty() && QFileInfo(file).isFile();
        if (made)
            form->AddBackupFile(file);
        // Back where it was, unless that control still rests (Backup Now does, a second):
        // then on the list, at the new backup.
        if (QWidget* const back = focus.data(); back != nullptr && back->isEnabled()) {
            back->setFocus();
        } else {
            // The new backup is the last item added, so it becomes the current item.
            if (made)
                form->lvBackups->setCurrentItem(
                    form->lvBackups->topLevelItem(form->lvBackups->topLevelItemCount() - 1));
            form->lvBackups->setFocus();
        }
        if (!made)
            ShowMessage(form, QStringLiteral("Backup Failed."));
        form = dialog.data(); // the message may have outlived the dialog
        if (form == nullptr)
            return;
        // A second backup within the same second would take the same name: the button rests.
        QPushButton* const button = form->btnBackupNow;
        // The timer's context is the button, so it is dropped if the dialog is destroyed within
        // the second.
        QTimer::singleShot(1000, button, [button] { button->setEnabled(true); });
    });
}

void TfrmKeyvalePreferences::btnChangeLocationClick()
{
    // Anything but Yes stops here, before the folder dialog opens.
    if (MessageDlg(this,
                   QStringLiteral("Changing the backup folder location will leave the previous "
                                  "backups in their current location. Do you wish to continue?"),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
        return;
    // The folder dialog starts at the folder the label shows.
    const QString chosen = KeyvaleUi().FolderDialog(this, QStringLiteral("Select a Backup Folder"),
                                                    lblBackupFolder->text());
    // An empty choice changes nothing.
    if (chosen.isEmpty())
        return;
    lblBackupFolder->setText(chosen);
    // Written to the settings at once, before OK. reject and ShowKeyvalePreferencesDialog put the
    // old folder back unless OK ends the dialog; the list is then reloaded from the new folder.
    EnsureKeyValeAppSettings().BackupFolder = chosen;
    LoadBackupList();
}

void TfrmKeyvalePreferences::btnOpenBackupFolderClick()
{
    QString folder = lblBackupFolder->text();
    // With an open vault, its own backup folder is opened, which can differ from the label's text.
    if (VaultOpen())
        folder = FVault.BackupFolder();
    // The path is wrapped in double quotes before TzrtFiles::Open gets it.
    TzrtFiles::Open(QLatin1Char('"') + folder + QLatin1Char('"'));
}

// Builds the dialog on the heap, picks the starting page and hands the dialog to
// KeyvaleUi().OpenDialog. done gets true only when the dialog ended Accepted, that is, after OK
// passed its column check.
void ShowKeyvalePreferencesDialog(QWidget* parent, const TKeyvalePreferencesVault& vault, int page,
                                  const QObject* context, std::function<void(bool saved)> done)
{
    auto* dialog = new TfrmKeyvalePreferences(vault, parent);
    // Any other page number keeps the General page that the constructor chose.
    if (page >= TfrmKeyvalePreferences::PageGeneral && page <= TfrmKeyvalePreferences::PageBackup)
        dialog->DisplayModeChange(page);
    // Read before the dialog opens, so Change Location inside it cannot alter the value restored
    // later.
    const QString backupFolder = EnsureKeyValeAppSettings().BackupFolder;
    KeyvaleUi().OpenDialog(dialog, context, [backupFolder, done = std::move(done)](int result) {
        const bool saved = result == QDialog::Accepted;
        // However the dialog was left without OK, the backup location stays as it was.
        if (!saved)
            EnsureKeyValeAppSettings().BackupFolder = backupFolder;
        // done may be empty; it is then skipped.
        if (done)
            done(saved);
    });
}
