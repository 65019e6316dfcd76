/*
 * Builds the details view's property rows, fills them from the grid's selection and acts on the
 * rows' own controls: the star, the copy animation and the attachment links. The rows are created
 * once, in a fixed definition order, into fixed slots. Each fill shows or hides each row and
 * records the order in which the rows were filled. Layout position and Tab order both follow that
 * recorded order. Icons and attachments are read through the session only while the vault is
 * connected. The favourite star is written back through the session's accounts.
 */
#include "views/KeyvaleDetailsView.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountFields.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

namespace {

// One row to create: its field number, its label, and the kind of value the row displays.
struct PropertyDefinition
{
    int ID;
    const char* Caption; // nullptr: the custom field's label
    TBFPropertyValueKind Kind;
};

// Creation order; the captions are the rows' labels until a fill changes them.
std::vector<PropertyDefinition> PropertyDefinitions()
{
    std::vector<PropertyDefinition> rows = {
        {afTitle, " ", TBFPropertyValueKind::Title},
        {afCompany, "Company", TBFPropertyValueKind::Normal},
        {afUsername, "Username", TBFPropertyValueKind::Normal},
        {afPassword, "Password", TBFPropertyValueKind::Normal},
        {afStrength, "Strength", TBFPropertyValueKind::PasswordStrength},
        {afCategory, "Category", TBFPropertyValueKind::Normal},
        {afEmail1, "Email", TBFPropertyValueKind::Normal},
        {afEmail2, "Email", TBFPropertyValueKind::Normal},
        {afURL, "Website", TBFPropertyValueKind::URL},
    };
    // Custom rows carry no caption here; CreatePropertyControlsIfNeeded looks up their label in
    // FCustomFieldNames at offset id - afCustom0. An entry missing from that list gives an empty
    // text, which AddProperty replaces with the field's own caption.
    for (int id = afCustom0; id <= afCustom19; ++id)
        rows.push_back({id, nullptr, TBFPropertyValueKind::Normal});
    rows.push_back({afRegKey, "RegKey", TBFPropertyValueKind::Normal});
    rows.push_back({afFiles, "Files", TBFPropertyValueKind::Normal});
    rows.push_back({afApplication, "Application", TBFPropertyValueKind::Normal});
    rows.push_back({afCreated, "Created", TBFPropertyValueKind::Normal});
    rows.push_back({afModified, "Last Modified", TBFPropertyValueKind::Normal});
    rows.push_back({afPWModified, "PW Modified", TBFPropertyValueKind::Normal});
    rows.push_back({afNote, "Note", TBFPropertyValueKind::Memo});
    return rows;
}

QString UntitledText()
{
    return QStringLiteral("{Untitled}");
}

// A five-pointed star, filled up to fill (0, 0.5 or 1) from the left.
QPixmap DrawStar(double fill)
{
    // Ten points alternate an outer radius of 15 and an inner radius of 6.5 around (16,16). They
    // start straight up at -π/2 and step π/5 (36°) each. For example, i = 0 gives (16, 1), the top
    // tip.
    constexpr int size = 32;
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        const double radius = i % 2 == 0 ? 15.0 : 6.5;
        star << QPointF(16 + radius * std::cos(angle), 16 + radius * std::sin(angle));
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill > 0) {
        painter.save();
        // The clip keeps the fill to the left size*fill pixels: 0.5 gives 16 of 32, the half star
        // shown for a mixed selection.
        painter.setClipRect(QRectF(0, 0, size * fill, size));
        painter.setBrush(QColor(0xF5, 0xB7, 0x01));
        painter.setPen(Qt::NoPen);
        painter.drawPolygon(star);
        painter.restore();
    }
    // The outline is drawn after the clip is restored, so every star shows its full edge whatever
    // its fill.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xB0, 0x8A, 0x00), 1.5));
    painter.drawPolygon(star);
    return picture;
}

QPixmap DrawEye()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x57, 0x57, 0x5B), 1.2));
    // Two quadratic curves from (1,8) to (15,8), one bulging up and one down, make the lid; a
    // filled circle of radius 2.5 makes the pupil.
    QPainterPath outline;
    outline.moveTo(1, 8);
    outline.quadTo(8, 1, 15, 8);
    outline.quadTo(8, 15, 1, 8);
    painter.drawPath(outline);
    painter.setBrush(QColor(0x57, 0x57, 0x5B));
    painter.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return picture;
}

