// Devices::Linux::DeviceRescanImpl: a rescan gathered into a manager of its own (same roots,
// switches, filter and identify source, but empty lists), whose devices and mount table the
// preparing manager takes over when it adopts the rescan. Image files already listed when it
// was prepared are refused as addVirtualDevice refuses them.
#pragma once

#include "devices/src/DeviceRescan.h"

#include <memory>
#include <set>
#include <string>

namespace Devices::Linux {

class DeviceManagerImpl;

class DeviceRescanImpl : public DeviceRescan {
public:
    DeviceRescanImpl(const DeviceManagerImpl* preparedBy, std::unique_ptr<DeviceManagerImpl> staging,
        std::set<std::string> listedImageFiles);
    ~DeviceRescanImpl() override;

    ErrorCodes::EResult run() override;

    const DeviceManagerImpl* preparedBy() const { return FPreparedBy; }
    DeviceManagerImpl& staging() { return *FStaging; }
    /// resInternalError until run.
    ErrorCodes::EResult result() const { return FResult; }

private:
    const DeviceManagerImpl* FPreparedBy; // not owned; compared only, never used
    std::unique_ptr<DeviceManagerImpl> FStaging;
    std::set<std::string> FListedImageFiles;
    ErrorCodes::EResult FResult = ErrorCodes::resInternalError;
};

} // namespace Devices::Linux
