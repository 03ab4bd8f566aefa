// A hand-made system for the device listing: a sysfs tree, a folder of device nodes (plain
// files standing in for block devices) and a mount table, laid out as the kernel lays them
// out for the hardware that the test machines lack (card readers, NVMe, optical drives,
// USB bridges).
#pragma once

#include "devices/linux/src/SystemRoots.h"

#include "foundation/tests/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

class FakeSystem {
public:
    FakeSystem()
    {
        std::filesystem::create_directories(FFolder / "sys/devices");
        std::filesystem::create_directories(FFolder / "sys/class/block");
        std::filesystem::create_directories(FFolder / "dev");
        mountInfo("");
        swaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
    }

    Devices::Linux::SystemRoots roots() const
    {
        return { FFolder / "sys", FFolder / "dev", FFolder / "mountinfo", FFolder / "swaps" };
    }

    /// Writes a file below the sysfs root (folders made as needed).
    void attribute(const std::string& path, const std::string& text) const
    {
        const std::filesystem::path file = FFolder.path() / "sys" / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    /// A block device folder below /sys/devices with its class link, dev, size (512-byte
    /// units) and ro; partitions also get partition and start.
    void block(const std::string& devicePath, const std::string& number, uint64_t size, int partition = 0,
        uint64_t start = 0) const
    {
        const std::string folder = "devices/" + devicePath;
        attribute(folder + "/dev", number + "\n");
        attribute(folder + "/size", std::to_string(size) + "\n");
        attribute(folder + "/ro", "0\n");
        if (partition != 0) {
            attribute(folder + "/partition", std::to_string(partition) + "\n");
            attribute(folder + "/start", std::to_string(start) + "\n");
        } else {
            attribute(folder + "/removable", "0\n");
            attribute(folder + "/queue/logical_block_size", "512\n");
        }
        const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
        std::filesystem::create_directory_symlink("../../" + folder, FFolder.path() / "sys/class/block" / name);
    }

    void link(const std::string& path, const std::string& target) const
    {
        const std::filesystem::path at = FFolder.path() / "sys" / path;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(target, at);
    }

    /// A device node: a plain file of that many bytes.
    void node(const std::string& name, uint64_t bytes) const
    {
        const std::string path = FFolder / ("dev/" + name);
        { std::ofstream create(path, std::ios::binary); }
        std::filesystem::resize_file(path, bytes);
    }

    void mountInfo(const std::string& text) const { std::ofstream(FFolder / "mountinfo") << text; }
    void swaps(const std::string& text) const { std::ofstream(FFolder / "swaps") << text; }

    const ScratchFolder& folder() const { return FFolder; }

private:
    ScratchFolder FFolder;
};
