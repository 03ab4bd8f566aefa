// FileInf::FileTypeRTF: identification of rich-text documents.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeRTF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftRTF, with the end of the document's outermost group as EstimatedFileSize (or where
    /// its 7-bit text or the file ends first). Never declines.
    bool identify() override;
};

} // namespace FileInf
