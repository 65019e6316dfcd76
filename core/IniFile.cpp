/*
 * Holds an INI file as an ordered list of sections, each an ordered list of key/value pairs. The
 * constructor loads the file once, and nothing goes back to disk until UpdateFile writes the whole
 * content. Every lookup and write matches section and key names case-insensitively through
 * SameName. A missing file yields an empty object. A file that fails UTF-8 decoding or contains a
 * zero byte is marked damaged and left unparsed, so none of its lines are served.
 */
#include "IniFile.h"

#include "fzrtFileUtils.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

TKeyvaleIniFile::TKeyvaleIniFile(QString fileName) : FFileName(std::move(fileName))
{
    QFile file(FFileName);
    // A file that does not exist is not an error: the object starts empty, and a later UpdateFile
    // creates the file.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read " + FFileName.toStdString() + ": " +
                                 file.errorString().toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read " + FFileName.toStdString() + ": " +
                                 file.errorString().toStdString());
    // A UTF-8 byte order mark would sit before the first '[' and hide the first section header, so
    // it is dropped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Zeros and broken characters are what a disk leaves after a crash or a bad sector; the
    // lines between them cannot be trusted to be what was written.
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    // On damage FSections stays empty, so every read returns its default value.
    if (decoder.hasError() || bytes.contains('\0')) {
        FDamaged = true;
        return;
    }
    Parse(text);
}

void TKeyvaleIniFile::Parse(const QString& text)
{
    Section* current = nullptr;
    // Splitting on '\n' alone still handles CRLF files, because trimmed() removes the trailing
    // '\r'.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The name between the brackets is trimmed, so "[ Main ]" and "[main]" land in one
            // section through SameName.
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = nullptr;
            for (Section& section : FSections) {
                if (SameName(section.Name, name)) {
                    current = &section; // a repeated section adds to the first one
                    break;
                }
            }
            if (current == nullptr)
                current = &FSections.emplace_back(Section{name, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines before the first section header, and lines without '=', are skipped silently.
        if (current == nullptr || equals < 0)
            continue;
        // The line is split at the first '=', so "a=b=c" gives key "a" and value "b=c". A key
        // repeated within a section is kept twice, but FindEntry and WriteString act only on the
        // first copy.
        current->Entries.push_back({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
}

const TKeyvaleIniFile::Section* TKeyvaleIniFile::FindSection(const QString& name) const
{
    for (const Section& section : FSections) {
        if (SameName(section.Name, name))
            return &section;
    }
    return nullptr;
}

const TKeyvaleIniFile::Entry* TKeyvaleIniFile::FindEntry(const QString& section,
                                                         const QString& key) const
{
    const Section* found = FindSection(section);
    if (found == nullptr)
        return nullptr;
    for (const Entry& entry : found->Entries) {
        if (SameName(entry.Key, key))
            return &entry;
    }
    return nullptr;
}

bool TKeyvaleIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TKeyvaleIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindEntry(section, key) != nullptr;
}

QString TKeyvaleIniFile::ReadString(const QString& section, const QString& key,
                                    const QString& defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    return entry != nullptr ? entry->Value : defaultValue;
}

void TKeyvaleIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line break would split the entry and let a value forge other keys or sections.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw std::invalid_argument("INI names and values must be single lines");

    auto sectionIt = std::find_if(FSections.begin(), FSections.end(),
                                  [&](const Section& s) { return SameName(s.Name, section); });
    // An unknown section is appended at the end, so ToBytes writes it after every section read
    // from the file.
    if (sectionIt == FSections.end())
        sectionIt = FSections.insert(FSections.end(), Section{section, {}});
    // Updating in place keeps the key's original spelling and position; only a new key is
    // appended.
    for (Entry& entry : sectionIt->Entries) {
        if (SameName(entry.Key, key)) {
            entry.Value = value;
            return;
        }
    }
    sectionIt->Entries.push_back({key, value});
}

int TKeyvaleIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const Entry* entry = FindEntry(section, key);
    if (entry == nullptr)
        return defaultValue;
    bool ok = false;
    // Base 10 only. An empty value, text such as "12x", or a number outside int range fails to
    // convert and yields the default.
    const int value = entry->Value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void TKeyvaleIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

QByteArray TKeyvaleIniFile::ToBytes() const
{
    QString text;
    for (const Section& section : FSections) {
        text += QLatin1Char('[') + section.Name + QLatin1String("]\n");
        for (const Entry& entry : section.Entries)
            text += entry.Key + QLatin1Char('=') + entry.Value + QLatin1Char('\n');
        // A blank line follows each section, and Parse skips blank lines, so the separator adds
        // nothing on re-read.
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Serializes through ToBytes as UTF-8 without a byte order mark. A false return from
// WritePrivateFile becomes a runtime_error naming the file, and the in-memory content stays as it
// was.
void TKeyvaleIniFile::UpdateFile() const
{
    // The program's INI files name the user's vaults: for the owner's eyes only, like the
    // rest of its files (mode 0600, written whole under a temporary name).
    if (!TzrtFiles::WritePrivateFile(FFileName, ToBytes()))
        throw std::runtime_error("Cannot write " + FFileName.toStdString());
}
