// Helpers of the scan result tests: recoverable events as the scan thread sends them, and a
// listener that records what it hears.
#pragma once

#include "application/src/OEM/Group.h"
#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/src/KNApp/ScanThread.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableFileSystem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ScanResultTesting {

/// A converter that cannot be started: JPEG thumbnails then come from the image kit.
inline const std::string NoConverter = "/nonexistent/rawvex";

inline std::unique_ptr<KNApp::ScanResult> makeResult(int32_t thumbWidth = 160, int32_t thumbHeight = 120)
{
    return std::make_unique<KNApp::ScanResult>(10, thumbWidth, thumbHeight, 64, 800, 600, NoConverter);
}

inline std::unique_ptr<KNApp::ScanThreadEventFileRecoverableContent> contentEvent(
    const std::string& key, FileInf::EFileType type, const std::string& name = "", uint64_t size = 1000)
{
    auto event = std::make_unique<KNApp::ScanThreadEventFileRecoverableContent>();
    event->FKey = key;
    event->FName = name;
    event->FSize = size;
    event->FFileType = type;
    return event;
}

inline std::unique_ptr<KNApp::ScanThreadEventFileRecoverableFileSystem> fileSystemEvent(
    const std::string& key, const std::string& name, bool deleted = true, uint64_t size = 1000)
{
    auto event = std::make_unique<KNApp::ScanThreadEventFileRecoverableFileSystem>();
    event->FKey = key;
    event->FName = name;
    event->FSize = size;
    event->FFileSystem = "FAT12";
    event->FOriginalPath = "DCIM/";
    event->FOriginalDeleted = deleted;
    return event;
}

/// A completed event for the key: its work file (the key's path, which must exist) closed
/// or open as given, identified as the type.
inline std::unique_ptr<KNApp::ScanThreadEventFileRecoveryCompleted> completedEvent(
    const std::string& key, FileInf::EFileType type, bool open = true)
{
    auto file = std::make_unique<Files::File>(key);
    if (open)
        (void)file->open(false);
    auto info = std::make_unique<FileInf::FileInfo>();
    info->setFileType(type);
    return std::make_unique<KNApp::ScanThreadEventFileRecoveryCompleted>(std::move(file), std::move(info), key);
}

/// Records "<operation> <key>" for every call; may act on itemChanged.
class RecordingListener : public KNApp::ScanResultEventHandler {
public:
    void itemAdded(KNApp::ScanResultItem* item) override { record("added", item); }
    void itemChanged(KNApp::ScanResultItem* item) override
    {
        record("changed", item);
        if (FOnChanged)
            FOnChanged(item);
    }
    void thumbnailChanged(KNApp::ScanResultItem* item) override { record("thumbnail", item); }
    void previewChanged(KNApp::ScanResultItem* item) override { record("preview", item); }
    void itemRemoved(KNApp::ScanResultItem* item) override
    {
        record("removed", item);
        // The item is whole while the listener hears of it.
        FRemovedTargets.push_back(item->getTargetFileName());
    }
    void itemRenamed(KNApp::ScanResultItem* item) override { record("renamed", item); }

    std::vector<std::string> FCalls;
    std::vector<std::string> FRemovedTargets;
    std::function<void(KNApp::ScanResultItem*)> FOnChanged;

private:
    void record(const char* operation, KNApp::ScanResultItem* item) { FCalls.push_back(std::string(operation) + " " + item->getKey()); }
};

/// A scan thread over a FAT image with the engine's file-system scan; its events go into a
/// scan result as the controller's tick hands them over.
struct FileSystemScan {
    explicit FileSystemScan(const std::string& image)
        : OEM(std::make_unique<OEM::Group>())
    {
        OEM->addGroup("Settings")->addValue("ScratchDir", OEM::Variant(".KNWork"));
        Work = std::make_unique<KNApp::WorkDirectories>(*OEM, false);
        std::filesystem::create_directory(Folder / "tmp");
        std::filesystem::create_directory(Volume);
        std::filesystem::permissions(Volume, std::filesystem::perms::owner_all);
        Work->setTemporaryFolder(Folder / "tmp");
        Work->initVolumeList({ { { Volume }, true } });
        EXPECT_TRUE(Work->initScratchDir());
        Work->createWorkFolders();
        EXPECT_EQ(Engine.addVirtualDevice(image, 512, 0, 0), ErrorCodes::resOK);
        EXPECT_EQ(Engine.rescanDevices(), ErrorCodes::resOK);
        EXPECT_EQ(Engine.setFileSystemScan(1), ErrorCodes::resOK);
        EXPECT_EQ(Engine.setLayoutAnalysisMode(1), ErrorCodes::resOK);
        EXPECT_EQ(Engine.setVolumeAnalysisMode(1), ErrorCodes::resOK);
        Thread = std::make_unique<KNApp::ScanThread>(&Engine, image, *Work);
    }

    void run(KNApp::ScanResult& result)
    {
        ASSERT_TRUE(Thread->start());
        const auto drain = [&] {
            while (KNApp::ScanThreadEvent* event = Thread->popEvent()) {
                result.handleScanThreadEvent(event);
                delete event;
            }
        };
        while (Thread->isRunning()) {
            drain();
            std::this_thread::yield();
        }
        drain();
        EXPECT_EQ(Thread->getResult(), ErrorCodes::resOK);
    }

    ScratchFolder Folder;
    std::string Volume = Folder / "volume";
    std::unique_ptr<OEM::Group> OEM;
    std::unique_ptr<KNApp::WorkDirectories> Work;
    ImageDeviceManager Manager;
    KN::Korvane Engine { &Manager };
    std::unique_ptr<KNApp::ScanThread> Thread;
};

/// Runs the image generator; false (with the reason) when it lacks its tools.
inline bool makeImage(const std::string& kind, const std::string& image, std::string& reason)
{
    const std::string command = "python3 '" + std::string(TEST_SOURCE_ROOT) + "/recovery/tests/fat_name_images.py' "
        + kind + " '" + image + "' '" + std::string(TEST_DATA_DIR) + "/image/sample.jpg' > '" + image + ".log' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(image + ".log");
    reason.assign(std::istreambuf_iterator<char>(log), {});
    // The generator says "needs <tools>" when the machine lacks them.
    if (status != 0 && reason.rfind("needs ", 0) == 0)
        return false;
    EXPECT_EQ(status, 0) << reason;
    return status == 0;
}

} // namespace ScanResultTesting
