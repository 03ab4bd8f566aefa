// Log::watchOnFatalSignal: the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT writes
// every watched buffer to its file and syncs it, then hands the signal on to the handler that
// was there before (a sanitizer's report) or to the default action; exit() writes them too.
// Only async-signal-safe calls are made in the handler.
#include "foundation/src/Log/FatalSignalFlush.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

constexpr std::array<int, 5> FatalSignals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr size_t Places = 16;

std::array<std::atomic<Log::FatalSignalBuffer*>, Places> GWatched {};
std::array<struct sigaction, FatalSignals.size()> GPrevious {};

void writeOut(const Log::FatalSignalBuffer& buffer)
{
    const int handle = buffer.handle.load();
    const char* data = buffer.data.load();
    size_t size = buffer.size.load();
    if (handle < 0)
        return;
    if (data && size > 0) {
        // Another instance may write the same log: the lines go at its end.
        ::lseek(handle, 0, SEEK_END);
        while (size > 0) {
            const ssize_t done = ::write(handle, data, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                break;
            data += done;
            size -= size_t(done);
        }
    }
    ::fdatasync(handle);
}

void writeAllOut()
{
    for (auto& place : GWatched)
        if (Log::FatalSignalBuffer* buffer = place.load())
            writeOut(*buffer);
}

void onFatalSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    writeAllOut();
    errno = savedErrno;
    size_t index = 0;
    while (index < FatalSignals.size() && FatalSignals[index] != signal)
        ++index;
    if (index == FatalSignals.size())
        return;
    const struct sigaction& previous = GPrevious[index];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: the signal is blocked here and arrives again once the handler returns.
    ::sigaction(signal, &previous, nullptr);
    ::raise(signal);
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < FatalSignals.size(); ++i)
        ::sigaction(FatalSignals[i], &action, &GPrevious[i]);
    // A program that ends through exit() without destroying its log loses nothing either.
    std::atexit(writeAllOut);
}

} // namespace

bool Log::watchOnFatalSignal(FatalSignalBuffer* buffer)
{
    static std::once_flag installed;
    std::call_once(installed, installHandlers);
    for (auto& place : GWatched) {
        FatalSignalBuffer* expected = nullptr;
        if (place.compare_exchange_strong(expected, buffer))
            return true;
    }
    return false;
}

void Log::unwatchOnFatalSignal(FatalSignalBuffer* buffer)
{
    for (auto& place : GWatched) {
        FatalSignalBuffer* expected = buffer;
        place.compare_exchange_strong(expected, nullptr);
    }
}
