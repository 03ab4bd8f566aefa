// TSL::OperationBackupRestore: the common part of the raw backup of a device into an image file
// and of the restore of an image file onto a device: the image file, checked and opened in
// prepare, and the transfer of 1024 blocks a tick. An image file on the device itself is refused,
// as is a restore file that is not exactly the device's size, before anything is written. The
// last tick flushes and closes the file, so that a complete run has its image on the medium; an
// incomplete image stays where it is.
#pragma once

#include "tsl/src/Operation/ImageFile.h"
#include "tsl/src/Operation/OperationIO.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TSL {

class OperationBackupRestore : public OperationIO {
public:
    ~OperationBackupRestore() override;

    /// Adds "OperationFileName".
    void describe(Translation::VariableSet& variables) const override;
    ErrorCodes::EResult prepare(TSLDevice* device) override;
    void finish() override;

    uint64_t getPosition() const { return FPosition; }
    /// A backup into file that holds only held of total bytes: what the image holds and the
    /// advice to back up again, as reason and advice of the status.
    static void describeCut(OperationStatus& status, const std::string& file, uint64_t held, uint64_t total);

    void dumpMembers(Log::ObjectDumper& dumper) const override;

    std::string FFileName; // UTF-8

protected:
    OperationBackupRestore(EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity);

    /// Blocks of the next tick: at most 1024, none once the position is at the end.
    uint32_t nextCount() const;
    /// Stores the status after a transfer that reached the position with result; failedCount
    /// blocks from the position on are the device request that failed, if any.
    void storeStatus(ErrorCodes::EResult result, uint32_t failedCount = 0);
    /// At the end of a tick without failure: closes the image when the position reached the end
    /// (a failing flush or close fails the run) and answers whether more ticks follow.
    bool endTick();

    std::unique_ptr<ImageFile> FImage; // from prepare to the end of the run
    // A backup's unreadable blocks, merged runs of (first block, count), in order.
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable;
    uint64_t FPosition = 0;
    TSLDevice* FDevice = nullptr; // not owned; bound from prepare to finish
};

} // namespace TSL
