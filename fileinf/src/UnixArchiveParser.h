// FileInf::UnixArchiveParser: walks the member headers of a Unix "ar" archive to its end and
// tells Debian packages from other archives.
#pragma once

#include "fileinf/src/Parser.h"

#include <cstdint>

namespace FileInf {

class UnixArchiveParser : public Parser {
public:
    /// The window [begin, end) of the view (not owned); by default the whole view.
    explicit UnixArchiveParser(Utils::DataView& view, uint64_t begin = 0, uint64_t end = ~uint64_t(0));

    // The caller's bound, Parser::setMaxFileSize: the farthest the walk may go from the window
    // start (a content type's maximum); a walk that reaches it ends as psPartial there.

protected:
    /// Ignores the flags. ftAR, or ftDEB when a member is named "debian-binary"; the size is
    /// where the first header that is not a member header starts, or the end of the data when
    /// the last member ends exactly there.
    EParseStatus doParse() override;
    void reset() override { }

private:
};

} // namespace FileInf
