#include "KeyvaleImportMatching.h"

#include <vector>

namespace {

QStringList Numbered(const QString& stem)
{
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names.push_back(stem + QString::number(i));
    return names;
}

// Equal without regard to the case of the ASCII letters only.
bool SameAsciiWord(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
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
        QStringList list{QStringLiteral("None"),          QStringLiteral("Title"),
                         QStringLiteral("Company"),       QStringLiteral("Username"),
                         QStringLiteral("Password"),      QStringLiteral("URL"),
                         QStringLiteral("Email1"),        QStringLiteral("Email2"),
                         QStringLiteral("RegKey"),        QStringLiteral("Note"),
                         QStringLiteral("Category"),      QStringLiteral("Application"),
                         QStringLiteral("CreationDate"),  QStringLiteral("ModifiedDate"),
                         QStringLiteral("PWModifiedDate")};
        list += Numbered(QStringLiteral("Custom"));
        list += Numbered(QStringLiteral("CuName"));
        return list;
    }();
    return targets;
}

std::optional<QString> KeyvaleGuessHeaderTarget(const QString& field)
{
    // Each test that holds overrides the one before.
    std::optional<QString> target;
    if (field.compare(u"Username", Qt::CaseInsensitive) == 0)
        target = QStringLiteral("Username");
    if (field.compare(u"User Name", Qt::CaseInsensitive) == 0)
        target = QStringLiteral("Username");
    if (field.startsWith(u"Password", Qt::CaseInsensitive))
        target = QStringLiteral("Password");
    if (field.contains(u"Email", Qt::CaseInsensitive))
        target = QStringLiteral("Email1");
    if (field.contains(u"Email2", Qt::CaseInsensitive))
        target = QStringLiteral("Email2");
    return target;
}

std::optional<QString> KeyvaleAutoMatchTarget(const QString& value)
{
    struct Candidate
    {
        QString Word;
        QString Target;
    };
    static const std::vector<Candidate> candidates = [] {
        std::vector<Candidate> list;
        const auto self = [&list](const QString& word) { list.push_back({word, word}); };
        for (const char* word : {"Title", "Company", "Username", "Password", "URL", "Email1",
                                 "Email2", "RegKey", "Note"})
            self(QLatin1String(word));
        list.push_back({QStringLiteral("Category"), QStringLiteral("GroupName")});
        list.push_back({QStringLiteral("GroupName"), QStringLiteral("GroupName")});
        for (const char* word : {"CreationDate", "ModifiedDate", "PWModifiedDate", "Application"})
            self(QLatin1String(word));
        list.push_back({QStringLiteral("link"), QStringLiteral("URL")});
        list.push_back({QStringLiteral("website"), QStringLiteral("URL")});
        for (const QString& word : Numbered(QStringLiteral("Custom")))
            self(word);
        for (const QString& word : Numbered(QStringLiteral("CuName")))
            self(word);
        return list;
    }();
    if (value.isEmpty())
        return std::nullopt;
    for (const Candidate& candidate : candidates) {
        if (SameAsciiWord(candidate.Word, value))
            return candidate.Target;
    }
    return std::nullopt;
}

QString KeyvaleTargetCaption(const QString& target)
{
    return target == u"GroupName" ? QStringLiteral("Category") : target;
}
