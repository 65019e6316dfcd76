#pragma once

// What the menu commands need besides the main window: the addresses the Help menu opens, the
// checks that decide what an account's web address and associated application may open, and
// the starter of programs, which tests replace.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The maker's quick-start guide and support pages (Help menu).
QUrl KeyvaleQuickStartGuideUrl();
QUrl KeyvaleSupportUrl();

// The web address to open for an account's URL field: http and https only, "http://" put in
// front of an address without a scheme ("example.com", "example.com:8080/x"). Any other
// scheme ("file:", "javascript:", "mailto:", "ftp://") or a text that is no web address gives
// an empty URL.
QUrl KeyvaleWebsiteUrl(const QString& accountUrl);

// How an account's associated application is started: a program with its arguments (an
// executable file runs itself, a desktop entry is launched by "gio launch"), or, with an empty
// Program, the file is handed to the desktop's opener (a document opens in its application).
// Never a shell.
struct TKeyvaleLaunch
{
    QString Program;
    QStringList Arguments;
};
TKeyvaleLaunch KeyvaleLaunchFor(const QString& path);

// Starts a program detached with an argument list; true when it started. Production uses
// QProcess::startDetached; tests install a recorder (an empty function goes back).
using TKeyvaleProcessStarter =
    std::function<bool(const QString& program, const QStringList& arguments)>;
void SetKeyvaleProcessStarter(TKeyvaleProcessStarter starter);
// Starts the program through the starter in use; true when it started.
bool KeyvaleStartProcess(const QString& program, const QStringList& arguments);
