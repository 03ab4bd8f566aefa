// ErrorCodes: result names and the Windows-code mapping.
#include "foundation/src/ErrorCodes/EResult.h"

#include <iterator>
#include <ostream>

using namespace ErrorCodes;

namespace {
// Gives result codes a readable name and translates Windows error numbers into them. The table is
// indexed by the enum's numeric value, so its order must follow the enum exactly; resultName reads
// it and the stream operator prints what that returns. fromWin32Error is independent of the table.
constexpr const char* Names[] = {
    "resOK",
    "resNotImplemented",
    "resInternalError",
    "resCancelled",
    "resUnhandledOSError",
    "resAccessDenied",
    "resConnectionLost",
    "resProtocolError",
    "resTimeout",
    "resNotFound",
    "resOutOfBounds",
    "resIncompleteIO",
    "resIOError",
    "resSeekError",
    "resReadOnly",
    "resNotReady",
    "resUnalignedIO",
    "resInvalidParameter",
    "resBusy",
    "resInvalidConfiguration",
    "resDataViewError",
    "resActive",
    "resInactive",
    "resInvalidRequestType",
    "resUnsupportedLayout",
    "resNotMounted",
    "resLayoutValidationFailed",
    "resNotFormatted",
    "resCorruptedFileSystem",
    "resOutOfSpace",
    "resDirectoryNotFound",
    "resSharingViolation",
    "resLockFailed",
    "resNotSupported",
    "resEndOfFile",
    "resAlreadyExists",
    "resNotEmpty",
    "resNameTooLong",
    "resUnsupportedDevice",
};
// Catches a table that is too short or too long, but not two swapped names. A code added after
// resUnsupportedDevice must also be put here.
static_assert(std::size(Names) == resUnsupportedDevice + 1);
} // namespace

const char* ErrorCodes::resultName(EResult result)
{
    // The unsigned cast turns a negative value into a huge index, -1 into 4294967295, so one
    // comparison covers both ends.
    const auto index = static_cast<uint32_t>(result);
    return index < std::size(Names) ? Names[index] : "<Unknown>";
}

std::ostream& ErrorCodes::operator<<(std::ostream& out, EResult result)
{
    return out << resultName(result);
}

// Meant for failures only, as no input yields resOK. Several numbers share a result, 80 and 183
// for example, so the original cannot be recovered; an unlisted one such as 6 becomes
// resUnhandledOSError.
EResult ErrorCodes::fromWin32Error(uint32_t code)
{
    switch (code) {
    case 0:
        // A failure for which nothing was recorded is our fault, not success.
        return resInternalError;
    case 1:
    case 50:
        return resInvalidRequestType;
    case 2:
        return resNotFound;
    case 3:
        return resDirectoryNotFound;
    case 5:
        return resAccessDenied;
    case 21:
    case 55:
        return resNotReady;
    case 32:
        return resSharingViolation;
    case 80:
    case 183:
        return resAlreadyExists;
    case 87:
        return resInvalidParameter;
    case 112:
        return resOutOfSpace;
    case 326:
        return resNotSupported;
    case 1117:
        return resIOError;
    default:
        return resUnhandledOSError;
    }
}
