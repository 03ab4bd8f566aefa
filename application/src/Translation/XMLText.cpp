#include "application/src/Translation/XMLText.h"

#include "foundation/src/Utils/SequentialInStream.h"
#include "foundation/src/Utils/SequentialOutStream.h"

#include <tinyxml.h>

#include <algorithm>

namespace Translation {

namespace {

    bool isNameStart(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'
            || static_cast<unsigned char>(c) >= 0x80;
    }

    // An upper bound of the element nesting: every "<name" opens, every "</" and "/>" closes.
    // Markup inside comments or CDATA can only raise the count.
    bool nestingWithin(const std::string& text, int limit)
    {
        int depth = 0;
        for (size_t at = 0; at + 1 < text.size(); ++at) {
            if (text[at] == '<' && isNameStart(text[at + 1])) {
                if (++depth > limit)
                    return false;
            } else if ((text[at] == '<' && text[at + 1] == '/') || (text[at] == '/' && text[at + 1] == '>')) {
                depth = std::max(0, depth - 1);
            }
        }
        return true;
    }

} // namespace

bool parseXML(const std::string& text, TiXmlDocument& document)
{
    if (text.size() > MaxXMLBytes || !nestingWithin(text, MaxXMLNesting))
        return false;
    // XML allows no control character but tab and line ends; the parser would take them (and
    // stop at a zero byte without a word), so a file saved again would not read the same.
    if (std::any_of(text.begin(), text.end(),
            [](char c) { return uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }))
        return false;
    document.Clear();
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

std::string printXML(const TiXmlDocument& document)
{
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    document.Accept(&printer);
    return printer.Str();
}

bool readAll(Utils::SequentialInStream& stream, std::string& text)
{
    text.clear();
    char buffer[65536];
    for (;;) {
        const uint32_t count = stream.read(buffer, sizeof buffer);
        if (count == 0)
            return true;
        if (text.size() + count > MaxXMLBytes)
            return false;
        text.append(buffer, count);
    }
}

bool writeAll(Utils::SequentialOutStream& stream, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const uint32_t count = stream.write(text.data() + done, uint32_t(std::min<size_t>(text.size() - done, 1u << 20)));
        if (count == 0)
            return false;
        done += count;
    }
    return true;
}

} // namespace Translation
