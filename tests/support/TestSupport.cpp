#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <stdexcept>

QString TestHomeFolder()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

QString MakeTestFolder(const QString& name)
{
    static std::atomic<int> counter{0};
    const QString path =
        TestHomeFolder() + QStringLiteral("/work/") + name + QString::number(++counter);
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create test folder");
    return path;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void WriteWholeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
