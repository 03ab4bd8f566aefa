/*
 * Keeps a settings tree in one XML file. Saving runs from save through toXML and saveElement to
 * replaceFile; loading runs from load through readTree and fromXML to loadElement, which accepts
 * what saveElement writes. Names pass through encodeName and decodeName because XML element names
 * allow few characters, and texts that XML cannot carry are written as hex. Loading is all or
 * nothing: one bad element discards the whole tree. readTree sorts failures into missing,
 * unreadable and damaged, and create relies on that to decide whether it may write.
 */
#include "application/src/Configuration/StoreXMLFile.h"

#include "application/src/Configuration/FileReplacement.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <tinyxml.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace Configuration {

namespace {
    // Deeper elements are refused: no settings tree nests so far, and a damaged file must
    // not exhaust the stack.
    constexpr int32_t MaxDepth = 64;

    // Narrower than XML itself: letters beyond ASCII and ":" are left out, so encodeName escapes
    // them.
    bool isNameStart(unsigned char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    }

    bool isNameByte(unsigned char c)
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    // Whether XML 1.0 can carry the text in an attribute: valid UTF-8 without control
    // characters other than tab, line feed and carriage return, and without U+FFFE, U+FFFF.
    bool isXMLText(std::string_view text)
    {
        for (size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    return false;
                ++i;
                continue;
            }
            size_t length = 0;
            uint32_t code = 0;
            // The lead byte gives the length and the top bits of the code. C0 and C1 could only
            // start overlong forms and F5 upward would pass U+10FFFF, so they fall through to the
            // refusal.
            if (c >= 0xC2 && c <= 0xDF) {
                length = 2;
                code = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                length = 3;
                code = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                length = 4;
                code = c & 0x07;
            } else {
                return false;
            }
            if (i + length > text.size())
                return false;
            for (size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                    return false;
                // Each following byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29,
                // which is 0xE9.
                code = code << 6 | (next & 0x3F);
            }
            // Refuses overlong forms, surrogates and codes above U+10FFFF. Two-byte forms need no
            // lower bound, since a lead byte of C2 or more already gives at least 0x80.
            if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
                || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
                return false;
            i += length;
        }
        return true;
    }

    std::string hexOf(std::string_view bytes)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string result;
        for (const char c : bytes) {
            // Without the cast a byte from 0x80 up could be a negative char and index outside the
            // digits.
            result += digits[static_cast<unsigned char>(c) >> 4];
            result += digits[static_cast<unsigned char>(c) & 15];
        }
        return result;
    }

    bool bytesOfHex(std::string_view hex, std::string& bytes)
    {
        if (hex.size() % 2 != 0)
            return false;
        // On a bad digit further on, bytes keeps what was decoded so far; it is meaningful only
        // when the result is true.
        bytes.clear();
        for (size_t i = 0; i < hex.size(); i += 2) {
            const int high = hexDigit(hex[i]);
            const int low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0)
                return false;
            bytes += char(high << 4 | low);
        }
        return true;
    }

    // atof's reading through the classic locale, whatever locale the program runs in.
    float leadingFloat(const char* text)
    {
        while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            ++text;
        // from_chars does not accept a leading "+", unlike atof. Without a number it leaves value
        // at 0.
        if (*text == '+')
            ++text;
        double value = 0;
        const char* end = text;
        while (*end)
            ++end;
        std::from_chars(text, end, value);
        return float(value);
    }

    std::string floatText(float value)
    {
        char buffer[32];
        // Gives the shortest text that identifies the float, where ConfigValue::getString would
        // round to six significant digits. to_chars writes no terminating zero, so the end comes
        // from result.ptr.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    void saveElement(const ConfigNode& node, TiXmlElement& element)
    {
        element.SetAttribute("Type", "Group");
        for (int32_t i = 0; i < node.groupCount(); ++i) {
            const ConfigNode& child = node.groupAt(i);
            auto* childElement = new TiXmlElement(StoreXMLFile::encodeName(child.name()));
            // The parent element takes ownership here and deletes the child with itself; the same
            // holds for each element linked below.
            element.LinkEndChild(childElement);
            saveElement(child, *childElement);
        }
        for (int32_t i = 0; i < node.nodeCount(); ++i) {
            const ConfigValue& entry = node.nodeAt(i);
            // An entry that was created but never set has no type that loadElement would accept,
            // so it is left out.
            if (entry.type() == ConfigValue::vtUnset)
                continue;
            auto* entryElement = new TiXmlElement(StoreXMLFile::encodeName(entry.name()));
            element.LinkEndChild(entryElement);
            switch (entry.type()) {
            case ConfigValue::vtInteger: {
                entryElement->SetAttribute("Type", "Integer");
                char text[16];
                std::snprintf(text, sizeof text, "%d", entry.getInt());
                entryElement->SetAttribute("Value", text);
                break;
            }
            case ConfigValue::vtString: {
                entryElement->SetAttribute("Type", "String");
                const std::string text = entry.getString();
                // A text with a byte such as 0x01 cannot stand in an attribute; it goes into
                // ValueHex as "01" instead, and loadElement picks the form by which attribute is
                // present.
                if (isXMLText(text))
                    entryElement->SetAttribute("Value", text);
                else
                    entryElement->SetAttribute("ValueHex", hexOf(text));
                break;
            }
            // Only floats arrive here, as unset entries were skipped above.
            default:
                entryElement->SetAttribute("Type", "Float");
                entryElement->SetAttribute("Value", floatText(entry.getFloat()));
                break;
            }
        }
    }

    bool loadElement(ConfigNode& node, const TiXmlElement& element, int32_t depth)
    {
        // The root is read at depth 0, so 64 levels of groups below it are accepted and a 65th
        // fails the load.
        if (depth > MaxDepth)
            return false;
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char* type = child->Attribute("Type");
            if (!type)
                return false;
            std::string name;
            if (!StoreXMLFile::decodeName(child->ValueStr(), name))
                return false;
            const std::string_view kind = type;
            const char* value = child->Attribute("Value");
            if (kind == "Group") {
                // group and node return an item that already exists, so two group elements of one
                // name merge and a repeated entry takes the later value. After a failure the tree
                // stays partly filled, and fromXML drops it.
                if (!loadElement(node.group(name), *child, depth + 1))
                    return false;
            } else if (kind == "Integer") {
                if (!value)
                    return false;
                // A scratch entry lends its text conversion: leading blanks and a sign are
                // accepted, and "99999999999" is stored as 2147483647.
                ConfigValue text("");
                text.setString(value);
                node.node(name).setInt(text.getInt());
            } else if (kind == "String") {
                // Value wins when both attributes are present; an empty Value is a valid empty
                // text, not a missing one.
                if (value) {
                    node.node(name).setString(value);
                } else {
                    std::string bytes;
                    const char* hex = child->Attribute("ValueHex");
                    if (!hex || !bytesOfHex(hex, bytes))
                        return false;
                    node.node(name).setString(std::move(bytes));
                }
            } else if (kind == "Float") {
                if (!value)
                    return false;
                node.node(name).setFloat(leadingFloat(value));
            } else {
                return false;
            }
        }
        return true;
    }
}

