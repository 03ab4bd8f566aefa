// ATA IDENTIFY strings read as hdparm reads them: the same IDENTIFY words go to
// hdparm --Istdin and to ataStringToText, and the model, serial and firmware texts agree.
#include "devices/src/ATAString.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace Devices;

namespace {

// Each text may be shorter than its field, since put pads it with blanks; the fields hold 40, 20
// and 8 characters.
struct IdentityCase {
    const char* name;
    const char* model;    // words 27..46
    const char* serial;   // words 10..19
    const char* firmware; // words 23..26
};

// clang-format off
const IdentityCase IdentityCases[] = {
    { "Plain",           "KN Test Disk 2000",                        "SER123456",            "FW1.0" },
    { "LeadingBlanks",   "   WDC WD10EZEX-08WN4A0",                  "     WD-WCC6Y0ABCDEF", "  01.01A01" },
    { "FullFields",      "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ", "S3Z1NB0K123456AB1234", "RVT04B6Q" },
    { "OddLengths",      "Samsung SSD 860 EVO 500GB",                "S3Z1NB0K12345",        "1" },
};
// clang-format on

void put(std::array<uint16_t, 256>& words, size_t first, size_t count, std::string text)
{
    // Pads with blanks to the field's full size, so the loop can read count * 2 characters; a
    // longer text would be cut.
    text.resize(count * 2, ' ');
    // The first character of each pair goes to the high byte: "FW" becomes 0x4657. The uint8_t
    // casts keep a char above 0x7F from spreading its sign bits.
    for (size_t i = 0; i < count; ++i)
        words[first + i] = uint16_t(uint8_t(text[2 * i]) << 8 | uint8_t(text[2 * i + 1]));
}

// The text after "label:" in hdparm's report, without the blanks around it.
std::string reported(const std::string& report, const std::string& label)
{
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return "<missing>";
    // If no newline follows, the count stays far beyond the text and substr stops at the end of
    // the report.
    std::string value = report.substr(at + label.size(), report.find('\n', at) - at - label.size());
    // A value of blanks alone gives npos for both searches and is returned as an empty string.
    const size_t begin = value.find_first_not_of(" \t"), end = value.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : value.substr(begin, end - begin + 1);
}

class ATAStringHdparmTest : public ::testing::TestWithParam<IdentityCase> { };

} // namespace

TEST_P(ATAStringHdparmTest, TextsAgreeWithHdparm)
{
    if (::access("/sbin/hdparm", X_OK) != 0)
        GTEST_SKIP() << "hdparm is not installed (package hdparm)";
    const IdentityCase& c = GetParam();
    std::array<uint16_t, 256> words {};
    words[0] = 0x0040; // a fixed ATA drive
    put(words, 27, 20, c.model);
    put(words, 10, 10, c.serial);
    put(words, 23, 4, c.firmware);

    ScratchFolder folder;
    {
        std::ofstream hex(folder / "identify.txt");
        // Words are written as hex numbers, not bytes, so the host's byte order plays no part.
        // Four digits, a blank and the ending zero take 6 of the 8 chars.
        for (const uint16_t word : words) {
            char text[8];
            std::snprintf(text, sizeof(text), "%04x ", word);
            hex << text;
        }
        hex << "\n";
    }
    const std::string report = LoopTest::run({ "/sbin/hdparm", "--Istdin" }, folder / "identify.txt").output;
    // reported has trimmed hdparm's side, so ataStringToText must drop the padding itself:
    // LeadingBlanks has to give "WDC WD10EZEX-08WN4A0". The whole report is printed on a mismatch.
    EXPECT_EQ(ataStringToText(words.data() + 27, 20), reported(report, "Model Number:")) << report;
    EXPECT_EQ(ataStringToText(words.data() + 10, 10), reported(report, "Serial Number:")) << report;
    EXPECT_EQ(ataStringToText(words.data() + 23, 4), reported(report, "Firmware Revision:")) << report;
}

// The case name becomes the last part of the test's name, so it must be unique and hold no blanks
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Identities, ATAStringHdparmTest, ::testing::ValuesIn(IdentityCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ATAStringTest, StopsAtTheFirstZeroByteAndTrimsTabsAndZeros)
{
    const uint16_t highZero[] = { 0x4142, 0x0043, 0x4445 }; // "AB", then a zero high byte
    EXPECT_EQ(ataStringToText(highZero, 3), "AB");
    // Here the zero is a low byte: 'C' before it is kept, and "DE" after it is dropped.
    const uint16_t lowZero[] = { 0x4142, 0x4300, 0x4445 };
    EXPECT_EQ(ataStringToText(lowZero, 3), "ABC");
    const uint16_t padded[] = { 0x0920, 0x5859, 0x2009 }; // tab, blank, "XY", blank, tab
    EXPECT_EQ(ataStringToText(padded, 3), "XY");
    EXPECT_EQ(ataStringToText(padded, 0), "");
}
