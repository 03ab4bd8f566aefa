// DevOp::Linux::SystemCalls: every system call of the device operation manager (open, close,
// fstat, ioctl, sysfs reads) passes here, so that tests can answer with recorded drives.
#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

namespace DevOp::Linux {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    /// open(2) with O_CLOEXEC added: the descriptor, or -errno.
    virtual int openPath(const std::string& path, int flags) = 0;
    virtual void closeDescriptor(int descriptor) = 0;
    /// fstat(2): 0, or -errno.
    virtual int status(int descriptor, struct stat& result) = 0;
    /// ioctl(2): its non-negative answer, or -errno.
    virtual int ioctl(int descriptor, unsigned long request, void* argument) = 0;
    /// The whole content of a (sysfs) file; nothing when it cannot be read.
    virtual std::optional<std::string> readFile(const std::string& path) = 0;

    /// The calls that new managers use: the system's own unless a Replacement is alive.
    static SystemCalls& current();

    /// While alive, current() answers `calls` (tests; one thread).
    class Replacement {
    public:
        explicit Replacement(SystemCalls& calls);
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

    private:
        SystemCalls* FPrevious;
    };
};

} // namespace DevOp::Linux