StoreXMLFile::StoreXMLFile(std::string fileName, bool readOnly)
    : FFileName(std::move(fileName))
    , FReadOnly(readOnly)
{
    // Both "~/a.xml" and "~a.xml" become HOME, "/" and "a.xml". Without HOME the name stays as
    // given.
    if (FFileName.starts_with('~')) {
        if (const char* home = std::getenv("HOME"))
            FFileName = std::string(home) + "/" + FFileName.substr(FFileName.starts_with("~/") ? 2 : 1);
    }
    LOG_TRACE(this);
}

std::string StoreXMLFile::encodeName(std::string_view name)
{
    // No other name encodes to "_x_", since any other "_x" in the output is followed by two hex
    // digits.
    if (name.empty())
        return "_x_";
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    // Works byte by byte, so a UTF-8 letter becomes several escapes. "My Key" gives "My_x20_Key",
    // "1a" gives "_x31_a" because a digit may not come first, and "_x" gives "_x5F_x".
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = i == 0 ? isNameStart(c) : isNameByte(c);
        // "_x" would read as the start of an escape.
        if (plain && !(c == '_' && i + 1 < name.size() && name[i + 1] == 'x')) {
            result += char(c);
        } else {
            result += "_x";
            result += digits[c >> 4];
            result += digits[c & 15];
            result += '_';
        }
    }
    return result;
}

bool StoreXMLFile::decodeName(std::string_view element, std::string& name)
{
    name.clear();
    if (element == "_x_")
        return true;
    for (size_t i = 0; i < element.size();) {
        // An escape is exactly five characters, "_x", two hex digits and "_". Anything else is
        // taken literally, so "_xZZ_" stays as it is and no element name is refused.
        if (element.substr(i, 2) == "_x" && i + 4 < element.size() && element[i + 4] == '_') {
            const int high = hexDigit(element[i + 2]);
            const int low = hexDigit(element[i + 3]);
            if (high >= 0 && low >= 0) {
                name += char(high << 4 | low);
                i += 5;
                continue;
            }
        }
        name += element[i++];
    }
    return true;
}

