#include "application/tools/SourceFile.h"

#include "application/src/OEM/File.h"

#include <tinyxml.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace OEM {

namespace {
    // As deep as the file format allows.
    constexpr int32_t MaxDepth = 32;

    // "a/b.xml" gives "a", and a bare "b.xml" gives "." so that joining with "/" stays relative.
    // For "/b.xml" the result is empty, and joining then leads back to the root.
    std::string folderOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }

    bool readFile(const std::string& path, std::string& data)
    {
        // Binary mode keeps blob bytes and line ends as they are on every platform.
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream text;
        // An empty file sets the fail state of this string stream, not of the input, so it still
        // counts as read and gives an empty text.
        text << in.rdbuf();
        data = text.str();
        return true;
    }

    bool writeFile(const std::string& path, const std::string& data)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
        // Closing flushes the buffer, so an error such as a full disk may show only now. The state
        // is therefore tested after it; a failed open also ends up as false here.
        out.close();
        return bool(out);
    }

    // Joins the element's own text pieces, as a comment between them splits the text into several
    // nodes. Text inside child elements is not included.
    std::string textOf(const TiXmlElement& element)
    {
        std::string text;
        for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
            if (const TiXmlText* part = child->ToText())
                text += part->ValueStr();
        }
        return text;
    }

    // Accepts an optional minus, an optional 0x and then digits to the very end; blanks or a plus
    // sign make it fail. On failure value keeps what it had.
    template <class T> bool parseInteger(const std::string& text, T& value)
    {
        std::string_view digits = text;
        int base = 10;
        bool negative = false;
        if (digits.starts_with('-')) {
            negative = true;
            digits.remove_prefix(1);
        }
        // The prefix is removed by hand because from_chars does not understand it. It is looked
        // for after the sign, so "-0x10" gives -16.
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
            base = 16;
            digits.remove_prefix(2);
        }
        using Unsigned = std::make_unsigned_t<T>;
        // Parsing into the unsigned type of the same width lets from_chars report numbers that are
        // too long, and leaves room for the magnitude of the smallest negative number. It also
        // refuses a second minus sign.
        Unsigned magnitude = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            return false;
        // For int32_t "0xFFFFFFFF" becomes -1, although the decimal 4294967295 is refused below. A
        // negative hexadecimal number is range-checked like a decimal one.
        if (base == 16 && !negative) {
            value = static_cast<T>(magnitude); // a bit pattern, as colours are written
            return true;
        }
        // The negative side reaches one further: for int32_t the limit is 2147483648 with a minus
        // and 2147483647 without.
        const Unsigned limit = negative ? Unsigned(std::numeric_limits<T>::max()) + 1 : Unsigned(std::numeric_limits<T>::max());
        if (magnitude > limit)
            return false;
        // The negation is done in the unsigned type, as negating the smallest number in the signed
        // type would overflow. For "-2147483648" the subtraction gives 2147483648, whose bits are
        // exactly that number.
        value = negative ? static_cast<T>(Unsigned(0) - magnitude) : static_cast<T>(magnitude);
        return true;
    }

    // from_chars ignores the locale, so the decimal point is a dot everywhere. The whole text must
    // be used up, so "1.5x" fails.
    template <class T> bool parseReal(const std::string& text, T& value)
    {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
    }

    // Without a precision, to_chars gives the shortest text that reads back as the same value: the
    // float 0.1 becomes "0.1". Such a text is far shorter than the buffer, so the error code need
    // not be checked.
    template <class T> std::string realText(T value)
    {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    // Colours read best in hexadecimal (0x00BBGGRR).
    bool writtenInHex(const std::string& name)
    {
        return name.ends_with("Color") || name.ends_with("Colour");
    }

    // A file name of the blob's path that stays inside the folder.
    std::string blobFileName(const std::string& path, const Variant& content, std::set<std::string>& taken)
    {
        // A slash becomes a dot and other special characters, dots included, become underscores:
        // "Main/My Logo" turns into "Main.My_Logo". No slash is left, so the name cannot lead into
        // another folder.
        std::string base;
        for (const char c : path) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
                || c == '_';
            base += c == '/' ? '.' : plain ? c : '_';
        }
        // Leading dots can come only from leading slashes, and would give a hidden file on Unix.
        while (base.starts_with('.'))
            base.erase(0, 1);
        const uint8_t* data = content.blobData();
        const uint32_t size = content.blobSize();
        std::string extension = ".bin";
        // The extension follows the first bytes of the content, and each size test comes before
        // the bytes are read. It only helps people and viewers; compiling reads the bytes whatever
        // the file is called.
        if (size >= 8 && std::string_view(reinterpret_cast<const char*>(data), 8) == "\x89PNG\r\n\x1a\n")
            extension = ".png";
        else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
            extension = ".jpg";
        else if (size >= 6 && std::string_view(reinterpret_cast<const char*>(data), 3) == "GIF")
            extension = ".gif";
        std::string name = base + extension;
        // Different paths can give the same name, as "a b" and "a_b" both do. The later one gets
        // "-2", then "-3" and so on, so that it does not overwrite the earlier blob.
        for (int i = 2; !taken.insert(name).second; ++i)
            name = base + "-" + std::to_string(i) + extension;
        return name;
    }

    // Fills a group tree from XML elements. The folder is needed only for blobs, and the error is
    // meaningful only after group() has returned false.
    class Compiler {
    public:
        explicit Compiler(std::string folder)
            : FFolder(std::move(folder))
        {
        }

        // Adds the children to a group that is already part of the tree, so after a failure
        // everything added before it stays there.
        bool group(const TiXmlElement& element, Group& group, int32_t depth)
        {
            for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
                const char* name = child->Attribute("name");
                const char* tag = child->Attribute("tag");
                // An empty name is refused like a missing one, while a missing tag simply counts
                // as empty further down.
                if (!name || !*name)
                    return fail(*child, "has no name");
                // The file stores a name and its tag as one text joined by "|".
                if (std::strchr(name, '|'))
                    return fail(*child, "has a \"|\" in its name, which an OEM file cannot store");
                if (child->ValueStr() == "group") {
                    // The root starts at depth 0, so 32 levels of groups fit below it and a group
                    // inside the 32nd is refused.
                    if (depth >= MaxDepth)
                        return fail(*child, "nests deeper than an OEM file can");
                    Group* sub = group.addGroup(name, tag ? tag : "");
                    // The parameter hides the method of the same name, hence the explicit this.
                    if (!this->group(*child, *sub, depth + 1))
                        return false;
                } else if (child->ValueStr() == "value") {
                    // The content is converted before anything is added, so a faulty value never
                    // gets into the tree.
                    Variant content;
                    if (!value(*child, content))
                        return false;
                    group.addValue(name, content, tag ? tag : "");
                } else {
                    return fail(*child, "is neither a group nor a value");
                }
            }
            return true;
        }

        const std::string& error() const { return FError; }

    private:
        bool value(const TiXmlElement& element, Variant& content)
        {
            const char* typeName = element.Attribute("type");
            // The start value is only a placeholder; typeFromName has to succeed before the type
            // is used.
            EType type = vtBool;
            if (!typeName || !typeFromName(typeName, type))
                return fail(element, "has no known type");
            // The text is not trimmed. Blanks or line breaks around a number or a bool make it
            // invalid, and around a string they belong to its content.
            const std::string text = textOf(element);
            switch (type) {
            case vtBool:
                if (text != "true" && text != "false")
                    return fail(element, "is no bool (true or false)");
                content = Variant(text == "true");
                return true;
            case vtInt32: {
                int32_t number = 0;
                if (!parseInteger(text, number))
                    return fail(element, "is no int32");
                content = Variant(number);
                return true;
            }
            case vtInt64: {
                int64_t number = 0;
                if (!parseInteger(text, number))
                    return fail(element, "is no int64");
                content = Variant(number);
                return true;
            }
            case vtFloat: {
                float number = 0;
                if (!parseReal(text, number))
                    return fail(element, "is no float");
                content = Variant(number);
                return true;
            }
            case vtDouble: {
                double number = 0;
                if (!parseReal(text, number))
                    return fail(element, "is no double");
                content = Variant(number);
                return true;
            }
            case vtString:
                content = Variant(text);
                return true;
            // Only the <item> children count; text directly inside the value is ignored. An item
            // without text is an empty string in the list.
            case vtStringList: {
                std::vector<std::string> items;
                for (const TiXmlElement* item = element.FirstChildElement(); item; item = item->NextSiblingElement()) {
                    if (item->ValueStr() != "item")
                        return fail(*item, "is no item");
                    items.push_back(textOf(*item));
                }
                // -1 stands for no selection and results only from leaving the attribute out; an
                // explicit "-1" is refused. For a list of two items just 0 and 1 are accepted.
                int32_t selected = -1;
                if (const char* index = element.Attribute("selected");
                    index && (!parseInteger(index, selected) || selected < 0 || size_t(selected) >= items.size()))
                    return fail(element, "selects no item of its list");
                // The items are moved away here, so their number had to be checked against the
                // selection before.
                content = Variant(std::move(items), selected);
                return true;
            }
            case vtBlob: {
                const char* file = element.Attribute("file");
                if (!file) {
                    content = Variant(nullptr, 0);
                    return true;
                }
                const std::string name = file;
                // The check is on the text alone, so "a/../b" is refused although it would stay in
                // the folder, while a name such as "..a" is accepted.
                if (name.empty() || name.starts_with('/') || name == ".." || name.starts_with("../")
                    || name.find("/../") != std::string::npos || name.ends_with("/.."))
                    return fail(element, "names a file outside the source's folder");
                std::string data;
                // The name is taken relative to the source's folder, not to the working directory.
                if (!readFile(FFolder + "/" + name, data))
                    return fail(element, "names a file that cannot be read: " + name);
                // Must come before the cast below, which would silently cut off a larger size.
                if (data.size() > std::numeric_limits<uint32_t>::max())
                    return fail(element, "names a file larger than a blob holds");
                content = Variant(data.data(), uint32_t(data.size()));
                return true;
            }
            }
            return false;
        }

        bool fail(const TiXmlElement& element, const std::string& what)
        {
            const char* name = element.Attribute("name");
            FError = "line " + std::to_string(element.Row()) + ": <" + element.ValueStr() + (name ? " name=\"" + std::string(name) + "\"" : "")
                + "> " + what;
            return false;
        }

        std::string FFolder;
        std::string FError;
    };

    // The counterpart of Compiler: it builds XML elements from a tree and writes the blobs to the
    // folder while it walks.
    class Decompiler {
    public:
        explicit Decompiler(std::string folder)
            : FFolder(std::move(folder))
        {
        }

        // Values are written before subgroups, so a source that mixed them comes back in a
        // different order.
        bool group(const Group& group, TiXmlElement& element)
        {
            for (int32_t i = 0; i < group.valueCount(); ++i) {
                const Value& value = group.valueAt(i);
                auto* child = new TiXmlElement("value");
                // Linking hands the new element to its parent, which then deletes it. Doing this
                // at once means that nothing leaks when a later step returns early.
                element.LinkEndChild(child);
                child->SetAttribute("name", value.name());
                // An empty tag is left out, and compiling reads a missing one as empty, so nothing
                // is lost.
                if (!value.type().empty())
                    child->SetAttribute("tag", value.type());
                if (!this->value(group, value, *child))
                    return false;
            }
            for (int32_t i = 0; i < group.groupCount(); ++i) {
                const Group& sub = group.groupAt(i);
                auto* child = new TiXmlElement("group");
                element.LinkEndChild(child);
                child->SetAttribute("name", sub.name());
                if (!sub.type().empty())
                    child->SetAttribute("tag", sub.type());
                if (!this->group(sub, *child))
                    return false;
            }
            return true;
        }

        const std::string& error() const { return FError; }

    private:
        // Fails only when a blob cannot be written. Lists and blobs return from inside the switch,
        // while the other types leave their text for the common end.
        bool value(const Group& group, const Value& value, TiXmlElement& element)
        {
            const Variant& content = value.content();
            element.SetAttribute("type", std::string(typeName(content.type())));
            std::string text;
            switch (content.type()) {
            case vtBool:
                text = content.asBool() ? "true" : "false";
                break;
            case vtInt32:
                if (writtenInHex(value.name())) {
                    char hex[16];
                    // The cast shows the bits of a negative number: -1 becomes 0xFFFFFFFF, which
                    // parseInteger turns back into -1. The ten characters and the closing zero fit
                    // the buffer.
                    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(content.asInt()));
                    text = hex;
                } else {
                    text = std::to_string(content.asInt());
                }
                break;
            case vtInt64:
                text = std::to_string(content.asInt64());
                break;
            case vtFloat:
                text = realText(content.asFloat());
                break;
            case vtDouble:
                text = realText(content.asDouble());
                break;
            case vtString:
                text = content.asString();
                break;
            case vtStringList:
                // Without a selection the attribute must be left out, as compiling refuses a
                // negative index.
                if (content.selectedIndex() >= 0)
                    element.SetAttribute("selected", content.selectedIndex());
                for (int32_t i = 0; i < content.listCount(); ++i) {
                    auto* item = new TiXmlElement("item");
                    element.LinkEndChild(item);
                    // The <item> element is written even for an empty string; dropping it would
                    // shift the later items and the selected index.
                    if (!content.listItem(i).empty())
                        item->LinkEndChild(new TiXmlText(content.listItem(i)));
                }
                return true;
            case vtBlob: {
                if (content.blobSize() == 0)
                    return true;
                std::string path = group.path();
                // Removes the leading slashes, so that the path of a value does not depend on
                // whether the group's path starts with one.
                while (path.starts_with('/'))
                    path.erase(0, 1);
                // When the group's path is empty, the value's name stands alone, with no separator
                // before it.
                const std::string name = blobFileName(path.empty() ? value.name() : path + "/" + value.name(), content, FTaken);
                element.SetAttribute("file", name);
                // The attribute holds just the name while the file is written with the folder in
                // front, so source and blobs can be moved together.
                if (!writeFile(FFolder + "/" + name,
                        std::string(reinterpret_cast<const char*>(content.blobData()), content.blobSize()))) {
                    FError = "cannot write " + FFolder + "/" + name;
                    return false;
                }
                return true;
            }
            }
            // An empty string gets no text node, and the element without one reads back as an
            // empty string.
            if (!text.empty())
                element.LinkEndChild(new TiXmlText(text));
            return true;
        }

        std::string FFolder;
        std::string FError;
        // Shared by the whole walk, since all blobs land in one folder. It knows only names given
        // out in this run, so a file already there under such a name is overwritten.
        std::set<std::string> FTaken;
    };
}

