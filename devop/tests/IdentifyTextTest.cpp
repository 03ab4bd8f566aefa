/*
 * Checks how strings and version numbers are read from the 512-byte answer to IDENTIFY DEVICE, and
 * how a serial number is read from hexadecimal text. For the comparison with a second decoder,
 * makeIdentify() builds a block, hdparmReport() runs the hdparm program on it, and reportField()
 * takes one labelled value out of the printed report. Where hdparm is not installed these tests
 * skip, but expectations placed before the skip have been checked by then.
 */
#include "devop/src/ATAVersionName.h"
#include "devop/src/IdentifyText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <memory>
#include <sstream>

using namespace DevOp;

namespace {

using IdentifyBlock = std::array<uint8_t, 512>;

// Words are stored low byte first, so 0xC837 in word 2 becomes byte 4 = 0x37 and byte 5 = 0xC8.
void putWord(IdentifyBlock& block, size_t word, uint16_t value)
{
    block[2 * word] = uint8_t(value);
    block[2 * word + 1] = uint8_t(value >> 8);
}

// An ATA string: two characters per word, the first in the high byte, padded with blanks.
void putText(IdentifyBlock& block, size_t firstWord, size_t lastWord, const std::string& text)
{
    std::string padded = text;
    // The resize pads short text and also cuts text that is too long. Words 10 to 19 hold 20
    // characters, so the 15 characters of the sample serial number get five blanks.
    padded.resize((lastWord - firstWord + 1) * 2, ' ');
    // Both bounds are inclusive. With the first character in the high byte, "WD" becomes the word
    // 0x5744 and lies in memory as 44 57. The casts to uint8_t keep a character above 0x7F from
    // spreading its sign into the other byte.
    for (size_t word = firstWord; word <= lastWord; ++word)
        putWord(block, word, uint16_t(uint8_t(padded[2 * (word - firstWord)]) << 8 | uint8_t(padded[2 * (word - firstWord) + 1])));
}

// Fills just the words these tests look at and leaves the rest zero: serial number in 10 to 19,
// firmware in 23 to 26, model in 27 to 46, and the major and minor version in 80 and 81.
IdentifyBlock makeIdentify(uint16_t minor)
{
    IdentifyBlock block {};
    putWord(block, 0, 0x0040);
    putWord(block, 2, 0xC837);
    putText(block, 10, 19, "WD-WCC4E1234567");
    putText(block, 23, 26, "80.00A80");
    putText(block, 27, 46, "WDC WD10EZEX-08WN4A0");
    putWord(block, 80, 0x00F0); // ATA/ATAPI-4 to -7
    putWord(block, 81, minor);
    return block;
}

// The shell's "command -v" ends with status 0 when the program can be found; its output is thrown
// away.
bool hasHdparm() { return std::system("command -v hdparm > /dev/null 2>&1") == 0; }

// hdparm --Istdin reads IDENTIFY words as hexadecimal text, as the kernel's /proc identify
// files show them.
std::string hdparmReport(const IdentifyBlock& block)
{
    // The random number makes it unlikely that two test runs at the same time use the same file.
    const std::string path = (std::filesystem::temp_directory_path()
        / ("devop-identify-" + std::to_string(std::random_device()()) + ".txt"))
                                 .string();
    {
        // The inner block ends the life of the stream, which flushes and closes the file before
        // hdparm reads it.
        std::ofstream out(path);
        for (size_t word = 0; word < 256; ++word) {
            char text[8];
            // The two bytes are joined back into a word before printing, so bytes 37 C8 come out
            // as "c837". Eight words make a line.
            std::snprintf(text, sizeof text, "%04x", unsigned(block[2 * word] | block[2 * word + 1] << 8));
            out << text << (word % 8 == 7 ? '\n' : ' ');
        }
    }
    std::string output;
    // Error output is merged in, so that a complaint from hdparm shows up in the report. If
    // popen() fails the pointer is null, the loop below does not run and the report stays empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        ::popen(("hdparm --Istdin < '" + path + "' 2>&1").c_str(), "r"), ::pclose);
    char buffer[4096];
    size_t count;
    while (pipe && (count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, count);
    // pclose() waits for hdparm to finish, so the file is removed only after its reader is done.
    pipe.reset();
    std::filesystem::remove(path);
    return output;
}

// Gives the value behind the first "label:" without the blanks around it, or an empty string when
// the label is absent. A last line without a line break works too, because substr() limits the
// length to what is there.
std::string reportField(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label + ":");
    if (at == std::string::npos)
        return {};
    size_t from = at + label.size() + 1;
    while (from < report.size() && (report[from] == ' ' || report[from] == '\t'))
        ++from;
    std::string value = report.substr(from, report.find('\n', from) - from);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return value;
}

// Reduces a version text to the parts that can be compared: "ACS-2 revision 3" gives "ACS-2" and
// "3". A single word is returned as both parts, and empty text gives two empty strings.
std::pair<std::string, std::string> firstAndLastWord(const std::string& text)
{
    std::istringstream in(text);
    std::string first, word, last;
    in >> first;
    last = first;
    while (in >> word)
        last = word;
    if (!last.empty() && last.back() == ',')
        last.pop_back();
    return { first, last };
}

} // namespace

