/*
 * Checks how raw sense bytes are decoded into a SCSISense, how the record is printed and reset,
 * and how ATA version words are named. The first table sends the same hexadecimal text through
 * decoded() and through the program sg_decode_sense, whose output askOracle() turns into an
 * OracleView that is compared field by field. The second table holds damaged samples with the one
 * message that each should log, or none. A LogCapture has to exist before the record is built,
 * because the errors are logged during decoding.
 */
#include "devop/src/ATAVersionName.h"
#include "devop/src/SCSISense.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace DevOp;

namespace {

// Reads hexadecimal numbers separated by blanks and stops at the first item that is not one; "0A
// 24" gives the bytes 10 and 36. Empty text gives no bytes.
std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    unsigned value;
    while (in >> std::hex >> value)
        bytes.push_back(uint8_t(value));
    return bytes;
}

// The byte vector ends with this function, so the record returned has to own a copy of the bytes;
// tests later print them and ask for getRaw().
SCSISense decoded(const std::string& hex)
{
    const auto bytes = bytesOf(hex);
    return SCSISense(ssCheckCondition, bytes.data(), bytes.size());
}

std::string textOf(const SCSISense& sense)
{
    std::ostringstream out;
    out << sense;
    return out.str();
}

bool hasSGDecodeSense() { return std::system("command -v sg_decode_sense > /dev/null 2>&1") == 0; }

// Returns what the shell command printed, or an empty string when it could not be started. The
// exit status is not looked at.
std::string runCommand(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return output;
    char buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, count);
    return output;
}

// What sg_decode_sense says about a sense buffer, in the terms of the record.
struct OracleView {
    std::string format; // "fixed", "descriptor", "vendor"
    bool deferred = false;
    // The value -1 means that the output was not understood. No decoded key or code is negative,
    // so a failure to parse makes the comparison fail and can't pass as key 0.
    int key = -1;
    int asc = -1, ascq = -1;
    // An empty map means that the oracle found no ATA register return.
    std::map<std::string, uint64_t> registers; // names as the oracle prints them
};

// The position in the table is the sense key itself, so the order must be kept: "Illegal Request"
// is at index 5. A name that is not listed gives -1.
int senseKeyOf(const std::string& name)
{
    static const char* const Names[] = { "No Sense", "Recovered Error", "Not Ready", "Medium Error",
        "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect", "Blank Check", "Vendor Specific",
        "Copy Aborted", "Aborted Command", "Reserved", "Volume Overflow", "Miscompare", "Completed" };
    for (int key = 0; key < 16; ++key)
        if (name == Names[key])
            return key;
    return -1;
}

// The rest of the line after `label`; empty when the label is absent.
std::string lineAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return {};
    const size_t from = at + label.size();
    return text.substr(from, text.find('\n', from) - from);
}

OracleView askOracle(const std::string& hex)
{
    // The text goes to the shell without quotes, so each byte becomes an argument of its own.
    // Samples must therefore consist of hexadecimal digits and blanks.
    const std::string output = runCommand("sg_decode_sense " + hex + " 2>&1");
    OracleView view;
    // Output that starts in another way, such as an error message, leaves the format empty and so
    // fails the format check.
    if (output.rfind("Fixed format", 0) == 0)
        view.format = "fixed";
    else if (output.rfind("Descriptor format", 0) == 0)
        view.format = "descriptor";
    else if (output.rfind("Vendor specific", 0) == 0)
        view.format = "vendor";
    view.deferred = output.find("<<<deferred>>>") != std::string::npos;
    view.key = senseKeyOf(lineAfter(output, "Sense key: "));
    // Additional sense texts of the samples, by their codes.
    static const std::map<std::string, std::pair<int, int>> Texts = {
        { "Invalid field in cdb", { 0x24, 0x00 } },
        { "Unrecovered read error", { 0x11, 0x00 } },
        { "ATA pass through information available", { 0x00, 0x1D } },
        { "Logical block address out of range", { 0x21, 0x00 } },
    };
    // Codes the oracle has a text for are printed as that text and have to be translated back. For
    // codes without a text, such as 99 42 in the vendor sample, it prints the numbers. A new
    // sample with another known text needs an entry in the table above.
    if (const auto found = Texts.find(lineAfter(output, "Additional sense: ")); found != Texts.end()) {
        std::tie(view.asc, view.ascq) = found->second;
    } else if (const std::string asc = lineAfter(output, "ASC="); !asc.empty()) {
        // stoi() stops at the first character that is not a hexadecimal digit, so anything behind
        // the number on that line is ignored.
        view.asc = std::stoi(asc, nullptr, 16);
        view.ascq = std::stoi(lineAfter(output, "ASCQ="), nullptr, 16);
    }
    std::istringstream tokens(output);
    std::string token;
    while (tokens >> token) {
        // Registers are printed as name=0xNN, so the output is cut at blanks and items without
        // "=0x" are passed over.
        const size_t equals = token.find("=0x");
        if (equals == std::string::npos)
            continue;
        const std::string name = token.substr(0, equals);
        static const std::set<std::string> Registers = { "error", "status", "device", "count", "count(7:0)", "lba" };
        if (!Registers.contains(name) && name.rfind("lba_high,mid,low", 0) != 0)
            continue; // "Info fld" and the like
        // Keeps the "0x", which stoull() accepts in base 16, and drops the comma that may separate
        // the item from the next.
        std::string value = token.substr(equals + 1);
        if (!value.empty() && value.back() == ',')
            value.pop_back();
        if (name.rfind("lba_high,mid,low", 0) == 0) {
            // Three values, printed in the order of sense bytes 9, 10 and 11.
            std::istringstream values(value);
            std::string part;
            int index = 0;
            // The value 0x33,0x22,0x11 is stored as lba_byte9 = 0x33, lba_byte10 = 0x22 and
            // lba_byte11 = 0x11. Naming the entries by byte position leaves it to the test to say
            // what each byte means.
            while (std::getline(values, part, ','))
                view.registers["lba_byte" + std::to_string(9 + index++)] = std::stoull(part, nullptr, 16);
        } else {
            view.registers[name] = std::stoull(value, nullptr, 16);
        }
    }
    return view;
}

