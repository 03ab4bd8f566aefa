/*
 * Finds the file system of a path by examining it and, while that fails, cutting off its last
 * component until something answers or the root or current folder has failed too.
 */
#include "devices/linux/src/PathDevice.h"

#include "devices/linux/src/Sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Devices::Linux;

std::string PathDevice::deviceNumberOf(const std::string& path)
{
    if (path.empty())
        return {};
    std::string current = path;
    for (int depth = 0; depth < 4096; ++depth) {
        const std::string resolved = Sysfs::resolved(current);
        struct stat status { };
        // st_dev is the device holding the file, so a device node gives the number of the file
        // system it sits in, not its own.
        if (!resolved.empty() && ::stat(resolved.c_str(), &status) == 0)
            return std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
        if (current == "/" || current == ".")
            return {};
        const size_t cut = current.rfind('/');
        if (cut == std::string::npos)
            current = ".";
        else
            current.resize(cut == 0 ? 1 : cut);
    }
    return {};
}

bool PathDevice::statusOfNearest(std::string path, struct stat& status)
{
    for (int depth = 0; depth < 4096 && !path.empty(); ++depth) {
        if (::stat(path.c_str(), &status) == 0)
            return true;
        if (path == "/" || path == ".")
            return false;
        // "/new/file" becomes "/new", then "/", whose slash is kept; "file" becomes ".".
        const size_t cut = path.rfind('/');
        if (cut == std::string::npos)
            path = ".";
        else
            path.resize(cut == 0 ? 1 : cut);
    }
    return false;
}
