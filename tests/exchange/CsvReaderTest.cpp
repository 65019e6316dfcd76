// Reading comma-separated files: quoting, line breaks, malformed records and their lines,
// encodings, and our own export read back exactly.

#include "CsvFileSupport.h"
#include "KeyvaleCsvReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// Drops each record's line number, keeping only its fields for comparison.
QList<QStringList> FieldsOf(const TKeyvaleCsvContent& content)
{
    QList<QStringList> rows;
    for (const TKeyvaleCsvRecord& record : content.Records)
        rows.push_back(record.Fields);
    return rows;
}

} // namespace

TEST(CsvReaderTest, SplitsRecordsAsTheQuotingSays)
{
    struct Case
    {
        const char* name;
        QString text;
        QList<QStringList> fields;
        std::vector<int> malformed;
    };
    const auto L = [](std::initializer_list<const char*> words) {
        QStringList list;
        for (const char* word : words)
            list.push_back(QString::fromUtf8(word));
        return list;
    };
    // Each case lists the records that survive and the lines of malformed records. A malformed
    // record is left out whole, and reading resumes after the line where the fault was found.
    const Case cases[] = {
        {"empty file", QString(), {}, {}},
        {"empty lines are no records", QStringLiteral("\n\r\n  \na\n"), {L({"a"})}, {}},
        {"bare fields lose their blanks", QStringLiteral(" a , b ,c"), {L({"a", "b", "c"})}, {}},
        {"quoted fields keep their blanks",
         QStringLiteral("\" a \",\"  \""),
         {L({" a ", "  "})},
         {}},
        {"doubled quote is one quote",
         QStringLiteral("\"a\"\"b\",\"\"\"\""),
         {L({"a\"b", "\""})},
         {}},
        {"commas inside quotes stay, doubled too",
         QStringLiteral("\"a,,b\",\"\",\",\""),
         {L({"a,,b", "", ","})},
         {}},
        {"quote comma inside a value", QStringLiteral("\"x\"\",y\",z"), {L({"x\",y", "z"})}, {}},
        {"quoted then bare and back",
         QStringLiteral("\"a\",b\nc,\"d\""),
         {L({"a", "b"}), L({"c", "d"})},
         {}},
        {"line breaks inside quotes",
         QStringLiteral("\"a\nb\r\nc\",d\ne"),
         {L({"a\nb\r\nc", "d"}), L({"e"})},
         {}},
        {"marker becomes a line feed",
         QStringLiteral("\"a<br>b\",c<br>d"),
         {L({"a\nb", "c\nd"})},
         {}},
        {"trailing comma gives an empty last field", QStringLiteral("a,\n"), {L({"a", ""})}, {}},
        {"CR and CRLF end lines", QStringLiteral("a\rb\r\nc"), {L({"a"}), L({"b"}), L({"c"})}, {}},
        {"blanks after a closing quote", QStringLiteral("\"a\"  ,\"b\"\t\n"), {L({"a", "b"})}, {}},
        {"text after a closing quote is malformed",
         QStringLiteral("ok\n\"a\"x,b\nnext"),
         {L({"ok"}), L({"next"})},
         {2}},
        {"fault on a later line of a record resumes after that line",
         QStringLiteral("\"a\nb\"c\nd\ne"),
         {L({"d"}), L({"e"})},
         {1}},
        {"quote that never closes skips one line only",
         QStringLiteral("a\n\"b,c\nd,e\n"),
         {L({"a"}), L({"d", "e"})},
         {2}},
        {"byte-order mark is not text", QStringLiteral("\xFEFF\"Title\""), {L({"Title"})}, {}},
        {"non-ASCII", QString::fromUtf8("\"Grüße ☃\",日本"), {L({"Grüße ☃", "日本"})}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parses already-decoded text, so encoding plays no part in these cases.
        const TKeyvaleCsvContent content = KeyvaleReadCsvText(c.text);
        EXPECT_EQ(FieldsOf(content), c.fields);
        EXPECT_EQ(content.MalformedLines, c.malformed);
    }
}

TEST(CsvReaderTest, RecordsKnowTheLineTheyStartOn)
{
    const TKeyvaleCsvContent content =
        KeyvaleReadCsvText(QStringLiteral("a\n\"b\nc\nd\",e\n\nf\r\ng\rh\n\"x\"y\ni"));
    std::vector<int> lines;
    for (const TKeyvaleCsvRecord& record : content.Records)
        lines.push_back(record.Line);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 6, 7, 8, 10}));
    EXPECT_EQ(content.MalformedLines, std::vector<int>{9});
}