// A grey rounded square crossed by one diagonal stroke; LoadTitleIcon shows it when an account's
// stored icon is empty.
QPixmap DrawUntitled()
{
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBE), 2));
    painter.setBrush(QColor(0xED, 0xED, 0xEF));
    painter.drawRoundedRect(QRectF(3, 3, 42, 42), 6, 6);
    painter.setPen(QPen(QColor(0x7D, 0x7D, 0x7E), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(15, 33), QPointF(33, 15));
    return picture;
}

} // namespace

QString DetailsDateText(TDateTime dateTime)
{
    // The default-constructed QLocale is the application's default locale, so the text follows the
    // user's language settings.
    const QDateTime value = QDateTimeFromDateTime(dateTime);
    const QLocale locale;
    return locale.toString(value.date(), QLocale::LongFormat) + QLatin1Char(' ') +
           locale.toString(value.time(), QLocale::ShortFormat);
}

TKeyvaleDetailsView::TKeyvaleDetailsView(TKeyvaleVaultSession& session, QWidget* parent)
    : QScrollArea(parent), FSession(session)
{
    setObjectName(QStringLiteral("vsbAccount"));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area only holds the rows: Tab goes to their values, eyes and star, never to the area
    // itself (a stop with nothing to say, and a second focused object on the bus).
    setFocusPolicy(Qt::NoFocus);
    // The stretch added last stays below every row, because ArrangeRows inserts the rows at
    // positions 0, 1, … ahead of it. This keeps the rows packed at the top.
    FContent = new QWidget;
    FLayout = new QVBoxLayout(FContent);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(1);
    FLayout->addStretch(1);
    setWidget(FContent);

    // Drawn once here and reused for every fill, so a selection change does not repaint the
    // pictures.
    FImgFavoriteYes = DrawStar(1.0);
    FImgFavoriteNo = DrawStar(0.0);
    FImgFavoriteBoth = DrawStar(0.5);
    FImgReveal = DrawEye();
    FImgEdit = DrawUntitled();
    FollowSession();
}

void TKeyvaleDetailsView::FollowSession()
{
    // Nothing of a closed vault stays on show.
    connect(&FSession.Vault(), &TKeyvaleOpenVault::VaultClosed, this,
            &TKeyvaleDetailsView::UpdateAccountsSelection, Qt::UniqueConnection);
}

void TKeyvaleDetailsView::FollowUpdate(const TKeyvaleAccountsUpdate& update)
{
    // Before the rows exist, or when no account is shown, there is nothing that could be stale.
    if (!FPropertiesInitialized || FShownIDs.empty())
        return;
    // Read again or emptied: any account may have gone or changed.
    bool touched = update.NeedsReload() || update.Kind == TKeyvaleAccountsUpdate::TKind::Emptied;
    if (!touched) {
        // A set of the update's ids makes the check linear. Example: shown {4, 9} and updated {9,
        // 12} meet at 9, so the rows are filled again.
        const std::unordered_set<int> ids(update.AccountIDs.begin(), update.AccountIDs.end());
        touched = std::any_of(FShownIDs.begin(), FShownIDs.end(),
                              [&ids](int id) { return ids.count(id) > 0; });
    }
    if (touched)
        UpdateAccountsSelection();
}

TKeyvaleDetailsView::~TKeyvaleDetailsView() = default;

void TKeyvaleDetailsView::AddProperty(int id, const QString& captionText, TBFPropertyValueKind kind)
{
    auto* row = new TBFPropertyValue(FContent);
    row->SetID(id);
    row->SetKind(kind);
    // A password copied from here is kept out of clipboard histories, shown or not.
    row->SetCopyIsSecret(id == afPassword);
    connect(row, &TBFPropertyValue::FavoriteChange, this, &TKeyvaleDetailsView::ToggleFavorite);
    // Before any row copies, every row's running copy animation is ended, so a new copy does not
    // start while an earlier one is still animating.
    connect(row, &TBFPropertyValue::BeforeCopy, this, [this] {
        for (TBFPropertyValue* property : FProperties) {
            if (property != nullptr)
                property->CopyAnimationFinish();
        }
    });
    // An empty caption takes the field's own; one blank leaves the label empty.
    const QString caption = captionText.isEmpty()
                                ? QString(AccountFieldCaptions[static_cast<std::size_t>(id)])
                                : captionText;
    row->SetValues(caption, QString());
    row->hide();
    // Each row takes the first empty slot, so a slot's index is the row's creation index that
    // PropertyAt answers with.
    const auto index = static_cast<std::size_t>(
        std::find(FProperties.begin(), FProperties.end(), nullptr) - FProperties.begin());
    FProperties[index] = row;
}

