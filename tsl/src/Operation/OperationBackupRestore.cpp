/*
 * Holds what a raw backup and a restore share around the block transfer that derived classes do in
 * tick. prepare checks the device and the image file and sizes the buffer; it must succeed before
 * the first tick. Each tick then asks nextCount for its share, moves FPosition on, reports through
 * storeStatus and lets endTick decide whether to go on. finish releases the image and the device,
 * and marks a backup that stopped short as incomplete. The kind alone decides the direction.
 */
#include "tsl/src/Operation/OperationBackupRestore.h"

#include "tsl/src/TSLDevice.h"

#include "application/src/VariableSet.h"
#include "devices/src/Device.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace TSL {

namespace {

    // With 512-byte blocks a full tick moves 512 KiB, which is also the size of the buffer.
    constexpr uint32_t BlocksPerTick = 1024;

    // "512 bytes", "1.5 KB", "3.2 MB", "1.1 GB": as the windows show sizes.
    std::string shownSize(uint64_t bytes)
    {
        if (bytes < 1024)
            return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
        const char* const units[] = { "KB", "MB", "GB", "TB", "PB" };
        double value = double(bytes) / 1024;
        size_t unit = 0;
        // 1536 bytes become 1.5 KB after no step; 3 x 1024 x 1024 take one step to 3.0 MB. The
        // unit stops at PB, so a larger value only gets a larger number.
        for (; value >= 1024 && unit + 1 < std::size(units); ++unit)
            value /= 1024;
        char text[32];
        std::snprintf(text, sizeof(text), "%.1f %s", value, units[unit]);
        return text;
    }

} // namespace

OperationBackupRestore::OperationBackupRestore(
    EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity)
    : OperationIO(kind, std::move(deviceIdentifier), std::move(identity))
{
}

OperationBackupRestore::~OperationBackupRestore() = default;

void OperationBackupRestore::describe(Translation::VariableSet& variables) const
{
    OperationIO::describe(variables);
    variables.replace("OperationFileName", FFileName);
}

// Clears the state of an earlier run before the first check. FImage is set only when all checks
// have passed, so after a refusal finish finds no image and reports no incomplete one.
ErrorCodes::EResult OperationBackupRestore::prepare(TSLDevice* device)
{
    FDevice = device;
    FPosition = 0;
    FUnreadable.clear();
    FImage.reset();
    if (!device || !device->getDevice() || FFileName.empty())
        return ErrorCodes::resInvalidParameter;
    FBlockSize = device->getBlockSize();
    FBlockCount = device->getBlockCount();
    // A device of no blocks may report a block size of 0; one with blocks may not, since buffer
    // and byte counts are multiples of it.
    if (FBlockCount != 0 && FBlockSize == 0)
        return ErrorCodes::resInvalidParameter;
    const bool backup = getKind() == okRepairBackup;

    // An image on the device a backup reads would be written into what is being copied; one
    // on the device a restore writes would be overwritten while it is read.
    const std::string node = device->getUniquePath();
    // Either test is enough to refuse, and both come before the file is created or opened.
    if (device->getDevice()->containsPath(FFileName.c_str()) || ImageFile::liesOnDevice(FFileName, node)) {
        LOG_WARNING(this) << "Refused the image file on the device itself: " << node;
        return ErrorCodes::resInvalidParameter;
    }

    // A file behind a loop device is that device's medium: replacing it would write a device
    // (mounted, or the source of another operation) that no check of ours has seen.
    if (backup && ImageFile::backsLoopDevice(FFileName)) {
        LOG_WARNING(this) << "Refused the image file behind a loop device: " << FFileName;
        return ErrorCodes::resInvalidParameter;
    }

    auto image = std::make_unique<ImageFile>();
    ErrorCodes::EResult result = backup ? image->create(FFileName) : image->openForReading(FFileName);
    if (result != ErrorCodes::resOK) {
        LOG_WARNING(this) << "Cannot open the image file: " << result;
        return result;
    }
    if (!backup) {
        const uint64_t deviceBytes = FBlockCount * FBlockSize;
        // The size must match to the byte: for 1000 blocks of 512 bytes, 511999 bytes end as
        // resEndOfFile and 512001 as resOutOfSpace.
        if (image->getSize() != deviceBytes) {
            LOG_WARNING(this) << "Image file of " << image->getSize() << " bytes for a device of "
                              << deviceBytes;
            // Refused before a block is written; the sizes tell a cut or wrong image apart.
            OperationStatus status = getStatus();
            status.FReason = "the image holds " + shownSize(image->getSize()) + ", the device "
                + shownSize(deviceBytes) + "; nothing was written";
            status.FAdvice = image->getSize() < deviceBytes
                ? "The image is incomplete or of another device: choose a whole image of this device."
                : "The image is of a larger device: choose an image of this device.";
            setStatus(status);
            return image->getSize() < deviceBytes ? ErrorCodes::resEndOfFile : ErrorCodes::resOutOfSpace;
        }
    }
    // Room for the largest count nextCount returns. The cast comes first so that the product is
    // not formed in 32 bits.
    resizeBuffer(size_t(BlocksPerTick) * FBlockSize);
    FImage = std::move(image);
    return ErrorCodes::resOK;
}

