// FileInf::FileTypeQTK through identification: QuickTake headers built field by field.
#include "fileinf/src/FileTypeQTK.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace FileInf;
using Bytes = std::vector<uint8_t>;
using FileInfTest::MemoryView;

namespace {

struct Field {
    size_t offset;
    Bytes bytes;
};

Bytes quickTake(const char* signature, size_t size, const std::vector<Field>& fields)
{
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), signature, 4);
    for (const Field& field : fields)
        std::copy(field.bytes.begin(), field.bytes.end(), bytes.begin() + field.offset);
    return bytes;
}

struct HandlerCase {
    const char* name;
    Bytes bytes;
    EFileType type;
    const char* model; // null: no camera
    uint32_t width, height; // 0: not present
};

void PrintTo(const HandlerCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const HandlerCase Cases[] = {
    {"QuickTake150", quickTake("qktn", 1024, {{8, {0, 0, 0, 100}}, {108, {0, 0, 0x10, 0}}}),
     ftQTK, "QuickTake 150", 640, 480},
    {"QuickTake200", quickTake("qktn", 1024, {{5, {7}}}), ftQTK, "QuickTake 200", 640, 480},
    {"QuickTake100", quickTake("qktk", 1024, {{544, {0x01, 0xE0}}, {546, {0x02, 0x80}}}),
     ftQTK, "QuickTake 100", 640, 480},
    // Without a size in the header nor the marker after it: still a QuickTake picture.
    {"SizeNotFound", quickTake("qktk", 1024, {{544, {0, 120}}, {546, {0, 160}}}), ftQTK, "QuickTake 100", 160, 120},
    {"WidthZero", quickTake("qktk", 1024, {{544, {0, 120}}}), ftQTK, "QuickTake 100", 0, 0},
    // A header whose length field points outside the file is declined.
    {"LengthOutsideTheFile", quickTake("qktn", 1024, {{8, {0, 0, 0x10, 0}}}), ftUnknown, nullptr, 0, 0},
    {"OtherSignature", quickTake("qktz", 1024, {}), ftUnknown, nullptr, 0, 0},
};
// clang-format on

class FileTypeQTKTableTest : public testing::TestWithParam<HandlerCase> { };

TEST_P(FileTypeQTKTableTest, Identifies)
{
    const HandlerCase& c = GetParam();
    MemoryView view(c.bytes);
    const std::unique_ptr<FileInfo> info = identifyView(view, c.bytes.size());
    EXPECT_EQ(info->fileType(), c.type);
    EXPECT_EQ(info->fileSize(), c.bytes.size());
    // The size the parser finds is the carver's business, not the record's.
    EXPECT_FALSE(info->isPresent(ieEstimatedFileSize));
    EXPECT_EQ(info->isPresent(ieDeviceModel), c.model != nullptr);
    EXPECT_EQ(info->isPresent(ieDeviceName), c.model != nullptr);
    if (c.model) {
        EXPECT_EQ(info->deviceBrand(), "Apple");
        EXPECT_EQ(info->deviceModel(), c.model);
    }
    EXPECT_EQ(info->isPresent(ieWidth), c.width != 0);
    EXPECT_EQ(info->isPresent(ieHeight), c.height != 0);
    EXPECT_EQ(info->isPresent(ieResolution), c.width != 0);
    if (c.width) {
        EXPECT_EQ(info->width(), c.width);
        EXPECT_EQ(info->height(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, FileTypeQTKTableTest, testing::ValuesIn(Cases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