void TKeyvaleDetailsView::CreatePropertyControlsIfNeeded()
{
    if (FPropertiesInitialized)
        return;
    for (const PropertyDefinition& definition : PropertyDefinitions()) {
        QString caption;
        if (definition.Caption != nullptr)
            caption = QString::fromLatin1(definition.Caption);
        else
            caption = FCustomFieldNames.value(definition.ID - afCustom0);
        AddProperty(definition.ID, caption, definition.Kind);
    }
    // The star starts empty until a fill or ShowFavorite sets it.
    GetPropertyItemByID(afTitle)->FavoriteImage()->setPixmap(FImgFavoriteNo);
    connect(GetPropertyItemByID(afFiles), &TBFPropertyValue::FileClick, this,
            &TKeyvaleDetailsView::FileListPreviewClick);
    // Until the first fill, screen order is creation order.
    FScreenOrder.assign(FProperties.begin(), FProperties.end());
    ArrangeRows();
    FPropertiesInitialized = true;
}

TBFPropertyValue* TKeyvaleDetailsView::GetPropertyItemByID(int id) const
{
    // A linear scan over the slots; it gives null for an unknown id and before the rows exist.
    for (TBFPropertyValue* row : FProperties) {
        if (row != nullptr && row->ID() == id)
            return row;
    }
    return nullptr;
}

TBFPropertyValue* TKeyvaleDetailsView::PropertyAt(int index) const
{
    if (index < 0 || index >= PropertyCount)
        return nullptr;
    return FProperties[static_cast<std::size_t>(index)];
}

std::vector<TBFPropertyValue*> TKeyvaleDetailsView::VisibleRows() const
{
    std::vector<TBFPropertyValue*> rows;
    // Visibility is read in the order of the last fill, so the result matches the on-screen
    // top-to-bottom order.
    for (TBFPropertyValue* row : FScreenOrder) {
        if (!row->isHidden())
            rows.push_back(row);
    }
    return rows;
}

void TKeyvaleDetailsView::ArrangeRows()
{
    // Rows stack in the order they were last filled, from the top.
    for (TBFPropertyValue* row : FScreenOrder)
        FLayout->removeWidget(row);
    int position = 0;
    for (TBFPropertyValue* row : FScreenOrder)
        FLayout->insertWidget(position++, row);
    ChainKeyboardStops();
}

void TKeyvaleDetailsView::ChainKeyboardStops()
{
    std::vector<QWidget*> stops;
    for (TBFPropertyValue* row : FScreenOrder) {
        for (QWidget* stop : row->KeyboardStops())
            stops.push_back(stop);
    }
    // An unchanged stop list leaves the Tab order alone, so a fill that shows the same fields
    // costs no reordering.
    if (stops == FKeyboardStops)
        return;
    // Hidden rows and controls that cannot be pressed stay in the chain; Tab passes them by.
    QWidget* previous = this;
    // The chain starts at the scroll area itself, so Tab from it leads to the first row's first
    // stop.
    for (QWidget* stop : stops) {
        setTabOrder(previous, stop);
        previous = stop;
    }
    FKeyboardStops = std::move(stops);
}

std::vector<TKeyvaleAccount*> TKeyvaleDetailsView::CurrentSelection() const
{
    return FSelection ? FSelection() : std::vector<TKeyvaleAccount*>();
}

namespace {

// With no account selected (the vault closed among other times) every row lets go of its
// values: what an account showed (a password, a note) is held by nothing of the view.
void HideAndForget(TBFPropertyValue& row)
{
    row.hide();
    row.ForgetValue();
}

} // namespace

void TKeyvaleDetailsView::UpdateAccountsSelection()
{
    if (!FPropertiesInitialized)
        return;
    const std::vector<TKeyvaleAccount*> selection = CurrentSelection();
    // The ids are recorded before filling; FollowUpdate compares later updates against them.
    FShownIDs.clear();
    FShownIDs.reserve(selection.size());
    for (const TKeyvaleAccount* account : selection)
        FShownIDs.push_back(account->AccountID);
    // Painting is held off while rows are shown, hidden and reordered, so the whole fill appears
    // at once.
    FContent->setUpdatesEnabled(false);
    if (selection.empty()) {
        for (TBFPropertyValue* row : FProperties)
            HideAndForget(*row);
    } else if (selection.size() == 1) {
        FillSingle(*selection.front());
    } else {
        FillMultiple(selection);
    }
    FContent->setUpdatesEnabled(true);
}

void TKeyvaleDetailsView::SetValue(int id, const QString& value)
{
    SetValue(id, value, value);
}

