/*
 * Reads, filters and writes the list of vault paths, one path per line. LoadRecentList decodes the
 * file by its byte-order mark or else as UTF-8, turns every line ending into a line feed and
 * splits on it; the optional state tells the caller whether the file was read, damaged or
 * unreadable. FilterRecentList then keeps only ".kvd" paths, and SaveRecentList joins the list
 * with line feeds and hands it to the private-file writer, throwing when that fails.
 */
#include "KeyvaleRecentFiles.h"

#include "fzrtFileUtils.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

QStringList LoadRecentList(const QString& fileName, TRecentListState* state)
{
    // The state is written only when the caller passed somewhere to put it. Read is set first, so
    // a missing file, which returns early, reports Read.
    const auto found = [state](TRecentListState value) {
        if (state != nullptr)
            *state = value;
    };
    found(TRecentListState::Read);
    QFile file(fileName);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        found(TRecentListState::Unreadable);
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        found(TRecentListState::Unreadable);
        return {};
    }
    // encodingForData goes by a byte-order mark only; without one it gives no value and UTF-8 is
    // assumed.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    QString text = decoder(bytes);
    // A NUL character counts as damage, since no path line holds one.
    if (decoder.hasError() || text.contains(QChar(0))) {
        found(TRecentListState::Damaged);
        return {};
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // CR LF is replaced before a lone CR, so "a\r\nb" gives "a" and "b" rather than "a", "" and
    // "b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line feed that ends the last line starts no new line
    return lines;
}

void FilterRecentList(QStringList& list)
{
    // Walking from the end keeps removeAt from shifting entries not yet checked.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (ExtractFileExt(list.at(i)) != QLatin1String(".kvd"))
            list.removeAt(i);
    }
}

void SaveRecentList(const QStringList& list, const QString& fileName)
{
    // An empty list writes empty text, not a lone line feed, which would read back as one empty
    // entry.
    const QString text =
        list.isEmpty() ? QString() : list.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The list names the user's vaults: for the owner's eyes only.
    if (!TzrtFiles::SavePrivateTextToFile(text, fileName))
        throw std::runtime_error("Cannot write the recent-files list " + fileName.toStdString());
}
