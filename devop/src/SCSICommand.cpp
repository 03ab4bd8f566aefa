#include "devop/src/SCSICommand.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <cstdio>
#include <ostream>

using namespace DevOp;

namespace {

size_t cdbBytes(uint8_t kind)
{
    static constexpr size_t Sizes[] = { 6, 10, 12, 16, 32 };
    return kind < std::size(Sizes) ? Sizes[kind] : 0;
}

} // namespace

SCSICommand::SCSICommand(ESCSICommandCode code, EDataDirection direction, uint8_t cdbSizeKind)
    : IOCTLOperation(otSCSICommand)
    , FCommandCode(code)
    , FDataDirection(direction)
    , FCDBSize(cdbBytes(cdbSizeKind))
{
    FCDB[0] = code;
}

bool SCSICommand::setDataBufferSize(uint32_t bytes)
{
    if (!FBuffer.resize(bytes)) {
        LOG_ERROR(this) << "Could not allocate a data buffer of " << bytes << " bytes";
        return false;
    }
    return true;
}

uint64_t SCSICommand::getCDBBigEndian(size_t index, size_t bytes) const
{
    if (index > FCDBSize || bytes > FCDBSize - index)
        return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | FCDB[index + i];
    return value;
}

void SCSICommand::setCDBBigEndian(size_t index, size_t bytes, uint64_t value)
{
    if (index > FCDBSize || bytes > FCDBSize - index)
        return;
    for (size_t i = bytes; i-- > 0; value >>= 8)
        FCDB[index + i] = uint8_t(value);
}

uint8_t SCSICommand::getCDB8(size_t index) const { return uint8_t(getCDBBigEndian(index, 1)); }
void SCSICommand::setCDB8(size_t index, uint8_t value) { setCDBBigEndian(index, 1, value); }
uint16_t SCSICommand::getCDB16(size_t index) const { return uint16_t(getCDBBigEndian(index, 2)); }
void SCSICommand::setCDB16(size_t index, uint16_t value) { setCDBBigEndian(index, 2, value); }
uint32_t SCSICommand::getCDB32(size_t index) const { return uint32_t(getCDBBigEndian(index, 4)); }
void SCSICommand::setCDB32(size_t index, uint32_t value) { setCDBBigEndian(index, 4, value); }
uint64_t SCSICommand::getCDB64(size_t index) const { return getCDBBigEndian(index, 8); }
void SCSICommand::setCDB64(size_t index, uint64_t value) { setCDBBigEndian(index, 8, value); }

bool SCSICommand::getCDBBit(size_t index, unsigned bit) const { return getCDBBits(index, bit, 1) != 0; }

void SCSICommand::setCDBBit(size_t index, unsigned bit, bool value) { setCDBBits(index, bit, 1, value ? 1 : 0); }

uint8_t SCSICommand::getCDBBits(size_t index, unsigned first, unsigned count) const
{
    if (first >= 8 || count == 0 || count > 8 - first)
        return 0;
    return uint8_t((getCDB8(index) >> first) & ((1u << count) - 1));
}

void SCSICommand::setCDBBits(size_t index, unsigned first, unsigned count, uint8_t value)
{
    if (first >= 8 || count == 0 || count > 8 - first || index >= FCDBSize)
        return;
    const unsigned mask = ((1u << count) - 1) << first;
    FCDB[index] = uint8_t((FCDB[index] & ~mask) | ((unsigned(value) << first) & mask));
}

void SCSICommand::debugPrint(Log::ObjectDumper& dumper) const
{
    dumper.member("Name", std::string(getName()));
    dumper.member("FCommandCode", std::string(getName()));
    dumper.member("FDataDirection", int32_t(FDataDirection));
    dumper.member("CDBSize", uint32_t(FCDBSize));
    dumper.member("FTimeout", FTimeout);
    dumper.member("FSense", FSense);
    std::string cdb;
    char text[4];
    for (size_t i = 0; i < FCDBSize; ++i) {
        std::snprintf(text, sizeof text, i == 0 ? "%02hhx" : " %02hhx", FCDB[i]);
        cdb += text;
    }
    dumper.member("CDB", cdb);
}

void SCSICommand::describe(std::ostream& out) const { out << getName(); }
