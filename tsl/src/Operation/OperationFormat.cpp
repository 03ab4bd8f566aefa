/*
 * Formats a volume by running mkfs.fat or mkntfs on its node and then brings the partition's type
 * byte in the MBR into line. prepare has to succeed first: it compares the device with the
 * recorded identity, refuses one in use, and sets the node and volume size the later steps work
 * with. The first tick starts the program; later ones wait briefly, read its output for progress
 * and errors, and look for its end. finish stops a program still running. Each tick changes a copy
 * of the status and stores it at its end.
 */
#include "tsl/src/Operation/OperationFormat.h"

#include "tsl/src/DeviceAccess.h"
#include "tsl/src/TSLDevice.h"

#include "devices/src/Device.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Process.h"

#include <filesystem>

namespace TSL {

namespace {

    // Neither the user's locale nor his search path may change what the program prints or
    // which helpers it runs.
    const std::vector<std::string> ProgramEnvironment { "LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin" };

    // How long one tick waits for the program, so that the thread does not spin meanwhile.
    constexpr uint32_t TickMilliseconds = 50;

    // Keeps the failure's log line short when the program writes much to standard error.
    constexpr size_t MaxErrorText = 4096;

    // Judges the text alone: "/dev/" by itself is too short, "/dev/../etc/x" is refused for its
    // "..", and "/dev/mapper/x" passes.
    bool isNodePath(const std::string& path)
    {
        if (path.rfind("/dev/", 0) != 0 || path.size() <= 5)
            return false;
        for (const auto& part : std::filesystem::path(path))
            if (part == "..")
                return false;
        return true;
    }