// Hexadecimal text and the serial number expected from it. Four digits make one group of two
// characters, the second of which comes first: "4457" is 44 'D' and 57 'W' and reads "WD". Blanks
// at both ends are dropped, while those between characters stay.
struct SerialCase {
    const char* name;
    const char* text;
    const char* serial;
};

// clang-format off
const SerialCase SerialCases[] = {
    { "ByteSwappedWords",   "2020445720202020", "WD" },
    { "LeftoverDigits",     "44575A",           "WD" },     // "5A" is no whole group
    { "TooShort",           "445",              "" },
    { "ZeroCharactersSkip", "0041424300440045", "ACBDE" },
    { "InnerBlanksKept",    "3120323320203420", "132   4" },
};
// clang-format on

class HexSerialTableTest : public testing::TestWithParam<SerialCase> { };

TEST_P(HexSerialTableTest, Decodes)
{
    EXPECT_EQ(decodeHexSerial(GetParam().text), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexSerialTableTest, testing::ValuesIn(SerialCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdentifyTextTest, StringsAgreeWithHdparm)
{
    const IdentifyBlock block = makeIdentify(0x001D);
    const std::string model = ataIdentifyString(block.data(), 27, 46);
    const std::string serial = ataIdentifyString(block.data(), 10, 19);
    const std::string firmware = ataIdentifyString(block.data(), 23, 26);
    EXPECT_EQ(model, "WDC WD10EZEX-08WN4A0");
    EXPECT_EQ(serial, "WD-WCC4E1234567");
    EXPECT_EQ(firmware, "80.00A80");
    // The literal expectations above have already run, so a machine without hdparm still tests the
    // decoder.
    if (!hasHdparm())
        GTEST_SKIP() << "hdparm (Debian package hdparm) is not installed";
    const std::string report = hdparmReport(block);
    EXPECT_EQ(reportField(report, "Model Number"), model) << report;
    EXPECT_EQ(reportField(report, "Serial Number"), serial);
    EXPECT_EQ(reportField(report, "Firmware Revision"), firmware);
}

TEST(IdentifyTextTest, ZeroBytesReadAsBlanks)
{
    // Both zeros read as blanks, but only the one between A and C is seen; the one after C is
    // trimmed together with the padding.
    IdentifyBlock block {};
    putText(block, 27, 46, "ABC");
    block[2 * 28] = 0;     // the low byte of word 28: the fourth character
    block[2 * 27] = 0;     // the second character
    EXPECT_EQ(ataIdentifyString(block.data(), 27, 46), "A C");
}

TEST(IdentifyTextTest, VersionNamesAgreeWithHdparm)
{
    if (!hasHdparm())
        GTEST_SKIP() << "hdparm (Debian package hdparm) is not installed";
    const uint16_t Minors[] = { 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A,
        0x1B, 0x1C, 0x1D, 0x1E, 0x21, 0x22, 0x27, 0x28, 0x29, 0x31, 0x33, 0x39, 0x42, 0x52, 0x107, 0x110 };
    int compared = 0;
    for (const uint16_t minor : Minors) {
        const std::string used = reportField(hdparmReport(makeIdentify(minor)), "Used");
        if (used.rfind("unknown", 0) == 0)
            continue; // a revision hdparm does not name
        ++compared;
        // The texts differ in wording ("version" or "revision", "published," or "published");
        // the standard and the revision must be the same.
        auto [standard, revision] = firstAndLastWord(used);
        // hdparm spells this one standard with an additional hyphen.
        if (standard == "ATA-8-ACS")
            standard = "ATA8-ACS";
        const auto [ourStandard, ourRevision] = firstAndLastWord(ATAMinorVersionName(minor));
        EXPECT_EQ(ourStandard, standard) << std::hex << minor << ": " << used;
        EXPECT_EQ(ourRevision, revision) << std::hex << minor << ": " << used;
    }
    // Unknown revisions are passed over above, so without a minimum the loop could succeed having
    // compared nothing. At least 20 of the 30 listed values have to be known to hdparm.
    EXPECT_GE(compared, 20);

    // The highest standard hdparm lists as supported is the one the major word names.
    for (const auto& [word, name] : { std::pair<uint16_t, const char*> { 0x00F0, "ATA/ATAPI-7" },
             { 0x01F0, "ATA8-ACS" }, { 0x0030, "ATA/ATAPI-5" } }) {
        IdentifyBlock block = makeIdentify(0x001D);
        putWord(block, 80, word);
        const std::string supported = reportField(hdparmReport(block), "Supported");
        // hdparm begins this line with the highest number, and stoi() stops after it. The highest
        // set bit decides: 0x0030 has bits 4 and 5, which makes 5. A missing line makes stoi()
        // throw, which fails the test.
        const int highest = std::stoi(supported);
        EXPECT_EQ(ATAMajorVersionName(word), name);
        const std::string expected = highest == 8 ? "ATA8-ACS" : "ATA/ATAPI-" + std::to_string(highest);
        EXPECT_EQ(ATAMajorVersionName(word), expected) << supported;
    }
}
