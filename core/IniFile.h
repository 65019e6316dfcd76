#pragma once

#include <QString>

#include <vector>

// An INI file held in memory: read whole at construction, changed in memory, written back
// whole by UpdateFile. Sections and keys keep the order in which they were read or first
// written; section and key names are compared without regard to case. Comment lines (";")
// and lines outside any section or without "=" are not kept.
class TKeyvaleIniFile
{
public:
    // A missing file reads as empty; an existing file that cannot be read throws
    // std::runtime_error. A file that is not text (a NUL byte, or bytes that are not UTF-8)
    // is damaged: nothing in it is believed, it reads as empty and Damaged() tells so.
    explicit TKeyvaleIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }
    bool Damaged() const { return FDamaged; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // A value that is not a decimal integer (or is out of range) gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int value);

    // The whole file as it would be written: "[Section]" lines, "Key=Value" lines and a blank
    // line after each section, UTF-8 with LF line ends.
    QByteArray ToBytes() const;
    // Writes the file back; throws std::runtime_error when it cannot be written.
    void UpdateFile() const;

private:
    struct Entry
    {
        QString Key;
        QString Value;
    };
    struct Section
    {
        QString Name;
        std::vector<Entry> Entries;
    };

    const Section* FindSection(const QString& name) const;
    const Entry* FindEntry(const QString& section, const QString& key) const;
    void Parse(const QString& text);

    QString FFileName;
    std::vector<Section> FSections;
    bool FDamaged = false;
};
