// Path text: separators, folder part, file name, extension, and the file-name check.
#include "foundation/src/Files/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both texts must be plain ASCII, since the same row is also widened for the UTF-16 check.
struct TextCase {
    const char* input;
    const char* expected;
};

// Turns each byte into one UTF-16 unit, which is correct only for ASCII; a character of several
// bytes would become several wrong units. The closing zero is not copied.
std::u16string wide(const char* ascii)
{
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Repeats a unit of any length, which the string constructor with a count cannot do: it repeats a
// single byte, while the characters used here take two or four.
std::string repeated(const std::string& unit, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

// Runs every row twice, as std::string and as std::u16string, so the operation must accept both;
// the callers pass generic lambdas for this. The trace names the input when a row fails. The count
// comes separately because the array has decayed to a pointer.
template <typename Operation> void checkTable(const TextCase* cases, size_t count, Operation operation)
{
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].input);
        EXPECT_EQ(operation(std::string(cases[i].input)), cases[i].expected);
        EXPECT_EQ(operation(wide(cases[i].input)), wide(cases[i].expected)) << "UTF-16 form";
    }
}

} // namespace

TEST(PathTextTest, NormalizeSeparatorsTurnsBackslashesAndCollapsesRuns)
{
    // clang-format off
    const TextCase cases[] = {
        {"C:/a//b\\\\c",        "C:/a/b/c"},
        {"\\\\server\\share",   "/server/share"},   // a leading pair collapses as well
        {"//a",                 "/a"},
        {"a\\/\\/b/",           "a/b/"},            // mixed runs, trailing separator kept
        {"///",                 "/"},
        {"plain",               "plain"},
        {"",                    ""},
    };
    // clang-format on
    checkTable(cases, std::size(cases), [](auto path) {
        // normalizeSeparators changes its argument in place. The lambda therefore takes its path
        // by value and returns the changed copy, to fit the form checkTable expects.
        Files::normalizeSeparators(path);
        return path;
    });
}

// The folder part is not cut off first, so in "/dir.d/file" the last dot is the folder's and the
// result is "d/file", slash included. Callers wanting the extension of the file alone must pass
// only the file name.
TEST(PathTextTest, ExtensionIsTextAfterLastDotOfWholePath)
{
    // clang-format off
    const TextCase cases[] = {
        {"/dir.d/file",     "d/file"},   // a dot in a folder name counts
        {"name.",           ""},
        {"/x/pic.1.jpg",    "jpg"},
        {"noext",           ""},
        {".bashrc",         "bashrc"},
    };
    // clang-format on
    checkTable(cases, std::size(cases), [](const auto& path) { return Files::extensionOf(path); });
}

// Unlike the extension, this looks at the text after the last slash first. "/dir.d/file" gives
// "file" here, so base name and extension do not always join up to the file name. A name whose
// only dot comes first has an empty base.
TEST(PathTextTest, BaseNameDropsTextFromLastDotOfFileName)
{
    // clang-format off
    const TextCase cases[] = {
        {"/x/pic.1.jpg",    "pic.1"},
        {"/dir.d/file",     "file"},     // only the file name's dot counts
        {"noext",           "noext"},
        {".bashrc",         ""},
        {"/dir/",           ""},
    };
    // clang-format on
    checkTable(cases, std::size(cases), [](const auto& path) { return Files::baseNameOf(path); });
}

// The slash itself belongs to neither part. A file directly under the root, "/a", therefore has
// the same empty folder as a plain "file.txt", and the two cannot be told apart by the folder
// alone.
TEST(PathTextTest, DirectoryAndFileNameSplitAtLastSlashOnly)
{
    // clang-format off
    const TextCase directories[] = {
        {"file.txt",        ""},
        {"/a/b",            "/a"},
        {"/a",              ""},
        {"/dir/",           "/dir"},
        {"a\\b",            ""},          // a backslash separates only after normalising
    };
    // A path ending in a slash has an empty file name, and one without any slash is all file name.
    const TextCase fileNames[] = {
        {"file.txt",        "file.txt"},
        {"/dir/",           ""},
        {"/a/b.c",          "b.c"},
        {"a\\b",            "a\\b"},
    };
    // clang-format on
    checkTable(
        directories, std::size(directories), [](const auto& path) { return Files::directoryOf(path); });
    checkTable(fileNames, std::size(fileNames), [](const auto& path) { return Files::fileNameOf(path); });
}

// The length limit is 259 UTF-16 units, whatever the encoding of the input. 259 two-byte
// characters are 518 bytes and still pass, while 130 smileys are only 130 characters but 260 units
// and fail.
TEST(PathTextTest, ValidFileNames)
{
    // The name is a std::string because one case holds a zero byte, at which a plain C text would
    // end.
    struct NameCase {
        std::string name;
        bool valid;
    };
    const std::string smiley = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
    const std::string eAcute = "\xC3\xA9"; // U+00E9: one UTF-16 unit
    // clang-format off
    const NameCase cases[] = {
        {"photo.jpg",                    true},
        {"a<b",                          true},
        {"a|b",                          true},
        {"",                             false},
        {".hidden",                      false},
        {"a:b",                          false},
        {"a,b",                          false},
        {"a;b",                          false},
        {"a*b",                          false},
        {"a?b",                          false},
        {"a/b",                          false},
        {"a\\b",                         false},
        {"a\tb",                         false},
        {std::string("a\0b", 3),         false},
        {"a\xFF:b",                      false},   // checked past a byte that is not UTF-8
        {std::string(259, 'x'),          true},
        {std::string(260, 'x'),          false},
        {repeated(eAcute, 259),          true},    // 518 bytes, 259 units
        {repeated(smiley, 129),          true},    // 258 units
        {repeated(smiley, 130),          false},   // 260 units
    };
    // clang-format on
    for (const NameCase& c : cases) {
        // Only the first 20 bytes go into the trace, so the long names do not flood the failure
        // output.
        SCOPED_TRACE(c.name.substr(0, 20));
        EXPECT_EQ(Files::isValidFileName(c.name), c.valid);
    }
}

TEST(PathTextTest, ValidFileNamesInUtf16)
{
    EXPECT_TRUE(Files::isValidFileName(u"caf\u00E9.jpg"));
    EXPECT_FALSE(Files::isValidFileName(u".x"));
    // 0x1F is the last control character before the blank.
    EXPECT_FALSE(Files::isValidFileName(u"a\x1F"));
    // U+4E00 takes three bytes in UTF-8 but one UTF-16 unit, so 259 of them are just within the
    // limit.
    EXPECT_TRUE(Files::isValidFileName(std::u16string(259, u'\u4E00')));
    EXPECT_FALSE(Files::isValidFileName(std::u16string(260, u'\u4E00')));
}
