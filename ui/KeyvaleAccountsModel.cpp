/*
 * Holds the accounts of one category as a Qt table model. LoadAccounts reads a view's filtered
 * rows, and each row keeps its account, an upper-cased search text and its favicon bytes. A search
 * only flips row visibility; FVisible then maps view rows to stored rows. Columns are field
 * numbers whose cell text, header and sort key come from AccountCellText, so masking looks the
 * same everywhere. Sorting reorders rows in memory and remembers the field, which the next load
 * uses in its SQL ordering. The selection helpers read a grid's selection back as accounts through
 * that mapping.
 */
#include "KeyvaleAccountsModel.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSqlite.h"
#include "PasswordStrengthUtils.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPalette>
#include <QPixmap>
#include <QStringMatcher>
#include <QTableView>

#include <algorithm>

namespace {

// Separates the search columns inside a row's search text. A search text holding it is
// matched column by column instead, so no hit ever spans two columns.
constexpr QChar kColumnSeparator = QChar(0);

constexpr QRgb kCellTextColor = 0xFF7D7D7E;
constexpr int kCellFontPixelSize = 14;

// The field number behind each search column: the search columns are columns of the table
// that the field table names too.
const std::array<int, AccountSearchColumnCount>& SearchColumnFields()
{
    // Computed once on first use. A search column name absent from the field table would give
    // AccountFieldCount, which StoredText turns into an empty text.
    static const std::array<int, AccountSearchColumnCount> fields = [] {
        std::array<int, AccountSearchColumnCount> result{};
        for (std::size_t i = 0; i < AccountSearchColumns.size(); ++i) {
            const auto it = std::find(AccountFieldColumns.begin(), AccountFieldColumns.end(),
                                      AccountSearchColumns[i]);
            result[i] = static_cast<int>(it - AccountFieldColumns.begin());
        }
        return result;
    }();
    return fields;
}

// The stored text of a text field (custom values included); empty for the other fields.
const QString& StoredText(const TKeyvaleAccount& AAccount, int AField)
{
    // A reference is returned so that haystacks and searches copy nothing. Fields without stored
    // text share this one empty string, and the result lives only as long as the account does.
    static const QString none;
    switch (AField) {
    case afTitle:
        return AAccount.Title;
    case afCompany:
        return AAccount.Company;
    case afUsername:
        return AAccount.Username;
    case afPassword:
        return AAccount.Password;
    case afURL:
        return AAccount.URL;
    case afEmail1:
        return AAccount.Email1;
    case afEmail2:
        return AAccount.Email2;
    case afRegKey:
        return AAccount.RegKey;
    case afNote:
        return AAccount.Note;
    case afApplication:
        return AAccount.Application;
    default:
        if (AField >= afCustom0 && AField <= afCustom19)
            return AAccount.Custom[static_cast<std::size_t>(AField - afCustom0)];
        return none;
    }
}

// Both sides of a search comparison go through the same full Unicode upper-casing, so "ß"
// meets "SS" and case never decides a match.
QString FoldForSearch(const QString& AText)
{
    return AText.toUpper();
}

// The account's search columns, upper-cased, in their order, separated by kColumnSeparator.
QString SearchHaystack(const TKeyvaleAccount& AAccount)
{
    // Each column adds its length plus one separator. Upper-casing can lengthen text ("ß" becomes
    // "SS"), so this is only a capacity hint.
    qsizetype length = 0;
    for (const int field : SearchColumnFields())
        length += StoredText(AAccount, field).size() + 1;
    QString joined;
    joined.reserve(length);
    for (const int field : SearchColumnFields()) {
        joined += StoredText(AAccount, field);
        joined += kColumnSeparator;
    }
    return std::move(joined).toUpper(); // FoldForSearch, in place
}

// The locale's long time format without its time-zone part: stored dates carry no zone, so
// naming one would be a guess.
QString TimeFormatWithoutZone(const QLocale& ALocale)
{
    const QString format = ALocale.timeFormat(QLocale::LongFormat);
    QString result;
    result.reserve(format.size());
    bool quoted = false;
    // Single quotes toggle a quoted stretch and are kept in the result. Only unquoted 't' letters,
    // the zone part, are dropped. "h:mm:ss AP t" becomes "h:mm:ss AP ", and simplified() then
    // trims the leftover space.
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.simplified();
}

} // namespace

