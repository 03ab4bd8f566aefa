// FileInf::PSPParser: the block list of a PaintShop Pro picture: where the file ends, its picture
// size and bit depth, and the creator's texts and dates.
#pragma once

#include "fileinf/src/Parser.h"

#include "foundation/src/Utils/Time.h"

#include <cstdint>
#include <string>

namespace FileInf {

class PSPParser : public Parser {
public:
    /// The window [0, end) of the view (not owned).
    PSPParser(Utils::DataView& view, uint64_t end);

    uint32_t width() const { return FWidth; }
    uint32_t height() const { return FHeight; }
    uint32_t bitsPerPixel() const { return FBitsPerPixel; }
    const std::string& title() const { return FTitle; }
    const std::string& artist() const { return FArtist; }
    const std::string& copyright() const { return FCopyright; }
    const std::string& description() const { return FDescription; }
    const Utils::Time& creationTime() const { return FCreationTime; }
    const Utils::Time& modificationTime() const { return FModificationTime; }

    /// The parser's own results after the base's.
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Does all its work whatever the flags. Walks the blocks from the signature on; the file
    /// ends where the walk meets the first thing that is not a block header, or a block of
    /// length 0. psFailed for a wrong signature or unreadable picture attributes; psPartial
    /// when the last block reaches past the end of the data.
    EParseStatus doParse() override;
    /// Clears the picture size and bit depth; texts and times stay from an earlier walk.
    void reset() override;

private:
    void readCreatorFields(uint64_t from);

    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitsPerPixel = 0;
    std::string FTitle;
    std::string FArtist;
    std::string FCopyright;
    std::string FDescription;
    Utils::Time FCreationTime;
    Utils::Time FModificationTime;
};

} // namespace FileInf
