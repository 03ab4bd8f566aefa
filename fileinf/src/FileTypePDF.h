// FileInf::FileTypePDF: identification of PDF documents, Illustrator files and encapsulated
// PostScript.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class PDFParser;

class FileTypePDF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// A document with an end marker: its exact type and, as EstimatedFileSize, where the
    /// markers say it ends.
    bool identify() override;

    /// What identify puts into the record after a walk that did not fail, for a walk made
    /// elsewhere over the same bytes (the scan's, which found the document).
    static void describe(const PDFParser& parser, FileInfo& info);
};

} // namespace FileInf
