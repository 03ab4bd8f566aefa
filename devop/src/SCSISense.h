// DevOp::SCSISense: the decoded status and sense data of a SCSI pass-through request, with the
// ATA registers that a SAT translation returns.
#pragma once

#include "devop/src/ESCSISenseKey.h"
#include "devop/src/ESCSISenseResponse.h"
#include "devop/src/ESCSIStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace DevOp {

class SCSISense {
public:
    /// Seven current then seven previous output registers of an ATA command: error, count,
    /// LBA low, mid, high, device, status.
    using ATARegisters = std::array<uint8_t, 14>;

    /// An empty record (status 0, Decoded).
    SCSISense() = default;
    /// Keeps the low byte of `status`; decodes `length` bytes of `sense` when there are any.
    /// Decoding never fails: problems are logged and what was decoded stays.
    SCSISense(uint32_t status, const uint8_t* sense, size_t length);

    /// Clears every decoded field and the ATA registers; the raw and additional bytes stay.
    void reset();

    ESCSIStatus getStatus() const { return FStatus; }
    ESCSISenseKey getKey() const { return FKey; }
    ESCSISenseResponse getResponse() const { return FResponse; }
    uint8_t getASC() const { return FASC; }
    uint8_t getASCQ() const { return FASCQ; }
    bool isDecoded() const { return FDecoded; }
    bool isDeferred() const { return FDeferred; }
    bool isValid() const { return FValid; }
    bool isFilemark() const { return FFilemark; }
    bool isEndOfMedium() const { return FEndOfMedium; }
    bool isIncorrectLength() const { return FIncorrectLength; }
    uint8_t getAdditionalLength() const { return FAdditionalLength; }
    bool isSenseKeySpecificValid() const { return FSenseKeySpecificValid; }
    const std::array<uint8_t, 3>& getSenseKeySpecific() const { return FSenseKeySpecific; }
    const std::vector<uint8_t>& getRaw() const { return FRaw; }
    const std::vector<uint8_t>& getAdditional() const { return FAdditional; }
    const ATARegisters& getATARegisters() const { return FATARegisters; }

    void debugPrint(Log::ObjectDumper& dumper) const;
    /// One line: "Empty sense data", "Not decoded: " + bytes, or the response, ASC, ASCQ, key
    /// and bytes.
    void describe(std::ostream& out) const;

private:
    void decode();
    void decodeFixed();
    void decodeDescriptorFormat();
    bool decodeDescriptor(size_t& offset);

    std::vector<uint8_t> FRaw;
    ESCSIStatus FStatus = ESCSIStatus(0);
    ESCSISenseResponse FResponse = ESCSISenseResponse(0);
    ESCSISenseKey FKey = ESCSISenseKey(0);
    uint8_t FASC = 0;
    uint8_t FASCQ = 0;
    bool FDeferred = false;
    bool FDecoded = true;
    bool FValid = false;
    bool FFilemark = false;
    bool FEndOfMedium = false;
    bool FIncorrectLength = false;
    uint8_t FAdditionalLength = 0;
    bool FSenseKeySpecificValid = false;
    std::array<uint8_t, 3> FSenseKeySpecific {};
    std::vector<uint8_t> FAdditional;
    ATARegisters FATARegisters {};
};

std::ostream& operator<<(std::ostream& out, const SCSISense& sense);

} // namespace DevOp
