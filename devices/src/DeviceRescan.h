// Devices::DeviceRescan: a device manager's rescan taken apart, so that the slow part (reading
// the system, opening nodes, asking drives who they are) can run on a worker while the
// manager's lists and devices stay as they are and may be read. The manager prepares it with
// its settings (prepareRescan); run touches neither that manager nor its devices, so it may
// run on any thread and even outlive them; the manager that prepared it lists what it found
// (adoptRescan). This base gathers nothing: a manager that cannot gather apart rescans when it
// adopts.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Devices {

class DeviceRescan {
public:
    /// An image file that the adoption lists, as addVirtualDevice would add it.
    struct ImageFile {
        std::string FFileName;
        uint64_t FBeginOffset = 0;
        uint64_t FEndOffset = 0;
        uint32_t FBlockSize = 512;
        /// addVirtualDevice's answer, known once adopted; resInternalError before.
        ErrorCodes::EResult FResult = ErrorCodes::resInternalError;
    };

    DeviceRescan() = default;
    virtual ~DeviceRescan() = default;
    DeviceRescan(const DeviceRescan&) = delete;
    DeviceRescan& operator=(const DeviceRescan&) = delete;

    /// Before run: the image file is opened by it and listed by the adoption.
    void addImageFile(const std::string& fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize)
    {
        FImageFiles.push_back(ImageFile { fileName, beginOffset, endOffset, blockSize });
    }
    /// The slow part; answers what the disks' and volumes' part answers.
    virtual ErrorCodes::EResult run() { return ErrorCodes::resOK; }

    const std::vector<ImageFile>& imageFiles() const { return FImageFiles; }
    void setImageResult(size_t index, ErrorCodes::EResult result) { FImageFiles.at(index).FResult = result; }

private:
    std::vector<ImageFile> FImageFiles;
};

} // namespace Devices
