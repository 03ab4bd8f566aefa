// FileInf::FileTypeRTF over a document written by pandoc and over hand-written groups.
#include "fileinf/src/FileTypeRTF.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(FileTypeRTFTest, EndsAfterTheOutermostGroupOfAPandocDocument)
{
    const Bytes sample = readDocumentSample("rtf_pandoc.rtf");
    const uint64_t size = std::stoull(documentSampleValues("rtf_pandoc.rtf").at("size"));
    for (const Bytes& bytes : { sample, sample + Bytes(700, 0), sample + junkAfter('{', 700) }) {
        const std::unique_ptr<FileInfo> info = identifyBuffer(bytes.data(), bytes.size());
        EXPECT_EQ(info->fileType(), ftRTF);
        EXPECT_EQ(info->estimatedFileSize(), size);
    }
}

struct GroupCase {
    const char* name;
    Bytes bytes;
    uint64_t end;
};

void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const GroupCase GroupCases[] = {
    {"ThenZeros", text("{\\rtf1 a}") + Bytes(20, 0), 9},
    {"EscapedBraceDoesNotCount", text("{\\rtf1 \\{}") + Bytes(20, 0), 10},
    {"EscapedBackslashThenBrace", text("{\\rtf1 x\\\\}") + Bytes(20, 0), 11},
    {"NestedGroups", text("{\\rtf1 {\\b bold} {\\i {x}}}tail"), 26},
    // An unescaped Latin-1 letter is not RTF text.
    {"EightBitByteEndsIt", text("{\\rtf1 caf") + Bytes{0xE9} + text("}") + Bytes(20, 0), 10},
    // A group that never closes ends with the file, whatever the chunks.
    {"Unclosed", text("{\\rtf1 {") + Bytes(1500, 'a'), 1508},
    // The closing brace is the file's last byte, past a chunk boundary.
    {"BraceAtTheEndOfTheFile", text("{\\rtf1 ") + Bytes(1000, 'b') + text("}"), 1008},
};
// clang-format on

class FileTypeRTFGroupTest : public testing::TestWithParam<GroupCase> { };

TEST_P(FileTypeRTFGroupTest, FindsTheEnd)
{
    const GroupCase& c = GetParam();
    MemoryView view(c.bytes);
    const std::unique_ptr<FileInfo> info = identifyView(view, c.bytes.size());
    EXPECT_EQ(info->fileType(), ftRTF);
    EXPECT_EQ(info->estimatedFileSize(), c.end);
}

INSTANTIATE_TEST_SUITE_P(Groups, FileTypeRTFGroupTest, testing::ValuesIn(GroupCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
