/*
 * Checks how path variables expand and how versions and suite masks become text, mostly through
 * tables of inputs and expected results. The expansion cases share the constant variables in
 * Paths; the other tests need no common state. Kernel releases are packed into one number and
 * turned back into text, so those cases cover both steps together.
 */
#include "application/src/Application/SystemInfo.h"

#include <gtest/gtest.h>

namespace {

// The folder values end in a slash, so text can follow a variable directly. STARTUPPATH and X
// exist for the special cases: an empty value, and a value that itself looks like a variable.
const Application::PathVariables Paths {
    { "APPROOTPATH", "/opt/kn/" },
    { "APPEXEPATH", "/opt/kn/bin/" },
    { "EXENAME", "KN5" },
    { "USERHOMEPATH", "/home/ann" },
    { "STARTUPPATH", "" },
    { "X", "%APPROOTPATH%" },
};

} // namespace

TEST(SystemInfoTest, PathVariablesExpand)
{
    // In "50% of %EXENAME%" the first two signs enclose the unknown name " of ", so the second
    // sign is free to open EXENAME.
    const struct {
        const char* FText;
        const char* FExpected;
    } cases[] = {
        { "%APPROOTPATH%lng", "/opt/kn/lng" },
        { "%APPEXEPATH%%EXENAME%", "/opt/kn/bin/KN5" },
        { "a %USERHOMEPATH% b %EXENAME% c", "a /home/ann b KN5 c" },
        { "no variables", "no variables" },
        { "", "" },
        { "100%", "100%" },
        { "%", "%" },
        { "%%", "%%" },
        { "%UNKNOWN%", "%UNKNOWN%" },
        { "%approotpath%", "%approotpath%" },
        { "%STARTUPPATH%x", "%STARTUPPATH%x" }, // empty values are not inserted
        // An unknown name's closing sign opens the next name.
        { "%foo%APPROOTPATH%", "%foo/opt/kn/" },
        { "50% of %EXENAME%", "50% of KN5" },
        // Inserted values are not expanded again.
        { "%X%", "%APPROOTPATH%" },
        { "%X%%EXENAME%", "%APPROOTPATH%KN5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Application::expandPathVariables(c.FText, Paths), c.FExpected) << '"' << c.FText << '"';
}

TEST(SystemInfoTest, VersionTexts)
{
    const struct {
        uint32_t FParts[4];
        const char* FShort;
        const char* FLong;
    } cases[] = {
        { { 5, 2, 1, 17 }, "5.2", "5.2.1.17" },
        { { 0, 0, 0, 0 }, "0.0", "0.0.0.0" },
        { { 65535, 10, 0, 4000 }, "65535.10", "65535.10.0.4000" },
    };
    for (const auto& c : cases) {
        const auto texts = Application::versionTexts(c.FParts[0], c.FParts[1], c.FParts[2], c.FParts[3]);
        EXPECT_EQ(texts.FShort, c.FShort);
        EXPECT_EQ(texts.FLong, c.FLong);
    }
    const auto program = Application::programVersionTexts();
    EXPECT_EQ(program.FLong.rfind(program.FShort + ".", 0), 0u) << program.FLong;

    EXPECT_EQ(Application::packedVersionText(0), "0.0.0.0");
    // Four parts of 16 bits, the highest first: 0006, 0002, 1770 and 0000, where 0x1770 is 6000.
    EXPECT_EQ(Application::packedVersionText(0x0006000217700000ull), "6.2.6000.0");
    EXPECT_EQ(Application::packedVersionText(0xFFFF00010002FFFEull), "65535.1.2.65534");
}

TEST(SystemInfoTest, PackedKernelReleases)
{
    // Reading stops at the first character that cannot continue the number, such as the dash in
    // "6.1.0-18-amd64". Missing parts count as zero and a fifth part is dropped.
    const struct {
        const char* FRelease;
        const char* FPacked;
    } cases[] = {
        { "6.1.0-18-amd64", "6.1.0.0" },
        { "6.18.0", "6.18.0.0" },
        { "5.15.167.4-microsoft-standard-WSL2", "5.15.167.4" },
        { "1.2.3.4.5", "1.2.3.4" },
        { "4.19", "4.19.0.0" },
        { "3.", "3.0.0.0" },
        { "70000.1", "0.0.0.0" }, // a part over 16 bits ends the parts before it
        { "6.70000", "6.0.0.0" },
        { "", "0.0.0.0" },
        { "rc1", "0.0.0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Application::packedVersionText(Application::packedVersion(c.FRelease)), c.FPacked) << c.FRelease;
}

TEST(SystemInfoTest, SuiteMaskNames)
{
    EXPECT_EQ(Application::suiteMaskNames(0), "");
    // Names follow the bits from the lowest up, with one space between them.
    EXPECT_EQ(Application::suiteMaskNames(0x0100 | 0x0200), "PERSONAL SINGLEUSERTS");
    EXPECT_EQ(Application::suiteMaskNames(0x0001 | 0x0004 | 0x8000), "BACKOFFICE SMALLBUSINESS WH_SERVER");
    EXPECT_EQ(Application::suiteMaskNames(0x0800), "0x0800");
    // Bits without a name are gathered into a single hexadecimal number at the end: 0x0800 and
    // 0x1000 give "0x1800".
    EXPECT_EQ(Application::suiteMaskNames(0x0010 | 0x1800), "TERMINAL 0x1800");
}
