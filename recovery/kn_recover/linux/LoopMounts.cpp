#include "recovery/kn_recover/LoopMounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string firstLine(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

/// The device number that a sysfs "dev" attribute ("7:3") gives, 0 when it gives none.
dev_t deviceNumberOf(const std::string& attribute)
{
    unsigned major = 0, minor = 0;
    char end = 0;
    if (std::sscanf(firstLine(attribute).c_str(), "%u:%u%c", &major, &minor, &end) != 2)
        return 0;
    return makedev(major, minor);
}

/// A field of /proc/self/mountinfo with its escapes ("\040" for a space) undone.
std::string unescaped(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal
            = [&](size_t at, char top) { return at < field.size() && field[at] >= '0' && field[at] <= top; };
        if (field[i] == '\\' && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            text += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

struct Mount {
    dev_t Device = 0; // the file system's device number
    dev_t SourceDevice = 0; // the block device it names as its source (a FUSE mount's node), or 0
    std::string Point;
};

std::vector<Mount> mounts()
{
    std::vector<Mount> all;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        // id parent major:minor root point options [optional fields] - type source options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point))
            continue;
        Mount mount;
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) == 2)
            mount.Device = makedev(major, minor);
        mount.Point = unescaped(point);
        for (std::string field; fields >> field;)
            if (field == "-") {
                std::string type, source;
                struct stat status { };
                if (fields >> type >> source && ::stat(unescaped(source).c_str(), &status) == 0
                    && S_ISBLK(status.st_mode))
                    mount.SourceDevice = status.st_rdev;
                break;
            }
        all.push_back(std::move(mount));
    }
    return all;
}

} // namespace

std::vector<LoopMount> loopMountsOf(const std::string& path)
{
    std::vector<LoopMount> found;
    struct stat image { };
    if (::stat(path.c_str(), &image) != 0 || !S_ISREG(image.st_mode))
        return found;
    DIR* block = ::opendir("/sys/block");
    if (!block)
        return found;
    // The loop devices that map this very file, and the volumes on each: node -> device number.
    std::map<std::string, std::vector<std::pair<std::string, dev_t>>> volumes;
    while (const dirent* entry = ::readdir(block)) {
        const std::string name = entry->d_name;
        if (name.compare(0, 4, "loop") != 0)
            continue;
        const std::string device = "/sys/block/" + name;
        // The name the system gives for the file; a file deleted since is no file of ours.
        const std::string backing = firstLine(device + "/loop/backing_file");
        struct stat mapped { };
        if (backing.empty() || ::stat(backing.c_str(), &mapped) != 0 || mapped.st_dev != image.st_dev
            || mapped.st_ino != image.st_ino)
            continue;
        auto& list = volumes["/dev/" + name];
        list.emplace_back("/dev/" + name, deviceNumberOf(device + "/dev"));
        if (DIR* partitions = ::opendir(device.c_str())) {
            while (const dirent* part = ::readdir(partitions)) {
                const std::string partition = part->d_name;
                struct stat marker { };
                if (partition.compare(0, name.size(), name) == 0 && partition != name
                    && ::stat((device + "/" + partition + "/partition").c_str(), &marker) == 0)
                    list.emplace_back("/dev/" + partition, deviceNumberOf(device + "/" + partition + "/dev"));
            }
            ::closedir(partitions);
        }
    }
    ::closedir(block);
    if (volumes.empty())
        return found;
    const std::vector<Mount> table = mounts();
    for (const auto& [loop, list] : volumes)
        for (const auto& [node, number] : list)
            for (const Mount& mount : table)
                if (number != 0 && (mount.Device == number || mount.SourceDevice == number))
                    found.push_back({ loop, node, mount.Point });
    return found;
}
