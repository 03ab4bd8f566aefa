// TSL: how the diagnostics report writes its document and pictures. A file is written whole or
// not at all: the data goes into a new file beside the target, is pushed to the storage and
// renamed into place, and the folder is pushed too, so that a crash or a full disk leaves the
// old file or the new one, never a part.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <string>
#include <string_view>

namespace TSL {

/// Writes the data as the regular file at path, replacing one that is there. Anything else at
/// the path (a folder, a link, a device node, a FIFO) is refused with resInvalidParameter and
/// left alone; on every failure the old file stays as it was.
ErrorCodes::EResult replaceReportFile(const std::string& path, std::string_view data);

/// Writes the data as a new file at path, never over anything that is there: resAlreadyExists
/// then, and the entry is left alone.
ErrorCodes::EResult createReportFile(const std::string& path, std::string_view data);

} // namespace TSL
