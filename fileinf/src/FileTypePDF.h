// FileInf::FileTypePDF: identification of PDF documents, Illustrator files and encapsulated
// PostScript.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypePDF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A document with an end marker: its exact type and, as EstimatedFileSize, where the
    /// markers say it ends.
    bool identify() override;
};

} // namespace FileInf
