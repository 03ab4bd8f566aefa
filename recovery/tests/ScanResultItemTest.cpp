// KNApp::ScanResultItem without pictures: the target names it suggests (deleted FAT names
// repaired, names from the medium made one path component, unique in any letter case, files
// without a name numbered per extension), renames, keeping, and the work file it owns.
#include "recovery/src/KNApp/ScanResultItem.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "foundation/src/Files/SafeFileName.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/tests/ScanResultTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace KNApp;
using namespace ScanResultTesting;
namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* Name;
    std::vector<std::string> Used; // target names other items hold
    std::string Suggestion; // the engine's name of a file-system item
    std::string Expected;
};

const std::string Long300(300, 'n');
const std::string LongUTF8 = [] {
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "é";
    return text;
}();

// clang-format off
const NameCase NameCases[] = {
    { "KeptAsItIs",           {},                              "IMG_1234.JPG",      "IMG_1234.JPG" },
    { "DeletedIMG",           {},                              "?MG_0001.JPG",      "IMG_0001.JPG" },
    { "DeletedDSC",           {},                              "?SC01234.JPG",      "DSC01234.JPG" },
    { "DeletedAVIClip",       {},                              "?VI_0002.AVI",      "AVI_0002.AVI" },
    { "RepairIsCaseSensitive",{},                              "?VI_0002.avi",      "_VI_0002.avi" },
    { "DeletedOther",         {},                              "?ABC.TXT",          "_ABC.TXT" },
    { "DeletedLowerCase",     {},                              "?mg_0001.jpg",      "_mg_0001.jpg" },
    { "NumberedAfterUsed",    { "photo.jpg", "Photo (1).JPG" }, "photo.jpg",        "photo (2).jpg" },
    { "UsedInOtherCase",      { "IMG_0001.JPG" },              "?MG_0001.JPG",      "IMG_0001 (1).JPG" },
    { "ColonKept",            {},                              "a:b.txt",           "a:b.txt" },
    { "NoExtensionEndsInDot", {},                              "README",            "README." },
    // Names that would leave their folder or break creation: one component, always.
    { "ParentPath",           {},                              "../x",              ".._x" },
    { "Backslash",            {},                              "a\\b",              "a_b." },
    { "Slash",                {},                              "a/bc",              "a_bc." },
    { "DotDot",               {},                              "..",                "__." },
    { "ControlBytes",         {},                              "\x01\x1f\x7f.",     "___." },
    { "ControlInside",        {},                              "x\ny.jpg",          "x_y.jpg" },
    { "LeadingDash",          {},                              "-rf.jpg",           "_rf.jpg" },
    { "BrokenUTF8",           {},                              "a\xff\xfe.jpg",     "a__.jpg" },
    { "Long",                 {},                              Long300 + ".jpg",    std::string(251, 'n') + ".jpg" },
    { "LongNumbered",         { std::string(251, 'n') + ".jpg" }, Long300 + ".jpg", std::string(247, 'n') + " (1).jpg" },
    { "LongUTF8CutAtCharacter", {},                            LongUTF8,            LongUTF8.substr(0, 254) + "." },
    // Still invalid once the lost character is back: numbered as an unnamed file.
    { "DeletedButInvalid",    {},                              "?/x",               "File001." },
    { "Empty",                {},                              "",                  "File001." },
};
// clang-format on

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.Name; }

class ScanResultItemNameTableTest : public testing::TestWithParam<NameCase> {};

TEST_P(ScanResultItemNameTableTest, SuggestsOneSafeUniqueName)
{
    const NameCase& c = GetParam();
    auto result = makeResult();
    int key = 0;
    for (const std::string& used : c.Used) {
        ScanResultItem* other = ScanResultItem::create(*result, *fileSystemEvent("/w/used" + std::to_string(key++), "x.bin"));
        ASSERT_TRUE(other->setTargetFileName(used));
    }
    ScanResultItem* item = ScanResultItem::create(*result, *fileSystemEvent("/w/item", c.Suggestion));
    const std::string& name = item->getTargetFileName();
    EXPECT_EQ(name, c.Expected);
    EXPECT_EQ(Files::safeFileName(name), name);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(result->isTargetNameUsed(name));
}

