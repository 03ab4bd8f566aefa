// Result names, stream output and the Windows-code mapping.
#include "foundation/src/ErrorCodes/EResult.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ErrorCodes;

// Pins three views of a result code against literal expectations: its name, its stream text, and
// the result chosen for a Windows error number. Naming a new value 39 breaks the first test until
// its bounds are moved.
TEST(EResultTest, NamesCoverEveryValueAndNothingElse)
{
    EXPECT_STREQ(resultName(resOK), "resOK");
    EXPECT_STREQ(resultName(resDataViewError), "resDataViewError");
    EXPECT_STREQ(resultName(resLockFailed), "resLockFailed");
    EXPECT_STREQ(resultName(resUnsupportedDevice), "resUnsupportedDevice");
    EXPECT_STREQ(resultName(static_cast<EResult>(39)), "<Unknown>");
    EXPECT_STREQ(resultName(static_cast<EResult>(-1)), "<Unknown>");
    // With the checks on 39 and -1, this loop fixes 0 to 38 as the whole named range, without
    // gaps.
    for (int value = 0; value <= 38; ++value)
        EXPECT_STRNE(resultName(static_cast<EResult>(value)), "<Unknown>") << value;
}

TEST(EResultTest, StreamWritesOnlyTheName)
{
    std::ostringstream out;
    out << resNotReady << '|' << static_cast<EResult>(100);
    EXPECT_EQ(out.str(), "resNotReady|<Unknown>");
}

TEST(EResultTest, WindowsCodesMapAsListed)
{
    struct Row {
        uint32_t code;
        EResult result;
    };
    // Code 0 yields an error too, so only a failed call's code should be translated. The last row
    // adds a high bit to 4 and expects the fallback.
    const Row rows[] = {
        {0, resInternalError},      {1, resInvalidRequestType}, {2, resNotFound},
        {3, resDirectoryNotFound},  {5, resAccessDenied},       {6, resUnhandledOSError},
        {21, resNotReady},          {32, resSharingViolation},  {50, resInvalidRequestType},
        {55, resNotReady},          {87, resInvalidParameter},  {112, resOutOfSpace},
        {326, resNotSupported},     {1117, resIOError},         {0xFFFFFFFFu, resUnhandledOSError},
        {0x20000000u + 4, resUnhandledOSError},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fromWin32Error(row.code), row.result) << row.code;
}
