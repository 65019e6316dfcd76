/*
 * Imports parsed CSV records as accounts into the vault's SQL connection, all inside one
 * transaction. The constructor turns each column's target into an action once, and drops the
 * header record, or every record when no column would be stored. Start opens the transaction and
 * loads the categories, the unspecified category's id and the time format. ImportNext builds one
 * account through StoreField and inserts it with a row writer made on first use, and Finish
 * commits. A failure in ImportNext or Finish goes through Abort, which rolls back, and is thrown
 * again as TKeyvaleImportError naming a line.
 */
#include "KeyvaleCsvImport.h"

#include "KeyvaleAccount.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultSession.h"
#include "PasswordStrengthUtils.h"
#include "fzrtInternetUtils.h"

#include <QRegularExpression>

#include <algorithm>
#include <sqlite3.h>

namespace {

// The message carries only the line number, so no record value reaches the user or a log.
QString LineText(int line)
{
    return QStringLiteral("The import stopped at line %1 and was undone: nothing was imported.")
        .arg(line);
}

} // namespace

TKeyvaleImportError::TKeyvaleImportError(int line, const QString& text)
    : std::runtime_error(text.toStdString()), FLine(line), FText(text)
{}

// The vault is checked here, inside the delegating constructor, so a closed or read-only vault is
// refused before any record is touched.
TKeyvaleSqlConnection& KeyvaleImportVault(TKeyvaleVaultSession& session)
{
    if (!session.Vault().Connected())
        throw std::runtime_error("No vault is open.");
    if (session.Vault().ReadOnly())
        throw TKeyvaleSqlError(SQLITE_READONLY, KeyvaleVaultReadOnlyMessage().toStdString());
    return session.Vault().Connection();
}

TKeyvaleCsvImport::TKeyvaleCsvImport(TKeyvaleVaultSession& session,
                                     std::vector<TKeyvaleCsvRecord> records,
                                     TKeyvaleCsvImportSettings settings)
    : TKeyvaleCsvImport(KeyvaleImportVault(session), std::move(records), std::move(settings))
{}

TKeyvaleCsvImport::TKeyvaleCsvImport(TKeyvaleSqlConnection& connection,
                                     std::vector<TKeyvaleCsvRecord> records,
                                     TKeyvaleCsvImportSettings settings)
    : FConnection(connection), FRecords(std::move(records)), FSettings(std::move(settings))
{
    // The header is dropped before anything else, so Count and Position never include it.
    if (FSettings.IgnoreFirstRecord && !FRecords.empty())
        FRecords.erase(FRecords.begin());
    // Each column's target is resolved once, not for every record.
    bool storesAny = false;
    for (const QString& target : FSettings.MatchFields) {
        FActions.push_back(ActionFor(target));
        storesAny = storesAny || FActions.back().Action != TAction::None;
    }
    // Every record would become an empty account.
    if (!storesAny)
        FRecords.clear();
}

// Each import column whose ImportName matches sets the result, so a later match wins. The
// category's export name is checked last and overrides any earlier match. A target matching no
// column keeps Action None.
TKeyvaleCsvImport::TColumnAction TKeyvaleCsvImport::ActionFor(const QString& target)
{
    // The column whose target name it is, exactly as written; the category also by the name
    // the export writes for it.
    const TKeyvaleAccountColumn& category = KeyvaleAccountColumnOf(&TKeyvaleAccount::GroupID);
    TColumnAction action;
    for (const TKeyvaleAccountColumn* column : AccountImportColumns) {
        if (target == column->ImportName)
            action.Column = column;
    }
    if (target == category.ExportName)
        action.Column = &category;
    if (action.Column == &category)
        action.Action = TAction::Category;
    else if (action.Column == &KeyvaleAccountColumnOf(&TKeyvaleAccount::URL))
        action.Action = TAction::Url;
    else if (action.Column != nullptr && action.Column->Kind == TKeyvaleColumnKind::Date)
        action.Action = TAction::Date;
    else if (action.Column != nullptr && action.Column->Kind == TKeyvaleColumnKind::Text)
        action.Action = TAction::Text;
    return action;
}

// Applies the same test as the constructor without building an import, so a caller can warn before
// starting.
bool TKeyvaleCsvImport::StoresAnyField(const QStringList& matchFields)
{
    return std::any_of(matchFields.cbegin(), matchFields.cend(), [](const QString& target) {
        return ActionFor(target).Action != TAction::None;
    });
}

TKeyvaleCsvImport::~TKeyvaleCsvImport()
{
    Abort();
}

// The transaction opens before anything is read, so categories added by StoreField belong to it
// and roll back with it.
void TKeyvaleCsvImport::Start()
{
    FTransaction = std::make_unique<TKeyvaleSqlTransaction>(FConnection);
    FGroups = DatabaseGetGroups(FConnection);
    FUnspecifiedID = DatabaseUnspecifiedGroupID(FConnection);
    FTimeFormat = KeyvaleSystemTimeFormat();
    FPosition = 0;
    FImported = 0;
}