void TKeyvaleDetailsView::SetValue(int id, const QString& value, const QString& copyValue)
{
    TBFPropertyValue* row = GetPropertyItemByID(id);
    if (row == nullptr)
        return;
    // Every call appends its row, hidden or not, so screen order is the order of SetValue calls
    // within the fill.
    FScreenOrder.push_back(row);
    // An empty value hides the row. The title row is the exception: it stays and reads {Untitled}.
    if (value.isEmpty() && id != afTitle) {
        row->hide();
        return;
    }
    row->SetCopyText(copyValue);
    row->SetValueText(id == afTitle && value.isEmpty() ? UntitledText() : value);
    // A masked value carries the eye picture. Its copy text, set above, is the real value.
    if (value == KeyvaleMaskedText())
        row->FavIconImage()->setPixmap(FImgReveal);
    // The Files row gets the count as text, so "0" hides it.
    row->setVisible(id != afFiles || value != QLatin1String("0"));
}

void TKeyvaleDetailsView::FillSingle(const TKeyvaleAccount& account)
{
    // The rows are filled straight through, without letting other events run in between: a
    // reload of the grid at that point would free the account being shown.
    FScreenOrder.clear();
    const QString masked = KeyvaleMaskedText();
    // Without options set through SetHideOptions, the settings are read afresh at every fill.
    const TKeyvaleHideOptions hide = FHide.value_or(HideOptionsFromSettings());

    SetValue(afTitle, account.Title);
    ShowFavorite(account.Favorite ? 1 : 0);
    SetValue(afCompany, account.Company);

    if (account.Username.isEmpty())
        SetValue(afUsername, QString());
    else if (hide.HideUsernames)
        SetValue(afUsername, masked, account.Username);
    else
        SetValue(afUsername, account.Username);

    if (account.Password.isEmpty()) {
        SetValue(afPassword, QString());
        SetValue(afStrength, QString());
    } else {
        if (hide.HidePasswords)
            SetValue(afPassword, masked, account.Password);
        else
            SetValue(afPassword, account.Password);
        SetValue(afStrength, QString::number(account.PasswordStrength));
    }

    // The category row appears only under All Items: any other tree item already names the
    // category.
    if (FSession.Categories().SelectedGroupID() == kcAllItems && FCategoryName)
        SetValue(afCategory, FCategoryName(account.GroupID));
    else
        SetValue(afCategory, QString());

    // The website is filled before the two emails. This puts it above them on screen, though it
    // was created after them.
    SetValue(afURL, account.URL);
    SetValue(afEmail1, account.Email1);
    SetValue(afEmail2, account.Email2);

    for (int id = afCustom0; id <= afCustom19; ++id) {
        const int i = id - afCustom0;
        // The account's own name for the custom field comes first. An empty one falls back to that
        // custom column's name.
        QString caption = account.GetCustomName(i);
        if (caption.isEmpty())
            caption = AccountCustomLabelColumns[static_cast<std::size_t>(i)]->Name;
        GetPropertyItemByID(id)->SetPropertyText(caption);
        SetValue(id, account.GetCustomValue(i));
    }

    SetValue(afRegKey, account.RegKey);
    SetValue(afFiles, QString::number(account.Files));
    LoadFilesInPreview(account);
    SetValue(afApplication, account.Application);
    SetValue(afCreated, DetailsDateText(account.CreationDate));
    SetValue(afModified, DetailsDateText(account.ModifiedDate));
    SetValue(afPWModified, DetailsDateText(account.PWModifiedDate));

    if (account.Note.isEmpty())
        SetValue(afNote, QString());
    else if (hide.HideNotes)
        SetValue(afNote, masked, account.Note);
    else
        SetValue(afNote, account.Note);

    // The icon is loaded after the rows are filled; ArrangeRows then stacks them in fill order.
    LoadTitleIcon(account);
    ArrangeRows();
}

void TKeyvaleDetailsView::FillMultiple(const std::vector<TKeyvaleAccount*>& accounts)
{
    int favorites = 0;
    int others = 0;
    // Each account counts as a favourite or not. With 3 accounts, 3 and 0 give a full star (1), 0
    // and 3 an empty star (0), and 2 and 1 a half star (2).
    for (const TKeyvaleAccount* account : accounts)
        ++(account->Favorite ? favorites : others);
    TBFPropertyValue* title = GetPropertyItemByID(afTitle);
    title->SetValues(QString(), QStringLiteral("(Multiple Accounts Selected)"));
    title->show();
    // Screen order is left as it was; only the title row is shown.
    for (TBFPropertyValue* row : FProperties) {
        if (row != title)
            row->hide();
    }
    ShowFavorite(others == 0 ? 1 : (favorites == 0 ? 0 : 2));
}

