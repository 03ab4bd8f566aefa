// ErrorCodes::EResult: the result of every fallible device, file, block, file-system and
// engine operation, its names, and the one mapping of Windows error codes onto it.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace ErrorCodes {

// The values are stored in objects and compared by number: never renumber.
enum [[nodiscard]] EResult : int32_t {
    resOK = 0,
    resNotImplemented = 1,
    resInternalError = 2,
    resCancelled = 3,
    resUnhandledOSError = 4,
    resAccessDenied = 5,
    resConnectionLost = 6,
    resProtocolError = 7,
    resTimeout = 8,
    resNotFound = 9,
    resOutOfBounds = 10,
    resIncompleteIO = 11,
    resIOError = 12,
    resSeekError = 13,
    resReadOnly = 14,
    resNotReady = 15,
    resUnalignedIO = 16,
    resInvalidParameter = 17,
    resBusy = 18,
    resInvalidConfiguration = 19,
    resDataViewError = 20,
    resActive = 21,
    resInactive = 22,
    resInvalidRequestType = 23,
    resUnsupportedLayout = 24,
    resNotMounted = 25,
    resLayoutValidationFailed = 26,
    resNotFormatted = 27,
    resCorruptedFileSystem = 28,
    resOutOfSpace = 29,
    resDirectoryNotFound = 30,
    resSharingViolation = 31,
    resLockFailed = 32,
    resNotSupported = 33,
    resEndOfFile = 34,
    resAlreadyExists = 35,
    resNotEmpty = 36,
    resNameTooLong = 37,
    resUnsupportedDevice = 38,
};

/// The value's name ("resOK" ... "resUnsupportedDevice"); "<Unknown>" for any other value,
/// negative ones included.
const char* resultName(EResult result);

/// Writes exactly resultName(result).
std::ostream& operator<<(std::ostream& out, EResult result);

/// The result for a Windows error code as the platform layer reports it; every code not
/// listed is resUnhandledOSError, and 0 (no error recorded) is resInternalError.
EResult fromWin32Error(uint32_t code);

} // namespace ErrorCodes
