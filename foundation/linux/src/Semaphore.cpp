// Threads::Semaphore on Linux: a POSIX semaphore plus a count of our own that enforces the
// maximum, which sem_post does not know. The count is the semaphore's value less the
// waiters that have claimed a unit and not yet taken it, so a release that fits is
// claimed before sem_post, and sem_post is the release's last touch of the object: a
// waiter may destroy the semaphore as soon as its wait returns.
#include "foundation/src/Threads/Semaphore.h"

#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include <semaphore.h>

namespace Threads {

class SemaphoreImpl {
public:
    int32_t FMaximum = 0;
    bool FValid = false;
    std::atomic<int32_t> FCount { 0 };
    sem_t FSemaphore {};
};

} // namespace Threads

using namespace Threads;

namespace {

timespec deadlineAfter(uint32_t milliseconds)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanoseconds = uint64_t(now.tv_nsec) + uint64_t(milliseconds % 1000) * 1000000;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1000000000);
    now.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return now;
}

std::string lastErrorText() { return Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::lastError())); }

// One attempt to take a unit: blocking, polling (deadline null, poll set) or until the
// deadline. Retries when a signal interrupts the wait.
bool takeUnit(sem_t& semaphore, const timespec* deadline, bool poll)
{
    for (;;) {
        int result;
        if (poll)
            result = ::sem_trywait(&semaphore);
        else if (deadline)
            result = ::sem_clockwait(&semaphore, CLOCK_MONOTONIC, deadline);
        else
            result = ::sem_wait(&semaphore);
        if (result == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

Semaphore::Semaphore(int32_t maximum, int32_t initial)
    : FImpl(std::make_unique<SemaphoreImpl>())
{
    FImpl->FMaximum = maximum;
    if (maximum < 1 || initial < 0 || initial > maximum) {
        LOG_ERROR(this) << "Invalid counts: maximum " << maximum << ", initial " << initial;
        return;
    }
    FImpl->FCount = initial;
    FImpl->FValid = ::sem_init(&FImpl->FSemaphore, 0, static_cast<unsigned>(initial)) == 0;
    if (!FImpl->FValid)
        LOG_ERROR(this) << "sem_init failed: " << lastErrorText();
}

Semaphore::~Semaphore()
{
    if (FImpl->FValid)
        ::sem_destroy(&FImpl->FSemaphore);
}

bool Semaphore::wait() { return wait(Infinite); }

bool Semaphore::wait(uint32_t milliseconds)
{
    if (!FImpl->FValid) {
        LOG_ERROR(this) << "Waiting on a semaphore that was never made";
        return false;
    }
    FImpl->FCount.fetch_sub(1);
    bool taken;
    if (milliseconds == Infinite) {
        taken = takeUnit(FImpl->FSemaphore, nullptr, false);
    } else if (milliseconds == 0) {
        taken = takeUnit(FImpl->FSemaphore, nullptr, true);
    } else {
        const timespec deadline = deadlineAfter(milliseconds);
        taken = takeUnit(FImpl->FSemaphore, &deadline, false);
    }
    if (!taken) {
        if (errno != ETIMEDOUT && errno != EAGAIN)
            LOG_ERROR(this) << "Waiting failed: " << lastErrorText();
        FImpl->FCount.fetch_add(1);
    }
    return taken;
}

bool Semaphore::release()
{
    if (!FImpl->FValid) {
        LOG_ERROR(this) << "Releasing a semaphore that was never made";
        return false;
    }
    int32_t count = FImpl->FCount.load();
    do {
        if (count >= FImpl->FMaximum)
            return false;
    } while (!FImpl->FCount.compare_exchange_weak(count, count + 1));
    if (::sem_post(&FImpl->FSemaphore) != 0) {
        // Only an overflow of the system's own limit gets here; the unit was not added.
        LOG_ERROR(this) << "sem_post failed: " << lastErrorText();
        FImpl->FCount.fetch_sub(1);
        return false;
    }
    return true;
}

int32_t Semaphore::maximum() const { return FImpl->FMaximum; }

void Semaphore::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FMaximum", FImpl->FMaximum).member("Count", FImpl->FCount.load());
}
