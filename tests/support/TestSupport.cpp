/*
 * Keeps the resets that the test main runs before each test, and gives tests folders, files and
 * environment variables below the private home that HOME points to.
 */
#include "TestSupport.h"

#include "TestIsolation.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// A function-local static, so a reset registered from another file's static initialiser finds the
// vector already built, whatever order the files initialise in.
std::vector<TProcessStateReset>& Resets()
{
    static std::vector<TProcessStateReset> resets;
    return resets;
}

} // namespace

bool RegisterProcessStateReset(TProcessStateReset reset)
{
    Resets().push_back(reset);
    return true;
}

void ResetProcessState()
{
    for (const TProcessStateReset reset : Resets())
        reset();
}

QString TestHomeFolder()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

TEnvironmentScope::TEnvironmentScope(const char* name, const QByteArray& value)
    : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name))
{
    // A null value unsets the variable; an empty but non-null one sets it to empty text.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

TEnvironmentScope::TEnvironmentScope(const char* name, const QString& value)
    : TEnvironmentScope(name, value.isNull() ? QByteArray() : QFile::encodeName(value))
{}

TEnvironmentScope::~TEnvironmentScope()
{
    if (FHad)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

QString MakeTestFolder(const QString& name)
{
    // One counter for the whole process: a second call with "t" gives work/t2, even in a later
    // test's home.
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
    // A short write fails as an open failure does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
