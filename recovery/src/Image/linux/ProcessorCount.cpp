// Image::Linux::processorCount: sched_getaffinity with a mask grown until the kernel's fits.
#include "recovery/src/Image/linux/ProcessorCount.h"

#include <cerrno>
#include <sched.h>

uint32_t Image::Linux::processorCount()
{
    // The kernel answers EINVAL to a mask smaller than its own, so the size doubles from 1024 to
    // 2048 and on up to 4194304; any other error ends the search.
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? uint32_t(count) : 0;
        }
        // Saved before CPU_FREE, which might change errno.
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL)
            return 0;
    }
    return 0;
}
