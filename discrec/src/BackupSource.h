// The platform side of the backup: the device opened only for reading, as one long
// sequential pass, and the look whether an image target would land on the source itself.
#pragma once

#include <cstdint>
#include <string>

namespace BackupSource {

/// Opens the device node or image file read-only with the sequential-read hint. Answers
/// the descriptor (the caller closes it) or -1 with a Windows-style error code in error.
int openForReading(const std::string& path, uint32_t& error);

/// True when writing the target would write the source: the target is the source's own node
/// or file, or the file behind a loop device that is the source.
bool isSourceItself(const std::string& sourcePath, const std::string& targetPath);

/// True when the target is the file behind any loop device: replacing it would write that
/// device, mounted or not, which no check of the backup has seen.
bool backsLoopDevice(const std::string& targetPath);

} // namespace BackupSource
