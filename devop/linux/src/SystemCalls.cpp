#include "devop/linux/src/SystemCalls.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace DevOp::Linux;

namespace {

class SystemOwnCalls : public SystemCalls {
public:
    int openPath(const std::string& path, int flags) override
    {
        int descriptor;
        do
            descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
        while (descriptor < 0 && errno == EINTR);
        return descriptor < 0 ? -errno : descriptor;
    }

    void closeDescriptor(int descriptor) override { ::close(descriptor); }

    int status(int descriptor, struct stat& result) override
    {
        return ::fstat(descriptor, &result) == 0 ? 0 : -errno;
    }

    int ioctl(int descriptor, unsigned long request, void* argument) override
    {
        const int answer = ::ioctl(descriptor, request, argument);
        return answer < 0 ? -errno : answer;
    }

    std::optional<std::string> readFile(const std::string& path) override
    {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::nullopt;
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad())
            return std::nullopt;
        return content;
    }
};

SystemOwnCalls& ownCalls()
{
    static SystemOwnCalls calls;
    return calls;
}

SystemCalls* currentCalls = nullptr;

} // namespace

SystemCalls& SystemCalls::current() { return currentCalls ? *currentCalls : ownCalls(); }

SystemCalls::Replacement::Replacement(SystemCalls& calls)
    : FPrevious(currentCalls)
{
    currentCalls = &calls;
}

SystemCalls::Replacement::~Replacement() { currentCalls = FPrevious; }
