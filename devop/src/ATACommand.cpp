/*
 * Fills and reads the task-file registers of an ATA command and manages the buffer its data
 * travels through. The setters scatter an LBA or count over register bytes, and lbaOf and countOf
 * gather it again by the same layout, for sent and returned registers alike. F48Bit picks that
 * layout on both sides, so it must be set before the setters run and stay unchanged until the
 * values are read back.
 */
#include "devop/src/ATACommand.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace DevOp;

ATACommand::ATACommand()
    : IOCTLOperation(otATACommand)
{
    // The register and FCommandCode start with the same code but are stored apart; setCommandCode
    // leaves this register as it is.
    FTFInCurrent[trCommand] = accIdentifyDevice;
    FTFInCurrent[trDevice] &= uint8_t(~0x10);
}

bool ATACommand::setTFLBA(uint64_t lba)
{
    const int bits = F48Bit ? 48 : 28;
    // Checked before any register is written, so a refusal changes nothing. The 1 is widened first
    // because a shift by 48 overflows an int. With 28 bits the highest LBA accepted is 0x0FFFFFFF.
    if (lba >= (uint64_t(1) << bits)) {
        LOG_WARNING(this) << "Attempt to set LBA to " << lba << " - Doesn't fit in " << bits << " bits";
        return false;
    }
    FTFInCurrent[trLBALow] = uint8_t(lba);
    FTFInCurrent[trLBAMid] = uint8_t(lba >> 8);
    FTFInCurrent[trLBAHigh] = uint8_t(lba >> 16);
    // LBA 0x123456789ABC leaves BC, 9A, 78 in the current registers and puts 56, 34, 12 in the
    // previous ones.
    if (F48Bit) {
        FTFInPrevious[trLBALow] = uint8_t(lba >> 24);
        FTFInPrevious[trLBAMid] = uint8_t(lba >> 32);
        FTFInPrevious[trLBAHigh] = uint8_t(lba >> 40);
    } else {
        // Bits 24 to 27 share the device register with the drive select and high bits, so the
        // upper half is kept: device 0xE0 with LBA 0x0ABCDEF1 becomes 0xEA.
        FTFInCurrent[trDevice] = uint8_t((FTFInCurrent[trDevice] & 0xF0) | ((lba >> 24) & 0x0F));
    }
    return true;
}

bool ATACommand::setTFCount(uint32_t count)
{
    const int bits = F48Bit ? 16 : 8;
    // A 28-bit command takes at most 255 here; 256 is refused instead of being cut to 0.
    if (count >= (uint32_t(1) << bits)) {
        LOG_WARNING(this) << "Attempt to set SectorCount to " << count << " - Doesn't fit in " << bits << " bits";
        return false;
    }
    FTFInCurrent[trCount] = uint8_t(count);
    if (F48Bit)
        FTFInPrevious[trCount] = uint8_t(count >> 8);
    return true;
}

uint64_t ATACommand::lbaOf(const Registers& current, const Registers& previous) const
{
    const uint64_t low = current[trLBALow] | (uint64_t(current[trLBAMid]) << 8) | (uint64_t(current[trLBAHigh]) << 16);
    if (F48Bit)
        return low | (uint64_t(previous[trLBALow]) << 24) | (uint64_t(previous[trLBAMid]) << 32)
            | (uint64_t(previous[trLBAHigh]) << 40);
    return low | (uint64_t(current[trDevice] & 0x0F) << 24);
}

uint32_t ATACommand::countOf(const Registers& current, const Registers& previous) const
{
    if (F48Bit)
        return uint32_t(previous[trCount]) * 256 + current[trCount];
    return current[trCount];
}

void ATACommand::setMasterSlave(EATAMasterSlave value)
{
    FMasterSlave = value;
    // Cleared first, so that changing from msSlave to another value drops the bit.
    FTFInCurrent[trDevice] &= uint8_t(~0x10);
    if (value == msSlave)
        FTFInCurrent[trDevice] |= 0x10;
}

void ATACommand::setDeviceHighBits(uint8_t bits)
{
    // The mask 0x1F keeps the drive select bit and the LBA nibble: device 0x1A with bits 0xFF
    // becomes 0xFA.
    FTFInCurrent[trDevice] = uint8_t((FTFInCurrent[trDevice] & 0x1F) | (bits & 0xE0));
}

bool ATACommand::setDataBufferSectors(uint16_t sectors)
{
    if (sectors == FSectors)
        return true;
    if (!FBuffer.resize(size_t(sectors) * SectorSize)) {
        LOG_ERROR(this) << "Could not allocate a data buffer of " << sectors << " sectors";
        return false;
    }
    // Updated only after the resize succeeded, so getDataBufferSize never reports memory that was
    // not obtained.
    FSectors = sectors;
    return true;
}

void ATACommand::debugPrint(Log::ObjectDumper& dumper) const
{
    dumper.member("Name", std::string(getName()));
    dumper.member("FCommandCode", int32_t(FCommandCode));
    dumper.member("FRequiresDRDY", FRequiresDRDY);
    dumper.member("FDataDirection", int32_t(FDataDirection));
    dumper.member("F48Bit", F48Bit);
    dumper.member("FDMA", FDMA);
    dumper.member("FTimeout", FTimeout);
    dumper.member("FMasterSlave", int32_t(FMasterSlave));
}

void ATACommand::describe(std::ostream& out) const { out << getName() << " (MS " << int32_t(FMasterSlave) << ")"; }