// --- free functions ------------------------------------------------------------------------

QString KeyvaleMaskedText()
{
    return QStringLiteral("\u2022\u2022\u2022\u2022");
}

TKeyvaleHideOptions HideOptionsFromSettings()
{
    TKeyvaleHideOptions options;
    // Without app settings, the options keep their defaults.
    if (const TKeyValeAppSettings* settings = KeyValeAppSettings()) {
        options.HideUsernames = settings->HideUsernames;
        options.HidePasswords = settings->HidePasswords;
        options.HideNotes = settings->HideNotes;
    }
    return options;
}

QString AccountGridDateText(TDateTime AValue)
{
    const QDateTime value = QDateTimeFromDateTime(AValue);
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // A stored time of exactly midnight counts as a date alone, so only the short date is shown.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), TimeFormatWithoutZone(locale));
    return text;
}

QString AccountNoteOneLine(const QString& ANote)
{
    QString line = ANote;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString AccountCellText(const TKeyvaleAccount& AAccount, int AField,
                        const TKeyvaleHideOptions& AHide,
                        const TKeyvaleCategoryNameFunc& ACategoryName)
{
    switch (AField) {
    case afUsername:
        return AHide.HideUsernames ? KeyvaleMaskedText() : AAccount.Username;
    case afPassword:
        // Masked also when empty: the bullets must not tell which accounts have none.
        return AHide.HidePasswords ? KeyvaleMaskedText() : AAccount.Password;
    case afStrength: {
        QString band;
        // The strength band text is filled in through the out parameter.
        PassphraseInfoScoreStr(AAccount.PasswordStrength, band);
        return band;
    }
    case afCategory:
        // When no category-name callback is set, the category column stays empty.
        return ACategoryName ? ACategoryName(AAccount.GroupID) : QString();
    case afNote:
        return AHide.HideNotes ? KeyvaleMaskedText() : AccountNoteOneLine(AAccount.Note);
    case afFiles:
        return QString::number(AAccount.Files);
    case afCreated:
        return AccountGridDateText(AAccount.CreationDate);
    case afModified:
        return AccountGridDateText(AAccount.ModifiedDate);
    case afPWModified:
        return AccountGridDateText(AAccount.PWModifiedDate);
    default:
        // Fields without a case of their own, including a column's -1 for "no field", fall through
        // to StoredText. It gives the stored text, or an empty text for fields it does not know.
        return StoredText(AAccount, AField);
    }
}

QString AccountSearchTextOf(const QString& AText)
{
    return AText.trimmed();
}

bool AccountMatchesSearch(const TKeyvaleAccount& AAccount, const QString& ASearchText)
{
    // The search text is trimmed and folded like the haystacks. An empty or all-space search
    // matches every account.
    const QString needle = FoldForSearch(AccountSearchTextOf(ASearchText));
    if (needle.isEmpty())
        return true;
    for (const int field : SearchColumnFields()) {
        // Each column is folded and searched on its own, so a hit never spans two columns. This is
        // slower than the model's joined haystack, but it needs no prepared row.
        if (FoldForSearch(StoredText(AAccount, field)).contains(needle))
            return true;
    }
    return false;
}

QString KeyvaleHiddenNotePlaceholder()
{
    return QStringLiteral("(Hidden) - click to show");
}

TKeyvaleNotesPanelState NotesPanelStateFor(const TKeyvaleAccount* AAccount, bool AHideNotes)
{
    TKeyvaleNotesPanelState state;
    // Without an account, the panel keeps the default state.
    if (AAccount == nullptr)
        return state;
    state.Enabled = true;
    if (!AHideNotes)
        state.Text = AAccount->Note;
    else if (!AAccount->Note.isEmpty()) {
        state.HiddenText = AAccount->Note;
        state.Text = KeyvaleHiddenNotePlaceholder();
    }
    return state;
}

bool DatabaseWriteAccountFavorite(TKeyvaleSqlConnection& AConnection,
                                  const TKeyvaleAccount& AAccount)
{
    TKeyvaleSqlRecord record;
    // Only the Favorite column is written, as 0 or 1.
    record.SetValue(QStringLiteral("Favorite"), qint64{AAccount.Favorite ? 1 : 0});
    // Returns true only when a row with that AccountID was updated. An unknown id gives false.
    return SqlUpdateRecord(AConnection, QStringLiteral("accounts"), record,
                           QStringLiteral("AccountID"), AAccount.AccountID) > 0;
}

// --- the model -----------------------------------------------------------------------------

struct TKeyvaleAccountsModel::Row
{
    // The account lives on the heap so its address survives moves of the Row during sorting and
    // swapping. The pointers from AccountAt, and the sort's remapping of persistent indexes, rely
    // on this.
    std::unique_ptr<TKeyvaleAccount> Account;
    QString Haystack; // see SearchHaystack
    QByteArray FavIcon;
    bool Visible = true;
    // Mutable so that data(), a const call, can decode the icon lazily and cache it.
    mutable bool IconDecoded = false;
    mutable QIcon Icon;
};

TKeyvaleAccountsModel::TKeyvaleAccountsModel(QObject* AParent) : QAbstractTableModel(AParent) {}

TKeyvaleAccountsModel::~TKeyvaleAccountsModel() = default;

void TKeyvaleAccountsModel::SetColumns(const QList<int>& AFields)
{
    beginResetModel();
    FColumns.clear();
    for (const int field : AFields) {
        if (IsAccountFieldNumber(field))
            FColumns.append(field);
    }
    // Clearing the rows and the sort field means a load must follow before the grid shows
    // anything. The next load's SQL then uses the default ordering.
    FSortField = -1;
    FRows.clear();
    FVisible.clear();
    endResetModel();
}

TKeyvaleHideOptions TKeyvaleAccountsModel::HideOptions() const
{
    // Once SetHideOptions has been called, its options win. Until then, the settings are read
    // again on each call.
    return FHide.value_or(HideOptionsFromSettings());
}

int TKeyvaleAccountsModel::FieldOfColumn(int AColumn) const
{
    return AColumn >= 0 && AColumn < FColumns.size() ? FColumns[AColumn] : -1;
}

void TKeyvaleAccountsModel::SetHideOptions(const TKeyvaleHideOptions& AOptions)
{
    FHide = AOptions;
    // Masking changes the text of every cell, so the whole grid is refreshed. Nothing is emitted
    // when there are no rows or columns.
    if (!FVisible.empty() && !FColumns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void TKeyvaleAccountsModel::SetCategoryNameFunc(TKeyvaleCategoryNameFunc AFunc)
{
    FCategoryName = std::move(AFunc);
}

void TKeyvaleAccountsModel::SetDefaultIcon(const QIcon& AIcon)
{
    FDefaultIcon = AIcon;
}

bool TKeyvaleAccountsModel::LoadAccounts(TKeyvaleSqlConnection& AConnection, int AGroupID,
                                         const QString& ASearchText, bool AAscending,
                                         const TKeyvaleCancelCheck& ACancelled)
{
    const QString searchText = AccountSearchTextOf(ASearchText);
    // Without a connection, the model is emptied but still records the group and search, so it
    // reflects the request. This counts as a finished load.
    if (!AConnection.Connected()) {
        Clear();
        FGroupID = AGroupID;
        FSearchText = searchText;
        FTrashCount = 0;
        return true;
    }

    // The category tree counts with the same condition, so a view lists what its count says.
    // One reading of the clock serves the whole load: the age checks and every row's defaults.
    const QDateTime loadTime = KeyvaleNowDateTime();
    const TDateTime now = DateTimeFromQDateTime(loadTime);
    const TKeyvaleAccountFilter filter = DatabaseGroupFilter(AGroupID, loadTime);
    // FSortField, the last column the user sorted by, orders the SQL result, so a reload keeps the
    // grid's order.
    TKeyvaleSqlStatement query(
        AConnection, QStringLiteral("SELECT * FROM accounts WHERE ") + filter.Condition +
                         AccountsOrderBySQL(TKeyvaleViewMode::Grid, FSortField, AAscending));
    query.BindAll(filter.Parameters);
    const int favIconColumn = query.ColumnIndex(QStringLiteral("FavIcon"));

    // Rows are built apart from the model. Until the swap below, the view keeps showing the old
    // rows.
    std::vector<Row> rows;
    while (query.Step()) {
        Row row;
        row.Account = std::make_unique<TKeyvaleAccount>(now);
        DatabaseAssignRecordToAccount(query, *row.Account, now);
        if (favIconColumn >= 0)
            row.FavIcon = query.Blob(favIconColumn);
        row.Haystack = SearchHaystack(*row.Account);
        rows.push_back(std::move(row));
        // On cancel, the partial rows are dropped and the model keeps its previous contents and
        // group.
        if (ACancelled && ACancelled())
            return false;
    }
    const int trashCount = DatabaseGroupGetCount(AConnection, kcTrash);

    beginResetModel();
    FRows.swap(rows);
    FGroupID = AGroupID;
    FSearchText = searchText;
    // A negative trash count from the database is stored as 0.
    FTrashCount = std::max(trashCount, 0);
    std::vector<char> matches;
    // With no cancel check, matching always runs to the end, so every row gets a value.
    MatchRows(FSearchText, {}, matches);
    for (std::size_t i = 0; i < FRows.size(); ++i)
        FRows[i].Visible = matches[i] != 0;
    RebuildVisible();
    endResetModel();
    return true;
}

bool TKeyvaleAccountsModel::MatchRows(const QString& ASearchText,
                                      const TKeyvaleCancelCheck& ACancelled,
                                      std::vector<char>& AMatches) const
{
    // Every row starts as a match, so an empty needle leaves all rows visible.
    AMatches.assign(FRows.size(), 1);
    const QString needle = FoldForSearch(ASearchText);
    if (needle.isEmpty())
        return true;
    // The joined haystack uses kColumnSeparator between columns. A needle containing it could
    // match across two columns there, so each account is searched column by column instead.
    if (needle.contains(kColumnSeparator)) {
        // Cannot occur in typed text; matched per column so it never joins two columns.
        for (std::size_t i = 0; i < FRows.size(); ++i) {
            AMatches[i] = AccountMatchesSearch(*FRows[i].Account, ASearchText) ? 1 : 0;
            if (ACancelled && ACancelled())
                return false;
        }
        return true;
    }
    // Both the needle and the haystacks are already upper-cased, so a case-sensitive matcher gives
    // a case-blind search. It is prepared once for all rows.
    const QStringMatcher matcher(needle, Qt::CaseSensitive);
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        AMatches[i] = matcher.indexIn(FRows[i].Haystack) >= 0 ? 1 : 0;
        if (ACancelled && ACancelled())
            return false;
    }
    return true;
}

void TKeyvaleAccountsModel::RebuildVisible()
{
    // Rebuilt after any change to the stored rows or their visibility. Every view-row mapping
    // (AccountAt, data, RowOfAccountID) reads FVisible.
    FVisible.clear();
    FVisible.reserve(FRows.size());
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Visible)
            FVisible.push_back(static_cast<int>(i));
    }
}

