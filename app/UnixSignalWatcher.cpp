/*
 * Carries SIGTERM and SIGINT to the event loop through a nonblocking socket pair held in
 * file-scope descriptors. The handler writes a byte to one end, and a notifier on the other end
 * calls HandleSignal on the loop's thread, which drains the socket and runs the callback.
 */
#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalSockets[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    const char byte = 1;
    // Nothing else is async-signal-safe enough to do here.
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, sizeof byte);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), FOnTerminate(std::move(onTerminate))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets) != 0)
        throw std::runtime_error("cannot create the signal socket pair");
    FNotifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::HandleSignal);

    struct sigaction action
    {
    };
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // The default handlers come back before the sockets close, so a late signal never writes to a
    // closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(g_signalSockets[0]);
    ::close(g_signalSockets[1]);
    g_signalSockets[0] = g_signalSockets[1] = -1;
}

void UnixSignalWatcher::HandleSignal()
{
    char buffer[16];
    // The socket is nonblocking, so the loop stops once every pending byte is read; several
    // signals still give one callback.
    while (::read(g_signalSockets[1], buffer, sizeof buffer) > 0) {
    }
    if (FOnTerminate)
        FOnTerminate();
}
