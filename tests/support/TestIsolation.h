#pragma once

// Every test starts from what a fresh process has, whether CTest runs it alone or it runs with
// the others of its binary in one process, in any order: the test main gives each test a new,
// empty home folder (HOME and the XDG folders below it) and then runs the resets registered
// here. Each library that keeps state for the whole process (a settings object, an installed
// service, a clock, ...) has its reset in the support that the binaries linking it link.

#include <QByteArray>
#include <QString>

using TProcessStateReset = void (*)();
// Adds a reset to those run before every test; returns true, for a static initialiser.
bool RegisterProcessStateReset(TProcessStateReset reset);
// Runs every registered reset, in the order they were registered.
void ResetProcessState();

// An environment variable set (or, with a null value, unset) for the length of a scope.
class TEnvironmentScope
{
public:
    TEnvironmentScope(const char* name, const QByteArray& value);
    TEnvironmentScope(const char* name, const QString& value);
    TEnvironmentScope(const TEnvironmentScope&) = delete;
    TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;
    ~TEnvironmentScope();

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};
