// Files: path text operations, written once for UTF-8 and UTF-16 text.
#include "foundation/src/Files/PathText.h"

#include <type_traits>

namespace {

// Windows' limit on a name, kept so that names valid here are valid on a FAT or NTFS target.
constexpr size_t MaxNameUnits = 260;

// Rewrites the text in place: out counts the kept characters and never passes the reading
// position, so nothing unread is overwritten. "a\/b" keeps 'a' and the converted '/', drops the
// second separator, then puts 'b' at index 2, giving "a/b". A trailing separator stays.
template <typename Text> void normalize(Text& path)
{
    using Char = typename Text::value_type;
    size_t out = 0;
    for (Char c : path) {
        if (c == Char('\\'))
            c = Char('/');
        // Looks at the last kept character, which is already converted, so mixed runs of both
        // separators collapse too.
        if (c == Char('/') && out > 0 && path[out - 1] == Char('/'))
            continue;
        path[out++] = c;
    }
    path.resize(out);
}

template <typename Text> Text after(const Text& path, typename Text::value_type mark, bool wholeWhenMissing)
{
    const size_t at = path.rfind(mark);
    if (at == Text::npos)
        return wholeWhenMissing ? path : Text();
    // When the mark is the last character, at + 1 equals the size, which substr accepts: the
    // result is empty.
    return path.substr(at + 1);
}

template <typename Text> Text directory(const Text& path)
{
    const size_t at = path.rfind(typename Text::value_type('/'));
    // "/file" and "file" both give an empty text, so the result does not tell the root from a
    // missing folder.
    return at == Text::npos ? Text() : path.substr(0, at);
}

template <typename Text> Text baseName(const Text& path)
{
    // The folder part goes first, so that a '.' in a folder name cannot be taken for the
    // extension: "/dir.d/file" gives "file". "a.tar.gz" gives "a.tar", and ".profile" gives an
    // empty text.
    Text name = after(path, typename Text::value_type('/'), true);
    const size_t dot = name.rfind(typename Text::value_type('.'));
    if (dot != Text::npos)
        name.resize(dot);
    return name;
}

bool isForbidden(char32_t c)
{
    switch (c) {
    case '*':
    case ',':
    case '/':
    case ':':
    case ';':
    case '?':
    case '\\':
        return true;
    default:
        return c < 32;
    }
}

template <typename Text> bool validCharacters(const Text& name)
{
    if (name.empty() || name.front() == typename Text::value_type('.'))
        return false;
    // Checking UTF-8 byte by byte is sound because every byte of a multi-byte sequence is 0x80 or
    // more and cannot equal a forbidden ASCII character.
    for (auto c : name)
        if (isForbidden(static_cast<std::make_unsigned_t<decltype(c)>>(c)))
            return false;
    return true;
}

// The UTF-16 length of UTF-8 text: one unit per sequence, two for a four-byte sequence.
size_t utf16Units(const std::string& text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes add nothing. C3 A9 counts 1; F0 9F 98 80 counts 2, as its lead byte
        // passes both tests, matching a surrogate pair.
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

} // namespace

void Files::normalizeSeparators(std::string& path) { normalize(path); }
void Files::normalizeSeparators(std::u16string& path) { normalize(path); }

std::string Files::extensionOf(const std::string& path) { return after(path, '.', false); }
std::u16string Files::extensionOf(const std::u16string& path) { return after(path, u'.', false); }

std::string Files::directoryOf(const std::string& path) { return directory(path); }
std::u16string Files::directoryOf(const std::u16string& path) { return directory(path); }

std::string Files::fileNameOf(const std::string& path) { return after(path, '/', true); }
std::u16string Files::fileNameOf(const std::u16string& path) { return after(path, u'/', true); }

std::string Files::baseNameOf(const std::string& path) { return baseName(path); }
std::u16string Files::baseNameOf(const std::u16string& path) { return baseName(path); }

bool Files::isValidFileName(const std::string& name)
{
    return validCharacters(name) && utf16Units(name) < MaxNameUnits;
}

bool Files::isValidFileName(const std::u16string& name)
{
    return validCharacters(name) && name.size() < MaxNameUnits;
}