// Changes only the tree in memory; writing the OEM file itself is left to the caller. The error is
// set only when false is returned.
bool SourceFile::compile(const std::string& sourcePath, File& file, std::string& error)
{
    std::string text;
    if (!readFile(sourcePath, text)) {
        error = "cannot read " + sourcePath;
        return false;
    }
    // Must be set before parsing, or runs of blanks inside strings would shrink to one. This is a
    // static setting of TinyXML, so it stays in force for later documents too.
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    // The text is passed as a C string, so parsing ends at a zero byte.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = document.Error() ? nullptr : document.RootElement();
    if (!root || root->ValueStr() != "oem") {
        error = sourcePath + ": " + (document.Error() ? document.ErrorDesc() : "no <oem> element")
            + (document.Error() ? " at line " + std::to_string(document.ErrorRow()) : "");
        return false;
    }
    // The old tree is emptied only once the XML has parsed and has the right root, so an
    // unreadable source leaves the file as it was. An error found later by the compiler leaves it
    // partly filled.
    Group& tree = file.root();
    while (tree.groupCount() > 0)
        tree.removeGroup(tree.groupAt(0).name());
    while (tree.valueCount() > 0)
        tree.removeValue(tree.valueAt(0).name());
    Compiler compiler(folderOf(sourcePath));
    if (!compiler.group(*root, tree, 0)) {
        error = sourcePath + ": " + compiler.error();
        return false;
    }
    // Without the attribute the root keeps the name it had before, because emptying the tree did
    // not touch it.
    if (const char* name = root->Attribute("name"))
        tree.setName(name);
    return true;
}

// Blobs are written during the walk and the XML last, so a failure can leave blob files behind
// without a source that names them.
bool SourceFile::decompile(const File& file, const std::string& sourcePath, std::string& error)
{
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("oem");
    document.LinkEndChild(root);
    if (!file.root().name().empty())
        root->SetAttribute("name", file.root().name());
    // Takes its folder from the path of the source, as compile does, so the names written here are
    // found again.
    Decompiler decompiler(folderOf(sourcePath));
    if (!decompiler.group(file.root(), *root)) {
        error = decompiler.error();
        return false;
    }
    TiXmlPrinter printer;
    printer.SetIndent("  ");
    document.Accept(&printer);
    // The printer holds the whole text in memory, so the source file is opened only after the tree
    // and its blobs have been handled.
    if (!writeFile(sourcePath, printer.Str())) {
        error = "cannot write " + sourcePath;
        return false;
    }
    return true;
}

} // namespace OEM
