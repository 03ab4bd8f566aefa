#include "devop/src/SCSISense.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <cstdio>
#include <ostream>

using namespace DevOp;

namespace {

// Positions in the ATA register block.
enum : size_t { arError = 0, arCount, arLBALow, arLBAMid, arLBAHigh, arDevice, arStatus, arPrevious = 7 };

std::string hexByte(uint8_t value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

void writeRawBytes(std::ostream& out, const std::vector<uint8_t>& bytes)
{
    char text[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(text, sizeof text, i == 0 ? "%02x" : " %02x", bytes[i]);
        out << text;
    }
}

} // namespace

SCSISense::SCSISense(uint32_t status, const uint8_t* sense, size_t length)
    : FStatus(ESCSIStatus(status & 0xFF))
{
    if (sense && length != 0) {
        FRaw.assign(sense, sense + length);
        decode();
    }
}

void SCSISense::reset()
{
    FStatus = ESCSIStatus(0);
    FResponse = ESCSISenseResponse(0);
    FKey = ESCSISenseKey(0);
    FASC = FASCQ = 0;
    FAdditionalLength = 0;
    FDeferred = FDecoded = FValid = FFilemark = FEndOfMedium = FIncorrectLength = false;
    FSenseKeySpecificValid = false;
    FATARegisters.fill(0);
}

void SCSISense::decode()
{
    FDecoded = true;
    switch (FRaw[0] & 0x7F) {
    case 0x71:
        FDeferred = true;
        [[fallthrough]];
    case 0x70:
        decodeFixed();
        break;
    case 0x73:
        FDeferred = true;
        [[fallthrough]];
    case 0x72:
        decodeDescriptorFormat();
        break;
    default:
        FDecoded = false;
        break;
    }
}

void SCSISense::decodeFixed()
{
    const std::vector<uint8_t>& s = FRaw;
    const size_t n = s.size();
    if (n < 18) {
        FDecoded = false;
        LOG_ERROR(this) << "Fixed sense data too short: " << n << " bytes";
        return;
    }
    FResponse = ESCSISenseResponse(s[0] & 0x7F);
    FValid = (s[0] & 0x80) != 0;
    FKey = ESCSISenseKey(s[2] & 0x0F);
    FFilemark = (s[2] & 0x80) != 0;
    FEndOfMedium = (s[2] & 0x40) != 0;
    FIncorrectLength = (s[2] & 0x20) != 0;
    FASC = s[12];
    FASCQ = s[13];
    FAdditionalLength = s[7];
    FSenseKeySpecificValid = (s[15] & 0x80) != 0;
    FSenseKeySpecific = { uint8_t(s[15] & 0x7F), s[16], s[17] };
    // A SAT translation that answers in fixed format (libata does, depending on the kernel and
    // the D_SENSE bit) puts the ATA registers into the information and command-specific
    // fields; without them a CK_COND command would look as if the drive said nothing.
    if (FASC == 0x00 && FASCQ == 0x1D) {
        FATARegisters[arError] = s[3];
        FATARegisters[arStatus] = s[4];
        FATARegisters[arDevice] = s[5];
        FATARegisters[arCount] = s[6];
        FATARegisters[arLBALow] = s[9];
        FATARegisters[arLBAMid] = s[10];
        FATARegisters[arLBAHigh] = s[11];
    }
    if (FAdditionalLength == 0)
        return;
    if (n < size_t(FAdditionalLength) + 8)
        LOG_ERROR(this) << "Sense data too short, expected " << (FAdditionalLength + 8) << ", provided " << n;
    if (n >= 19)
        FAdditional.assign(s.begin() + 18, s.end());
}

void SCSISense::decodeDescriptorFormat()
{
    const std::vector<uint8_t>& s = FRaw;
    const size_t n = s.size();
    if (n < 8) {
        FDecoded = false;
        LOG_ERROR(this) << "Descriptor sense data too short: " << n << " bytes";
        return;
    }
    FResponse = ESCSISenseResponse(s[0] & 0x7F);
    FKey = ESCSISenseKey(s[1] & 0x0F);
    FASC = s[2];
    FASCQ = s[3];
    FAdditionalLength = s[7];
    if (n < size_t(FAdditionalLength) + 8) {
        LOG_ERROR(this) << "Additional sense data too short:" << int(FAdditionalLength) << " expected, " << (n - 8)
                        << " provided";
        return;
    }
    size_t offset = 8;
    // Each descriptor moves the offset on by at least its two header bytes.
    while (offset < n && decodeDescriptor(offset)) { }
}

bool SCSISense::decodeDescriptor(size_t& offset)
{
    const std::vector<uint8_t>& s = FRaw;
    const size_t n = s.size();
    const size_t o = offset;
    if (o + 1 >= n)
        return false;
    const uint8_t type = s[o];
    const size_t length = s[o + 1];
    if (n < o + 2 + length) {
        LOG_ERROR(this) << "Sense data at " << o << " indicates " << length << " expected bytes, only " << (n - o - 2)
                        << " available";
        return false;
    }
    if (type == 2) {
        // Sense-key specific: bytes 4 to 6 of the descriptor.
        if (length >= 5) {
            FSenseKeySpecificValid = (s[o + 4] & 0x80) != 0;
            FSenseKeySpecific = { uint8_t(s[o + 4] & 0x7F), s[o + 5], s[o + 6] };
        }
    } else if (type == 9) {
        if (length == 12) {
            FATARegisters[arError] = s[o + 3];
            FATARegisters[arCount] = s[o + 5];
            FATARegisters[arLBALow] = s[o + 7];
            FATARegisters[arLBAMid] = s[o + 9];
            FATARegisters[arLBAHigh] = s[o + 11];
            FATARegisters[arDevice] = s[o + 12];
            FATARegisters[arStatus] = s[o + 13];
            if (s[o + 2] & 0x01) {
                FATARegisters[arPrevious + arCount] = s[o + 4];
                FATARegisters[arPrevious + arLBALow] = s[o + 6];
                FATARegisters[arPrevious + arLBAMid] = s[o + 8];
                FATARegisters[arPrevious + arLBAHigh] = s[o + 10];
            }
        } else {
            LOG_ERROR(this) << "Unexpected length " << length << " of ATA return sense data";
        }
    } else if (type > 9) {
        LOG_ERROR(this) << "Unhandled sense data descriptor type " << int(type);
    }
    offset = o + 2 + length;
    return true;
}

void SCSISense::debugPrint(Log::ObjectDumper& dumper) const
{
    dumper.member("FStatus", std::string(scsiStatusName(FStatus)));
    dumper.member("FResponse", std::string(scsiSenseResponseName(FResponse)));
    dumper.member("FKey", std::string(scsiSenseKeyName(FKey)));
    dumper.member("ASC", "0x" + hexByte(FASC));
    dumper.member("ASQ", "0x" + hexByte(FASCQ));
}

void SCSISense::describe(std::ostream& out) const
{
    if (!FDecoded) {
        out << "Not decoded: ";
        writeRawBytes(out, FRaw);
        return;
    }
    if (FRaw.empty()) {
        out << "Empty sense data";
        return;
    }
    out << scsiSenseResponseName(FResponse) << " ASC 0x" << hexByte(FASC) << " ASQ 0x" << hexByte(FASCQ) << " SK "
        << scsiSenseKeyName(FKey) << " Data: ";
    writeRawBytes(out, FRaw);
}

std::ostream& DevOp::operator<<(std::ostream& out, const SCSISense& sense)
{
    sense.describe(out);
    return out;
}
