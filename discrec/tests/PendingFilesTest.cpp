// What a burn run is made of: the kept items of the scan result whose recovery completed and
// that were saved, in the result's order, each in the folder of its data category (the root for
// an empty folder name).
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

TEST(PendingFilesTest, KeptRecoveredAndSavedItemsInTheirCategoryFolders)
{
    ScratchFolder folder;
    auto result = makeResult();
    struct Item {
        const char* key;
        FileInf::EFileType type;
        uint64_t size;
        bool complete;
        bool keep;
        int32_t saveResult; // -1: not saved (the save stopped before it)
    };
    // clang-format off
    const Item items[] = {
        {"KN01", FileInf::ftJFIFJPEG, 5000,    true,  true,  0},
        {"KN02", FileInf::ftPDF,      70000,   true,  true,  0},
        {"KN03", FileInf::ftPNG,      300,     true,  false, 0},   // not kept
        {"KN04", FileInf::ftMP4,      1 << 30, true,  true,  0},
        {"KN05", FileInf::ftJFIFJPEG, 10,      false, true,  -1},  // still being recovered
        {"KN06", FileInf::ftMP3,      4000,    true,  true,  0},
        {"KN07", FileInf::ftPNG,      400,     true,  true,  -1},  // the save stopped before it
        {"KN08", FileInf::ftPDF,      500,     true,  true,  112}, // its save failed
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
        if (item.saveResult >= 0)
            result->itemByKey(path)->setSaveResult(item.saveResult);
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
