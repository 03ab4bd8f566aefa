// Reading and printing the XML documents of the translation system (.lng, lng.def, lng.smp).
#pragma once

#include <string>

class TiXmlDocument;

namespace Utils {
class SequentialInStream;
class SequentialOutStream;
}

namespace Translation {

/// Elements nested deeper than this are refused before the XML parser sees them: it
/// recurses once per level.
constexpr int MaxXMLNesting = 256;
/// Larger inputs are not translation files.
constexpr size_t MaxXMLBytes = 64u << 20;

/// Parses the text (encoding detected by the parser). False when it is no XML document or
/// nests too deep.
bool parseXML(const std::string& text, TiXmlDocument& document);

/// The document as printed: each top-level node followed by "\n", elements on lines of their
/// own indented by four blanks per level, elements without children self-closing.
std::string printXML(const TiXmlDocument& document);

/// Reads the stream to its end; false when it holds more than MaxXMLBytes.
bool readAll(Utils::SequentialInStream& stream, std::string& text);
/// Writes all of the text; false when the stream takes less.
bool writeAll(Utils::SequentialOutStream& stream, const std::string& text);

} // namespace Translation
