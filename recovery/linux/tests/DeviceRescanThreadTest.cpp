// The device rescan's worker: the engine's entries stay as they were and readable while a
// rescan that a drive holds up runs apart, and change only when it is adopted; image files are
// checked on the worker before they are opened (one this user may not read is access denied,
// not an odd kind of file); a rescan left behind by an owner that could not
// wait ends on its own.
#include "recovery/src/KNApp/DeviceRescanThread.h"

#include "devices/src/DeviceRescan.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"
#include "recovery/tests/GatedDeviceManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string madeImage(const ScratchFolder& scratch, const std::string& name)
{
    const std::string path = scratch / name;
    std::ofstream(path, std::ios::binary) << std::string(8192, 'k');
    return path;
}

bool pollUntilDone(KNApp::DeviceRescanThread& thread)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!thread.isDone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

std::vector<std::string> entryNames(const KN::Korvane& engine)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < engine.getPhysicalDeviceCount(); ++i)
        names.push_back(engine.getPhysicalDevice(i)->getIdentifier());
    for (uint32_t i = 0; i < engine.getLogicalDeviceCount(); ++i)
        names.push_back(engine.getLogicalDevice(i)->getIdentifier());
    for (uint32_t i = 0; i < engine.getVirtualDeviceCount(); ++i)
        names.push_back(engine.getVirtualDevice(i)->getIdentifier());
    return names;
}

} // namespace

TEST(DeviceRescanThreadTest, EntriesStayReadableUntilTheRescanRunningApartIsAdopted)
{
    ScratchFolder scratch;
    const std::string first = madeImage(scratch, "first.img");
    const std::string second = madeImage(scratch, "second.img");
    GatedDeviceManager manager;
    manager.gate()->set(true);
    KN::Korvane engine(&manager);
    ASSERT_EQ(engine.addVirtualDevice(first, 512, 0, 0), ErrorCodes::resOK);
    ASSERT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    const std::vector<std::string> before = entryNames(engine);
    KN::DeviceRef* kept = engine.findVirtualDevice(first.c_str());
    ASSERT_NE(kept, nullptr);

    manager.gate()->set(false);
    std::unique_ptr<Devices::DeviceRescan> rescan = engine.prepareRescan();
    rescan->addImageFile(second, 0, 0, 512);
    KNApp::DeviceRescanThread thread(std::move(rescan));
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(manager.gate()->waitFor([](const GatedDeviceManager::Gate& gate) { return gate.Entered == 1; }));
    // The owner's thread reads on while the rescan is held.
    for (int round = 0; round < 100; ++round) {
        EXPECT_EQ(entryNames(engine), before);
        EXPECT_EQ(kept->getBlockCount(), 16u);
        EXPECT_TRUE(kept->isReady());
    }
    EXPECT_FALSE(thread.isDone());
    EXPECT_EQ(engine.findVirtualDevice(second.c_str()), nullptr);

    manager.gate()->set(true);
    ASSERT_TRUE(pollUntilDone(thread));
    std::unique_ptr<Devices::DeviceRescan> done = thread.takeRescan();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(engine.adoptRescan(*done), ErrorCodes::resOK);
    ASSERT_EQ(done->imageFiles().size(), 1u);
    EXPECT_EQ(done->imageFiles()[0].FResult, ErrorCodes::resOK);
    KN::DeviceRef* added = engine.findVirtualDevice(second.c_str());
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isReady());
    EXPECT_NE(engine.findVirtualDevice(first.c_str()), nullptr) << "image files stay listed";
}

// What cannot be scanned is refused on the worker, before anything opens it (a FIFO's open
// would wait for a writer); a file listed already is refused as the manager refuses it.
TEST(DeviceRescanThreadTest, ImageFilesAreCheckedBeforeTheyAreOpened)
{
    ScratchFolder scratch;
    const std::string fifo = scratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder");
    const std::string listed = madeImage(scratch, "listed.img");
    struct Case {
        std::string path;
        ErrorCodes::EResult result;
    };
    const Case cases[] = {
        { madeImage(scratch, "card.img"), ErrorCodes::resOK },
        { fifo, ErrorCodes::resInvalidParameter },
        { "/dev/null", ErrorCodes::resInvalidParameter },
        { scratch / "folder", ErrorCodes::resInvalidParameter },
        { scratch / "missing.img", ErrorCodes::resNotFound },
        { listed, ErrorCodes::resInvalidParameter },
    };
    KN::Korvane engine;
    ASSERT_EQ(engine.addVirtualDevice(listed, 512, 0, 0), ErrorCodes::resOK);
    std::unique_ptr<Devices::DeviceRescan> rescan = engine.prepareRescan();
    for (const Case& c : cases)
        rescan->addImageFile(c.path, 0, 0, 512);
    KNApp::DeviceRescanThread thread(std::move(rescan));
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(pollUntilDone(thread));
    std::unique_ptr<Devices::DeviceRescan> done = thread.takeRescan();
    (void)engine.adoptRescan(*done);
    ASSERT_EQ(done->imageFiles().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(done->imageFiles()[i].FResult, cases[i].result) << cases[i].path;
        EXPECT_EQ(engine.findVirtualDevice(cases[i].path.c_str()) != nullptr,
            cases[i].result == ErrorCodes::resOK || cases[i].path == listed)
            << cases[i].path;
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(DeviceRescanThreadTest, AnImageFileThisUserMayNotReadIsAccessDenied)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "child");
    const std::string image = madeImage(scratch, "child/locked.img");
    ASSERT_EQ(::chmod(image.c_str(), 0), 0);
    LinuxTest::runUnprivileged(scratch / "child", [&] {
        EXPECT_EQ(KNApp::DeviceRescanThread::checkImageFile(image), ErrorCodes::resAccessDenied);
        ASSERT_EQ(::chmod(image.c_str(), 0400), 0);
        EXPECT_EQ(KNApp::DeviceRescanThread::checkImageFile(image), ErrorCodes::resOK);
    });
}

// An owner that cannot wait lets go of a held rescan; once the drive answers, the rescan ends
// and deletes itself, touching nothing of the owner's. A rescan that has ended stays the
// owner's.
TEST(DeviceRescanThreadTest, ARescanLeftBehindEndsOnItsOwn)
{
    auto manager = std::make_unique<GatedDeviceManager>();
    const std::shared_ptr<GatedDeviceManager::Gate> gate = manager->gate();
    {
        KN::Korvane engine(manager.get());
        auto thread = std::make_unique<KNApp::DeviceRescanThread>(engine.prepareRescan());
        ASSERT_TRUE(thread->start());
        ASSERT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Entered == 1; }));
        EXPECT_TRUE(KNApp::DeviceRescanThread::abandon(thread));
        EXPECT_EQ(thread, nullptr);
    }
    manager.reset();
    gate->set(true);
    EXPECT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Alive == 0 && g.Ran == 1; }));

    GatedDeviceManager ended;
    ended.gate()->set(true);
    KN::Korvane engine(&ended);
    auto thread = std::make_unique<KNApp::DeviceRescanThread>(engine.prepareRescan());
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(pollUntilDone(*thread));
    EXPECT_FALSE(KNApp::DeviceRescanThread::abandon(thread));
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->takeRescan(), nullptr);
}
