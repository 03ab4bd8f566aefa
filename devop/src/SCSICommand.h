// DevOp::SCSICommand: a SCSI command described by its CDB, with its data buffer and, after
// execution, the decoded status and sense data.
#pragma once

#include "devop/src/EDataDirection.h"
#include "devop/src/ESCSICommandCode.h"
#include "devop/src/IOCTLOperation.h"
#include "devop/src/PageBuffer.h"
#include "devop/src/SCSISense.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace DevOp {

class SCSICommand : public IOCTLOperation {
public:
    /// CDB size kinds: 0 = 6 bytes, 1 = 10, 2 = 12, 3 = 16, 4 = 32; any other counts as 0.
    enum ECDBSize : uint8_t { cs6 = 0, cs10 = 1, cs12 = 2, cs16 = 3, cs32 = 4 };
    static constexpr size_t MaxCDBSize = 32;

    /// A zero CDB except byte 0, the operation code.
    SCSICommand(ESCSICommandCode code, EDataDirection direction, uint8_t cdbSizeKind);
    ~SCSICommand() override = default;

    /// Resizes the buffer, keeping what fits; answers false and keeps the old buffer when the
    /// memory cannot be had.
    bool setDataBufferSize(uint32_t bytes);
    uint8_t* getDataBuffer() { return FBuffer.data(); }
    const uint8_t* getDataBuffer() const { return FBuffer.data(); }
    uint32_t getDataBufferSize() const { return uint32_t(FBuffer.size()); }

    uint32_t getTimeout() const { return FTimeout; }
    void setTimeout(uint32_t seconds) { FTimeout = seconds; }
    EDataDirection getDataDirection() const { return FDataDirection; }
    ESCSICommandCode getCommandCode() const { return FCommandCode; }
    const char* getName() const { return scsiCommandName(FCommandCode); }
    size_t getCDBSize() const { return FCDBSize; }
    const uint8_t* getCDB() const { return FCDB.data(); }

    /// CDB fields by byte index, multi-byte values big-endian. A field that would end beyond
    /// the CDB size is not written and reads as 0.
    uint8_t getCDB8(size_t index) const;
    void setCDB8(size_t index, uint8_t value);
    uint16_t getCDB16(size_t index) const;
    void setCDB16(size_t index, uint16_t value);
    uint32_t getCDB32(size_t index) const;
    void setCDB32(size_t index, uint32_t value);
    uint64_t getCDB64(size_t index) const;
    void setCDB64(size_t index, uint64_t value);
    bool getCDBBit(size_t index, unsigned bit) const;
    void setCDBBit(size_t index, unsigned bit, bool value);
    /// `count` bits from bit `first` upwards of one byte.
    uint8_t getCDBBits(size_t index, unsigned first, unsigned count) const;
    void setCDBBits(size_t index, unsigned first, unsigned count, uint8_t value);

    const SCSISense& getSense() const { return FSense; }
    void setSense(const SCSISense& sense) { FSense = sense; }
    SCSISense& sense() { return FSense; }

    void debugPrint(Log::ObjectDumper& dumper) const override;
    /// The command's name.
    virtual void describe(std::ostream& out) const;

private:
    uint64_t getCDBBigEndian(size_t index, size_t bytes) const;
    void setCDBBigEndian(size_t index, size_t bytes, uint64_t value);

    std::array<uint8_t, MaxCDBSize> FCDB {};
    SCSISense FSense;
    ESCSICommandCode FCommandCode;
    EDataDirection FDataDirection;
    size_t FCDBSize;
    uint32_t FTimeout = 4;
    PageBuffer FBuffer;
};

} // namespace DevOp
