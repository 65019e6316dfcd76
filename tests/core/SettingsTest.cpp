/*
 * Tests for the settings object's binary stream and for the settings file on disk. Small helpers
 * assemble expected streams byte by byte: a signature and class-name header, then records made of
 * a length-prefixed property name followed by a typed value, then two closing zero bytes. Tests
 * compare these with SaveToStream and feed them to LoadFromStream to check which encoding the
 * writer picks, which encodings the reader accepts, and what is kept when reading stops early. A
 * fixture frees the global instance before and after each test, so each file test starts with none
 * and checks loading into it, whole-file replacement on save, and keeping a copy of a file that
 * did not load whole.
 */
#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Pieces of a settings stream, put together by hand from the file layout.

QByteArray Name(QByteArrayView name)
{
    // One length byte, then the bytes, so only names of up to 255 bytes can be built; "ViewMode"
    // becomes 08 followed by its eight letters.
    return QByteArray(1, static_cast<char>(name.size())) + name.toByteArray();
}

// Turns hex text into raw bytes: "03F500" gives the three bytes 03 F5 00.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Least significant byte first: 256 gives 00 01 00 00, the length the 256-byte LString case
// expects.
QByteArray Le32(quint32 value)
{
    // Filled by shifting 8, 16 and 24 bits and masking each byte, so negative lengths such as
    // FFFFFFFF can be written for the reader's error cases.
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Booleans carry no payload: the value type byte alone is the value, 08 for false and 09 for true.
const QByteArray FalseValue = Hex("08");
const QByteArray kTrueValue = Hex("09");

// Type 06 with a one-byte length, so this short form holds at most 255 bytes.
QByteArray Ascii(QByteArrayView text)
{
    return Hex("06") + Name(text);
}

// Type 0C with a four-byte length, the form for ASCII text longer than 255 bytes.
QByteArray LongAscii(QByteArrayView text)
{
    return Hex("0C") + Le32(static_cast<quint32>(text.size())) + text.toByteArray();
}

// Type 14 with the count of UTF-8 bytes: "Café" gives 14 05 00 00 00 43 61 66 C3 A9.
QByteArray Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return Hex("14") + Le32(static_cast<quint32>(bytes.size())) + bytes;
}