void TKeyvaleDetailsView::ShowFavorite(int type)
{
    TBFPropertyValue* title = GetPropertyItemByID(afTitle);
    // The type is stored on the title row, where ToggleFavorite reads it back.
    title->SetFavoriteType(type);
    title->FavoriteImage()->setPixmap(type == 1   ? FImgFavoriteYes
                                      : type == 0 ? FImgFavoriteNo
                                                  : FImgFavoriteBoth);
}

void TKeyvaleDetailsView::LoadTitleIcon(const TKeyvaleAccount& account)
{
    if (!FSession.Vault().Connected())
        return;
    QLabel* image = GetPropertyItemByID(afTitle)->FavIconImage();
    try {
        const std::optional<QByteArray> stored = FSession.Reads().AccountIcon(account.AccountID);
        if (!stored)
            return; // the image keeps what it had
        const QByteArray& icon = *stored;
        // A stored but empty icon shows the picture for an account without an icon.
        if (icon.isEmpty()) {
            image->setPixmap(FImgEdit);
            return;
        }
        const QImage decoded = QImage::fromData(icon);
        // Bytes that no image format decodes leave the title with no picture.
        if (decoded.isNull())
            image->clear();
        else
            image->setPixmap(QPixmap::fromImage(decoded));
    } catch (const TKeyvaleSqlError&) {
        image->clear(); // an icon that cannot be read leaves the title without one
    }
}

void TKeyvaleDetailsView::LoadFilesInPreview(const TKeyvaleAccount& account)
{
    // Without files, or with the vault closed, the list keeps what it had; the row itself is
    // hidden when the count is 0.
    if (account.Files <= 0 || !FSession.Vault().Connected())
        return;
    const std::vector<TKeyvaleFileAttachment> files =
        FSession.Reads().AccountAttachments(account.AccountID);
    TBFPropertyValue* row = GetPropertyItemByID(afFiles);
    row->FileListSetup(static_cast<int>(files.size()));
    for (const TKeyvaleFileAttachment& file : files)
        row->FileListAdd(file.FileID, QFileInfo(file.FileName).fileName());
}

void TKeyvaleDetailsView::FileListPreviewClick(int fileID, const QString& fileName)
{
    // Without a dialog function, a click does nothing.
    if (!FSaveDialog)
        return;
    const QString path =
        FSaveDialog(QStringLiteral("Export File To"),
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), fileName,
                    QStringLiteral("All Files (*.*)|*.*"));
    // An empty path means the user cancelled, so nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    const bool saved = SaveFileAttachment(fileID, path);
    if (FTimedMessage)
        FTimedMessage(saved ? QStringLiteral("File export completed!")
                            : QStringLiteral("The file failed to export!"));
}

bool TKeyvaleDetailsView::SaveFileAttachment(int fileID, const QString& fileName)
{
    if (!FSession.Vault().Connected())
        return false;
    // Any failure while reading or writing counts as not saved, so the caller only ever sees
    // false.
    try {
        const std::optional<QByteArray> stored = FSession.Reads().AttachmentData(fileID);
        if (!stored)
            return false;
        // An attachment is kept in the vault for a reason: its copy is the user's alone too.
        return TzrtFiles::WritePrivateFile(fileName, *stored);
    } catch (...) {
        return false;
    }
}

void TKeyvaleDetailsView::ToggleFavorite()
{
    TBFPropertyValue* title = GetPropertyItemByID(afTitle);
    if (title == nullptr)
        return;
    // Set unless the star shows every selected account set; each account is written once.
    const bool newState = title->FavoriteType() != 1;
    const std::vector<TKeyvaleAccount*> accounts = CurrentSelection();
    if (!accounts.empty()) {
        try {
            FSession.Accounts().WriteAccountFavorites(accounts, newState);
        } catch (const std::exception& error) {
            MessageDlg(QStringLiteral("The favourite mark could not be saved.\n") +
                           QString::fromUtf8(error.what()),
                       TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
            // On a failed write, the star keeps its picture and no FavoritesChanged is emitted.
            return;
        }
    }
    // With no selection, nothing is written, but the star still shows empty and the signal still
    // fires with false.
    const bool shown = !accounts.empty() && newState;
    ShowFavorite(shown ? 1 : 0);
    Q_EMIT FavoritesChanged(shown);
}

void TKeyvaleDetailsView::UpdatePropertyControlNames(TKeyvaleViewMode mode)
{
    // Only List mode renames the captions, and only once the rows exist.
    if (mode != TKeyvaleViewMode::List || !FPropertiesInitialized)
        return;
    for (int id = afCustom0; id <= afCustom19; ++id)
        GetPropertyItemByID(id)->SetPropertyText(
            AccountFieldCaptions[static_cast<std::size_t>(id)]);
}
