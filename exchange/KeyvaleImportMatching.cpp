#include "KeyvaleImportMatching.h"

#include "KeyvaleAccountColumns.h"

namespace {

// The category column's target is the name the export writes for it, "GroupName"; the match
// list shows it as "Category", the column's target name.
const TKeyvaleAccountColumn& CategoryColumn()
{
    return KeyvaleAccountColumnOf(&TKeyvaleAccount::GroupID);
}

QString MatchTarget(const TKeyvaleAccountColumn& column)
{
    return &column == &CategoryColumn() ? column.ExportName : column.ImportName;
}

// Equal without regard to the case of the ASCII letters only.
bool SameAsciiWord(QLatin1String a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = static_cast<unsigned char>(a[i].toLatin1());
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

const QStringList& KeyvaleImportTargets()
{
    static const QStringList targets = [] {
        QStringList list{KeyvaleNoImportTarget};
        for (const TKeyvaleAccountColumn* column : AccountImportColumns)
            list.push_back(column->ImportName);
        return list;
    }();
    return targets;
}

std::optional<QString> KeyvaleGuessHeaderTarget(const QString& field)
{
    const QLatin1String username = KeyvaleAccountColumnOf(&TKeyvaleAccount::Username).ImportName;
    const QLatin1String password = KeyvaleAccountColumnOf(&TKeyvaleAccount::Password).ImportName;
    const QLatin1String email1 = KeyvaleAccountColumnOf(&TKeyvaleAccount::Email1).ImportName;
    const QLatin1String email2 = KeyvaleAccountColumnOf(&TKeyvaleAccount::Email2).ImportName;
    // Each test that holds overrides the one before.
    std::optional<QString> target;
    if (field.compare(username, Qt::CaseInsensitive) == 0)
        target = username;
    if (field.compare(u"User Name", Qt::CaseInsensitive) == 0)
        target = username;
    if (field.startsWith(password, Qt::CaseInsensitive))
        target = password;
    if (field.contains(u"Email", Qt::CaseInsensitive))
        target = email1;
    if (field.contains(email2, Qt::CaseInsensitive))
        target = email2;
    return target;
}

std::optional<QString> KeyvaleAutoMatchTarget(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    // A column is matched by its target name and by the name the export writes for it, so
    // that every column of an exported file but the attachment's name finds its field again.
    // No two columns share a name, so the order of the tests does not matter.
    for (const TKeyvaleAccountColumn* column : AccountImportColumns) {
        if (SameAsciiWord(column->ImportName, value) || SameAsciiWord(column->ExportName, value))
            return MatchTarget(*column);
    }
    if (SameAsciiWord(QLatin1String("link"), value))
        return MatchTarget(KeyvaleAccountColumnOf(&TKeyvaleAccount::URL));
    return std::nullopt;
}

QString KeyvaleTargetCaption(const QString& target)
{
    return target == CategoryColumn().ExportName ? QString(CategoryColumn().ImportName) : target;
}