// Type 12 with the count of UTF-16 units, not bytes; "é" gives 12 01 00 00 00 E9 00.
QByteArray Utf16(const QString& text)
{
    QByteArray bytes = Hex("12") + Le32(static_cast<quint32>(text.size()));
    for (const QChar c : text) {
        // Each unit goes out low byte first, so an unpaired surrogate is kept exactly as the
        // string holds it.
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Type 07 with a short name, the form used for view-mode names and for Booleans spelled as words.
QByteArray Ident(QByteArrayView name)
{
    return Hex("07") + Name(name);
}

// A record is the property name followed at once by its value, with no separator or length of its
// own, so a broken value leaves the reader out of step with what follows.
QByteArray Record(QByteArrayView name, const QByteArray& value)
{
    return Name(name) + value;
}

// Type 01 opens the list and a zero byte closes it, so an empty list is 01 00.
QByteArray List(const std::vector<QByteArray>& entries)
{
    QByteArray bytes = Hex("01");
    for (const QByteArray& entry : entries)
        bytes += entry;
    return bytes + Hex("00");
}

// Signature, class name, then a zero length byte for an empty object name.
const QByteArray Header = QByteArray("TPF0") + Name("TKeyValeAppSettings") + Hex("00");
// The first zero ends the property records and the second ends the (empty) list of child objects.
const QByteArray End = Hex("0000");

QByteArray Stream(const QByteArray& records)
{
    return Header + records + End;
}

// The labels a new object holds: seven named ones, then "Custom 8" up to "Custom 20", twenty in
// all.
const QStringList kDefaultLabels{
    QStringLiteral("Telephone"), QStringLiteral("Fax"),       QStringLiteral("Address"),
    QStringLiteral("City"),      QStringLiteral("State"),     QStringLiteral("Zip Code"),
    QStringLiteral("Country"),   QStringLiteral("Custom 8"),  QStringLiteral("Custom 9"),
    QStringLiteral("Custom 10"), QStringLiteral("Custom 11"), QStringLiteral("Custom 12"),
    QStringLiteral("Custom 13"), QStringLiteral("Custom 14"), QStringLiteral("Custom 15"),
    QStringLiteral("Custom 16"), QStringLiteral("Custom 17"), QStringLiteral("Custom 18"),
    QStringLiteral("Custom 19"), QStringLiteral("Custom 20")};

// Every stored property as "Name=value", so that a mismatch names the property.
QStringList Describe(const TKeyValeAppSettings& s)
{
    // Booleans spelled as words so a failure message reads as the property's value.
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const auto n = [](qint32 v) { return QString::number(v); };
    // CustomFields is shown with its count as well, because joining cannot tell an empty list from
    // a list of one empty label: both join to nothing.
    return {
        QStringLiteral("BackupFolder=") + s.BackupFolder,
        QStringLiteral("HideUsernames=") + b(s.HideUsernames),
        QStringLiteral("HidePasswords=") + b(s.HidePasswords),
        QStringLiteral("HideNotes=") + b(s.HideNotes),
        QStringLiteral("ShowGridLines=") + b(s.ShowGridLines),
        QStringLiteral("ShowNotesPnl=") + b(s.ShowNotesPnl),
        QStringLiteral("RunInTray=") + b(s.RunInTray),
        QStringLiteral("CloseToTray=") + b(s.CloseToTray),
        QStringLiteral("AutoOpenAtStart=") + b(s.AutoOpenAtStart),
        QStringLiteral("AutoOpenDatabase=") + s.AutoOpenDatabase,
        QStringLiteral("AutoLogout=") + b(s.AutoLogout),
        QStringLiteral("RestorePrompt=") + b(s.RestorePrompt),
        QStringLiteral("GroupSize=") + n(s.GroupSize),
        QStringLiteral("NoteSize=") + n(s.NoteSize),
        QStringLiteral("WarnNoGroup=") + b(s.WarnNoGroup),
        QStringLiteral("VerifyEmail=") + b(s.VerifyEmail),
        QStringLiteral("LastCopied=") + s.LastCopied,
        QStringLiteral("ShowMinimizeMessage=") + b(s.ShowMinimizeMessage),
        QStringLiteral("CustomFields=[") + s.CustomFields.join(QStringLiteral("|")) +
            QStringLiteral("] count ") + QString::number(s.CustomFields.size()),
        QStringLiteral("ClearCBonExit=") + b(s.ClearCBonExit),
        QStringLiteral("ClearCBtimerOn=") + b(s.ClearCBtimerOn),
        QStringLiteral("ClearCBtimerInterval=") + n(s.ClearCBtimerInterval),
        QStringLiteral("DeleteToBin=") + b(s.DeleteToBin),
        QStringLiteral("ColumnDisplayPrevious=") + s.ColumnDisplayPrevious,
        QStringLiteral("ColumnDisplay=") + s.ColumnDisplay,
        QStringLiteral("ColumnWidths=") + s.ColumnWidths,
        QStringLiteral("ColumnWidthList=") + n(s.ColumnWidthList),
        QStringLiteral("ColumnSort=") + n(s.ColumnSort),
        QStringLiteral("ColumnDirection=") + b(s.ColumnDirection),
        QStringLiteral("MovedVersion3Files=") + b(s.MovedVersion3Files),
        QStringLiteral("ViewMode=") + n(static_cast<int>(s.ViewMode)),
        QStringLiteral("EmailLocalStorage=") + b(s.EmailLocalStorage),
        QStringLiteral("ShowGroupCounts=") + b(s.ShowGroupCounts),
        QStringLiteral("AutoRetrieveFavIcons=") + b(s.AutoRetrieveFavIcons),
    };
}

// Appends "Custom n" from the list's size plus one up to 20: four labels get "Custom 5" to "Custom
// 20"; a list of twenty or more is returned unchanged.
QStringList FilledToTwenty(QStringList labels)
{
    for (qsizetype n = labels.size() + 1; n <= 20; ++n)
        labels.append(QStringLiteral("Custom %1").arg(n));
    return labels;
}

// Every property away from its default, with texts and labels of each encoding.
void SetEveryProperty(TKeyValeAppSettings& s)
{
    // Contains é, so UTF-8 is shorter than UTF-16 and the cut test builds this value with Utf8.
    s.BackupFolder = QStringLiteral("/home/me/Sauvegardes récentes");
    s.HideUsernames = true;
    s.HidePasswords = false;
    s.HideNotes = true;
    s.ShowGridLines = false;
    s.ShowNotesPnl = false;
    s.RunInTray = true;
    s.CloseToTray = true;
    s.AutoOpenAtStart = false;
    // The 300 'v's take the ASCII path past 255 bytes, so it needs the four-byte-length LongAscii
    // form.
    s.AutoOpenDatabase = QStringLiteral("/home/me/%1.kvd").arg(QString(300, QLatin1Char('v')));
    s.AutoLogout = true;
    s.RestorePrompt = false;
    // -5 fits a signed byte and is written as 02 FB.
    s.GroupSize = -5;
    // 40000 is above 32767, so it takes the Int32 form 04 40 9C 00 00.
    s.NoteSize = 40000;
    s.WarnNoGroup = true;
    s.VerifyEmail = false;
    // Two characters taking six UTF-8 bytes but only four as UTF-16, so the cut test builds this
    // one with Utf16.
    s.LastCopied = QString::fromUtf8("\xE5\xA4\x87\xE4\xBB\xBD");
    s.ShowMinimizeMessage = false;
    // One entry of each kind: ASCII, empty, accented (UTF-8 shorter) and two characters whose
    // UTF-16 form is shorter.
    s.CustomFields = {QStringLiteral("Phone"), QString(), QStringLiteral("Straße"),
                      QString::fromUtf8("\xE7\x94\xB5\xE8\xAF\x9D")};
    s.ClearCBonExit = false;
    s.ClearCBtimerOn = true;
    // Below -32768, so written as Int32: 04 90 EE FE FF.
    s.ClearCBtimerInterval = -70000;
    s.DeleteToBin = false;
    s.ColumnDisplayPrevious = QStringLiteral("1,2,3");
    s.ColumnDisplay = QStringLiteral("1,2,3,4");
    s.ColumnWidths = QStringLiteral("100,200");
    s.ColumnWidthList = 300;
    s.ColumnSort = 7;
    s.ColumnDirection = false;
    s.MovedVersion3Files = true;
    s.ViewMode = TKeyvaleViewMode::List;
    s.EmailLocalStorage = true;
    s.ShowGroupCounts = false;
    s.AutoRetrieveFavIcons = false;
}

TEST(SettingsObject, NewObjectHoldsTheDefaults)
{
    const TKeyValeAppSettings s;
    EXPECT_TRUE(s.BackupFolder.isEmpty());
    EXPECT_FALSE(s.HideUsernames);
    EXPECT_TRUE(s.HidePasswords);
    EXPECT_TRUE(s.AutoOpenAtStart);
    EXPECT_EQ(s.GroupSize, 245);
    EXPECT_EQ(s.NoteSize, 100);
    EXPECT_EQ(s.ClearCBtimerInterval, 600000);
    EXPECT_EQ(s.ColumnWidthList, 175);
    EXPECT_EQ(s.ColumnSort, 0);
    EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::Unset);
    // A new object has no file name; only a load or a save gives it one.
    EXPECT_TRUE(s.SettingsFile().isEmpty());
    EXPECT_EQ(s.CustomFields, kDefaultLabels);
    EXPECT_EQ(TKeyValeAppSettings::DefaultCustomFields(), kDefaultLabels);
}

// The default values in the stream: 245 is over 127 and needs Int16 (03 F5 00), 100 fits Int8 (02
// 64), 600000 needs Int32 (04 C0 27 09 00) and 175 needs Int16 (03 AF 00).
TEST(SettingsStream, DefaultObjectIsWrittenByteForByte)
{
    // All twenty default labels are ASCII and short, so each entry is the one-byte-length form.
    QByteArray labels = Hex("01");
    for (const QString& label : kDefaultLabels)
        labels += Ascii(label.toLatin1());
    labels += Hex("00");

    // Empty texts are absent; every Boolean and integer is present.
    const QByteArray expected = Stream(
        Record("HideUsernames", FalseValue) + Record("HidePasswords", kTrueValue) +
        Record("HideNotes", FalseValue) + Record("ShowGridLines", kTrueValue) +
        Record("ShowNotesPnl", kTrueValue) + Record("RunInTray", FalseValue) +
        Record("CloseToTray", FalseValue) + Record("AutoOpenAtStart", kTrueValue) +
        Record("AutoLogout", FalseValue) + Record("RestorePrompt", kTrueValue) +
        Record("GroupSize", Hex("03F500")) + Record("NoteSize", Hex("0264")) +
        Record("WarnNoGroup", FalseValue) + Record("VerifyEmail", kTrueValue) +
        Record("ShowMinimizeMessage", kTrueValue) + Record("CustomFields.Strings", labels) +
        Record("ClearCBonExit", kTrueValue) + Record("ClearCBtimerOn", FalseValue) +
        Record("ClearCBtimerInterval", Hex("04C0270900")) + Record("DeleteToBin", kTrueValue) +
        Record("ColumnWidthList", Hex("03AF00")) + Record("ColumnSort", Hex("0200")) +
        Record("ColumnDirection", kTrueValue) + Record("MovedVersion3Files", FalseValue) +
        Record("ViewMode", Ident("Unset")) + Record("EmailLocalStorage", FalseValue) +
        Record("ShowGroupCounts", kTrueValue) + Record("AutoRetrieveFavIcons", kTrueValue));

    // Compared as spaced hex so a mismatch shows the byte offset in the failure message.
    EXPECT_EQ(TKeyValeAppSettings().SaveToStream().toHex(' ').toStdString(),
              expected.toHex(' ').toStdString());
}

TEST(SettingsStream, IntegersTakeTheSmallestType)
{
    // Each type's limits and the values one past them: 127 is the last Int8, 128 the first Int16,
    // 32768 the first Int32.
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    const struct
    {
        qint32 value;
        const char* hex;
    } cases[] = {
        {0, "0200"},           {-1, "02FF"},           {127, "027F"},        {-128, "0280"},
        {128, "038000"},       {-129, "037FFF"},       {32767, "03FF7F"},    {-32768, "030080"},
        {32768, "0400800000"}, {-32769, "04FF7FFFFF"}, {kMax, "04FFFFFF7F"}, {kMin, "0400000080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TKeyValeAppSettings s;
        s.GroupSize = c.value;
        const QByteArray stream = s.SaveToStream();
        // The GroupSize record must be followed at once by the next name, so a value written in a
        // wider type than the case expects does not match.
        EXPECT_TRUE(stream.contains(Record("GroupSize", Hex(c.hex)) + Name("NoteSize")))
            << stream.toHex(' ').constData();

        // Each width must also load back to the same signed value, which checks the sign extension
        // of 02FF to -1.
        TKeyValeAppSettings loaded;
        EXPECT_TRUE(loaded.LoadFromStream(stream));
        EXPECT_EQ(loaded.GroupSize, c.value);
    }
}

TEST(SettingsStream, TextsChooseTheirEncoding)
{
    // A high surrogate with no low one has no UTF-8 form, so only the UTF-16 record can keep it.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("bcdef");
    const struct
    {
        const char* what;
        QString text;
        // The rule the cases trace: all-ASCII text (controls included) takes 06 up to 255 bytes
        // and 0C from 256; other text takes UTF-8 only when it is strictly shorter than UTF-16, so
        // "é" (2 against 2 bytes) goes to UTF-16 and "aé" (3 against 4) to UTF-8.
        QByteArray value;
    } cases[] = {
        {"short ASCII", QStringLiteral("/home/me/Backups"), Ascii("/home/me/Backups")},
        {"ASCII with controls", QStringLiteral("a\tb\x01"), Ascii("a\tb\x01")},
        {"255 ASCII bytes", QString(255, QLatin1Char('a')), Hex("06FF") + QByteArray(255, 'a')},
        {"256 ASCII bytes", QString(256, QLatin1Char('a')),
         Hex("0C00010000") + QByteArray(256, 'a')},
        {"Latin accents, UTF-8 shorter", QStringLiteral("Café"), Hex("1405000000436166C3A9")},
        {"one accent, UTF-8 as long as UTF-16", QStringLiteral("é"), Hex("1201000000E900")},
        {"one accent after ASCII", QStringLiteral("aé"), Hex("140300000061C3A9")},
        {"CJK, UTF-16 shorter", QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81"),
         Hex("1202000000C65B0178")},
        {"surrogate pair, equal sizes", QString::fromUtf8("\xF0\x9F\x98\x80"),
         Hex("12020000003DD800DE")},
        {"unpaired surrogate kept exactly", lone, Utf16(lone)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        s.BackupFolder = c.text;
        const QByteArray stream = s.SaveToStream();
        // The header directly followed by BackupFolder proves it is written first, and the
        // following name proves the value ends where the case says.
        EXPECT_TRUE(
            stream.contains(Header + Record("BackupFolder", c.value) + Name("HideUsernames")))
            << stream.left(64 + c.value.size()).toHex(' ').constData();

        TKeyValeAppSettings loaded;
        EXPECT_TRUE(loaded.LoadFromStream(stream));
        EXPECT_EQ(loaded.BackupFolder, c.text);
    }
}

TEST(SettingsStream, CustomFieldListRecord)
{
    const struct
    {
        const char* what;
        QStringList labels;
        QByteArray record; // empty: no record at all
    } cases[] = {
        {"mixed entries",
         {QStringLiteral("Home"), QString(), QStringLiteral("Büro")},
         Record("CustomFields.Strings",
                List({Ascii("Home"), Hex("1200000000"), Hex("1405000000") + "B\xC3\xBCro"}))},
        {"one empty entry", {QString()}, Record("CustomFields.Strings", Hex("01120000000000"))},
        {"empty list", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        s.CustomFields = c.labels;
        const QByteArray stream = s.SaveToStream();
        // With the case's record empty, this expects ShowMinimizeMessage to be followed directly
        // by ClearCBonExit.
        EXPECT_TRUE(stream.contains(Record("ShowMinimizeMessage", kTrueValue) + c.record +
                                    Name("ClearCBonExit")));

        TKeyValeAppSettings loaded;
        EXPECT_TRUE(loaded.LoadFromStream(stream));
        // With no record the list is not touched and keeps its twenty labels.
        EXPECT_EQ(loaded.CustomFields, c.labels.isEmpty() ? kDefaultLabels : c.labels);
    }
}

TEST(SettingsStream, ViewModeIsWrittenByName)
{
    const struct
    {
        TKeyvaleViewMode mode;
        QByteArrayView name;
    } cases[] = {{TKeyvaleViewMode::Unset, "Unset"},
                 {TKeyvaleViewMode::Grid, "Grid"},
                 {TKeyvaleViewMode::List, "List"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.data());
        TKeyValeAppSettings s;
        s.ViewMode = c.mode;
        const QByteArray stream = s.SaveToStream();
        // The view mode is written as an identifier holding the mode's name, between
        // MovedVersion3Files and EmailLocalStorage.
        EXPECT_TRUE(stream.contains(Record("MovedVersion3Files", FalseValue) +
                                    Record("ViewMode", Ident(c.name)) + Name("EmailLocalStorage")));
        TKeyValeAppSettings loaded;
        EXPECT_TRUE(loaded.LoadFromStream(stream));
        EXPECT_EQ(loaded.ViewMode, c.mode);
    }
}

TEST(SettingsStream, EveryChangedPropertySurvivesARoundTrip)
{
    TKeyValeAppSettings changed;
    SetEveryProperty(changed);
    // Guards the round trip against a SetEveryProperty that changes nothing, which would make the
    // next check pass trivially.
    ASSERT_NE(Describe(changed), Describe(TKeyValeAppSettings()));

    TKeyValeAppSettings loaded;
    EXPECT_TRUE(loaded.LoadFromStream(changed.SaveToStream()));
    EXPECT_EQ(Describe(loaded), Describe(changed));
    // A second save of the loaded object gives the same bytes, so the writer's encoding choices
    // depend only on the values.
    EXPECT_EQ(loaded.SaveToStream(), changed.SaveToStream());
}

// The reader takes every encoding a component reader accepts for a property's kind, not only
// the one the writer picks.
TEST(SettingsStream, ReaderAcceptsEveryEncodingOfAKind)
{
    const struct
    {
        const char* what;
        QByteArray records;
        std::function<void(const TKeyValeAppSettings&)> check;
    } cases[] = {
        {"small integer as Int16", Record("GroupSize", Hex("030A00")),
         [](const auto& s) { EXPECT_EQ(s.GroupSize, 10); }},
        {"small integer as Int32", Record("GroupSize", Hex("040A000000")),
         [](const auto& s) { EXPECT_EQ(s.GroupSize, 10); }},
        {"negative Int32", Record("NoteSize", Hex("04FFFFFFFF")),
         [](const auto& s) { EXPECT_EQ(s.NoteSize, -1); }},
        {"short text as LString", Record("BackupFolder", LongAscii("abc")),
         [](const auto& s) { EXPECT_EQ(s.BackupFolder, QStringLiteral("abc")); }},
        {"ASCII text as WString", Record("BackupFolder", Utf16(QStringLiteral("hi"))),
         [](const auto& s) { EXPECT_EQ(s.BackupFolder, QStringLiteral("hi")); }},
        {"ASCII text as UTF8String", Record("BackupFolder", Utf8(QStringLiteral("hi"))),
         [](const auto& s) { EXPECT_EQ(s.BackupFolder, QStringLiteral("hi")); }},
        {"UTF-8 bytes in a String", Record("LastCopied", Ascii("Caf\xC3\xA9")),
         [](const auto& s) { EXPECT_EQ(s.LastCopied, QStringLiteral("Café")); }},
        {"Booleans as identifiers",
         Record("HidePasswords", Ident("False")) + Record("HideNotes", Ident("true")),
         [](const auto& s) {
             EXPECT_FALSE(s.HidePasswords);
             EXPECT_TRUE(s.HideNotes);
         }},
        {"view mode in other letter case", Record("ViewMode", Ident("gRID")),
         [](const auto& s) { EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::Grid); }},
        {"property names in other letter case",
         Record("groupsize", Hex("0201")) + Record("CUSTOMFIELDS.STRINGS", List({Ascii("x")})),
         [](const auto& s) {
             EXPECT_EQ(s.GroupSize, 1);
             EXPECT_EQ(s.CustomFields, QStringList{QStringLiteral("x")});
         }},
        {"list entries of every string type",
         Record("CustomFields.Strings",
                List({Ascii("a"), LongAscii("b"), Utf16(QStringLiteral("c")),
                      Utf8(QStringLiteral("d"))})),
         [](const auto& s) {
             EXPECT_EQ(s.CustomFields, (QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                    QStringLiteral("c"), QStringLiteral("d")}));
         }},
        {"an empty list record clears the list", Record("CustomFields.Strings", List({})),
         [](const auto& s) { EXPECT_TRUE(s.CustomFields.isEmpty()); }},
        {"records in any order, the last one wins",
         Record("ViewMode", Ident("List")) + Record("GroupSize", Hex("0201")) +
             Record("GroupSize", Hex("0202")),
         [](const auto& s) {
             EXPECT_EQ(s.GroupSize, 2);
             EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::List);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        // Each case's records are wrapped in the usual header and end, so a complete read must
        // return true.
        EXPECT_TRUE(s.LoadFromStream(Stream(c.records)));
        c.check(s);
    }
}

TEST(SettingsStream, ClassAndObjectNamesAreNotChecked)
{
    TKeyValeAppSettings s;
    // The class name differs and an object name is present, and bytes after the closing zeros are
    // ignored, yet the load counts as complete.
    EXPECT_TRUE(s.LoadFromStream(QByteArray("TPF0") + Name("TSomethingElse") + Name("Named") +
                                 Record("GroupSize", Hex("0203")) + End + "trailing"));
    EXPECT_EQ(s.GroupSize, 3);
}

// A bad record stops the reading: what came before it is kept, what follows is not read.
TEST(SettingsStream, BadRecordStopsReadingAndKeepsWhatCameBefore)
{
    const struct
    {
        const char* what;
        QByteArray record;
    } cases[] = {
        {"unknown property", Record("Colour", kTrueValue)},
        {"read-only property", Record("SettingsFile", Ascii("/tmp/x"))},
        {"list property without its Strings part", Record("CustomFields", List({Ascii("x")}))},
        {"Boolean as integer", Record("HideNotes", Hex("0201"))},
        {"Boolean as unknown identifier", Record("HideNotes", Ident("Yes"))},
        {"Boolean as nil", Record("HideNotes", Hex("0D"))},
        {"integer as text", Record("NoteSize", Ascii("12"))},
        {"integer as Boolean", Record("NoteSize", kTrueValue)},
        {"integer as extended", Record("NoteSize", Hex("05") + QByteArray(10, '\0'))},
        {"integer as Int64", Record("NoteSize", Hex("13") + QByteArray(8, '\0'))},
        {"text as integer", Record("LastCopied", Hex("0201"))},
        {"text as identifier", Record("LastCopied", Ident("abc"))},
        {"view mode unknown", Record("ViewMode", Ident("Tiles"))},
        {"view mode as Boolean", Record("ViewMode", FalseValue)},
        {"view mode as integer", Record("ViewMode", Hex("0201"))},
        {"list as text", Record("CustomFields.Strings", Ascii("x"))},
        {"unknown value type", Record("NoteSize", Hex("FF"))},
        {"LString longer than the data", Record("LastCopied", Hex("0CFFFFFF7F") + "abc")},
        {"LString with negative length", Record("LastCopied", Hex("0CFFFFFFFF") + "abc")},
        {"WString longer than the data", Record("LastCopied", Hex("12FFFFFF7F") + "abcd")},
        {"WString count that overflows 32 bits in bytes",
         Record("LastCopied", Hex("1200000080") + "abcd")},
        {"UTF8String longer than the data", Record("LastCopied", Hex("14FFFFFF7F") + "abc")},
        {"String longer than the data", Record("LastCopied", Hex("06FF") + "abc")},
        {"identifier longer than the data", Record("ViewMode", Hex("07FF") + "Grid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        // A good record before the bad one and another after it show both halves of the rule.
        const bool complete = s.LoadFromStream(Stream(Record("HideUsernames", kTrueValue) +
                                                      Record("GroupSize", Hex("0207")) + c.record +
                                                      Record("ColumnSort", Hex("0209"))));
        // Any bad record makes the load report an incomplete read.
        EXPECT_FALSE(complete);
        EXPECT_TRUE(s.HideUsernames);
        EXPECT_EQ(s.GroupSize, 7);
        // ColumnSort follows the bad record and so keeps its default of 0, not the 9 in the
        // stream.
        EXPECT_EQ(s.ColumnSort, 0);
        // Whatever property the bad record named keeps its default, whichever case it was.
        EXPECT_FALSE(s.HideNotes);
        EXPECT_EQ(s.NoteSize, 100);
        EXPECT_TRUE(s.LastCopied.isEmpty());
        EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::Unset);
        EXPECT_EQ(s.CustomFields, kDefaultLabels);
    }
}

TEST(SettingsStream, ErrorInsideTheListKeepsTheEntriesReadSoFar)
{
    const QByteArray entries = Ascii("One") + Ascii("Two");
    const struct
    {
        const char* what;
        QByteArray tail;
    } cases[] = {
        {"entry of a wrong type", Hex("0201") + Hex("00")},
        {"cut inside the next entry", Hex("0605") + "Thr"},
        {"cut before the end of the list", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        // The stream ends with no list terminator and no closing zeros, so the read is always
        // incomplete.
        EXPECT_FALSE(
            s.LoadFromStream(Header + Name("CustomFields.Strings") + Hex("01") + entries + c.tail));
        // The list was cleared when its record began and then grew entry by entry, so the two
        // entries read before the fault stay.
        EXPECT_EQ(s.CustomFields, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    }
}

// A stream cut at any byte keeps exactly the properties whose records lie wholly before the
// cut (and the list entries read before it); everything else keeps its default.
TEST(SettingsStream, CutAtEveryByteKeepsThePropertiesBeforeTheCut)
{
    TKeyValeAppSettings changed;
    SetEveryProperty(changed);
    const QByteArray full = changed.SaveToStream();

    // The same file put together by hand, remembering where each record ends and what it sets.
    struct Boundary
    {
        qsizetype end;
        std::function<void(TKeyValeAppSettings&)> apply;
    };
    std::vector<Boundary> records;
    {
        // Built with the same encodings the writer picks for SetEveryProperty's values.
        QByteArray built = Header;
        const auto add = [&](QByteArrayView name, const QByteArray& value,
                             std::function<void(TKeyValeAppSettings&)> apply) {
            built += Record(name, value);
            // The offset is taken after the record is appended, so a cut at exactly that offset
            // includes the whole record.
            records.push_back({built.size(), std::move(apply)});
        };
        add("BackupFolder", Utf8(changed.BackupFolder),
            [&](auto& s) { s.BackupFolder = changed.BackupFolder; });
        add("HideUsernames", kTrueValue, [](auto& s) { s.HideUsernames = true; });
        add("HidePasswords", FalseValue, [](auto& s) { s.HidePasswords = false; });
        add("HideNotes", kTrueValue, [](auto& s) { s.HideNotes = true; });
        add("ShowGridLines", FalseValue, [](auto& s) { s.ShowGridLines = false; });
        add("ShowNotesPnl", FalseValue, [](auto& s) { s.ShowNotesPnl = false; });
        add("RunInTray", kTrueValue, [](auto& s) { s.RunInTray = true; });
        add("CloseToTray", kTrueValue, [](auto& s) { s.CloseToTray = true; });
        add("AutoOpenAtStart", FalseValue, [](auto& s) { s.AutoOpenAtStart = false; });
        add("AutoOpenDatabase", LongAscii(changed.AutoOpenDatabase.toLatin1()),
            [&](auto& s) { s.AutoOpenDatabase = changed.AutoOpenDatabase; });
        add("AutoLogout", kTrueValue, [](auto& s) { s.AutoLogout = true; });
        add("RestorePrompt", FalseValue, [](auto& s) { s.RestorePrompt = false; });
        add("GroupSize", Hex("02FB"), [](auto& s) { s.GroupSize = -5; });
        add("NoteSize", Hex("04409C0000"), [](auto& s) { s.NoteSize = 40000; });
        add("WarnNoGroup", kTrueValue, [](auto& s) { s.WarnNoGroup = true; });
        add("VerifyEmail", FalseValue, [](auto& s) { s.VerifyEmail = false; });
        add("LastCopied", Utf16(changed.LastCopied),
            [&](auto& s) { s.LastCopied = changed.LastCopied; });
        add("ShowMinimizeMessage", FalseValue, [](auto& s) { s.ShowMinimizeMessage = false; });
        add("CustomFields.Strings",
            List({Ascii("Phone"), Utf16({}), Utf8(changed.CustomFields[2]),
                  Utf16(changed.CustomFields[3])}),
            [&](auto& s) { s.CustomFields = changed.CustomFields; });
        add("ClearCBonExit", FalseValue, [](auto& s) { s.ClearCBonExit = false; });
        add("ClearCBtimerOn", kTrueValue, [](auto& s) { s.ClearCBtimerOn = true; });
        add("ClearCBtimerInterval", Hex("0490EEFEFF"),
            [](auto& s) { s.ClearCBtimerInterval = -70000; });
        add("DeleteToBin", FalseValue, [](auto& s) { s.DeleteToBin = false; });
        add("ColumnDisplayPrevious", Ascii("1,2,3"),
            [&](auto& s) { s.ColumnDisplayPrevious = changed.ColumnDisplayPrevious; });
        add("ColumnDisplay", Ascii("1,2,3,4"),
            [&](auto& s) { s.ColumnDisplay = changed.ColumnDisplay; });
        add("ColumnWidths", Ascii("100,200"),
            [&](auto& s) { s.ColumnWidths = changed.ColumnWidths; });
        add("ColumnWidthList", Hex("032C01"), [](auto& s) { s.ColumnWidthList = 300; });
        add("ColumnSort", Hex("0207"), [](auto& s) { s.ColumnSort = 7; });
        add("ColumnDirection", FalseValue, [](auto& s) { s.ColumnDirection = false; });
        add("MovedVersion3Files", kTrueValue, [](auto& s) { s.MovedVersion3Files = true; });
        add("ViewMode", Ident("List"), [](auto& s) { s.ViewMode = TKeyvaleViewMode::List; });
        add("EmailLocalStorage", kTrueValue, [](auto& s) { s.EmailLocalStorage = true; });
        add("ShowGroupCounts", FalseValue, [](auto& s) { s.ShowGroupCounts = false; });
        add("AutoRetrieveFavIcons", FalseValue, [](auto& s) { s.AutoRetrieveFavIcons = false; });
        // If the hand-built layout differs from the writer's, every offset below would be wrong,
        // so the test stops here.
        ASSERT_EQ((built + End).toHex(' ').toStdString(), full.toHex(' ').toStdString());
    }
    // Inside the list record: after its type byte the list is cleared, then grows by entry.
    const qsizetype listStart =
        full.indexOf(Name("CustomFields.Strings")) + Name("CustomFields.Strings").size() + 1;
    // The list record runs up to the next record's name, so a cut equal to listEnd has the list
    // whole and is covered by the record table.
    const qsizetype listEnd = full.indexOf(Name("ClearCBonExit"));
    std::vector<qsizetype> entryEnds;
    qsizetype entryEnd = listStart;
    for (const QByteArray& entry : {Ascii("Phone"), Utf16({}), Utf8(changed.CustomFields[2]),
                                    Utf16(changed.CustomFields[3])}) {
        // Entry ends add up from listStart, just past the list's 01 type byte: the first entry
        // ends 7 bytes later (06, length, five letters).
        entryEnd += entry.size();
        entryEnds.push_back(entryEnd);
    }

    // Every proper prefix, from the empty one to one byte short of the whole stream.
    for (qsizetype cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TKeyValeAppSettings expected;
        for (const Boundary& record : records) {
            if (record.end <= cut)
                record.apply(expected);
        }
        // Once the 01 byte is read the list is emptied, so a cut at listStart expects an empty
        // list, not the defaults.
        if (cut >= listStart && cut < listEnd) {
            expected.CustomFields.clear();
            for (std::size_t i = 0; i < entryEnds.size(); ++i) {
                if (entryEnds[i] <= cut)
                    expected.CustomFields.append(changed.CustomFields[static_cast<qsizetype>(i)]);
            }
        }
        TKeyValeAppSettings loaded;
        // No prefix is a complete stream, since at least one closing zero is missing.
        EXPECT_FALSE(loaded.LoadFromStream(full.left(cut)));
        // ASSERT stops at the first bad cut instead of reporting every later cut too.
        ASSERT_EQ(Describe(loaded), Describe(expected));
    }
}

TEST(SettingsStream, ForeignDataChangesNothing)
{
    TKeyValeAppSettings original;
    SetEveryProperty(original);
    // A valid default stream whose signature is changed below, so only the first four bytes make
    // it foreign.
    const QByteArray valid = TKeyValeAppSettings().SaveToStream();
    const struct
    {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"shorter than the signature", "TPF"},
        {"other signature", QByteArray("TPF1") + valid.mid(4)},
        {"text file", "[Settings]\nGroupSize=10\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TKeyValeAppSettings s;
        // The object starts away from its defaults so that any change made by the load would show.
        SetEveryProperty(s);
        EXPECT_FALSE(s.LoadFromStream(c.data));
        EXPECT_EQ(Describe(s), Describe(original));
    }
}

TEST(SettingsStream, ChildComponentAfterThePropertiesIsAnError)
{
    TKeyValeAppSettings s;
    // After the property list's zero a child object's class and name follow; the reader treats
    // that as an error.
    EXPECT_FALSE(s.LoadFromStream(Header + Record("GroupSize", Hex("0205")) + Hex("00") +
                                  Name("TButton") + Name("Button1") + End + Hex("00")));
    // The record read before the child object is still kept.
    EXPECT_EQ(s.GroupSize, 5);
}

// The global instance and KVSettings.dat on disk.
class SettingsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global instance persists across tests, so each one starts without it.
        FreeKeyValeAppSettings();
        // Each test gets its own folder, so no file from another test is seen.
        folder = MakeTestFolder(QStringLiteral("settings"));
        path = folder + QStringLiteral("/KVSettings.dat");
    }
    void TearDown() override { FreeKeyValeAppSettings(); }

    QString folder;
    QString path;
};

// A missing file is not an error: the instance is made with defaults and the name is kept for a
// later save.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesNothing)
{
    ASSERT_EQ(KeyValeAppSettings(), nullptr);
    LoadKeyValeAppSettings(path);

    ASSERT_NE(KeyValeAppSettings(), nullptr);
    EXPECT_EQ(Describe(*KeyValeAppSettings()), Describe(TKeyValeAppSettings()));
    EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), path);
    // Nothing is created on disk by a load alone.
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(SettingsFile, LoadReadsIntoTheExistingInstance)
{
    // The file has no GroupSize record, so the 99 set beforehand must survive the load.
    EnsureKeyValeAppSettings().GroupSize = 99;
    WriteWholeFile(path, Stream(Record("NoteSize", Hex("0205"))));
    LoadKeyValeAppSettings(path);
    EXPECT_EQ(KeyValeAppSettings()->GroupSize, 99);
    EXPECT_EQ(KeyValeAppSettings()->NoteSize, 5);

    // After freeing, the accessor gives null again.
    FreeKeyValeAppSettings();
    EXPECT_EQ(KeyValeAppSettings(), nullptr);
}

TEST_F(SettingsFile, SavedFileLoadsBackWithoutItsOwnName)
{
    LoadKeyValeAppSettings(path);
    SetEveryProperty(*KeyValeAppSettings());
    SaveKeyValeAppSettings();

    const QByteArray bytes = ReadWholeFile(path);
    EXPECT_EQ(bytes, KeyValeAppSettings()->SaveToStream());
    // The file name is held in memory only; it is not written as a property.
    EXPECT_FALSE(bytes.contains("SettingsFile"));
    EXPECT_FALSE(bytes.contains(folder.toUtf8()));

    FreeKeyValeAppSettings();
    LoadKeyValeAppSettings(path);
    TKeyValeAppSettings expected;
    SetEveryProperty(expected);
    // A file load fills the four labels to twenty, which LoadFromStream alone does not do.
    expected.CustomFields = FilledToTwenty(expected.CustomFields);
    EXPECT_EQ(Describe(*KeyValeAppSettings()), Describe(expected));
    EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), path);
}

// Filling applies on file loads: an empty list record gives twenty "Custom n" labels here, where
// LoadFromStream alone leaves the list empty.
TEST_F(SettingsFile, ShortLabelListsAreFilledToTwenty)
{
    const QStringList three{QStringLiteral("Phone"), QStringLiteral("Fax"),
                            QStringLiteral("Mobile")};
    QStringList threeFilled = three;
    for (int n = 4; n <= 20; ++n)
        threeFilled.append(QStringLiteral("Custom %1").arg(n));
    QStringList twentyFive;
    for (int n = 1; n <= 25; ++n)
        twentyFive.append(QStringLiteral("Label %1").arg(n));
    QStringList customOnly;
    for (int n = 1; n <= 20; ++n)
        customOnly.append(QStringLiteral("Custom %1").arg(n));

    const struct
    {
        const char* what;
        QStringList stored;
        QStringList loaded;
    } cases[] = {
        {"three labels", three, threeFilled},
        {"empty list record", {}, customOnly},
        {"twenty labels", kDefaultLabels, kDefaultLabels},
        {"longer list kept", twentyFive, twentyFive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreeKeyValeAppSettings();
        std::vector<QByteArray> entries;
        for (const QString& label : c.stored)
            entries.push_back(Ascii(label.toLatin1()));
        WriteWholeFile(path, Stream(Record("CustomFields.Strings", List(entries))));
        LoadKeyValeAppSettings(path);
        EXPECT_EQ(KeyValeAppSettings()->CustomFields, c.loaded);
    }
}

TEST_F(SettingsFile, TruncatedFileKeepsWhatWasRead)
{
    TKeyValeAppSettings changed;
    SetEveryProperty(changed);
    const QByteArray full = changed.SaveToStream();
    // Cut inside the GroupSize record.
    WriteWholeFile(path, full.left(full.indexOf(Name("GroupSize")) + 4));
    LoadKeyValeAppSettings(path);

    const TKeyValeAppSettings& s = *KeyValeAppSettings();
    // Records before GroupSize were read whole and keep the file's values.
    EXPECT_EQ(s.AutoOpenDatabase, changed.AutoOpenDatabase);
    EXPECT_FALSE(s.RestorePrompt);
    // GroupSize and everything after it keep their defaults.
    EXPECT_EQ(s.GroupSize, 245);
    EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::Unset);
    EXPECT_EQ(s.CustomFields, kDefaultLabels);
    EXPECT_EQ(s.SettingsFile(), path);
}

TEST_F(SettingsFile, ForeignFileChangesNothingButTheFileName)
{
    SetEveryProperty(EnsureKeyValeAppSettings());
    // A file that does not start with the signature leaves every property as set in memory.
    WriteWholeFile(path, "PK\x03\x04 not a settings file");
    LoadKeyValeAppSettings(path);

    TKeyValeAppSettings expected;
    SetEveryProperty(expected);
    // The four labels set in memory are still filled up after the load.
    expected.CustomFields = FilledToTwenty(expected.CustomFields);
    EXPECT_EQ(Describe(*KeyValeAppSettings()), Describe(expected));
    EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), path);
}

