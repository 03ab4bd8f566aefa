// DiscRec::FileSystem: the file-system image of one disc (ISO 9660 level 3 with Joliet and Rock
// Ridge names), filled with files from the local disk. Files are read while the disc is
// written, not copied first. Made for one disc: initialised from the recorder before anything
// is added, filled, turned into one DiscRec::Image, then deleted.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace DiscRec {

class Device;
class Image;
namespace Linux {
    class FileSystemImpl;
}

class FileSystem {
public:
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    /// Takes the free space of the medium in the device. resNotEmpty once anything was added.
    ErrorCodes::EResult initializeFromDevice(Device& device);
    /// Adds the local file under the target path ("folder/name", split at '/' only), making
    /// the folders once each. A name already in its folder becomes "name (2).ext" and so on.
    /// resInvalidParameter for a target without a name or with an empty, "." or ".." part;
    /// resOutOfSpace when the file does not fit beside what was added (one block per entry
    /// is kept free for the directories); resUnhandledOSError when the file cannot be read.
    ErrorCodes::EResult addFile(const std::string& sourcePath, const std::string& targetPath);
    /// The finished image, handed to the caller. resOutOfSpace when it would not fit after all.
    ErrorCodes::EResult createImage(std::unique_ptr<Image>& image);
    uint32_t getFreeMediaBlocks() const;
    uint32_t getUsedBlocks() const;
    uint32_t getEntryCount() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::unique_ptr<Linux::FileSystemImpl> FImpl;
};

} // namespace DiscRec
