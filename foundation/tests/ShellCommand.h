// Test helpers: run a shell command and take its output (dd's bytes of a range, for one); attach
// an image read-only to a loop device for a test's lifetime.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace ShellTest {

inline std::string runCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

/// dd's bytes of the range.
inline std::string ddBytes(const std::string& path, uint64_t offset, uint64_t length)
{
    return runCommand("dd if='" + path + "' iflag=skip_bytes,count_bytes bs=65536 skip=" + std::to_string(offset)
        + " count=" + std::to_string(length) + " status=none");
}

/// Why loop devices cannot be used here, or empty when they can.
inline std::string loopDevicesMissing()
{
    if (!std::filesystem::exists("/dev/loop-control"))
        return "/dev/loop-control is missing: this machine has no loop devices";
    return {};
}

class LoopDevice {
public:
    /// Attaches the file read-only; path() stays empty when losetup fails.
    explicit LoopDevice(const std::string& image)
    {
        std::string output = runCommand("losetup -f --show -r '" + image + "' 2>&1");
        while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
            output.pop_back();
        if (output.rfind("/dev/loop", 0) == 0)
            FPath = output;
        else
            FError = output;
    }
    ~LoopDevice()
    {
        if (!FPath.empty())
            runCommand("losetup -d '" + FPath + "' 2>&1");
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return FPath; }
    const std::string& error() const { return FError; }

private:
    std::string FPath;
    std::string FError;
};

} // namespace ShellTest