// A sense buffer as hexadecimal text, which both decoders receive, and whether the record should
// count as decoded.
struct SenseCase {
    const char* name;
    const char* hex;
    bool decoded;
};

// clang-format off
const SenseCase SenseCases[] = {
    { "FixedIllegalRequest",   "70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00", true },
    { "DeferredFixedMedium",   "71 00 03 00 00 00 00 0A 00 00 00 00 11 00 00 00 00 00", true },
    { "FixedVendorASC",        "F0 00 05 00 00 00 00 0A 00 00 00 00 99 42 00 00 00 00", true },
    // SAT register return in fixed format: error 04, status 51, device A0, count 01, LBA 33 22 11.
    { "FixedATAReturn",        "70 00 01 04 51 A0 01 0A 00 33 22 11 00 1D 00 00 00 00", true },
    { "DescriptorATAReturn",   "72 01 00 1D 00 00 00 0E 09 0C 00 04 00 01 00 11 00 22 00 33 A0 51", true },
    // EXTEND: previous count and LBA bytes in the odd positions.
    { "DescriptorATAExtended", "72 01 00 1D 00 00 00 0E 09 0C 01 00 02 01 11 44 22 55 33 66 40 50", true },
    { "DeferredDescriptor",    "73 03 11 00 00 00 00 00", true },
    { "ShortDescriptor",       "72 05 21 00 00 00 00 00", true },
    { "VendorSpecific",        "7F 01 02 03", false },
};
// clang-format on

class SCSISenseOracleTableTest : public testing::TestWithParam<SenseCase> { };

} // namespace