TEST_F(SettingsFile, FolderInPlaceOfTheFileThrows)
{
    ASSERT_TRUE(QDir().mkpath(path));
    // A folder at the path cannot be read as a file, which is thrown, not treated as missing.
    EXPECT_THROW(LoadKeyValeAppSettings(path), std::runtime_error);
}

TEST_F(SettingsFile, UnreadableFileThrows)
{
    // The superuser can read a file regardless of its permissions, so the test would not see a
    // failure.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    WriteWholeFile(path, TKeyValeAppSettings().SaveToStream());
    // Write permission only, so opening for reading fails.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    EXPECT_THROW(LoadKeyValeAppSettings(path), std::runtime_error);
}

TEST_F(SettingsFile, SaveWithoutAFileNameUsesTheDataFolder)
{
    EnsureKeyValeAppSettings().GroupSize = 300;
    SaveKeyValeAppSettings();
    // The default path is the data folder with the file name joined directly.
    const QString expected = GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat");
    EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), expected);
    EXPECT_EQ(ReadWholeFile(expected), KeyValeAppSettings()->SaveToStream());
}

TEST_F(SettingsFile, SaveCreatesTheInstanceWhenThereIsNone)
{
    SaveKeyValeAppSettings();
    ASSERT_NE(KeyValeAppSettings(), nullptr);
    // The saved file holds the defaults, since the instance was made fresh.
    EXPECT_EQ(ReadWholeFile(KeyValeAppSettings()->SettingsFile()),
              TKeyValeAppSettings().SaveToStream());
}

