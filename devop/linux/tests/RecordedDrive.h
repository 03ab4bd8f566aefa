// Test helper: a drive behind the system-call seam of the device operation manager. It answers
// open, fstat, sysfs reads and the pass-through ioctls as a recorded drive would, and keeps
// every call so that tests can check what was sent.
#pragma once

#include "devop/linux/src/SystemCalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace DevOpTest {

using IdentifyBlock = std::array<uint8_t, 512>;

/// IDENTIFY DEVICE data with the three texts and word 2 set, as a drive returns it.
inline IdentifyBlock identifyBlock(const std::string& model, const std::string& serial, const std::string& firmware)
{
    IdentifyBlock block {};
    const auto put = [&](size_t first, size_t last, std::string text) {
        text.resize((last - first + 1) * 2, ' ');
        for (size_t word = first; word <= last; ++word) {
            block[2 * word + 1] = uint8_t(text[2 * (word - first)]);
            block[2 * word] = uint8_t(text[2 * (word - first) + 1]);
        }
    };
    block[0] = 0x40;
    block[4] = 0x37; // word 2: specific configuration
    block[5] = 0xC8;
    put(10, 19, serial);
    put(23, 26, firmware);
    put(27, 46, model);
    return block;
}

class RecordedDrive : public DevOp::Linux::SystemCalls {
public:
    struct Call {
        unsigned long request;
        std::vector<uint8_t> bytes; // the CDB of SG_IO, the four argument bytes of HDIO_DRIVE_CMD
    };

    // The node.
    bool block = true;
    unsigned majorNumber = 8, minorNumber = 16;
    /// Files below the node's sysfs folder ("device/vendor" ...).
    std::map<std::string, std::string> sysfs;
    /// errno answered to an open with these flags (without O_CLOEXEC); 0 opens.
    std::function<int(int flags)> openError = [](int) { return 0; };

    // Answers: 0 or -errno. Unset ones answer as a device without that interface does.
    std::function<int(uint8_t* args)> driveCommand;
    std::function<int(uint8_t* identity)> getIdentity;
    std::function<int(sg_io_hdr_t& request)> sgIO;
    std::function<int(nvme_admin_cmd& command)> nvmeAdmin;

    // What was done.
    std::vector<int> openFlags;
    std::vector<Call> calls;
    int closes = 0;

    int openPath(const std::string&, int flags) override
    {
        openFlags.push_back(flags);
        if (const int error = openError(flags))
            return -error;
        return 42;
    }

    void closeDescriptor(int) override { ++closes; }

    int status(int, struct stat& result) override
    {
        result = {};
        result.st_mode = block ? S_IFBLK : S_IFCHR;
        result.st_rdev = makedev(majorNumber, minorNumber);
        return 0;
    }

    int ioctl(int, unsigned long request, void* argument) override
    {
        if (request == HDIO_DRIVE_CMD) {
            auto* args = static_cast<uint8_t*>(argument);
            calls.push_back({ request, { args, args + 4 } });
            return driveCommand ? driveCommand(args) : -ENOTTY;
        }
        if (request == HDIO_GET_IDENTITY) {
            calls.push_back({ request, {} });
            return getIdentity ? getIdentity(static_cast<uint8_t*>(argument)) : -ENOTTY;
        }
        if (request == SG_IO) {
            auto& header = *static_cast<sg_io_hdr_t*>(argument);
            calls.push_back({ request, { header.cmdp, header.cmdp + header.cmd_len } });
            return sgIO ? sgIO(header) : -EINVAL;
        }
        if (request == NVME_IOCTL_ADMIN_CMD) {
            auto& command = *static_cast<nvme_admin_cmd*>(argument);
            calls.push_back({ request, { command.opcode, uint8_t(command.cdw10) } });
            return nvmeAdmin ? nvmeAdmin(command) : -ENOTTY;
        }
        calls.push_back({ request, {} });
        return -ENOTTY;
    }

    std::optional<std::string> readFile(const std::string& path) override
    {
        const std::string folder = std::string(block ? "/sys/dev/block/" : "/sys/dev/char/")
            + std::to_string(majorNumber) + ":" + std::to_string(minorNumber) + "/";
        if (path.rfind(folder, 0) != 0)
            return std::nullopt;
        const auto found = sysfs.find(path.substr(folder.size()));
        if (found == sysfs.end())
            return std::nullopt;
        return found->second;
    }

    /// The SG_IO CDBs sent, in order.
    std::vector<std::vector<uint8_t>> cdbs() const
    {
        std::vector<std::vector<uint8_t>> result;
        for (const Call& call : calls)
            if (call.request == SG_IO)
                result.push_back(call.bytes);
        return result;
    }

    /// Whether anything sent could change the drive: a write open, ENABLE SMART OPERATIONS in
    /// any form, or the vendor pass-through 0xCC.
    bool sentAnythingRisky() const
    {
        for (const int flags : openFlags)
            if ((flags & O_ACCMODE) != O_RDONLY)
                return true;
        for (const Call& call : calls) {
            if (call.request == HDIO_DRIVE_CMD && call.bytes[0] == 0xB0 && call.bytes[2] == 0xD8)
                return true;
            if (call.request == SG_IO && !call.bytes.empty()) {
                if (call.bytes[0] == 0xCC)
                    return true;
                if (call.bytes[0] == 0x85 && call.bytes[14] == 0xB0 && call.bytes[4] == 0xD8)
                    return true;
                if (call.bytes[0] == 0x85 && call.bytes[14] != 0xEC)
                    return true;
            }
        }
        return false;
    }
};

/// Answers a data-in SG_IO request with `data` (its length less than asked gives a residue);
/// null data answers with none.
inline int answerData(sg_io_hdr_t& request, const uint8_t* data, size_t length)
{
    const size_t copied = data ? std::min<size_t>(length, request.dxfer_len) : 0;
    if (copied != 0)
        std::memcpy(request.dxferp, data, copied);
    request.resid = int(request.dxfer_len - copied);
    request.status = 0;
    request.sb_len_wr = 0;
    return 0;
}

/// Standard INQUIRY data: peripheral type 0, vendor and product padded with blanks, 96 bytes.
inline std::vector<uint8_t> inquiryData(const std::string& vendor, const std::string& product)
{
    std::vector<uint8_t> data(96, 0);
    data[2] = 0x06;
    data[3] = 0x02;
    data[4] = uint8_t(data.size() - 5);
    std::string v = vendor, p = product;
    v.resize(8, ' ');
    p.resize(16, ' ');
    std::memcpy(data.data() + 8, v.data(), 8);
    std::memcpy(data.data() + 16, p.data(), 16);
    std::memcpy(data.data() + 32, "1.00", 4);
    return data;
}

} // namespace DevOpTest
