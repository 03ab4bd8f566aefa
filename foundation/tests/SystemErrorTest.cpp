// The errno table and the error texts built on it.
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace ErrorCodes;

TEST(SystemErrorTest, ErrnoValuesLandInTheWindowsCodeSpace)
{
    struct Row {
        int error;
        uint32_t code;
        EResult result;
    };
    // Several errno values share one code, so the mapping cannot be undone exactly. EXDEV has a
    // code but no result of its own, and ELOOP has no code in the table and is carried as
    // ErrnoBase plus its number.
    const Row rows[] = {
        {ENOENT, 2, resNotFound},          {ENOTDIR, 3, resDirectoryNotFound},
        {EACCES, 5, resAccessDenied},      {EPERM, 5, resAccessDenied},
        {EBUSY, 32, resSharingViolation},  {ETXTBSY, 32, resSharingViolation},
        {EINVAL, 87, resInvalidParameter}, {ENOSPC, 112, resOutOfSpace},
        {EDQUOT, 112, resOutOfSpace},      {EIO, 1117, resIOError},
        {ENXIO, 21, resNotReady},          {ENODEV, 21, resNotReady},
        {ENOMEDIUM, 21, resNotReady},      {ENOTTY, 50, resInvalidRequestType},
        {ENOSYS, 50, resInvalidRequestType}, {EOPNOTSUPP, 50, resInvalidRequestType},
        {EEXIST, 80, resAlreadyExists},    {EXDEV, 17, resUnhandledOSError},
        {ELOOP, Linux::ErrnoBase + ELOOP, resUnhandledOSError},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Linux::fromErrno(row.error), row.code) << row.error;
        EXPECT_EQ(fromWin32Error(Linux::fromErrno(row.error)), row.result) << row.error;
    }
    EXPECT_EQ(Linux::fromErrno(0), 0u);
    EXPECT_EQ(Linux::toErrno(Linux::ErrnoBase + ELOOP), ELOOP);
    EXPECT_EQ(Linux::toErrno(80), EEXIST);
    // On Linux the number 17 is EEXIST as an errno, so a code must go through the table and not be
    // passed on as it is.
    EXPECT_EQ(Linux::toErrno(17), EXDEV);
    EXPECT_EQ(Linux::toErrno(2), ENOENT);
    // A code without a counterpart gives 0, which leads to the empty text below.
    EXPECT_EQ(Linux::toErrno(326), 0);
}

TEST(SystemErrorTest, TextIsTheSystemsFirstLine)
{
    // EACCES and EPERM both map to 5; on the way back EACCES is chosen. Calling strerror(5)
    // directly would describe EIO.
    EXPECT_EQ(Utils::systemErrorText(5), std::strerror(EACCES));
    EXPECT_EQ(Utils::systemErrorText(static_cast<int32_t>(Linux::ErrnoBase + ELOOP)), std::strerror(ELOOP));
    EXPECT_EQ(Utils::systemErrorText(80), std::strerror(EEXIST));
    EXPECT_EQ(Utils::systemErrorText(326), "");
}

TEST(SystemErrorTest, DescriptionAppendsTheCode)
{
    EXPECT_EQ(Utils::systemErrorDescription(5), std::string(std::strerror(EACCES)) + " (5)");
    // No text: the description starts with the blank.
    EXPECT_EQ(Utils::systemErrorDescription(326), " (326)");
    // HRESULTs are written as their 32-bit pattern.
    EXPECT_EQ(Utils::systemErrorDescription(-2147024891), " (80070005)");
    EXPECT_EQ(Utils::systemErrorDescription(-2147024865), " (8007001f)");
}