INSTANTIATE_TEST_SUITE_P(Names, ScanResultItemNameTableTest, testing::ValuesIn(NameCases),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// One found file, in the order of the medium: 'd' a deleted entry, 'p' a present one, 'c' a
// file found by its content. UserName: the name the user gives it right after it is found.
struct Find {
    char Kind;
    std::string Name;
    std::string UserName;
    std::string Expected; // its target name once every file is found
};

struct NamesakeCase {
    const char* Name;
    std::vector<Find> Finds;
    std::vector<int> Renamed; // the finds the listener hears renamed (also by the user), in order
};

// clang-format off
const NamesakeCase NamesakeCases[] = {
    { "DeletedThenPresent",  { { 'd', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" },
                               { 'p', "IMG_0104.JPG", "", "IMG_0104.JPG" } }, { 0 } },
    { "PresentThenDeleted",  { { 'p', "IMG_0104.JPG", "", "IMG_0104.JPG" },
                               { 'd', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" } }, {} },
    { "TwoPresent",          { { 'p', "IMG_0104.JPG", "", "IMG_0104.JPG" },
                               { 'p', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" } }, {} },
    { "TwoDeleted",          { { 'd', "IMG_0104.JPG", "", "IMG_0104.JPG" },
                               { 'd', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" } }, {} },
    { "UserNamedDeletedKeeps", { { 'd', "other.jpg", "IMG_0104.JPG", "IMG_0104.JPG" },
                               { 'p', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" } }, { 0 } },
    { "CaseOnlyDiffers",     { { 'd', "IMG_0104.JPG", "", "IMG_0104 (1).JPG" },
                               { 'p', "img_0104.jpg", "", "img_0104.jpg" } }, { 0 } },
    { "RepairedDeletedFAT",  { { 'd', "?MG_0104.JPG", "", "IMG_0104 (1).JPG" },
                               { 'p', "IMG_0104.JPG", "", "IMG_0104.JPG" } }, { 0 } },
    // The deleted one moves on again where a present file holds its number as its own name.
    { "MovesOnAgain",        { { 'd', "A.JPG", "", "A (2).JPG" },
                               { 'p', "A.JPG", "", "A.JPG" },
                               { 'p', "A (1).JPG", "", "A (1).JPG" } }, { 0, 0 } },
    { "TwoDeletedThenPresent", { { 'd', "A.JPG", "", "A (2).JPG" },
                               { 'd', "A.JPG", "", "A (1).JPG" },
                               { 'p', "A.JPG", "", "A.JPG" } }, { 0 } },
    { "CarvedKeeps",         { { 'c', "A.JPG", "", "A.JPG" },
                               { 'p', "A.JPG", "", "A (1).JPG" } }, {} },
    // Names from the medium stay one path component.
    { "UnsafeName",          { { 'd', "a/b.jpg", "", "a_b (1).jpg" },
                               { 'p', "a/b.jpg", "", "a_b.jpg" } }, { 0 } },
};
// clang-format on

void PrintTo(const NamesakeCase& c, std::ostream* out) { *out << c.Name; }

class ScanResultItemNamesakeTest : public testing::TestWithParam<NamesakeCase> {};

TEST_P(ScanResultItemNamesakeTest, PresentFileKeepsItsOwnName)
{
    const NamesakeCase& c = GetParam();
    auto result = makeResult();
    RecordingListener listener;
    result->setEventHandler(&listener);
    std::vector<ScanResultItem*> items;
    for (const Find& find : c.Finds) {
        const std::string key = "/w/" + std::to_string(items.size());
        ScanResultItem* item = find.Kind == 'c'
            ? ScanResultItem::create(*result, *contentEvent(key, FileInf::ftJFIFJPEG, find.Name))
            : ScanResultItem::create(*result, *fileSystemEvent(key, find.Name, find.Kind == 'd'));
        if (!find.UserName.empty()) {
            ASSERT_TRUE(item->setTargetFileName(find.UserName));
        }
        items.push_back(item);
    }
    result->setEventHandler(nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->getTargetFileName(), c.Finds[i].Expected) << i;
        EXPECT_TRUE(result->isTargetNameUsed(c.Finds[i].Expected)) << i;
    }
    std::vector<std::string> renamed;
    for (const std::string& call : listener.FCalls)
        if (call.rfind("renamed ", 0) == 0)
            renamed.push_back(call);
    std::vector<std::string> expected;
    for (const int index : c.Renamed)
        expected.push_back("renamed /w/" + std::to_string(index));
    EXPECT_EQ(renamed, expected);
}

INSTANTIATE_TEST_SUITE_P(Names, ScanResultItemNamesakeTest, testing::ValuesIn(NamesakeCases),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

TEST(ScanResultItemTest, UnnamedFilesAreNumberedPerExtension)
{
    auto result = makeResult();
    const auto targets = [&](int first, int count, FileInf::EFileType type) {
        std::vector<std::string> names;
        for (int i = first; i < first + count; ++i)
            names.push_back(
                ScanResultItem::create(*result, *contentEvent("/w/" + std::to_string(i), type))->getTargetFileName());
        return names;
    };
    // Every JPEG type has the extension jpg and so shares one counter.
    const std::vector<std::string> jpegs = { "File001.jpg", "File002.jpg", "File003.jpg" };
    EXPECT_EQ(targets(0, 1, FileInf::ftJFIFJPEG), std::vector<std::string>{ jpegs[0] });
    EXPECT_EQ(targets(1, 1, FileInf::ftExifJPEG), std::vector<std::string>{ jpegs[1] });
    EXPECT_EQ(targets(2, 1, FileInf::ftJFIFJPEG), std::vector<std::string>{ jpegs[2] });
    EXPECT_EQ(targets(3, 1, FileInf::ftPNG), std::vector<std::string>{ "File001.png" });
    // A name the engine knows is used as it is.
    EXPECT_EQ(ScanResultItem::create(*result, *contentEvent("/w/named", FileInf::ftPNG, "logo.png"))->getTargetFileName(),
        "logo.png");

    result->clear();
    EXPECT_EQ(targets(10, 2, FileInf::ftJFIFJPEG), (std::vector<std::string> { "File001.jpg", "File002.jpg" }));

    // A name the user gave collides: skipped, and the counter moves once per item.
    result->clear();
    ScanResultItem* first = ScanResultItem::create(*result, *contentEvent("/w/a", FileInf::ftJFIFJPEG));
    ScanResultItem* renamed = ScanResultItem::create(*result, *contentEvent("/w/b", FileInf::ftJFIFJPEG, "holiday.jpg"));
    ASSERT_TRUE(renamed->setTargetFileName("file002.JPG"));
    EXPECT_EQ(first->getTargetFileName(), "File001.jpg");
    EXPECT_EQ(targets(20, 2, FileInf::ftJFIFJPEG), (std::vector<std::string> { "File003.jpg", "File004.jpg" }));
}

// Files the scan knows by their container or not at all, identified from their real bytes
// (tests/data/types/make_types.py): the name and type follow identification where it says
// more, the scan where it says nothing.
TEST(ScanResultItemTest, IdentificationNamesWhatTheScanFoundAsAContainer)
{
    struct Case {
        const char* File;
        FileInf::EFileType Scanned;
        FileInf::EFileType Identified; // what identification of the bytes gives
        FileInf::EFileType Type; // the item's, and its file info's, after the recovery
        const char* Name;
    };
    // clang-format off
    const Case cases[] = {
        { "document.docx", FileInf::ftZIP, FileInf::ftDOCX,    FileInf::ftDOCX, "File001.docx" },
        { "workbook.xlsx", FileInf::ftZIP, FileInf::ftXLSX,    FileInf::ftXLSX, "File001.xlsx" },
        { "slides.pptx",   FileInf::ftZIP, FileInf::ftPPTX,    FileInf::ftPPTX, "File001.pptx" },
        { "package.jar",   FileInf::ftZIP, FileInf::ftJAR,     FileInf::ftJAR,  "File001.jar" },
        { "document.odt",  FileInf::ftZIP, FileInf::ftODT,     FileInf::ftODT,  "File001.odt" },
        { "workbook.ods",  FileInf::ftZIP, FileInf::ftODS,     FileInf::ftODS,  "File001.ods" },
        { "slides.odp",    FileInf::ftZIP, FileInf::ftODP,     FileInf::ftODP,  "File001.odp" },
        { "sheet.sxc",     FileInf::ftZIP, FileInf::ftSXC,     FileInf::ftSXC,  "File001.sxc" },
        { "sine.ogg",      FileInf::ftOGG, FileInf::ftUnknown, FileInf::ftOGG,  "File001.ogg" },
    };
    // clang-format on
    ScratchFolder folder;
    auto result = makeResult();
    RecordingListener listener;
    result->setEventHandler(&listener);
    for (const Case& c : cases) {
        std::ifstream in(std::string(TEST_DATA_DIR) + "/types/" + c.File, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << c.File;
        auto info = FileInf::identifyBuffer(bytes.data(), bytes.size());
        ASSERT_EQ(info->fileType(), c.Identified) << c.File;

        const std::string key = folder / c.File;
        std::ofstream(key, std::ios::binary) << bytes;
        ScanResultItem* item = ScanResultItem::create(*result, *contentEvent(key, c.Scanned));
        auto completed = completedEvent(key, c.Identified);
        completed->FFileInfo = std::move(info);
        result->handleScanThreadEvent(completed.get());

        EXPECT_EQ(item->getFileType(), c.Type) << c.File;
        EXPECT_EQ(item->getFileInfo().fileType(), c.Type) << c.File;
        EXPECT_EQ(item->getCategory(), FileInf::fileTypeDefinition(c.Type).FCategory) << c.File;
        EXPECT_EQ(item->getTargetFileName(), c.Name) << c.File;
        EXPECT_TRUE(result->isTargetNameUsed(c.Name)) << c.File;
    }
    // The names given up are free; the ZIP counter moved once per item all the same.
    EXPECT_FALSE(result->isTargetNameUsed("File001.zip"));
    EXPECT_EQ(ScanResultItem::create(*result, *contentEvent("/w/zip", FileInf::ftZIP))->getTargetFileName(), "File009.zip");
    EXPECT_EQ(std::count(listener.FCalls.begin(), listener.FCalls.end(), "renamed " + (folder / "slides.pptx")), 1);

    // A name the user chose, or the medium gave, stays; the type still follows identification.
    for (const bool byUser : { true, false }) {
        const std::string key = folder / (byUser ? "renamed" : "named");
        std::ofstream(key) << "x";
        ScanResultItem* item = ScanResultItem::create(*result, *contentEvent(key, FileInf::ftZIP, byUser ? "" : "report.zip"));
        if (byUser) {
            ASSERT_TRUE(item->setTargetFileName("mine.zip"));
        }
        result->handleScanThreadEvent(completedEvent(key, FileInf::ftDOCX).get());
        EXPECT_EQ(item->getTargetFileName(), byUser ? "mine.zip" : "report.zip");
        EXPECT_EQ(item->getFileType(), FileInf::ftDOCX);
    }
    // Identification that contradicts the scan instead of refining it changes nothing.
    const std::string key = folder / "contradicted";
    std::ofstream(key) << "x";
    ScanResultItem* item = ScanResultItem::create(*result, *contentEvent(key, FileInf::ftPNG));
    result->handleScanThreadEvent(completedEvent(key, FileInf::ftDOCX).get());
    EXPECT_EQ(item->getFileType(), FileInf::ftPNG);
    EXPECT_EQ(item->getTargetFileName(), "File001.png");
    result->setEventHandler(nullptr);
}

TEST(ScanResultItemTest, RenamesAreUniqueInAnyLetterCaseAndOneComponent)
{
    auto result = makeResult();
    RecordingListener listener;
    ScanResultItem* item = ScanResultItem::create(*result, *fileSystemEvent("/w/1", "photo.jpg"));
    ScanResultItem::create(*result, *fileSystemEvent("/w/2", "Other.JPG"));
    result->setEventHandler(&listener);

    struct Rename {
        std::string Name;
        bool Accepted;
    };
    // clang-format off
    const Rename renames[] = {
        { "photo.jpg",      true },  // its own name: no change
        { "PHOTO.JPG",      true },  // a change of letter case only
        { "other.jpg",      false }, // another item's, in any case
        { "OTHER.JPG",      false },
        { "../x.jpg",       false }, // not one path component
        { "a/b.jpg",        false },
        { "a\\b.jpg",       false },
        { "..",             false },
        { ".",              false },
        { "",               false },
        { "-x.jpg",         false },
        { "x\ty.jpg",       false },
        { std::string(256, 'x'), false },
        { "a:b.jpg",        true },  // legal here
        { "Ünïcödé ☃.jpg", true },
    };
    // clang-format on
    std::string current = "photo.jpg";
    for (const Rename& rename : renames) {
        const bool canRename = item->canRenameTo(rename.Name);
        EXPECT_EQ(canRename, rename.Accepted) << rename.Name;
        EXPECT_EQ(item->setTargetFileName(rename.Name), rename.Accepted) << rename.Name;
        if (rename.Accepted)
            current = rename.Name;
        EXPECT_EQ(item->getTargetFileName(), current);
        EXPECT_TRUE(result->isTargetNameUsed(current));
    }
    // Three renames; its own name and the refused ones say nothing.
    EXPECT_EQ(listener.FCalls, std::vector<std::string>(3, "renamed /w/1"));
    // The names given up are free again.
    EXPECT_FALSE(result->isTargetNameUsed("photo.jpg"));
    EXPECT_FALSE(result->isTargetNameUsed("a:b.jpg"));
    EXPECT_TRUE(result->isTargetNameUsed("other.JPG"));
    result->setEventHandler(nullptr);
}

TEST(ScanResultItemTest, FieldsComeFromTheEvent)
{
    auto result = makeResult();
    ScanResultItem* content = ScanResultItem::create(*result, *contentEvent("/w/c", FileInf::ftPNG, "", 4321));
    EXPECT_EQ(content->getKey(), "/w/c");
    EXPECT_EQ(content->getWorkFileName(), "/w/c");
    EXPECT_TRUE(content->isContentRecovered());
    EXPECT_TRUE(content->isOriginalDeleted());
    EXPECT_TRUE(content->getKeep());
    EXPECT_EQ(content->getFileSize(), 4321u);
    EXPECT_EQ(content->getFileType(), FileInf::ftPNG);
    EXPECT_EQ(content->getExtension(), "png");
    EXPECT_EQ(content->getCategory(), FileInf::fcImage);
    EXPECT_EQ(content->getRecoveryState(), ScanResultItem::rsRecovering);
    EXPECT_EQ(content->getThumbnailState(), ScanResultItem::isIdle);
    EXPECT_EQ(content->getPreviewState(), ScanResultItem::isIdle);
    EXPECT_TRUE(content->getTargetPath().empty());

    ScanResultItem* found = ScanResultItem::create(*result, *fileSystemEvent("/w/f", "Song.Mp3", false, 99));
    EXPECT_FALSE(found->isContentRecovered());
    EXPECT_FALSE(found->isOriginalDeleted());
    EXPECT_EQ(found->getFileSystem(), "FAT12");
    EXPECT_EQ(found->getOriginalPath(), "DCIM/");
    EXPECT_EQ(found->getFileType(), FileInf::fileTypeFromExtension("mp3"));
    EXPECT_EQ(found->getCategory(), FileInf::fcAudio);
    EXPECT_TRUE(found->getExtension().empty());

    EXPECT_TRUE(found->setKeep(false));
    EXPECT_EQ(result->keptCount(), 1u);
    EXPECT_EQ(result->itemByKey("/w/f"), found);
    EXPECT_EQ(result->itemByKey("/W/F"), nullptr);
}

TEST(ScanResultItemTest, TheWorkFileGoesWithTheItemUnlessSaved)
{
    ScratchFolder folder;
    const auto makeFile = [&](const std::string& name) {
        const std::string path = folder / name;
        std::ofstream(path) << "bytes";
        return path;
    };
    auto result = makeResult();
    const std::string discarded = makeFile("KN1");
    const std::string closed = makeFile("KN2");
    const std::string moved = makeFile("KN3");
    const std::string saved = makeFile("saved.png");
    for (const std::string& key : { discarded, closed, moved }) {
        ScanResultItem::create(*result, *contentEvent(key, FileInf::ftPNG));
        result->handleScanThreadEvent(completedEvent(key, FileInf::ftPNG).get());
        ASSERT_NE(result->itemByKey(key)->getWorkFile(), nullptr);
        EXPECT_FALSE(result->itemByKey(key)->getWorkFile()->isOpen()) << "the handle is closed at once";
    }
    // Closed for a save: the file stays with the item gone.
    result->itemByKey(closed)->closeWorkFile();
    EXPECT_EQ(result->itemByKey(closed)->getWorkFile(), nullptr);
    (void)result->itemByKey(closed)->destroy();
    EXPECT_TRUE(fs::exists(closed));
    // Saved elsewhere: the work file is deleted and the item points at the saved file.
    ScanResultItem* item = result->itemByKey(moved);
    item->setWorkFileName(saved);
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_EQ(item->getWorkFileName(), saved);
    EXPECT_EQ(item->getKey(), moved);
    (void)item->destroy();
    EXPECT_TRUE(fs::exists(saved));
    // Discarded: gone from disk.
    (void)result->itemByKey(discarded)->destroy();
    EXPECT_FALSE(fs::exists(discarded));
    EXPECT_EQ(result->getItemCount(), 0u);
}
