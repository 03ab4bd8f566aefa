/*
 * Moves whole blocks between a device handle and one aligned buffer that the object owns. The
 * block size must be set and the buffer sized before the first transfer; a writer fills the buffer
 * before doWrite, a reader finds its data there after doRead. Both turn block numbers into byte
 * offsets, refuse a request larger than the buffer, and turn SectorIO's codes into EResult values,
 * 0 being success.
 */
#include "tsl/src/Operation/OperationIO.h"

#include "tsl/src/Operation/SectorIO.h"

#include "application/src/VariableSet.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <new>

namespace TSL {

namespace {

    constexpr size_t Alignment = 4096;

    // A short transfer has its own marker among the codes, so it is picked out before the rest are
    // mapped as system errors.
    ErrorCodes::EResult resultOf(uint32_t code)
    {
        return code == SectorIO::ShortTransfer ? ErrorCodes::resIncompleteIO
                                               : ErrorCodes::fromWin32Error(code);
    }

} // namespace

void OperationIO::describe(Translation::VariableSet& variables) const
{
    Operation::describe(variables);
    variables.replaceUInt64("OperationBlockCount", FBlockCount);
}

void OperationIO::resizeBuffer(size_t bytes)
{
    const size_t rounded = (bytes + Alignment - 1) / Alignment * Alignment;
    // The old buffer goes first, so the two never exist together. If the allocation then throws,
    // the size is already 0 and any later non-empty transfer is refused.
    FBuffer.reset();
    FBufferSize = 0;
    if (rounded == 0)
        return;
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(Alignment, rounded));
    if (!memory)
        throw std::bad_alloc();
    FBuffer.reset(memory);
    // Keeps the size asked for, not the rounded one: 5000 bytes occupy 8192, yet transfers stay
    // limited to 5000.
    FBufferSize = bytes;
}

ErrorCodes::EResult OperationIO::doRead(int handle, uint64_t firstBlock, uint32_t count)
{
    const uint64_t offset = firstBlock * FBlockSize;
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    if (bytes > FBufferSize)
        return ErrorCodes::resInvalidParameter;
    const uint32_t code = SectorIO::read(handle, offset, FBuffer.get(), size_t(bytes));
    if (code == 0)
        return ErrorCodes::resOK;
    LOG_WARNING(this) << "Read " << offset << "," << bytes << ": "
                      << (code == SectorIO::ShortTransfer ? "short" : std::to_string(code));
    return resultOf(code);
}

ErrorCodes::EResult OperationIO::doWrite(int handle, uint64_t firstBlock, uint32_t count)
{
    const uint64_t offset = firstBlock * FBlockSize;
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    if (bytes > FBufferSize)
        return ErrorCodes::resInvalidParameter;
    uint32_t code = SectorIO::write(handle, offset, FBuffer.get(), size_t(bytes));
    if (code != 0) {
        LOG_WARNING(this) << "Write " << offset << "," << bytes << ": "
                          << (code == SectorIO::ShortTransfer ? "short" : std::to_string(code));
        return resultOf(code);
    }
    // Written data still in a cache is no written data: a failing flush fails the write.
    code = SectorIO::flush(handle);
    if (code == 0)
        return ErrorCodes::resOK;
    LOG_WARNING(this) << "Flush " << offset << "," << bytes << ": " << code;
    return ErrorCodes::resIOError;
}

void OperationIO::dumpMembers(Log::ObjectDumper& dumper) const
{
    Operation::dumpMembers(dumper);
    dumper.member("FBlockCount", FBlockCount).member("FBlockSize", FBlockSize);
}

} // namespace TSL