uint32_t OperationBackupRestore::nextCount() const
{
    // A device of 2500 blocks gives 1024, 1024, 452 and then 0. The minimum is taken in 64 bits,
    // because narrowing the rest first would turn 2^32 blocks into 0.
    return uint32_t(std::min<uint64_t>(BlocksPerTick, FBlockCount - FPosition));
}

void OperationBackupRestore::storeStatus(ErrorCodes::EResult result, uint32_t failedCount)
{
    OperationStatus status = getStatus();
    // Without a failed request the block noted earlier stays, as when endTick reports a failed
    // close.
    if (failedCount != 0) {
        status.FFailedBlock = FPosition;
        status.FFailedBlockCount = failedCount;
    }
    // Total and text are built anew from FUnreadable on each call, so repeated calls count nothing
    // twice.
    status.FUnreadableBlocks = 0;
    status.FUnreadableRanges.clear();
    constexpr size_t Shown = 8;
    for (size_t i = 0; i < FUnreadable.size(); ++i) {
        const auto& [first, count] = FUnreadable[i];
        status.FUnreadableBlocks += count;
        if (i < Shown) {
            // The runs (5, 1) and (10, 4) read "5, 10-13" and count 5 blocks. Ten runs show eight
            // and end in " and 2 more"; the total still covers all ten.
            status.FUnreadableRanges += (i ? ", " : "") + std::to_string(first);
            if (count > 1)
                status.FUnreadableRanges += "-" + std::to_string(first + count - 1);
        }
    }
    if (FUnreadable.size() > Shown)
        status.FUnreadableRanges += " and " + std::to_string(FUnreadable.size() - Shown) + " more";
    status.FProgress = FBlockCount ? float(double(FPosition) / double(FBlockCount)) : 0.0f;
    status.FElapsed = getElapsed();
    status.FCurrentSector = FPosition;
    status.FIOByteCount = uint64_t(FBlockSize) * FPosition;
    status.FResult = result;
    setStatus(status);
}

// False ends the run in success and failure alike; the stored status tells them apart.
bool OperationBackupRestore::endTick()
{
    if (FPosition < FBlockCount)
        return true;
    // Closed here and not left to finish, because here a failure can still become the result of
    // the run.
    const ErrorCodes::EResult closed = FImage ? FImage->close() : ErrorCodes::resOK;
    if (closed != ErrorCodes::resOK) {
        LOG_WARNING(this) << "Flushing and closing the image file failed";
        storeStatus(closed);
    }
    return false;
}

void OperationBackupRestore::finish()
{
    // A cancelled or failed run's image keeps what it has; only the descriptor goes. What it
    // holds is said, so that nobody takes it for a whole image.
    if (FImage && getKind() == okRepairBackup && FPosition < FBlockCount) {
        OperationStatus status = getStatus();
        // A reason already given, such as that of the failure itself, is not replaced.
        if (status.FReason.empty()) {
            describeCut(status, FFileName, uint64_t(FBlockSize) * FPosition, uint64_t(FBlockSize) * FBlockCount);
            setStatus(status);
        }
        LOG_WARNING(this) << "The image " << FFileName << " is incomplete: " << FPosition << " of "
                          << FBlockCount << " blocks";
    }
    FImage.reset();
    FDevice = nullptr;
}

// Only fills the status passed in; the caller has to store it.
void OperationBackupRestore::describeCut(
    OperationStatus& status, const std::string& file, uint64_t held, uint64_t total)
{
    status.FReason = "the image holds the first " + shownSize(held) + " of " + shownSize(total);
    status.FAdvice = "The image " + file + " is incomplete: back up again before restoring from it.";
}

void OperationBackupRestore::dumpMembers(Log::ObjectDumper& dumper) const
{
    OperationIO::dumpMembers(dumper);
    dumper.member("FFileName", FFileName).member("FPosition", FPosition);
}

} // namespace TSL