int TKeyvaleCsvImport::CategoryFor(const QString& name)
{
    // Names are compared without case, so "Work" in the file reuses a category called "work".
    // Returns -1 when no category matches.
    for (const TKeyvaleGroup& group : FGroups) {
        if (group.GroupName.compare(name, Qt::CaseInsensitive) == 0)
            return group.GroupID;
    }
    return -1;
}

QString TKeyvaleCsvImport::ImportedWebAddress(const QString& value)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (scheme.match(value).hasMatch())
        return value;
    return IncludeLeadingHttpProtocol(value, QStringLiteral("http"));
}

void TKeyvaleCsvImport::StoreField(TKeyvaleAccount& account, const TColumnAction& action,
                                   const QString& value)
{
    const TKeyvaleAccountColumn* column = action.Column;
    switch (action.Action) {
    case TAction::None:
        break;
    case TAction::Text:
        column->Text(account) = value;
        break;
    case TAction::Url:
        account.URL = ImportedWebAddress(value);
        break;
    case TAction::Date:
        account.*(column->DateMember) =
            DatabaseSQLDateTimeToDateTime(value, FSettings.ImportDateTime, FTimeFormat);
        break;
    case TAction::Category: {
        // An empty or unspecified name leaves the GroupID that ImportNext set to FUnspecifiedID.
        if (value.isEmpty() || value == KeyvaleUnspecifiedGroupName)
            break;
        int id = CategoryFor(value);
        if (id == -1) {
            // The new category is also appended to FGroups, so later records naming it, in any
            // case, reuse it instead of adding it again.
            id = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, FConnection, value, -1, -1);
            TKeyvaleGroup group;
            group.GroupID = id;
            group.GroupName = value;
            group.GroupParentID = -1;
            FGroups.push_back(group);
        }
        account.GroupID = id;
        break;
    }
    }
}

QString TKeyvaleCsvImport::NextWebAddress() const
{
    if (AtEnd())
        return QString();
    const TKeyvaleCsvRecord& record = FRecords[static_cast<std::size_t>(FPosition)];
    // A record with 5 fields and 3 targets reads 3 fields. One with 2 fields leaves the third
    // target's member at its default.
    const qsizetype columns =
        std::min<qsizetype>(record.Fields.size(), static_cast<qsizetype>(FActions.size()));
    QString url; // the last web-address column wins, as in ImportNext
    for (qsizetype i = 0; i < columns; ++i) {
        if (FActions[static_cast<std::size_t>(i)].Action == TAction::Url)
            url = ImportedWebAddress(record.Fields[i]);
    }
    return url;
}

void TKeyvaleCsvImport::ImportNext()
{
    if (AtEnd() || !FTransaction)
        return;
    const TKeyvaleCsvRecord& record = FRecords[static_cast<std::size_t>(FPosition)];
    // Position moves on before the write, so a failed record is not tried again. After the Abort
    // below, FTransaction is empty, and further calls return at once.
    ++FPosition;
    try {
        TKeyvaleAccount account(FSettings.ImportDateTime);
        account.GroupID = FUnspecifiedID;
        const qsizetype columns =
            std::min<qsizetype>(record.Fields.size(), static_cast<qsizetype>(FActions.size()));
        for (qsizetype i = 0; i < columns; ++i)
            StoreField(account, FActions[static_cast<std::size_t>(i)], record.Fields[i]);
        // The score is taken only after every field is stored, so it sees the imported password.
        account.PasswordStrength = PassphraseScore(account.Password);
        if (FSettings.RetrieveIcon && !account.URL.isEmpty())
            account.FavIcon = FSettings.RetrieveIcon(account.URL);
        account.ReAttachFile = true;
        if (!FWriter)
            FWriter = std::make_unique<TKeyvaleAccountRowWriter>(FConnection);
        FWriter->Insert(account);
        ++FImported;
    } catch (const std::exception&) {
        Abort();
        // Every record written so far has been undone by Abort, and Imported is back to 0.
        throw TKeyvaleImportError(record.Line, LineText(record.Line));
    }
}

void TKeyvaleCsvImport::Finish()
{
    if (!FTransaction)
        return;
    try {
        // The writer is released before the commit, in the same order that Abort uses.
        FWriter.reset();
        FTransaction->Commit();
        FTransaction.reset();
    } catch (const std::exception&) {
        Abort();
        // The last record's line is reported, or 0 when there were no records.
        const int line = FRecords.empty() ? 0 : FRecords.back().Line;
        throw TKeyvaleImportError(line, LineText(line));
    }
}

void TKeyvaleCsvImport::Abort() noexcept
{
    // Both resets do nothing when there is nothing to undo, so Abort is harmless after Finish or a
    // second Abort.
    FWriter.reset();
    FTransaction.reset(); // the guard rolls back
    FImported = 0;
}
