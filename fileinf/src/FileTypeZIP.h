// FileInf::FileTypeZIP: identification of ZIP archives and of the documents and packages built
// on ZIP (Office Open XML, JAR, StarOffice) through the archive walk.
#pragma once

#include "fileinf/src/FileTypeHandler.h"

namespace FileInf {

class ZIPParser;

class FileTypeZIP final : public FileTypeHandler {
public:
    using FileTypeHandler::FileTypeHandler;

    /// True unless the walk fails; the record then has the exact type, the estimated size,
    /// whether a member is encrypted, and the totals and counts that are not 0.
    bool identify() override;

    /// What identify puts into the record after a walk that did not fail, for a walk made
    /// elsewhere over the same bytes (the scan's, which found the archive).
    static void describe(const ZIPParser& parser, FileInfo& info);
};

} // namespace FileInf