TEST(CsvReaderTest, ExportedValuesComeBackEqual)
{
    // Pieces that stress the quoting; a value's line breaks come back as line feeds, since the
    // export writes every kind as one marker.
    const QStringList pieces{QStringLiteral("\""),   QStringLiteral(","),    QStringLiteral("\","),
                             QStringLiteral(",,"),   QStringLiteral("\r"),   QStringLiteral("\n"),
                             QStringLiteral("\r\n"), QStringLiteral(" "),    QStringLiteral("\t"),
                             QStringLiteral("\"\""), QStringLiteral("x"),    QString::fromUtf8("é"),
                             QString::fromUtf8("☃"), QString::fromUtf8("𝄞"), QStringLiteral("<"),
                             QStringLiteral("br>"),  QStringLiteral(",\""),  QStringLiteral("abc")};
    // A fixed seed makes all 300 rounds the same on every run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        QList<QStringList> rows;
        QList<QStringList> expected;
        const int rowCount = 1 + static_cast<int>(random() % 4);
        for (int r = 0; r < rowCount; ++r) {
            QStringList row;
            QStringList want;
            const int fieldCount = 1 + static_cast<int>(random() % 6);
            for (int f = 0; f < fieldCount; ++f) {
                QString value;
                const int length = static_cast<int>(random() % 8);
                for (int p = 0; p < length; ++p)
                    value += pieces[static_cast<qsizetype>(random() % pieces.size())];
                row.push_back(value);
                QString normal = value;
                // The expected value turns each CRLF into two line feeds, a lone CR into one, and
                // a literal "<br>" into one line feed, as the reader turns the marker into a line
                // feed.
                normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n\n"));
                normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                normal.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
                want.push_back(normal);
            }
            rows.push_back(row);
            expected.push_back(want);
        }
        const QByteArray bytes = ExportFileBytes(rows);
        const TKeyvaleCsvContent content = KeyvaleReadCsvText(KeyvaleDecodeCsvBytes(bytes));
        ASSERT_TRUE(content.MalformedLines.empty()) << bytes.toStdString();
        // One record more than the rows written: the header line that ExportFileBytes puts first.
        ASSERT_EQ(content.Records.size(), static_cast<std::size_t>(rowCount + 1));
        EXPECT_EQ(content.Records.front().Fields, ExportHeaderNames());
        expected.push_front(ExportHeaderNames());
        ASSERT_EQ(FieldsOf(content), expected) << bytes.toStdString();
    }
}

TEST(CsvReaderTest, EncodingComesFromTheMarkElseUtf8ElseLatin1)
{
    const QString text = QString::fromUtf8("Grüße,☃");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    // UTF-16LE with its mark FF FE, each code unit written low byte first; every character of text
    // fits in one unit.
    QByteArray utf16le("\xFF\xFE", 2);
    for (const QChar c : text) {
        utf16le.append(static_cast<char>(c.unicode() & 0xff));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    const Case cases[] = {
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), text},
        {"UTF-8 without mark", text.toUtf8(), text},
        {"UTF-16 little-endian with mark", utf16le, text},
        {"Latin-1 without mark",
         QByteArray("Gr\xFC\xDF"
                    "e"),
         QString::fromUtf8("Grüße")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyvaleDecodeCsvBytes(c.bytes), c.expected);
    }
}

