#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>
#include <ostream>

// Folder of this test process: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR all point below it, so no test touches the real user's files.
QString TestHomeFolder();

// A fresh, empty folder below the test home (a new one per call).
QString MakeTestFolder(const QString& name = QStringLiteral("t"));

QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& data);

// Failure messages show a QString (and the elements of a QStringList) as its text in quotes.
void PrintTo(const QString& text, std::ostream* out);

// The named child of a window or dialog; the test fails (and null is returned) when there is
// none of that name and type.
template <typename T> T* Child(const QObject& parent, const char* name)
{
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (child == nullptr)
        ADD_FAILURE() << "no child named " << name;
    return child;
}