bool TKeyvaleAccountsModel::SetSearchText(const QString& ASearchText,
                                          const TKeyvaleCancelCheck& ACancelled)
{
    const QString searchText = AccountSearchTextOf(ASearchText);
    std::vector<char> matches;
    // On cancel, neither the visibility nor FSearchText changes, and the grid keeps its current
    // rows.
    if (!MatchRows(searchText, ACancelled, matches))
        return false;
    beginResetModel();
    FSearchText = searchText;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        FRows[i].Visible = matches[i] != 0;
    RebuildVisible();
    endResetModel();
    return true;
}

void TKeyvaleAccountsModel::Clear()
{
    beginResetModel();
    FRows.clear();
    FVisible.clear();
    endResetModel();
}

int TKeyvaleAccountsModel::LoadedCount() const
{
    return static_cast<int>(FRows.size());
}

TKeyvaleAccount* TKeyvaleAccountsModel::AccountAt(int ARow) const
{
    // Rows are view rows, counted over visible accounts only. Anything outside them gives null.
    if (ARow < 0 || ARow >= static_cast<int>(FVisible.size()))
        return nullptr;
    return FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(ARow)])].Account.get();
}

int TKeyvaleAccountsModel::RowOfAccountID(int AAccountID) const
{
    // A linear scan over visible rows. A hidden or absent account gives -1, and with repeated ids
    // the first visible one wins.
    for (std::size_t r = 0; r < FVisible.size(); ++r) {
        if (FRows[static_cast<std::size_t>(FVisible[r])].Account->AccountID == AAccountID)
            return static_cast<int>(r);
    }
    return -1;
}

