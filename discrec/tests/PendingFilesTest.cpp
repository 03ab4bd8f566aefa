// What a burn run is made of: the kept items of the scan result whose recovery completed, in the
// result's order, each in the folder of its data category (the root for an empty folder name).
#include "discrec/src/BurnController.h"
#include "recovery/tests/ScanResultTesting.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ScanResultTesting;

namespace {

std::string categoryFolder(KNApp::EDataTypeCategory category)
{
    switch (category) {
    case KNApp::dtcImage:
        return "Pictures";
    case KNApp::dtcVideo:
        return "Videos";
    case KNApp::dtcAudio:
        return "Music";
    default:
        return "";
    }
}

TEST(PendingFilesTest, KeptAndRecoveredItemsInTheirCategoryFolders)
{
    ScratchFolder folder;
    auto result = makeResult();
    struct Item {
        const char* key;
        FileInf::EFileType type;
        uint64_t size;
        bool complete;
        bool keep;
    };
    // clang-format off
    const Item items[] = {
        {"KN01", FileInf::ftJFIFJPEG, 5000,    true,  true},
        {"KN02", FileInf::ftPDF,      70000,   true,  true},
        {"KN03", FileInf::ftPNG,      300,     true,  false},  // not kept
        {"KN04", FileInf::ftMP4,      1 << 30, true,  true},
        {"KN05", FileInf::ftJFIFJPEG, 10,      false, true},   // still being recovered
        {"KN06", FileInf::ftMP3,      4000,    true,  true},
    };
    // clang-format on
    for (const Item& item : items) {
        const std::string path = folder / item.key;
        std::ofstream(path) << item.key;
        auto event = contentEvent(path, item.type, "", item.size);
        result->handleScanThreadEvent(event.get());
        if (item.complete) {
            auto completed = completedEvent(path, item.type, false);
            result->handleScanThreadEvent(completed.get());
        }
        result->itemByKey(path)->setKeep(item.keep);
    }

    const auto files = BurnController::collectPendingFiles(*result, categoryFolder);
    ASSERT_EQ(files.size(), 4u);
    const std::pair<std::string, std::string> expected[]
        = { { "KN01", "Pictures" }, { "KN02", "" }, { "KN04", "Videos" }, { "KN06", "Music" } };
    for (size_t index = 0; index < files.size(); ++index) {
        EXPECT_EQ(files[index].FPath, folder / expected[index].first);
        EXPECT_EQ(files[index].FFolder, expected[index].second);
        EXPECT_FALSE(files[index].FWritten);
    }
    EXPECT_EQ(files[2].FSize, 1u << 30);
}

} // namespace
