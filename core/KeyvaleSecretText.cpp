/*
 * Fills a TKeyvaleSecretText's wiped UTF-8 buffer from a QString and turns it back into a fresh
 * QString. It also overwrites a QString's own characters before emptying it.
 */
#include "KeyvaleSecretText.h"

#include <QStringEncoder>

void TKeyvaleSecretText::Assign(const QString& text)
{
    if (text.isEmpty()) {
        FUtf8.Clear();
        return;
    }
    // Encoded straight into the wiped storage: no intermediate byte array is left behind.
    QStringEncoder encoder(QStringEncoder::Utf8);
    TSecureBuffer<char> utf8;
    utf8.Resize(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(utf8.MutableData(), text);
    // requiredSpace is only an upper bound, so the buffer is cut back to the bytes the encoder
    // actually wrote.
    utf8.Resize(static_cast<std::size_t>(end - utf8.MutableData()));
    FUtf8 = std::move(utf8);
}

QString TKeyvaleSecretText::ToString() const
{
    return QString::fromUtf8(FUtf8.Data(), static_cast<qsizetype>(FUtf8.Size()));
}

void KeyvaleWipeString(QString& text) noexcept
{
    if (!text.isEmpty() && text.isDetached())
        SecureWipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