TEST_F(SettingsFile, FileThatCannotBeCreatedThrows)
{
    // A plain file named "plain" makes the first target's parent a file.
    WriteWholeFile(folder + QStringLiteral("/plain"), "x");
    const QString cases[] = {
        folder + QStringLiteral("/plain/KVSettings.dat"),   // parent is a file
        folder + QStringLiteral("/missing/KVSettings.dat"), // parent does not exist
    };
    for (const QString& target : cases) {
        SCOPED_TRACE(target.toStdString());
        FreeKeyValeAppSettings();
        LoadKeyValeAppSettings(target); // missing: only takes the name
        EXPECT_THROW(SaveKeyValeAppSettings(), std::runtime_error);
        // A failed save still keeps the name it was given.
        EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), target);
    }
}

// The new file is written beside the old one and renamed over it: the old file's contents
// are never overwritten in place, so a crash mid-save cannot leave a cut settings file.
TEST_F(SettingsFile, SaveReplacesTheOldFileWhole)
{
    TKeyValeAppSettings changed;
    changed.GroupSize = 321;
    const QByteArray old = changed.SaveToStream();
    WriteWholeFile(path, old);
    const QString link = folder + QStringLiteral("/old-contents");
    // A hard link shares the old file's storage; if the save wrote into the old file in place, the
    // link would show the new bytes.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    // The load returns true when the file was read whole.
    ASSERT_TRUE(LoadKeyValeAppSettings(path));
    KeyValeAppSettings()->GroupSize = 322;
    SaveKeyValeAppSettings();

    EXPECT_EQ(ReadWholeFile(path), KeyValeAppSettings()->SaveToStream());
    // The link still holds the old bytes, so the new contents went to a different file that took
    // the path.
    EXPECT_EQ(ReadWholeFile(link), old);
    // Exactly the settings file and the link: no temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2)
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

// A file that did not load whole holds choices of the user's that the defaults would wipe
// out: the first save keeps it beside itself before writing the fresh file.
TEST_F(SettingsFile, FileThatFailsToLoadIsKeptBeforeTheFirstSave)
{
    TKeyValeAppSettings changed;
    SetEveryProperty(changed);
    const QByteArray good = changed.SaveToStream();
    QByteArray oneByteDamaged = good;
    // Name("GroupSize") starts with its length byte, so offset 3 is the second letter o.
    oneByteDamaged[good.indexOf(Name("GroupSize")) + 3] = 'X'; // "GrXupSize" is no property

    const QString bad = path + QStringLiteral(".bad");
    const QString bad1 = path + QStringLiteral(".bad1");
    const QByteArray earlier = "an earlier damaged file";
    struct Case
    {
        const char* what;
        QByteArray file;      // the settings file as found
        bool folder;          // a folder stands in the file's place instead
        QByteArray badBefore; // an earlier .bad copy (empty: none)
        QString keptAs;       // where the file is found after the save
    };
    // The copy goes to ".bad"; if a ".bad" of other content is already there it goes to ".bad1",
    // and if it holds the same bytes no new copy is made.
    const Case cases[] = {
        {"one damaged byte", oneByteDamaged, false, {}, bad},
        {"not a settings file", "PK\x03\x04 zip", false, {}, bad},
        {"empty file", "", false, {}, bad},
        {"cut short", good.left(40), false, {}, bad},
        {"earlier copy of other content is kept too", oneByteDamaged, false, earlier, bad1},
        {"the same copy is not made twice", oneByteDamaged, false, oneByteDamaged, bad},
        {"folder in the file's place is moved aside", {}, true, {}, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeKeyValeAppSettings();
        // Each case starts from an empty folder, so no copy from an earlier case is counted.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.folder)
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            WriteWholeFile(path, c.file);
        if (!c.badBefore.isEmpty())
            WriteWholeFile(bad, c.badBefore);

        if (c.folder) {
            // A folder in the file's place throws on load, but the instance and its name are still
            // set for the save.
            EXPECT_THROW(LoadKeyValeAppSettings(path), std::runtime_error);
        } else {
            EXPECT_FALSE(LoadKeyValeAppSettings(path));
        }
        EXPECT_EQ(KeyValeAppSettings()->SettingsFile(), path);
        // Nothing is written before the save.
        if (c.badBefore.isEmpty()) {
            // Without an earlier copy, no ".bad" exists until the save.
            EXPECT_FALSE(QFileInfo::exists(bad));
        }

        SaveKeyValeAppSettings();
        // The fresh file holds the instance's current values.
        EXPECT_EQ(ReadWholeFile(path), KeyValeAppSettings()->SaveToStream());
        if (c.folder) {
            // The folder is moved aside whole, its contents with it.
            EXPECT_TRUE(QFileInfo::exists(c.keptAs + QStringLiteral("/inside")));
        } else {
            EXPECT_EQ(ReadWholeFile(c.keptAs), c.file);
        }
        if (!c.badBefore.isEmpty() && c.keptAs != bad) {
            // An earlier copy of other content is left as it was.
            EXPECT_EQ(ReadWholeFile(bad), c.badBefore);
        }
        if (c.keptAs == bad) {
            // When the copy is ".bad", no ".bad1" is made.
            EXPECT_FALSE(QFileInfo::exists(bad1));
        }

        // Only the first save keeps a copy: later ones replace the fresh file as usual.
        const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // A changed value makes the second save write new bytes, while the folder's entries stay
        // the same.
        KeyValeAppSettings()->GroupSize = 246;
        SaveKeyValeAppSettings();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
}

TEST_F(SettingsFile, DamagedFileKeepsThePropertiesBeforeTheDamage)
{
    TKeyValeAppSettings changed;
    SetEveryProperty(changed);
    QByteArray bytes = changed.SaveToStream();
    bytes[bytes.indexOf(Name("GroupSize")) + 3] = 'X';
    WriteWholeFile(path, bytes);

    EXPECT_FALSE(LoadKeyValeAppSettings(path));
    const TKeyValeAppSettings& s = *KeyValeAppSettings();
    EXPECT_EQ(s.AutoOpenDatabase, changed.AutoOpenDatabase);
    EXPECT_FALSE(s.RestorePrompt);
    // GroupSize and the records after the damaged name keep their defaults.
    EXPECT_EQ(s.GroupSize, 245);
    EXPECT_EQ(s.ViewMode, TKeyvaleViewMode::Unset);

    // A file read whole is nothing to keep.
    FreeKeyValeAppSettings();
    WriteWholeFile(path, changed.SaveToStream());
    // A whole read returns true, and the save after it makes no ".bad" copy.
    EXPECT_TRUE(LoadKeyValeAppSettings(path));
    SaveKeyValeAppSettings();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad")));
}

} // namespace

TEST(SettingsEmailKeyTest, TheLocalMailKeyIsBuiltInUntilSetAndThenTravelsWithTheSettings)
{
    TKeyValeAppSettings settings;
    const QString builtIn = settings.EmailLocalKeyText();
    // 23 characters: two braces, three dashes and 5, 4, 4 and 5 digits.
    EXPECT_EQ(builtIn.size(), 23);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{\\d{5}-\\d{4}-\\d{4}-\\d{5}\\}$"))
                    .match(builtIn)
                    .hasMatch());
    // Left at its default the key is not written, so existing settings files stay as they are.
    EXPECT_FALSE(settings.SaveToStream().contains("EmailLocalKey"));

    settings.EmailLocalKey = QStringLiteral("{11111-2222-3333-44444}");
    TKeyValeAppSettings loaded;
    ASSERT_TRUE(loaded.LoadFromStream(settings.SaveToStream()));
    // A key that was set is written and read back as the same text.
    EXPECT_EQ(loaded.EmailLocalKeyText(), QStringLiteral("{11111-2222-3333-44444}"));
}
