#pragma once

#include "CRSecureMemory.h"

#include <QString>

#include <cstddef>

// A secret text (a master password, the key text of a vault) kept as UTF-8 in storage of its
// own that is wiped whenever the text changes or the object goes. A QString cannot be kept for
// this: it shares its buffer with every copy, and a shared buffer cannot be wiped. So the
// secret is held here and a QString is made from it only for the moment one is needed; the
// caller wipes that copy with KeyvaleWipeString (or a TKeyvaleWipeOnExit) when done.
class TKeyvaleSecretText
{
public:
    TKeyvaleSecretText() = default;
    explicit TKeyvaleSecretText(const QString& text) { Assign(text); }

    // Copies the text in; the previous contents are wiped.
    void Assign(const QString& text);
    void Clear() noexcept { FUtf8.Clear(); }
    bool IsEmpty() const noexcept { return FUtf8.IsEmpty(); }

    // A fresh QString of the text, shared with nobody.
    QString ToString() const;
    // The text as NUL-terminated UTF-8, valid until the next change.
    const char* Utf8() const noexcept { return FUtf8.Data(); }
    std::size_t Utf8Size() const noexcept { return FUtf8.Size(); }

    bool operator==(const TKeyvaleSecretText& other) const noexcept = default;

private:
    TSecureBuffer<char> FUtf8;
};

// Overwrites the characters of a text held by this QString alone, then empties it. A text that
// shares its buffer with another QString is only emptied: the other copy's owner wipes it.
void KeyvaleWipeString(QString& text) noexcept;

// Wipes a QString that held a secret when the scope ends, on every way out.
class TKeyvaleWipeOnExit
{
public:
    explicit TKeyvaleWipeOnExit(QString& text) noexcept : FText(text) {}
    ~TKeyvaleWipeOnExit() { KeyvaleWipeString(FText); }
    TKeyvaleWipeOnExit(const TKeyvaleWipeOnExit&) = delete;
    TKeyvaleWipeOnExit& operator=(const TKeyvaleWipeOnExit&) = delete;

private:
    QString& FText;
};
