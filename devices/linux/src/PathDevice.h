// Devices::Linux::PathDevice: the device a path's file system lies on. A path that does not
// exist yet (a work file about to be made) lies where its nearest existing folder lies.
// Paths are resolved (realpath) and compared exactly: letter case matters here.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace Devices::Linux {

class PathDevice {
public:
    /// The st_dev of the resolved path or of its nearest existing parent, as "major:minor";
    /// empty for an empty path or when nothing of it can be examined.
    static std::string deviceNumberOf(const std::string& path);
    /// stat of the path or, when it does not exist yet, of its nearest existing parent.
    static bool statusOfNearest(std::string path, struct stat& status);
};

} // namespace Devices::Linux