std::string StoreXMLFile::toXML(const ConfigNode& tree)
{
    TiXmlDocument document;
    auto* root = new TiXmlElement("Config");
    document.LinkEndChild(root);
    saveElement(tree, *root);
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    return printer.Str();
}

std::unique_ptr<ConfigNode> StoreXMLFile::fromXML(const std::string& text)
{
    TiXmlDocument document;
    // The encoding is stated because toXML writes no declaration from which the parser could learn
    // it.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // The first element serves as the root whatever its name; neither that name nor its Type is
    // checked.
    const TiXmlElement* root = document.Error() ? nullptr : document.FirstChildElement();
    if (!root)
        return nullptr;
    auto tree = std::make_unique<ConfigNode>("", "");
    if (!loadElement(*tree, *root, 0))
        return nullptr;
    return tree;
}

StoreXMLFile::EReadResult StoreXMLFile::readTree(std::unique_ptr<ConfigNode>& tree) const
{
    // Makes sure that the tree is null on every result other than rrLoaded.
    tree.reset();
    Files::File file(FFileName);
    // Only errors 2 and 3 count as missing, which lets create write a new file. After any other
    // failure to open, the file may well exist, so rrUnreadable makes create leave it alone.
    if (!file.open(false))
        return file.lastError() == 2 || file.lastError() == 3 ? rrMissing : rrUnreadable;
    const uint64_t size = file.size();
    // The limit is 67108864 bytes. It bounds the memory taken and keeps the size within the
    // uint32_t that read is given; a larger file counts as damaged.
    if (size == Utils::InvalidPosition || size > (64u << 20))
        return size == Utils::InvalidPosition ? rrUnreadable : rrDamaged;
    std::string text(size_t(size), '\0');
    // A short read says nothing about the contents, so it must not count as damage, or create
    // would move a good file aside. An empty file skips the read, yields no root element and so
    // counts as damaged.
    if (size > 0 && file.read(text.data(), uint32_t(size)) != size)
        return rrUnreadable;
    tree = fromXML(text);
    return tree ? rrLoaded : rrDamaged;
}

bool StoreXMLFile::create()
{
    if (FFileName.empty() || FReadOnly)
        return false;
    std::unique_ptr<ConfigNode> tree;
    switch (readTree(tree)) {
    case rrLoaded:
    case rrUnreadable:
        return false;
    case rrDamaged: {
        std::string reason;
        // The move must succeed before the save below, which would otherwise replace the damaged
        // contents. An earlier ".bad" file is overwritten.
        if (!renameFile(FFileName, FFileName + ".bad", reason)) {
            LOG_ERROR(this) << "Could not move the damaged settings file aside: " << reason;
            return false;
        }
        LOG_WARNING(this) << "The settings file could not be read; it was moved to "
                          << Log::fieldName("Path") << FFileName + ".bad";
        break;
    }
    case rrMissing:
        break;
    }
    // An empty tree still writes a root element, so the next load gives an empty tree rather than
    // null.
    const ConfigNode empty("", "");
    return save(&empty);
}

std::unique_ptr<ConfigNode> StoreXMLFile::load()
{
    if (FFileName.empty())
        return nullptr;
    std::unique_ptr<ConfigNode> tree;
    // The kind of failure is dropped: the caller sees null for each, and create reads the file
    // again to tell them apart.
    readTree(tree);
    return tree;
}

bool StoreXMLFile::save(const ConfigNode* tree)
{
    if (!tree || FFileName.empty() || FReadOnly)
        return false;
    std::string reason;
    const auto slash = FFileName.rfind('/');
    // A bare file name has no folder to create, and neither has one directly under "/", where
    // slash is 0.
    if (slash != std::string::npos && slash > 0 && !createPrivateFolders(FFileName.substr(0, slash), reason)) {
        LOG_ERROR(this) << "Could not save the settings: " << reason;
        return false;
    }
    if (!replaceFile(FFileName, toXML(*tree), reason)) {
        LOG_ERROR(this) << "Could not save the settings: " << reason;
        return false;
    }
    return true;
}

void StoreXMLFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFileName", FFileName);
    dumper.member("FReadOnly", FReadOnly);
}

} // namespace Configuration
