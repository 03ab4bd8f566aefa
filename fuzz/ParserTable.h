// The parsers that the parser fuzz target walks, each built as a content recognizer builds it:
// over a window to the end of the data, with the bounds a recognizer passes. A new parser gets
// one line here; the seed program and the target both read this table.
#pragma once

#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/MPEGPSParser.h"
#include "fileinf/src/PDFParser.h"
#include "fileinf/src/Parser.h"
#include "fileinf/src/QTKParser.h"
#include "fileinf/src/QTParserNew.h"
#include "fileinf/src/SWFParser.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace Fuzz {

/// A bound in the order of the content types' size limits, small enough that a walk which
/// honours it ends quickly on fuzz input.
constexpr uint64_t MaxFileSize = 64ull << 20;

struct ParserEntry {
    const char* FName;
    std::unique_ptr<FileInf::Parser> (*FCreate)(Utils::DataView& view);
};

/// The parser over the window [0, end of the data).
template <typename P>
std::unique_ptr<P> construct(Utils::DataView& view)
{
    if constexpr (std::is_constructible_v<P, Utils::DataView&, uint64_t, uint64_t>)
        return std::make_unique<P>(view, 0, ~uint64_t(0));
    else
        return std::make_unique<P>(view);
}

template <typename P>
std::unique_ptr<FileInf::Parser> create(Utils::DataView& view)
{
    return construct<P>(view);
}

/// A parser whose searches a recognizer bounds by its content type's maximum size.
template <typename P>
std::unique_ptr<FileInf::Parser> createBounded(Utils::DataView& view)
{
    auto parser = construct<P>(view);
    parser->setMaxFileSize(MaxFileSize);
    return parser;
}

inline std::unique_ptr<FileInf::Parser> createQuickTime(Utils::DataView& view)
{
    auto parser = construct<FileInf::QTParserNew>(view);
    // As the recognizer runs it: every layout, with its diagnostic lines.
    parser->setModes(7);
    parser->setVerbose(true);
    parser->setSearchLimit(MaxFileSize);
    return parser;
}

inline constexpr ParserEntry Parsers[] = {
    { "JPEG", &createBounded<FileInf::JPEGParser> },
    { "QuickTime", &createQuickTime },
    { "QuickTake", &create<FileInf::QTKParser> },
    { "PDF", &createBounded<FileInf::PDFParser> },
    { "SWF", &createBounded<FileInf::SWFParser> },
    { "MPEG", &create<FileInf::MPEGPSParser> },
};

inline constexpr uint32_t ParserCount = sizeof Parsers / sizeof Parsers[0];

/// The flags of a parse: those the recognizers use (size, size and type, all).
inline constexpr uint32_t FlagChoices[] = { FileInf::pfFileSize, FileInf::pfFileSize | FileInf::pfFileType,
    FileInf::pfFileSize | FileInf::pfFileType | FileInf::pfDetails };

} // namespace Fuzz
