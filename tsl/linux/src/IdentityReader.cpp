/*
 * Builds a device's identity from sysfs attributes, starting from its number. Size and partition
 * data come from the device's own folder; block size, drive names and loop data come from the
 * whole disk's. A missing attribute leaves an empty or default value, since kinds of drives differ
 * in what they offer. DeviceAccessImpl records an identity this way and later reads it again to
 * compare.
 */
#include "tsl/linux/src/IdentityReader.h"

#include "devices/linux/src/Sysfs.h"
#include "foundation/src/Utils/StringUtils.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace Linux;
using Devices::Linux::Sysfs;

namespace {

std::string attribute(const std::string& path) { return Utils::trim(Sysfs::text(path).value_or("")); }

// Takes the first path with text in it; a missing or blank attribute passes on to the next, so the
// order is the preference.
std::string firstOf(std::initializer_list<std::string> paths)
{
    for (const auto& path : paths)
        if (std::string text = attribute(path); !text.empty())
            return text;
    return {};
}

// The unit serial number page: 4 header bytes, the length in byte 3.
std::string unitSerial(const std::string& path)
{
    const auto page = Sysfs::bytes(path);
    if (!page || page->size() < 4)
        return {};
    // The length is cut to what was read: a page of 10 bytes that announces 20 yields 6. The cast
    // keeps lengths above 127 from turning negative.
    const size_t length = std::min(page->size() - 4, size_t(static_cast<unsigned char>((*page)[3])));
    return Utils::trim(page->substr(4, length));
}

bool parseNumber(const std::string& text, uint32_t& major, uint32_t& minor)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    char* end = nullptr;
    const unsigned long first = std::strtoul(text.c_str(), &end, 10);
    if (end != text.c_str() + colon)
        return false;
    const unsigned long second = std::strtoul(text.c_str() + colon + 1, &end, 10);
    // "8:17" gives 8 and 17; trailing text such as "8:17x" is refused, as is a value beyond 32
    // bits. The outputs are written after all checks have passed.
    if (*end != '\0' || first > 0xFFFFFFFFul || second > 0xFFFFFFFFul)
        return false;
    major = uint32_t(first);
    minor = uint32_t(second);
    return true;
}

} // namespace

IdentityReader::IdentityReader(const Devices::Linux::SystemRoots& roots)
    : FTopology(roots)
{
}

bool IdentityReader::read(
    const std::string& deviceNumber, DeviceIdentity& identity, std::string& reason) const
{
    identity = {};
    const std::string folder = FTopology.folderOf(deviceNumber);
    if (folder.empty() || !parseNumber(deviceNumber, identity.FMajor, identity.FMinor)) {
        reason = "the system does not describe device " + deviceNumber;
        identity = {};
        return false;
    }
    const std::string disk = BlockTopology::diskOf(folder);
    // sysfs counts in units of 512 bytes whatever the block size: 2048 becomes 1048576 bytes. A
    // missing size becomes 0, which DeviceAccessImpl::open takes as a device that is gone.
    identity.FSize = Sysfs::number(folder + "/size").value_or(0) * 512;
    identity.FLogicalBlockSize = uint32_t(Sysfs::number(disk + "/queue/logical_block_size").value_or(512));
    const std::string drive = disk + "/device";
    identity.FModel = firstOf({ drive + "/model", drive + "/name" });
    identity.FSerial = firstOf({ drive + "/serial", disk + "/serial" });
    if (identity.FSerial.empty())
        identity.FSerial = unitSerial(drive + "/vpd_pg80");
    identity.FWWN = firstOf({ disk + "/wwid", drive + "/wwid", disk + "/wwn" });
    if (BlockTopology::isPartition(folder)) {
        identity.FPartition = true;
        // Start and size stay in 512-byte units, unlike FSize, which is in bytes.
        identity.FPartitionStart = Sysfs::number(folder + "/start").value_or(0);
        identity.FPartitionSize = Sysfs::number(folder + "/size").value_or(0);
    }
    if (Sysfs::exists(disk + "/loop")) {
        identity.FLoop = true;
        identity.FLoopOffset = Sysfs::number(disk + "/loop/offset").value_or(0);
        identity.FLoopSizeLimit = Sysfs::number(disk + "/loop/sizelimit").value_or(0);
        const std::string backing = Sysfs::text(disk + "/loop/backing_file").value_or("");
        struct stat status { };
        if (backing.empty() || ::stat(backing.c_str(), &status) != 0) {
            // What was read so far stays in identity here, unlike in the failure above, so callers
            // must go by the return value.
            reason = "the backing file '" + backing + "' of " + BlockTopology::nameOf(disk)
                + " cannot be examined";
            return false;
        }
        // Device and inode identify the file even after a rename, and mismatchOf compares them
        // with what the loop driver reports.
        identity.FLoopBackingDevice = uint64_t(status.st_dev);
        identity.FLoopBackingInode = uint64_t(status.st_ino);
    }
    return true;
}
