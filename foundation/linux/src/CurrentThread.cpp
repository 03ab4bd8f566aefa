// Threads::currentThreadId and thread names on Linux: gettid and pthread_setname_np.
#include "foundation/src/Threads/CurrentThread.h"

#include <pthread.h>
#include <unistd.h>

uint32_t Threads::currentThreadId() { return static_cast<uint32_t>(::gettid()); }

void Threads::setCurrentThreadName(const std::string& name)
{
    // A name is a help for people only; a failure changes nothing else.
    (void)::pthread_setname_np(::pthread_self(), systemThreadName(name).c_str());
}

void Threads::setThreadName(std::thread& thread, const std::string& name)
{
    if (thread.joinable())
        (void)::pthread_setname_np(thread.native_handle(), systemThreadName(name).c_str());
}
