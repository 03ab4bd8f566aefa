// The walk that the recognizers of TIFF-structured files share: the TIFF reader and the raw
// classifier decide type and size.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>

namespace Utils {
class DataView;
}

namespace ContentRecognition {

/// Reads the TIFF data at offset 0 of the view, no further than maxSize, and classifies them;
/// true with the type and the size (bytes from offset 0) when the classifier found both.
/// Never throws for data it cannot read.
bool classifyTiffStructure(Utils::DataView& view, uint64_t maxSize, FileInf::EFileType& type, uint64_t& size);

} // namespace ContentRecognition