TEST_P(SCSISenseOracleTableTest, AgreesWithSGDecodeSense)
{
    const SenseCase& c = GetParam();
    const SCSISense sense = decoded(c.hex);
    // Stands before the skip, so this much is tested without the oracle.
    EXPECT_EQ(sense.isDecoded(), c.decoded);
    if (!hasSGDecodeSense())
        GTEST_SKIP() << "sg_decode_sense (Debian package sg3-utils) is not installed";
    const OracleView oracle = askOracle(c.hex);
    // For a vendor-specific response there are no fields to compare, only the format.
    if (!c.decoded) {
        EXPECT_EQ(oracle.format, "vendor");
        return;
    }
    // The mask drops bit 0, which only tells deferred from current sense. So 0x70 and 0x71 both
    // give 0x70, the fixed format, while 0x72 and 0x73 give 0x72.
    const bool fixed = (sense.getResponse() & 0x7E) == 0x70;
    EXPECT_EQ(oracle.format, fixed ? "fixed" : "descriptor");
    EXPECT_EQ(oracle.deferred, sense.isDeferred());
    EXPECT_EQ(oracle.key, int(sense.getKey()));
    EXPECT_EQ(oracle.asc, int(sense.getASC()));
    EXPECT_EQ(oracle.ascq, int(sense.getASCQ()));
    const SCSISense::ATARegisters& ata = sense.getATARegisters();
    // Without a register return the record must hold zeros throughout, not leftovers from other
    // sense fields.
    if (oracle.registers.empty()) {
        EXPECT_EQ(ata, SCSISense::ATARegisters {});
        return;
    }
    // The array holds error, count, LBA low, mid and high, device and status at 0 to 6. The
    // previous values follow from 7 on in the same order, so the previous count is at 7 + 1. A
    // register the oracle did not print makes at() throw and fails the test.
    EXPECT_EQ(oracle.registers.at("error"), ata[0]);
    EXPECT_EQ(oracle.registers.at("device"), ata[5]);
    EXPECT_EQ(oracle.registers.at("status"), ata[6]);
    if (fixed) {
        // The fixed format has room for the low byte of the count only.
        EXPECT_EQ(oracle.registers.at("count(7:0)"), ata[1]);
        // sg3-utils labels bytes 9 to 11 "lba_high,mid,low"; the kernel's libata and SAT put LBA
        // low, mid and high there, as the record reads them.
        EXPECT_EQ(oracle.registers.at("lba_byte9"), ata[2]);
        EXPECT_EQ(oracle.registers.at("lba_byte10"), ata[3]);
        EXPECT_EQ(oracle.registers.at("lba_byte11"), ata[4]);
    } else {
        // In the extended sample the previous count is 02 and the current one 01, which makes
        // 0x0201.
        EXPECT_EQ(oracle.registers.at("count"), uint64_t(ata[7 + 1]) << 8 | ata[1]);
        // The current registers give the low three bytes and the previous ones the high three. The
        // extended sample has 44, 55, 66 and 11, 22, 33, so the LBA is 0x332211665544.
        const uint64_t lba = uint64_t(ata[2]) | uint64_t(ata[3]) << 8 | uint64_t(ata[4]) << 16
            | uint64_t(ata[7 + 2]) << 24 | uint64_t(ata[7 + 3]) << 32 | uint64_t(ata[7 + 4]) << 40;
        EXPECT_EQ(oracle.registers.at("lba"), lba);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SCSISenseOracleTableTest, testing::ValuesIn(SenseCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SCSISenseTest, FixedSenseFields)
{
    // Started before decoding, to show that a well-formed buffer logs nothing.
    LogTest::LogCapture capture;
    const SCSISense sense = decoded("70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00");
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(sense.getStatus(), ssCheckCondition);
    EXPECT_STREQ(scsiSenseResponseName(sense.getResponse()), "CURRENT FIXED");
    EXPECT_STREQ(scsiSenseKeyName(sense.getKey()), "ILLEGAL REQUEST");
    EXPECT_EQ(sense.getASC(), 0x24);
    EXPECT_EQ(sense.getASCQ(), 0);
    // The length byte 0x0A announces ten bytes after the first eight. That is just the 18 bytes of
    // the fixed fields, so nothing is left over.
    EXPECT_TRUE(sense.getAdditional().empty());
    EXPECT_EQ(textOf(sense),
        "CURRENT FIXED ASC 0x24 ASQ 0x00 SK ILLEGAL REQUEST Data: 70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 "
        "00 00");
}

// A damaged sample with its outcome. Too few bytes for the header or the fixed fields means not
// decoded; trouble further on is logged, but the key and codes count. With length byte 0x10 a
// fixed buffer should have 8 + 16 = 24 bytes, and 18 are still enough to decode. A descriptor at 8
// that claims 12 bytes, in data ending at 14, has only 4 behind its two-byte header.
struct MalformedCase {
    const char* name;
    const char* hex;
    bool decoded;
    const char* message; // the one error logged, or empty
};

// clang-format off
const MalformedCase MalformedCases[] = {
    { "Fixed17Bytes",          "70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00",
      false, "Fixed sense data too short: 17 bytes" },
    { "Fixed14Bytes",          "70 00 05 00 00 00 00 0A 00 00 00 00 24 00",
      false, "Fixed sense data too short: 14 bytes" },
    { "FixedLengthBeyondData", "70 00 05 00 00 00 00 10 00 00 00 00 24 00 00 00 00 00",
      true,  "Sense data too short, expected 24, provided 18" },
    { "Descriptor7Bytes",      "72 05 24 00 00 00 00",
      false, "Descriptor sense data too short: 7 bytes" },
    { "DescriptorAreaShort",   "72 05 24 00 00 00 00 10 00 00",
      true,  "Additional sense data too short:16 expected, 2 provided" },
    { "DescriptorOverruns",    "72 01 00 1D 00 00 00 06 09 0C 00 00 00 00",
      true,  "Sense data at 8 indicates 12 expected bytes, only 4 available" },
    { "ATAReturnLength14",     "72 01 00 1D 00 00 00 10 09 0E 00 00 00 00 00 00 00 00 00 00 A0 50 00 00",
      true,  "Unexpected length 14 of ATA return sense data" },
    { "UnknownDescriptor",     "72 01 00 1D 00 00 00 04 0B 02 00 00",
      true,  "Unhandled sense data descriptor type 11" },
    { "VendorSpecific",        "7F 01 02 03",
      false, "" },
};
// clang-format on

class SCSISenseMalformedTableTest : public testing::TestWithParam<MalformedCase> { };

TEST_P(SCSISenseMalformedTableTest, LogsAndKeepsWhatWasDecoded)
{
    const MalformedCase& c = GetParam();
    LogTest::LogCapture capture;
    const SCSISense sense = decoded(c.hex);
    EXPECT_EQ(sense.isDecoded(), c.decoded);
    const auto messages = capture.messages();
    if (*c.message == '\0') {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
    // None of the samples has a usable register return, so a broken descriptor must not leave some
    // of the registers filled.
    EXPECT_EQ(sense.getATARegisters(), SCSISense::ATARegisters {});
    if (!c.decoded) {
        // The text must begin with this mark, so that a reader of the log does not take the raw
        // bytes for a decoded result.
        EXPECT_EQ(textOf(sense).rfind("Not decoded: ", 0), 0u) << textOf(sense);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SCSISenseMalformedTableTest, testing::ValuesIn(MalformedCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SCSISenseTest, EmptyRecordAndReset)
{
    // Of the status 0x102 only 0x02 is kept, which is CHECK CONDITION. A record without bytes
    // counts as decoded, unlike one with too few of them.
    const SCSISense empty(0x102, nullptr, 0);
    EXPECT_TRUE(empty.isDecoded());
    EXPECT_EQ(empty.getStatus(), ssCheckCondition); // the low byte
    EXPECT_EQ(textOf(empty), "Empty sense data");

    SCSISense sense = decoded("72 01 00 1D 00 00 00 0E 09 0C 00 04 00 01 00 11 00 22 00 33 A0 51");
    ASSERT_EQ(sense.getATARegisters()[6], 0x51);
    // Taken before the reset, to show that the copy has registers of its own.
    const SCSISense copy = sense;
    sense.reset();
    EXPECT_EQ(sense.getKey(), skNoSense);
    EXPECT_EQ(sense.getASCQ(), 0);
    EXPECT_FALSE(sense.isDecoded());
    EXPECT_EQ(sense.getATARegisters(), SCSISense::ATARegisters {});
    // The reset clears the decoded fields but keeps the raw bytes, here 8 of header and 14 of
    // descriptor.
    EXPECT_EQ(sense.getRaw().size(), 22u);
    EXPECT_EQ(copy.getATARegisters()[6], 0x51);
}

TEST(SCSISenseTest, DumpWritesNamesAndHexCodes)
{
    const SCSISense sense = decoded("70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 00 00");
    LogTest::LogCapture capture;
    LOG_WARNING_GLOBAL() << sense;
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    // The fields are searched for as one string, which fixes their order and spacing as well as
    // their names.
    EXPECT_NE(messages[0].find("Status='CHECK CONDITION' Response='CURRENT FIXED' Key='ILLEGAL REQUEST' "
                               "ASC=0x24 ASQ=0x00"),
        std::string::npos)
        << messages[0];
}

TEST(SCSISenseTest, VersionNames)
{
    EXPECT_EQ(ATAMinorVersionName(0x0030), "Reserved");
    // Both 0x0000 and 0xFFFF mean that the device gives no minor version; they are told apart from
    // reserved and obsolete numbers.
    EXPECT_EQ(ATAMinorVersionName(0x0000), "Minor version is not reported");
    EXPECT_EQ(ATAMinorVersionName(0xFFFF), "Minor version is not reported");
    EXPECT_EQ(ATAMinorVersionName(0x000C), "Obsolete");
    EXPECT_EQ(ATAMinorVersionName(0x0110), "ACS-2 revision 3");
    // The highest of the bits looked at gives the name: 0x01F0 has bits 4 to 8, and bit 8 stands
    // for ATA8-ACS. Bit 3 alone, as in the next line, gives "Obsolete".
    EXPECT_EQ(ATAMajorVersionName(0x01F0), "ATA8-ACS");
    EXPECT_EQ(ATAMajorVersionName(0x0008), "Obsolete");
    EXPECT_EQ(ATAMajorVersionName(0x0E00), "Unknown"); // bits 9 and above are not looked at
    EXPECT_EQ(ATAMajorVersionName(0x0000), "Unknown");
}
