// A wizard on a real loop disk (root): the identity it records when the device is chosen lets the
// queued write test run on that disk, and a node that is another disk by the time the queue runs
// (detached, a new image attached in its place) is refused without a byte written.
#include "tsl/linux/tests/WizardTesting.h"

#include "devices/linux/tests/LoopDisks.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"

#include <wx/checkbox.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace TSL;
using WizardTesting::WizardTest;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void makeImage(const std::string& path, size_t bytes, char fill)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
}

// The sequential write test of a new diagnostics wizard on the device, chosen and committed.
Operation* queueWriteTest(TSLDevice* device, wxWindow* parent)
{
    WizardControllerDiagnostics wizard(device);
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent));
    for (size_t slot = 0; slot < wizard.listPage()->entries().size(); ++slot)
        wizard.listPage()->entries()[slot].FCheckBox->SetValue(slot == 3);
    wizard.leavePage(0);
    Operation* operation = wizard.getOperation(3);
    wizard.commit();
    return operation;
}

} // namespace

TEST_F(WizardTest, TheChosenDiskIsTheOneWritten)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    constexpr size_t Bytes = 4 << 20;
    const std::string image = FScratch / "disk.img";
    const std::string other = FScratch / "other.img";
    makeImage(image, Bytes, '\0');
    makeImage(other, Bytes, '\x55');
    auto loop = std::make_unique<LoopTest::LoopDisk>(image);
    ASSERT_TRUE(loop->attached());
    const std::string node = loop->path();

    FController = std::make_unique<WizardTesting::TestController>(programDir());
    FController->updateDevices();
    TSLDevice* disk = nullptr;
    for (int32_t i = 0; i < FController->getPhysicalDeviceCount(); ++i)
        if (FController->getPhysicalDevice(i)->getUniquePath() == node)
            disk = FController->getPhysicalDevice(i);
    ASSERT_NE(disk, nullptr) << node << " is not listed";

    OperationPatternIO::setSettleMilliseconds(0);
    OperationManager& queue = FController->getOperationManager();
    const auto runQueue = [&queue] {
        queue.start();
        while (queue.isThreadActive())
            queue.poll();
    };
    Operation* written = queueWriteTest(disk, parent());
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->getDeviceIdentity().recorded());
    runQueue();
    EXPECT_EQ(written->getStatus().FState, osCompleted);
    EXPECT_EQ(written->getStatus().FResult, ErrorCodes::resOK);
    const std::string after = readFile(image);
    EXPECT_NE(after.substr(0, 512), std::string(512, '\0')) << "block 0 is written";

    // The same node over another image when the queue runs: refused, nothing written.
    Operation* refused = queueWriteTest(disk, parent());
    loop.reset();
    loop = std::make_unique<LoopTest::LoopDisk>(other);
    ASSERT_TRUE(loop->attached());
    runQueue();
    EXPECT_EQ(refused->getStatus().FState, osFailed);
    if (loop->path() == node) {
        EXPECT_EQ(refused->getStatus().FResult, ErrorCodes::resNotReady);
    }
    EXPECT_EQ(readFile(other), std::string(Bytes, '\x55'));
    EXPECT_EQ(readFile(image), after);
}
