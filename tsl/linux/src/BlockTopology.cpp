#include "tsl/linux/src/BlockTopology.h"

#include "devices/linux/src/Sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Linux;
using Devices::Linux::Sysfs;

namespace {

constexpr int MaxDepth = 32;

void walk(const std::string& folder, const char* link, std::set<std::string>& found, int depth)
{
    if (depth >= MaxDepth)
        return;
    for (const auto& entry : Sysfs::entries(folder + "/" + link)) {
        const std::string next = Sysfs::resolved(folder + "/" + link + "/" + entry);
        if (!next.empty() && found.insert(next).second)
            walk(next, link, found, depth + 1);
    }
}

} // namespace

BlockTopology::BlockTopology(Devices::Linux::SystemRoots roots)
    : FRoots(std::move(roots))
{
}

std::string BlockTopology::folderOf(const std::string& deviceNumber) const
{
    if (deviceNumber.empty() || deviceNumber.find('/') != std::string::npos)
        return {};
    if (const std::string folder = Sysfs::resolved(FRoots.Sysfs + "/dev/block/" + deviceNumber);
        !folder.empty())
        return folder;
    const std::string classFolder = FRoots.Sysfs + "/class/block";
    for (const auto& name : Sysfs::entries(classFolder))
        if (Sysfs::text(classFolder + "/" + name + "/dev").value_or("") == deviceNumber)
            return Sysfs::resolved(classFolder + "/" + name);
    return {};
}

std::string BlockTopology::numberOf(const std::string& folder)
{
    return Sysfs::text(folder + "/dev").value_or("");
}

std::string BlockTopology::nameOf(const std::string& folder) { return folder.substr(folder.rfind('/') + 1); }

bool BlockTopology::isPartition(const std::string& folder) { return Sysfs::exists(folder + "/partition"); }

std::string BlockTopology::diskOf(const std::string& folder)
{
    if (!isPartition(folder))
        return folder;
    const size_t cut = folder.rfind('/');
    return cut == std::string::npos || cut == 0 ? folder : folder.substr(0, cut);
}

std::vector<std::string> BlockTopology::partitionsOf(const std::string& disk)
{
    std::vector<std::string> partitions;
    for (const auto& entry : Sysfs::entries(disk))
        if (isPartition(disk + "/" + entry))
            partitions.push_back(disk + "/" + entry);
    return partitions;
}

std::set<std::string> BlockTopology::above(const std::string& folder)
{
    std::set<std::string> found;
    walk(folder, "holders", found, 0);
    found.erase(folder);
    return found;
}

std::set<std::string> BlockTopology::below(const std::string& folder)
{
    std::set<std::string> found { folder };
    walk(folder, "slaves", found, 0);
    return found;
}

std::string BlockTopology::numberOfSource(const std::string& source) const
{
    if (source.rfind("/dev/", 0) != 0 || source.find("/../") != std::string::npos)
        return {};
    struct stat status { };
    if (::stat((FRoots.Dev + source.substr(4)).c_str(), &status) == 0 && S_ISBLK(status.st_mode))
        return std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string classFolder = FRoots.Sysfs + "/class/block";
    if (name.empty() || name == "." || name == "..")
        return {};
    if (const auto number = Sysfs::text(classFolder + "/" + name + "/dev"); number && !number->empty())
        return *number;
    // A mapping's node ("/dev/mapper/root") carries the mapping's name, not the kernel's.
    for (const auto& entry : Sysfs::entries(classFolder))
        if (Sysfs::text(classFolder + "/" + entry + "/dm/name").value_or("") == name)
            return Sysfs::text(classFolder + "/" + entry + "/dev").value_or("");
    return {};
}