void TKeyvaleAccountsModel::AccountChanged(int ARow)
{
    if (ARow < 0 || ARow >= rowCount())
        return;
    Row& row = FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(ARow)])];
    // The haystack is refreshed after the account has been changed through its pointer. The row's
    // visibility under the current search is not re-evaluated here.
    row.Haystack = SearchHaystack(*row.Account);
    if (!FColumns.isEmpty())
        Q_EMIT dataChanged(index(ARow, 0), index(ARow, columnCount() - 1));
}

void TKeyvaleAccountsModel::SetAccountIcon(int ARow, const QByteArray& AFavIcon)
{
    if (ARow < 0 || ARow >= rowCount())
        return;
    Row& row = FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(ARow)])];
    row.FavIcon = AFavIcon;
    // The cached icon is dropped, so the next paint decodes the new bytes. Only column 0 shows an
    // icon, so only its decoration is refreshed.
    row.IconDecoded = false;
    row.Icon = QIcon();
    if (!FColumns.isEmpty())
        Q_EMIT dataChanged(index(ARow, 0), index(ARow, 0), {Qt::DecorationRole});
}

void TKeyvaleAccountsModel::RemoveAccountRow(int ARow)
{
    if (ARow < 0 || ARow >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), ARow, ARow);
    const int removed = FVisible[static_cast<std::size_t>(ARow)];
    // Erasing shifts the stored indexes of later rows, so FVisible is rebuilt before the view is
    // told.
    FRows.erase(FRows.begin() + removed);
    RebuildVisible();
    endRemoveRows();
}

