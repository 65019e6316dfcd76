#pragma once

#include <QApplication>

#include <exception>
#include <functional>

// The application object. An exception that leaves an event handler is shown to the user in
// a message box and the run loop goes on, instead of ending the program.
class TKeyvaleApplication : public QApplication
{
public:
    TKeyvaleApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that escaped an event handler (a message box unless a reporter is set).
void ShowApplicationException(const std::exception& error);
// Replaces the message box, for tests; an empty function restores it.
void SetApplicationExceptionReporter(std::function<void(const QString&)> reporter);
