// FileInf: identification of a whole file by its head. An ordered list of 46 handler
// descriptors, each with up to six head signatures; a handler is tried only when one of its
// signatures matches the file's first bytes, and the first handler that accepts the file wins.
#pragma once

#include "fileinf/src/FileInfo.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Utils {
class DataView;
class RandomAccessStream;
} // namespace Utils

namespace FileInf {

class FileTypeHandler;

/// Length of the head that signatures are compared with.
inline constexpr uint32_t HeadLength = 16;

/// One head signature: the first FLength (0 to 16) of FBytes are significant.
struct FileTypeSignature {
    uint32_t FLength = 0;
    uint8_t FBytes[HeadLength] = {};
};

/// Makes a handler for (source view, file size, record to fill); the view and the record
/// outlive it.
using FileTypeHandlerFactory = std::unique_ptr<FileTypeHandler> (*)(Utils::DataView&, uint64_t, FileInfo&);

struct FileTypeDescriptor {
    /// The handler's class name, for logs and tests.
    const char* FName = nullptr;
    /// The list ends at the first entry of length 0 after the first; a first entry of length 0
    /// makes the handler a candidate for every file.
    FileTypeSignature FSignatures[6] = {};
    FileTypeHandlerFactory FFactory = nullptr;
};

/// True when one of the descriptor's signatures matches the head (HeadLength bytes).
bool signatureMatches(const FileTypeDescriptor& descriptor, const uint8_t* head);

/// The 46 descriptors in probe order. The list is constant.
std::span<const FileTypeDescriptor> fileTypeDescriptors();
/// The handler identification tries first for a file of this head (HeadLength bytes); null
/// when none is tried.
const FileTypeDescriptor* firstCandidate(const uint8_t* head);

/// Identifies the file the view holds, of the given size, through the descriptors in probe
/// order. Never null; the caller owns the record. FileSize is not set. A view that cannot
/// supply the 16-byte head gives ftUnknown.
std::unique_ptr<FileInfo> identify(Utils::DataView& view, uint64_t size);
/// identify through a list of the caller's own.
std::unique_ptr<FileInfo> identify(
    Utils::DataView& view, uint64_t size, std::span<const FileTypeDescriptor> descriptors);

/// Identifies the whole stream through a stream view; FileSize is the stream's size
/// (0 when the stream cannot tell it, as for the view).
std::unique_ptr<FileInfo> identifyStream(Utils::RandomAccessStream& stream);
/// identify, then FileSize = size.
std::unique_ptr<FileInfo> identifyView(Utils::DataView& view, uint64_t size);
/// Identifies the bytes of a buffer; FileSize is the length.
std::unique_ptr<FileInfo> identifyBuffer(const void* data, uint64_t length);

} // namespace FileInf
