/*
 * Keeps one backup's record in the program's settings and turns it back into a listed operation.
 * begin writes the image, the disk's size and its names; cut adds how far the copy came; end
 * removes the group. restore reads the group without changing it, and the presence of "HeldBytes"
 * tells it whether cut ran. Without a configuration the methods do nothing, and restore gives
 * null.
 */
#include "tsl/src/CutBackupRecord.h"

#include "application/src/Application/Controller.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/VariableSet.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/TSLDevice.h"

#include <charconv>
#include <filesystem>
#include <system_error>

using namespace TSL;

namespace {

// Numbers are kept as texts: a setting's integer has 32 bits.
uint64_t number(const Configuration::ConfigNode& record, const char* name)
{
    // A missing entry, a text that does not start with a digit and a number beyond 64 bits all
    // give 0, because from_chars leaves result alone when it fails.
    const Configuration::ConfigValue* value = record.findNode(name);
    const std::string text = value ? value->getString() : std::string();
    uint64_t result = 0;
    (void)std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

} // namespace

CutBackupRecord::CutBackupRecord(Application::Controller& program)
    : FProgram(program)
{
}

void CutBackupRecord::begin(const OperationBackup& backup, const TSLDevice* device)
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    if (!settings)
        return;
    (void)settings->removeGroup(Key);
    // The group starts empty, so no "HeldBytes" of an earlier backup can pass for this one's.
    Configuration::ConfigNode& record = settings->group(Key);
    record.node("Image").setString(backup.FFileName);
    record.node("Identifier").setString(backup.getDeviceIdentifier());
    // Widened before multiplying: 512 bytes times 8388608 blocks is 4294967296, one more than 32
    // bits hold.
    const uint64_t bytes = device ? uint64_t(device->getBlockSize()) * device->getBlockCount() : 0;
    record.node("DeviceBytes").setString(std::to_string(bytes));
    record.node("BlockSize").setString(std::to_string(device ? device->getBlockSize() : 0));
    // The disk as the run names it, also once it is gone or relabelled.
    Translation::VariableSet variables;
    (void)backup.exportDeviceVariables(device, variables);
    Configuration::ConfigNode& disk = record.group("Device");
    for (const auto& [name, value] : variables.variables())
        if (name != "DeviceRemoved")
            disk.node(name).setString(value);
    // Saved at once, since a kill leaves no later chance.
    FProgram.saveConfiguration();
}

void CutBackupRecord::cut(const Operation& backup)
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    Configuration::ConfigNode* record = settings ? settings->findGroup(Key) : nullptr;
    // Progress is added only to a record that begin has made.
    if (!record)
        return;
    const OperationStatus status = backup.getStatus();
    record->node("HeldBytes").setString(std::to_string(status.FIOByteCount));
    record->node("Elapsed").setString(std::to_string(status.FElapsed));
    record->node("UnreadableBlocks").setString(std::to_string(status.FUnreadableBlocks));
    record->node("UnreadableRanges").setString(status.FUnreadableRanges);
    FProgram.saveConfiguration();
}

void CutBackupRecord::end()
{
    Configuration::ConfigNode* settings = FProgram.getConfiguration();
    // Written to disk only when there was a record to remove.
    if (settings && settings->removeGroup(Key))
        FProgram.saveConfiguration();
}

std::unique_ptr<OperationBackup> CutBackupRecord::restore(const std::string& image) const
{
    const Configuration::ConfigNode* settings = FProgram.getConfiguration();
    const Configuration::ConfigNode* record = settings ? settings->findGroup(Key) : nullptr;
    const Configuration::ConfigValue* path = record ? record->findNode("Image") : nullptr;
    // The record counts only for the very path stored by begin; an empty image matches nothing.
    if (!path || image.empty() || path->getString() != image)
        return nullptr;
    const Configuration::ConfigValue* identifier = record->findNode("Identifier");
    auto backup = std::make_unique<OperationBackup>(identifier ? identifier->getString() : std::string());
    backup->FFileName = image;
    Translation::VariableSet disk;
    if (const Configuration::ConfigNode* device = record->findGroup("Device"))
        for (int32_t i = 0; i < device->nodeCount(); ++i)
            disk.set(device->nodeAt(i).name(), device->nodeAt(i).getString());
    // The stored names stand in for the disk, which may not be there at this start.
    backup->rememberDevice(disk);

    OperationStatus status;
    status.FState = osFailed;
    status.FResult = ErrorCodes::resCancelled;
    // Killed, the program had no time to say how far it came: the image's length says it.
    uint64_t held = number(*record, "HeldBytes");
    // Asks for the entry, not its value: a stored 0 stays 0 and does not lead to the file's size.
    // A file that cannot be measured counts as 0 bytes held.
    if (!record->findNode("HeldBytes")) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(image, error);
        held = error ? 0 : uint64_t(size);
    }
    const uint64_t total = number(*record, "DeviceBytes");
    const uint64_t blockSize = number(*record, "BlockSize");
    status.FIOByteCount = held;
    status.FElapsed = number(*record, "Elapsed");
    // Sizes are 0 when begin had no device, hence the checks before dividing. With 1048576 bytes
    // held, blocks of 512 and a total of 4194304, the sector is 2048 and the progress 0.25.
    status.FCurrentSector = blockSize ? held / blockSize : 0;
    status.FProgress = total ? float(double(held) / double(total)) : 0.0f;
    status.FUnreadableBlocks = number(*record, "UnreadableBlocks");
    if (const Configuration::ConfigValue* ranges = record->findNode("UnreadableRanges"))
        status.FUnreadableRanges = ranges->getString();
    OperationBackupRestore::describeCut(status, image, held, total);
    backup->setStatus(status);
    return backup;
}