    // The path must be absolute, so no search path is involved. With the error code, a path that
    // cannot be examined gives false and no exception.
    bool isProgram(const std::string& path)
    {
        std::error_code error;
        return !path.empty() && path.front() == '/' && std::filesystem::is_regular_file(path, error);
    }

} // namespace

OperationFormat::Programs OperationFormat::installedPrograms()
{
    return { KN_MKFS_FAT_PROGRAM, KN_MKNTFS_PROGRAM };
}

// The access may be null; prepare then creates one.
OperationFormat::OperationFormat(std::string deviceIdentifier, DeviceIdentity identity, Programs programs,
    std::unique_ptr<DeviceAccess> access)
    : OperationIO(okRepairFormat, std::move(deviceIdentifier), std::move(identity))
    , FPrograms(std::move(programs))
    , FAccess(std::move(access))
{
}

OperationFormat::~OperationFormat() = default;

std::vector<std::string> OperationFormat::arguments(
    EFormatFileSystem fileSystem, bool quick, uint64_t volumeBytes, const std::string& node)
{
    if (fileSystem == ffsNTFS) {
        // mkntfs knows no "--"; the node never begins with "-".
        std::vector<std::string> result;
        // -Q leaves out zeroing the volume and checking it for bad sectors; without it mkntfs does
        // both.
        if (quick)
            result.push_back("-Q");
        result.push_back(node);
        return result;
    }
    // Both limits themselves count as FAT16. partitionType uses the same limits, so the type byte
    // fits the FAT width forced here.
    const char* bits = volumeBytes > MaxFAT16Bytes ? "32" : volumeBytes < MinFAT16Bytes ? "12" : "16";
    std::vector<std::string> result { "-F", bits };
    // -c makes mkfs.fat check the device for bad blocks first. A full format of a large volume
    // thus runs "-F 32 -c -- node".
    if (!quick)
        result.push_back("-c");
    result.push_back("--");
    result.push_back(node);
    return result;
}

// Reads only the first word: " 42% done" gives 42, while "done 42%", "%" and "101%" give -1, the
// answer for no percentage.
int32_t OperationFormat::percentageOf(const std::string& piece)
{
    size_t begin = piece.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return -1;
    size_t end = piece.find_first_of(" \t", begin);
    if (end == std::string::npos)
        end = piece.size();
    const std::string word = piece.substr(begin, end - begin);
    // At most three digits before the sign, so the value below cannot overflow.
    if (word.size() < 2 || word.size() > 4 || word.back() != '%')
        return -1;
    int32_t value = 0;
    for (size_t i = 0; i + 1 < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return -1;
        value = value * 10 + (word[i] - '0');
    }
    return value <= 100 ? value : -1;
}

ErrorCodes::EResult OperationFormat::prepare(TSLDevice* device)
{
    FDevice = device;
    if (!device || device->getDeviceClass() != Devices::dcLogical)
        return ErrorCodes::resInvalidParameter;
    const std::string node = device->getUniquePath();
    if (!isNodePath(node)) {
        LOG_WARNING(this) << "Not formatting " << node << ": no node below /dev";
        return ErrorCodes::resInvalidParameter;
    }
    if (!FAccess)
        FAccess = DeviceAccess::create();
    // The node is identified again now, because its name may meanwhile stand for another device.
    DeviceIdentity found;
    const ErrorCodes::EResult identified = FAccess->identify(node, found);
    if (identified != ErrorCodes::resOK)
        return identified;
    // An identity that was never recorded is refused just like one that differs.
    if (!getDeviceIdentity().recorded() || found != getDeviceIdentity()) {
        LOG_WARNING(this) << "Not formatting " << node << ": it is not the device chosen; recorded "
                          << getDeviceIdentity().describe() << "; found " << found.describe();
        setReason("changed since it was chosen");
        return ErrorCodes::resNotReady;
    }
    std::vector<std::string> mountPoints;
    const std::vector<std::string> findings = FAccess->conflicts(found, mountPoints);
    if (!findings.empty()) {
        std::string text;
        for (const std::string& finding : findings)
            text += (text.empty() ? "" : "; ") + finding;
        LOG_WARNING(this) << "Not formatting " << node << ": in use: " << text;
        OperationStatus status = getStatus();
        status.FReason = "in use: " + text;
        status.FAdvice = DeviceAccess::adviceFor(findings, mountPoints);
        setStatus(status);
        return ErrorCodes::resLockFailed;
    }
    // Set only after every check has passed; the program's arguments and the progress are built
    // from these two.
    FNode = node;
    FVolumeSize = uint64_t(device->getBlockSize()) * device->getBlockCount();
    return ErrorCodes::resOK;
}

// On failure only the result in the caller's copy of the status is set; tick stores it and ends
// the run.
bool OperationFormat::startProgram(OperationStatus& status)
{
    const std::string& program = FFileSystem == ffsNTFS ? FPrograms.FNTFS : FPrograms.FFAT;
    if (!isProgram(program)) {
        LOG_WARNING(this) << "No format program for " << fileSystemName(FFileSystem) << ": \"" << program
                          << "\"";
        status.FResult = ErrorCodes::resInvalidParameter;
        return false;
    }
    FProcess = std::make_unique<Utils::Process>();
    FProcess->setProgram(program);
    FProcess->setArguments(arguments(FFileSystem, FQuickFormat, FVolumeSize, FNode));
    FProcess->setEnvironment(ProgramEnvironment);
    // A program killed, or an operation thread gone, must not leave a format running on.
    FProcess->setKilledWithStarter(true);
    LOG_INFO(this) << "Running " << FProcess->commandLine();
    if (!FProcess->start()) {
        status.FResult = ErrorCodes::resInternalError;
        return false;
    }
    // The state and the timer change only once the program has really started.
    status.FState = osRunning;
    startTimer();
    return true;
}

// mkntfs rewrites its percentage in place with backspaces; lines end at either.
void OperationFormat::takeOutput(OperationStatus& status, bool ended)
{
    char bytes[4096];
    uint64_t count;
    while ((count = FProcess->output().read(bytes, sizeof bytes)) > 0)
        FPendingOutput.append(bytes, size_t(count));
    size_t start = 0;
    // The runs of backspaces between two percentages leave empty pieces, which are skipped here.
    auto piece = [&](const std::string& text) {
        if (text.find_first_not_of(" \t") == std::string::npos)
            return;
        LOG_DEBUG(this) << "stdout: " << text;
        if (const int32_t percent = percentageOf(text); percent >= 0)
            setProgress(status, percent);
    };
    // From " 10%", four backspaces and " 11%" the loop handles " 10%" and leaves " 11%" after
    // start.
    for (size_t at = 0; at < FPendingOutput.size(); ++at) {
        const char c = FPendingOutput[at];
        if (c != '\n' && c != '\r' && c != '\b')
            continue;
        piece(FPendingOutput.substr(start, at - start));
        start = at + 1;
    }
    // The unfinished tail stays for the next tick, so a percentage cut in two by a read is put
    // together again.
    FPendingOutput.erase(0, start);
    // After the program's end no separator can follow, so the tail counts as a whole piece.
    if (ended) {
        piece(FPendingOutput);
        FPendingOutput.clear();
        return;
    }
    // mkntfs ends no percentage before the next one: the newest shows already.
    if (const int32_t percent = percentageOf(FPendingOutput); percent >= 0)
        setProgress(status, percent);
}

void OperationFormat::takeErrors(bool ended)
{
    std::string line;
    while (FProcess->readErrorLine(line)) {
        LOG_DEBUG(this) << "stderr: " << line;
        // Tested before appending, so the last line taken may go past the limit. Later lines are
        // still read and logged, but not kept.
        if (FErrorText.size() < MaxErrorText)
            FErrorText += line + "\n";
    }
    // A last line without a newline is not delivered by readErrorLine and is fetched here as raw
    // bytes.
    if (ended && !FProcess->errors().empty()) {
        std::string rest(size_t(FProcess->errors().size()), '\0');
        rest.resize(size_t(FProcess->errors().read(rest.data(), rest.size())));
        LOG_DEBUG(this) << "stderr: " << rest;
        if (FErrorText.size() < MaxErrorText)
            FErrorText += rest;
    }
}

void OperationFormat::setProgress(OperationStatus& status, int32_t percent) const
{
    status.FProgress = float(percent) / 100.0f;
    // Split into hundredths and remainder so that size times percent cannot overflow. For 1050
    // bytes at 50 percent: 10 x 50 + 50 x 50 / 100 = 525.
    status.FIOByteCount = FVolumeSize / 100 * uint64_t(percent) + FVolumeSize % 100 * uint64_t(percent) / 100;
}

// The handle is not used, as the program opens the node itself. A missing FProcess marks the first
// tick, which starts the program and does not wait.
bool OperationFormat::tick(int)
{
    OperationStatus status = getStatus();
    if (!FProcess) {
        if (!startProgram(status)) {
            setStatus(status);
            return false;
        }
    } else
        FProcess->wait(TickMilliseconds);
    FProcess->poll();
    // Settled once for the tick, so that both readers treat their tails as final in the same tick.
    const bool ended = !FProcess->isRunning();
    takeOutput(status, ended);
    takeErrors(ended);
    if (ended) {
        stopTimer();
        const uint32_t code = FProcess->exitCode();
        if (code != 0) {
            LOG_WARNING(this) << FProcess->commandLine() << " failed with exit code " << code << ": "
                              << FErrorText;
            status.FResult = ErrorCodes::resIOError;
        } else {
            // mkfs.fat shows no progress; a clean end is the whole volume.
            status.FProgress = 1.0f;
            status.FIOByteCount = FVolumeSize;
            // Done only after a clean exit. What goes wrong in it is at most logged and does not
            // change the result of the format.
            retypePartition();
        }
    }
    status.FElapsed = getElapsed();
    setStatus(status);
    return !ended;
}

void OperationFormat::finish()
{
    if (FProcess) {
        if (FProcess->isRunning()) {
            LOG_WARNING(this) << "Stopping " << FProcess->commandLine();
            FProcess->terminate();
        }
        // Without the process object, a tick after a new prepare starts the program afresh.
        FProcess.reset();
    }
    FDevice = nullptr;
}

uint8_t OperationFormat::partitionType(EFormatFileSystem fileSystem, uint64_t volumeBytes, uint64_t lastSector)
{
    // The last sector cylinder, head and sector numbers reach: 1024 x 255 x 63.
    constexpr uint64_t LastCHSSector = 1024ull * 255 * 63 - 1;
    if (fileSystem == ffsNTFS)
        return 0x07;
    // Sector 16450559 is the last one within reach, so a volume ending at 16450560 takes the LBA
    // type. FAT12 and NTFS have one type for either case.
    const bool lba = lastSector > LastCHSSector;
    if (volumeBytes > MaxFAT16Bytes)
        return lba ? 0x0C : 0x0B;
    if (volumeBytes < MinFAT16Bytes)
        return 0x01;
    return lba ? 0x0E : 0x06;
}

// Answers true only when a byte in the buffer was changed, which is the caller's sign to write the
// block back.
bool OperationFormat::retypeEntry(uint8_t* firstBlock, uint64_t startBlock, uint8_t type)
{
    constexpr size_t Table = 446;
    constexpr size_t EntrySize = 16;
    // The four entries of 16 bytes from 446 on end at 510, where the boot signature follows.
    if (firstBlock[510] != 0x55 || firstBlock[511] != 0xAA)
        return false;
    // Type 0xEE is the protective entry of a GPT disk, whose real partition types are not kept in
    // this table.
    for (size_t i = 0; i < 4; ++i)
        if (firstBlock[Table + i * EntrySize + 4] == 0xEE)
            return false;
    // The types that already name each kind of file system.
    const auto family = [](uint8_t value) {
        // The results are mere labels for comparing. An unlisted type such as 0x83 gives 0,
        // matches no file system written here and is therefore replaced.
        switch (value) {
        case 0x01:
            return 12;
        case 0x04:
        case 0x06:
        case 0x0E:
            return 16;
        case 0x0B:
        case 0x0C:
            return 32;
        case 0x07:
            return 7;
        default:
            return 0;
        }
    };
    for (size_t i = 0; i < 4; ++i) {
        uint8_t* entry = firstBlock + Table + i * EntrySize;
        // The start is stored low byte first: 00 08 00 00 is block 2048. Reading by bytes needs no
        // alignment or byte order of the host.
        const uint64_t start = uint64_t(entry[8]) | uint64_t(entry[9]) << 8 | uint64_t(entry[10]) << 16
            | uint64_t(entry[11]) << 24;
        if (entry[4] == 0 || start != startBlock)
            continue;
        // An entry of 0x0B stays when 0x0C is asked for, since both name FAT32.
        if (family(entry[4]) == family(type))
            return false;
        entry[4] = type;
        return true;
    }
    return false;
}

// Only a primary entry of an MBR is changed, and only through the guarded access: a disk with
// another volume in use keeps its table as it was.
void OperationFormat::retypePartition()
{
    const DeviceIdentity& volume = getDeviceIdentity();
    // A volume that is no partition has no table entry to change.
    if (!volume.FPartition || !FAccess)
        return;
    const std::string disk = FAccess->diskNodeOf(volume);
    DeviceIdentity identity;
    if (disk.empty() || FAccess->identify(disk, identity) != ErrorCodes::resOK || identity.FLogicalBlockSize < 512
        || identity.FLogicalBlockSize % 512 != 0)
        return;
    // The last sector is inclusive: a start of 2048 and a size of 1000 end at 3047.
    const uint8_t type = partitionType(
        FFileSystem, FVolumeSize, volume.FPartitionStart + volume.FPartitionSize - 1);
    const DeviceAccess::Outcome opened = FAccess->open(disk, identity, true);
    if (opened.Result != ErrorCodes::resOK) {
        LOG_WARNING(this) << "The partition type of " << FNode << " stays as it was: " << opened.Message;
        return;
    }
    // Reading and writing below go through the operation's own buffer, which must hold one block
    // of the disk, not of the volume.
    setBlockSize(identity.FLogicalBlockSize);
    resizeBuffer(identity.FLogicalBlockSize);
    // The identity counts in 512-byte sectors, the table in logical blocks: sector 2048 is block
    // 256 on a disk of 4096-byte blocks.
    const uint64_t startBlock = volume.FPartitionStart * 512 / identity.FLogicalBlockSize;
    // The block is written back whole as it was read, so the boot code and the other entries keep
    // their contents.
    if (doRead(opened.Handle, 0, 1) == ErrorCodes::resOK && retypeEntry(getBuffer(), startBlock, type)) {
        if (doWrite(opened.Handle, 0, 1) == ErrorCodes::resOK)
            LOG_INFO(this) << "The partition type of " << FNode << " is now " << int(type);
        else
            LOG_WARNING(this) << "The partition type of " << FNode << " could not be written";
    }
    FAccess->close(opened.Handle);
}

void OperationFormat::setReason(const std::string& reason)
{
    OperationStatus status = getStatus();
    status.FReason = reason;
    setStatus(status);
}

void OperationFormat::describe(Translation::VariableSet& variables) const
{
    OperationIO::describe(variables);
    // Passed as text. Only a full format counts as measured.
    variables.replace("OperationThroughputMeasured", FQuickFormat ? "false" : "true");
}

void OperationFormat::dumpMembers(Log::ObjectDumper& dumper) const
{
    OperationIO::dumpMembers(dumper);
    // FRunning tells that a process object exists, which holds until finish even after the program
    // has ended.
    dumper.member("FNode", FNode)
        .member("FVolumeSize", FVolumeSize)
        .member("FFileSystem", int32_t(FFileSystem))
        .member("FQuickFormat", FQuickFormat)
        .member("FRunning", FProcess != nullptr);
}

} // namespace TSL
