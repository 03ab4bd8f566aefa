// DevOp::ATACommand: an ATA command described by its task-file registers, with its data
// buffer and, after execution, the registers the device returned.
#pragma once

#include "devop/src/EATACommandCode.h"
#include "devop/src/EATAMasterSlave.h"
#include "devop/src/EDataDirection.h"
#include "devop/src/IOCTLOperation.h"
#include "devop/src/PageBuffer.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace DevOp {

class ATACommand : public IOCTLOperation {
public:
    /// Seven registers in task-file order. In: features, count, LBA low, mid, high, device,
    /// command. Out: error, count, LBA low, mid, high, device, status.
    using Registers = std::array<uint8_t, 7>;
    enum ERegister : size_t {
        trFeatures = 0,
        trError = 0,
        trCount = 1,
        trLBALow = 2,
        trLBAMid = 3,
        trLBAHigh = 4,
        trDevice = 5,
        trCommand = 6,
        trStatus = 6,
    };
    static constexpr uint32_t SectorSize = 512;

    /// Both task files clear, command 0xEC, no buffer.
    ATACommand();
    ~ATACommand() override = default;

    /// Answers false and logs a warning, leaving the registers as they were, when the LBA does
    /// not fit the command's 28 or 48 bits.
    bool setTFLBA(uint64_t lba);
    /// Answers false and logs a warning when the count does not fit 8 bits (28-bit command)
    /// or 16 bits (48-bit command, whose high byte goes to the previous count).
    bool setTFCount(uint32_t count);

    uint64_t getTFInLBA() const { return lbaOf(FTFInCurrent, FTFInPrevious); }
    uint32_t getTFInCount() const { return countOf(FTFInCurrent, FTFInPrevious); }
    uint64_t getTFOutLBA() const { return lbaOf(FTFOutCurrent, FTFOutPrevious); }
    uint32_t getTFOutCount() const { return countOf(FTFOutCurrent, FTFOutPrevious); }
    uint8_t getTFOutStatus() const { return FTFOutCurrent[trStatus]; }
    bool hasError() const { return (getTFOutStatus() & 0x01) != 0; }
    bool hasDeviceFault() const { return (getTFOutStatus() & 0x20) != 0; }
    /// The error register when the status has its error bit, else 0.
    uint8_t getTFOutError() const { return hasError() ? FTFOutCurrent[trError] : 0; }

    Registers& tfInCurrent() { return FTFInCurrent; }
    Registers& tfInPrevious() { return FTFInPrevious; }
    Registers& tfOutCurrent() { return FTFOutCurrent; }
    Registers& tfOutPrevious() { return FTFOutPrevious; }
    const Registers& tfInCurrent() const { return FTFInCurrent; }
    const Registers& tfInPrevious() const { return FTFInPrevious; }
    const Registers& tfOutCurrent() const { return FTFOutCurrent; }
    const Registers& tfOutPrevious() const { return FTFOutPrevious; }

    /// Stores the value and sets device register bit 4 exactly for msSlave.
    void setMasterSlave(EATAMasterSlave value);
    EATAMasterSlave getMasterSlave() const { return FMasterSlave; }
    /// Replaces bits 5 to 7 of the device register.
    void setDeviceHighBits(uint8_t bits);
    uint8_t getDeviceHighBits() const { return FTFInCurrent[trDevice] & 0xE0; }

    /// Resizes the buffer to `sectors` × 512 bytes, keeping what fits; answers false and keeps
    /// the old buffer when the memory cannot be had.
    bool setDataBufferSectors(uint16_t sectors);
    uint16_t getDataBufferSectors() const { return FSectors; }
    uint32_t getDataBufferSize() const { return uint32_t(FSectors) * SectorSize; }
    uint8_t* getDataBuffer() { return FBuffer.data(); }
    const uint8_t* getDataBuffer() const { return FBuffer.data(); }

    EATACommandCode getCommandCode() const { return FCommandCode; }
    void setCommandCode(EATACommandCode code) { FCommandCode = code; }
    bool getRequiresDRDY() const { return FRequiresDRDY; }
    void setRequiresDRDY(bool value) { FRequiresDRDY = value; }
    EDataDirection getDataDirection() const { return FDataDirection; }
    void setDataDirection(EDataDirection value) { FDataDirection = value; }
    bool is48Bit() const { return F48Bit; }
    void set48Bit(bool value) { F48Bit = value; }
    bool isDMA() const { return FDMA; }
    void setDMA(bool value) { FDMA = value; }
    uint32_t getTimeout() const { return FTimeout; }
    void setTimeout(uint32_t seconds) { FTimeout = seconds; }
    const char* getName() const { return ataCommandName(FCommandCode); }

    void debugPrint(Log::ObjectDumper& dumper) const override;
    /// Whether the command only reads from the drive and changes nothing on it; the device
    /// operation manager sends no other ATA command.
    virtual bool isReadOnlyCommand() const = 0;
    /// The command's name and " (MS " + master/slave + ")".
    virtual void describe(std::ostream& out) const;

private:
    uint64_t lbaOf(const Registers& current, const Registers& previous) const;
    uint32_t countOf(const Registers& current, const Registers& previous) const;

    Registers FTFInCurrent {};
    Registers FTFInPrevious {};
    Registers FTFOutCurrent {};
    Registers FTFOutPrevious {};
    EATACommandCode FCommandCode = accIdentifyDevice;
    bool FRequiresDRDY = true;
    EDataDirection FDataDirection = ddIn;
    bool F48Bit = false;
    bool FDMA = false;
    uint32_t FTimeout = 10;
    PageBuffer FBuffer;
    uint16_t FSectors = 0;
    EATAMasterSlave FMasterSlave = msUndefined;
};

} // namespace DevOp
