// FileInf::FileTypeWMF: identification of enhanced metafiles (EMF) and placeable Windows
// metafiles (WMF) by their headers.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class FileTypeWMF final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// ftEMF or ftWMF with the picture size (also when 0) and, as the estimated size, the size
    /// the header gives; declines what the metafile parser fails.
    bool identify() override;
};

} // namespace FileInf