QString TKeyvaleAccountsModel::CellText(const TKeyvaleAccount& AAccount, int AField) const
{
    return AccountCellText(AAccount, AField, HideOptions(), FCategoryName);
}

QIcon TKeyvaleAccountsModel::RowIcon(const Row& ARow) const
{
    // A row without favicon bytes shows the default icon.
    if (ARow.FavIcon.isEmpty())
        return FDefaultIcon;
    if (!ARow.IconDecoded) {
        // An icon that does not decode leaves the cell without one.
        ARow.IconDecoded = true;
        const QImage image = QImage::fromData(ARow.FavIcon);
        if (!image.isNull())
            ARow.Icon = QIcon(QPixmap::fromImage(image));
    }
    return ARow.Icon;
}

int TKeyvaleAccountsModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(FVisible.size());
}

int TKeyvaleAccountsModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TKeyvaleAccountsModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || AIndex.row() >= rowCount() || AIndex.column() >= columnCount())
        return {};
    const Row& row =
        FRows[static_cast<std::size_t>(FVisible[static_cast<std::size_t>(AIndex.row())])];
    const TKeyvaleAccount& account = *row.Account;
    switch (ARole) {
    case Qt::DisplayRole:
        return CellText(account, FieldOfColumn(AIndex.column()));
    case Qt::DecorationRole:
        if (AIndex.column() == 0)
            return RowIcon(row);
        return {};
    case Qt::FontRole:
        // The cell font is built on first use and shared by every cell after that.
        if (!FCellFont) {
            FCellFont = std::make_unique<QFont>();
            FCellFont->setPixelSize(kCellFontPixelSize);
        }
        return *FCellFont;
    case Qt::ForegroundRole:
        return QColor::fromRgba(kCellTextColor);
    case AccountIDRole:
        return account.AccountID;
    case StrengthColorRole:
        return QColor::fromRgba(PassphraseGetScoreColor(account.PasswordStrength));
    default:
        return {};
    }
}