TEST(CsvReaderTest, LoadsAFileAndLeavesContentAloneWhenThereIsNone)
{
    const QString folder = MakeTestFolder();
    const QString path = folder + QStringLiteral("/in.csv");
    WriteWholeFile(path, ExportFileBytes({{QStringLiteral("t"), QStringLiteral("u")}}));
    TKeyvaleCsvContent content;
    ASSERT_TRUE(KeyvaleLoadCsvFile(path, content));
    ASSERT_EQ(content.Records.size(), 2u);
    EXPECT_EQ(content.Records[1].Fields, (QStringList{QStringLiteral("t"), QStringLiteral("u")}));

    // A missing file and a folder both fail to load.
    EXPECT_FALSE(KeyvaleLoadCsvFile(folder + QStringLiteral("/missing.csv"), content));
    EXPECT_FALSE(KeyvaleLoadCsvFile(folder, content));
    // A failed load leaves the content from the earlier load untouched.
    EXPECT_EQ(content.Records.size(), 2u);
}

TEST(CsvReaderTest, EachLineIsReadInTheFileEncodingOrNamedAsUnreadable)
{
    const QByteArray password = QString::fromUtf8("pässwörd").toUtf8();
    QByteArray utf16le("\xFF\xFE", 2);
    // Hand-built UTF-16LE with a mark, laid out the same way as in the encoding test above.
    for (const QChar c : QString::fromUtf8("a,ü\nb,☃")) {
        utf16le.append(static_cast<char>(c.unicode() & 0xff));
        utf16le.append(static_cast<char>(c.unicode() >> 8));
    }
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QList<QStringList> fields;
        std::vector<int> unreadable;
        bool latin1;
    };
    const auto L = [](std::initializer_list<const char*> words) {
        QStringList list;
        for (const char* word : words)
            list.push_back(QString::fromUtf8(word));
        return list;
    };
    // Lines that do not decode are listed as unreadable, and any record touching them is dropped.
    // In these cases the file is read as Latin-1 only when there is no mark and no line holds
    // valid multi-byte UTF-8.
    const Case cases[] = {
        {"one stray byte: the other lines stay UTF-8",
         "Title,Password\nMail," + password + "\nBad,caf\xE9\r\nSnow,\"☃\"\n",
         {L({"Title", "Password"}), L({"Mail", "pässwörd"}), L({"Snow", "☃"})},
         {3},
         false},
        {"a line that mixes UTF-8 and a stray byte",
         "a,ü\nb,ü\xFC\nc,d",
         {L({"a", "ü"}), L({"c", "d"})},
         {2},
         false},
        {"a stray byte on the second line of a quoted value leaves the record out",
         "\"one\ntw\xF6\",x\rnext,ö",
         {L({"next", "ö"})},
         {2},
         false},
        {"UTF-8 mark: a stray byte is no reason to read Latin-1",
         "\xEF\xBB\xBFx,caf\xE9\ny,z",
         {L({"y", "z"})},
         {1},
         false},
        {"wholly Latin-1",
         "Gr\xFC\xDF"
         "e,caf\xE9\nplain,ascii\n\xA9,\"\xE6\"",
         {L({"Grüße", "café"}), L({"plain", "ascii"}), L({"©", "æ"})},
         {},
         true},
        {"plain ASCII", "a,b\n", {L({"a", "b"})}, {}, false},
        {"UTF-16 by its mark", utf16le, {L({"a", "ü"}), L({"b", "☃"})}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TKeyvaleCsvContent content = KeyvaleReadCsvBytes(c.bytes);
        EXPECT_EQ(FieldsOf(content), c.fields);
        EXPECT_EQ(content.UnreadableLines, c.unreadable);
        EXPECT_EQ(content.ReadAsLatin1, c.latin1);
        // An unreadable line is never also counted as malformed.
        EXPECT_TRUE(content.MalformedLines.empty());
    }
}
