#pragma once

// Dating files back for the tests of rules that go by a file's age.

#include <QDateTime>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Sets the modification time of the file at path.
inline void SetWriteTime(const QString& path, const QDateTime& when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}