QVariant TKeyvaleAccountsModel::headerData(int ASection, Qt::Orientation AOrientation,
                                           int ARole) const
{
    // Vertical headers and out-of-range sections get nothing.
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= columnCount())
        return {};
    if (ARole == Qt::DisplayRole)
        return AccountFieldHeaderCaption(FColumns[ASection]);
    // FieldRole lets the view find the field number behind a header section.
    if (ARole == FieldRole)
        return FColumns[ASection];
    return {};
}

Qt::ItemFlags TKeyvaleAccountsModel::flags(const QModelIndex& AIndex) const
{
    // Cells are never edited in place.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TKeyvaleAccountsModel::sort(int AColumn, Qt::SortOrder AOrder)
{
    const int field = FieldOfColumn(AColumn);
    // A column with no field, such as the -1 indicator set by ConfigureAccountsGrid, leaves the
    // order as it is.
    if (field < 0)
        return;

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are remembered by account pointer, because the view row of each account
    // changes with the sort.
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const TKeyvaleAccount*> persistentAccounts;
    persistentAccounts.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& i : persistent)
        persistentAccounts.push_back(AccountAt(i.row()));

    // The cell texts are the sort keys, as the user sees them (masked values sort as equal).
    std::vector<QString> keys;
    keys.reserve(FRows.size());
    // Every stored row gets a key, hidden ones included, so the order still holds when a later
    // search shows them.
    for (const Row& row : FRows)
        keys.push_back(CellText(*row.Account, field));
    std::vector<std::size_t> order(FRows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const bool ascending = AOrder == Qt::AscendingOrder;
    // stable_sort keeps rows with equal keys, masked ones included, in their previous order. A
    // descending sort compares the other way round, so it does not simply reverse the ascending
    // result.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = keys[a].compare(keys[b], Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    std::vector<Row> sorted;
    sorted.reserve(FRows.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(FRows[i]));
    FRows.swap(sorted);
    RebuildVisible();
    // Remembered for the SQL ordering of the next LoadAccounts.
    FSortField = field;

    QHash<const TKeyvaleAccount*, int> newRows;
    newRows.reserve(static_cast<qsizetype>(FVisible.size()));
    for (std::size_t r = 0; r < FVisible.size(); ++r)
        newRows.insert(FRows[static_cast<std::size_t>(FVisible[r])].Account.get(),
                       static_cast<int>(r));
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i) {
        const int newRow = newRows.value(persistentAccounts[static_cast<std::size_t>(i)], -1);
        // An account that is not visible has no new row, so its persistent index becomes invalid.
        moved.append(newRow < 0 ? QModelIndex() : index(newRow, persistent[i].column()));
    }
    changePersistentIndexList(persistent, moved);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// --- selection -----------------------------------------------------------------------------

namespace {

TKeyvaleAccountsModel* AccountsModelOf(const QTableView& AGrid)
{
    return qobject_cast<TKeyvaleAccountsModel*>(AGrid.model());
}

// The selected rows in ascending order, each once.
std::vector<int> SelectedRows(const QTableView& AGrid)
{
    std::vector<int> rows;
    const QItemSelectionModel* selection = AGrid.selectionModel();
    if (selection == nullptr)
        return rows;
    // Ranges can overlap under extended selection, so the rows are sorted and made unique below.
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

int GetSelectedRowCount(const QTableView& AGrid, bool AConnected)
{
    // A disconnected grid always counts as having no selection.
    return AConnected ? static_cast<int>(SelectedRows(AGrid).size()) : 0;
}

TKeyvaleAccount* GetSelectedAccount(const QTableView& AGrid, bool AConnected)
{
    const TKeyvaleAccountsModel* model = AccountsModelOf(AGrid);
    if (model == nullptr || GetSelectedRowCount(AGrid, AConnected) != 1)
        return nullptr;
    // Exactly one row must be selected. A wider selection gives null, just as none does.
    return model->AccountAt(SelectedRows(AGrid).front());
}

int GetSelectedRow(const QTableView& AGrid, bool AConnected)
{
    if (GetSelectedRowCount(AGrid, AConnected) != 1)
        return -1;
    return SelectedRows(AGrid).front();
}

int GetSelectedAccountID(const QTableView& AGrid)
{
    // This variant does not take the connection flag. It needs only a model and exactly one
    // selected row.
    const TKeyvaleAccountsModel* model = AccountsModelOf(AGrid);
    const std::vector<int> rows = SelectedRows(AGrid);
    if (model == nullptr || rows.size() != 1)
        return -1;
    const TKeyvaleAccount* account = model->AccountAt(rows.front());
    return account != nullptr ? account->AccountID : -1;
}

std::vector<TKeyvaleAccount*> GetSelectedAccounts(const QTableView& AGrid, bool AConnected)
{
    std::vector<TKeyvaleAccount*> accounts;
    const TKeyvaleAccountsModel* model = AccountsModelOf(AGrid);
    if (model == nullptr || !AConnected)
        return accounts;
    // Rows come back in ascending view order, and rows without an account are skipped.
    for (const int r : SelectedRows(AGrid)) {
        if (TKeyvaleAccount* account = model->AccountAt(r))
            accounts.push_back(account);
    }
    return accounts;
}

bool SelectAccountByID(QTableView& AGrid, int AAccountID)
{
    try {
        TKeyvaleAccountsModel* model = AccountsModelOf(AGrid);
        QItemSelectionModel* selection = AGrid.selectionModel();
        if (model == nullptr || selection == nullptr)
            return false;
        const int lastColumn = std::max(model->columnCount() - 1, 0);
        QItemSelection matching;
        // Every row with that id is selected, and the current index moves to the last of them.
        // With no match, the selection is cleared and the current index goes to row 0, yet the
        // call still returns true.
        int lastMatch = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            const TKeyvaleAccount* account = model->AccountAt(r);
            if (account != nullptr && account->AccountID == AAccountID) {
                matching.select(model->index(r, 0), model->index(r, lastColumn));
                lastMatch = r;
            }
        }
        selection->select(matching,
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index without changing the selection just made.
        selection->setCurrentIndex(model->index(std::max(lastMatch, 0), 0),
                                   QItemSelectionModel::NoUpdate);
        return true;
    } catch (...) {
        return false;
    }
}

void ConfigureAccountsGrid(QTableView& AGrid)
{
    AGrid.setSelectionBehavior(QAbstractItemView::SelectRows);
    AGrid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    AGrid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid.setShowGrid(false);
    AGrid.setWordWrap(false);
    AGrid.setAutoScroll(false);
    AGrid.setDragEnabled(false);
    AGrid.verticalHeader()->setVisible(false);
    AGrid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height that the user cannot resize.
    AGrid.verticalHeader()->setDefaultSectionSize(40);
    AGrid.horizontalHeader()->setDefaultSectionSize(AccountColumnDefaultWidth);
    AGrid.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AGrid.horizontalHeader()->setSortIndicatorShown(true);
    // No sort column until the user clicks a header; enabling sorting sorts by the indicator.
    AGrid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting calls sort() with the indicator's column. The -1 set above maps to no
    // field, so nothing is reordered.
    AGrid.setSortingEnabled(true);
    QPalette palette = AGrid.palette();
    palette.setColor(QPalette::HighlightedText, Qt::white);
    AGrid.setPalette(palette);
}

void ApplyAccountsGridViewMode(QTableView& AGrid, TKeyvaleViewMode AMode)
{
    const bool list = AMode == TKeyvaleViewMode::List;
    // List mode hides the header and horizontal scroll bar. Grid mode shows both, with the scroll
    // bar only as needed.
    AGrid.horizontalHeader()->setVisible(!list);
    AGrid.setHorizontalScrollBarPolicy(list ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The single column of the list always spans the grid.
    AGrid.horizontalHeader()->setStretchLastSection(list);
    // The columns were rebuilt: none of them is the sort column yet.
    AGrid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}
