// ContentRecognition: whether identifying a found file names it more precisely than the scan
// did. The scan names some files by their container alone (a ZIP archive that is a Word or
// OpenDocument file, an ASF stream that is a WMV video); identification of the whole file is
// more specific where the content type the scan found lists the identified type after its own.
// The program and the command-line recovery name files by the same rule.
#pragma once

#include "fileinf/src/FileTypes.h"

namespace ContentRecognition {

/// True when identified is listed after scanned in a content type whose primary type is scanned.
bool refinesScannedType(FileInf::EFileType scanned, FileInf::EFileType identified);

/// True when some content type whose primary type is scanned lists further types: only then
/// can identification refine it.
bool mayRefineScannedType(FileInf::EFileType scanned);

} // namespace ContentRecognition
