// The parsers that the parser fuzz target walks, each built as a content recognizer builds it:
// over a window to the end of the data, with the bounds a recognizer passes. A new parser gets
// one line here; the seed program and the target both read this table.
#pragma once

#include "fileinf/src/AACParser.h"
#include "fileinf/src/AC3Parser.h"
#include "fileinf/src/AIFFParser.h"
#include "fileinf/src/AMRParser.h"
#include "fileinf/src/ARJParser.h"
#include "fileinf/src/ASFParser.h"
#include "fileinf/src/DSSParser.h"
#include "fileinf/src/DWGParser.h"
#include "fileinf/src/FLVParser.h"
#include "fileinf/src/ICOParser.h"
#include "fileinf/src/JPEGParser.h"
#include "fileinf/src/MLVParser.h"
#include "fileinf/src/MP3Parser.h"
#include "fileinf/src/MPEGPSParser.h"
#include "fileinf/src/MXFParser.h"
#include "fileinf/src/OGGParser.h"
#include "fileinf/src/OLEStreamParser.h"
#include "fileinf/src/PDFParser.h"
#include "fileinf/src/PSPParser.h"
#include "fileinf/src/Parser.h"
#include "fileinf/src/PortableExecutableParser.h"
#include "fileinf/src/QTKParser.h"
#include "fileinf/src/QTParserNew.h"
#include "fileinf/src/R3DParser.h"
#include "fileinf/src/RAParser.h"
#include "fileinf/src/RARParser.h"
#include "fileinf/src/RIFFParser.h"
#include "fileinf/src/RMParser.h"
#include "fileinf/src/SWFParser.h"
#include "fileinf/src/UnixArchiveParser.h"
#include "fileinf/src/WMFParser.h"
#include "fileinf/src/ZIPParser.h"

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
    else if constexpr (std::is_constructible_v<P, Utils::DataView&, uint64_t>)
        return std::make_unique<P>(view, ~uint64_t(0));
    else
        return std::make_unique<P>(view);
}

/// With the bound a recognizer sets.
template <typename P>
std::unique_ptr<FileInf::Parser> create(Utils::DataView& view)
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
    parser->setMaxFileSize(MaxFileSize);
    return parser;
}

inline constexpr ParserEntry Parsers[] = {
    { "JPEG", &create<FileInf::JPEGParser> },
    { "QuickTime", &createQuickTime },
    { "QuickTake", &create<FileInf::QTKParser> },
    { "PDF", &create<FileInf::PDFParser> },
    { "SWF", &create<FileInf::SWFParser> },
    { "MPEG", &create<FileInf::MPEGPSParser> },
    { "ICO", &create<FileInf::ICOParser> },
    { "PSP", &create<FileInf::PSPParser> },
    { "WMF", &create<FileInf::WMFParser> },
    { "RIFF", &create<FileInf::RIFFParser> },
    { "ZIP", &create<FileInf::ZIPParser> },
    { "OLE", &create<FileInf::OLEStreamParser> },
    { "ARJ", &create<FileInf::ARJParser> },
    { "RAR", &create<FileInf::RARParser> },
    { "DWG", &create<FileInf::DWGParser> },
    { "PE", &create<FileInf::PortableExecutableParser> },
    { "ar", &create<FileInf::UnixArchiveParser> },
    { "RealAudio", &create<FileInf::RAParser> },
    { "RealMedia", &create<FileInf::RMParser> },
    { "MXF", &create<FileInf::MXFParser> },
    { "Redcode", &create<FileInf::R3DParser> },
    { "MagicLantern", &create<FileInf::MLVParser> },
    { "AAC", &create<FileInf::AACParser> },
    { "MP3", &create<FileInf::MP3Parser> },
    { "AC3", &create<FileInf::AC3Parser> },
    { "Ogg", &create<FileInf::OGGParser> },
    { "AMR", &create<FileInf::AMRParser> },
    { "DSS", &create<FileInf::DSSParser> },
    { "ASF", &create<FileInf::ASFParser> },
    { "AIFF", &create<FileInf::AIFFParser> },
    { "FLV", &create<FileInf::FLVParser> },
};

inline constexpr uint32_t ParserCount = sizeof Parsers / sizeof Parsers[0];

/// The flags of a parse: those the recognizers use (size, size and type, all).
inline constexpr uint32_t FlagChoices[] = { FileInf::pfFileSize, FileInf::pfFileSize | FileInf::pfFileType,
    FileInf::pfFileSize | FileInf::pfFileType | FileInf::pfDetails };

} // namespace Fuzz
