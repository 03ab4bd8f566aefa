// The parsers that the parser fuzz target walks, each built as a content recognizer builds it:
// over a window to the end of the data, with the bounds a recognizer passes. A new parser gets
// one line here; the seed program and the target both read this table.
#pragma once

#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/Parser.h"
#include "fileinf/src/QTKParser.h"
#include "fileinf/src/QTParserNew.h"

#include <cstdint>
#include <memory>

namespace Fuzz {

/// A bound in the order of the content types' size limits, small enough that a walk which
/// honours it ends quickly on fuzz input.
constexpr uint64_t MaxFileSize = 64ull << 20;

struct ParserEntry {
    const char* FName;
    std::unique_ptr<FileInf::Parser> (*FCreate)(Utils::DataView& view);
};

template <typename P>
std::unique_ptr<FileInf::Parser> create(Utils::DataView& view)
{
    return std::make_unique<P>(view, 0, ~uint64_t(0));
}

inline std::unique_ptr<FileInf::Parser> createJPEG(Utils::DataView& view)
{
    auto parser = std::make_unique<FileInf::JPEGParser>(view, 0, ~uint64_t(0));
    parser->setMaxFileSize(MaxFileSize);
    return parser;
}

inline std::unique_ptr<FileInf::Parser> createQuickTime(Utils::DataView& view)
{
    auto parser = std::make_unique<FileInf::QTParserNew>(view, 0, ~uint64_t(0));
    parser->setSearchLimit(MaxFileSize);
    return parser;
}

inline constexpr ParserEntry Parsers[] = {
    { "JPEG", &createJPEG },
    { "QuickTime", &createQuickTime },
    { "QuickTake", &create<FileInf::QTKParser> },
};

inline constexpr uint32_t ParserCount = sizeof Parsers / sizeof Parsers[0];

/// The flags of a parse: those the recognizers use (size, size and type, all).
inline constexpr uint32_t FlagChoices[] = { FileInf::pfFileSize, FileInf::pfFileSize | FileInf::pfFileType,
    FileInf::pfFileSize | FileInf::pfFileType | FileInf::pfDetails };

} // namespace Fuzz
