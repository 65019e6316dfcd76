#pragma once

// Ends the process when the guarded code takes longer than the limit, so a check that blocks
// (a read on a FIFO, or one that never ends on a device) fails the run instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

class TWatchdog
{
public:
    // what: what blocked, for the line printed before the process ends.
    TWatchdog(std::chrono::seconds limit, const char* what)
        : FThread([this, limit, what] {
              std::unique_lock lock(FMutex);
              if (!FDone.wait_for(lock, limit, [this] { return FStopped; })) {
                  std::fprintf(stderr, "watchdog: %s\n", what);
                  _exit(3);
              }
          })
    {}
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;
    ~TWatchdog()
    {
        {
            const std::lock_guard lock(FMutex);
            FStopped = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FStopped = false;
    std::thread FThread;
};
