// DiscRec::Linux::FileSystemImpl: the file-system image of one disc over the image library
// (libisofs). Space is counted as the image will take it: the empty image's own blocks,
// measured once, each file's data blocks, two blocks per folder (its ISO 9660 and Joliet
// records), and one reserved block per entry; createImage checks the true size at the end.
#pragma once

#include "discrec/linux/src/ImageImpl.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Iso_Image;

namespace Log {
class ObjectDumper;
}

namespace DiscRec {
class Device;
class Image;
}

namespace DiscRec::Linux {

class FileSystemImpl {
public:
    FileSystemImpl();
    ~FileSystemImpl();
    FileSystemImpl(const FileSystemImpl&) = delete;
    FileSystemImpl& operator=(const FileSystemImpl&) = delete;

    ErrorCodes::EResult initializeFromDevice(Device& device);
    ErrorCodes::EResult addFile(const std::string& sourcePath, const std::string& targetPath);
    ErrorCodes::EResult createImage(std::unique_ptr<Image>& image);
    uint32_t getFreeMediaBlocks() const { return FImage ? FFreeBlocks : 0; }
    uint32_t getUsedBlocks() const;
    uint32_t getEntryCount() const { return FEntryCount; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

    /// The size of a 650 MB CD, until the recorder's medium tells better.
    static constexpr uint32_t DefaultFreeBlocks = 332800;

private:
    Iso_Image* FImage = nullptr; // one reference, owned
    uint32_t FEntryCount = 0;
    uint32_t FFreeBlocks = DefaultFreeBlocks;
    mutable uint32_t FBaseBlocks = 0; // of the empty image; 0 until measured
    uint32_t FFolderCount = 0;
    uint64_t FDataBlocks = 0;
    std::vector<ImageSource> FSources;
};

} // namespace DiscRec::Linux
