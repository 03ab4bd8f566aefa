// The diagnostics program's English translation built beside the programs (lng-TSL): it loads
// through startup, holds every ID the program asks for, and its device texts expand with the
// variables a disk and a volume export.
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include <gtest/gtest.h>

using namespace Translation;

namespace {

std::vector<std::string> requiredIDs()
{
    std::vector<std::string> ids { "FatalError.Caption", "MessageBox.Yes", "MessageBox.No", "MessageBox.Ok",
        "MessageBox.Cancel", "WindowMain.Title", "WindowMain.HelpURL", "WindowMain.HelpFailedTitle", "WindowMain.HelpFailedMessage" };
    for (const char* button : { "Options", "Diagnostics", "Benchmark", "Repair", "Report", "Help", "About",
             "Rescan", "Exit", "Start", "Cancel" })
        ids.push_back(std::string("WindowMain.Button") + button);
    for (int line = 1; line <= 6; ++line) {
        ids.push_back("WindowMain.PhysicalDeviceInfoLine" + std::to_string(line));
        ids.push_back("WindowMain.LogicalDeviceInfoLine" + std::to_string(line));
    }
    // The operation list, the question before a writing run, the options and about windows.
    for (const char* id : { "OperationList.Header", "OperationList.Status", "OperationList.HeaderNoDevice",
             "OperationList.StatusNoDevice", "WindowMain.ConfirmWriteTitle", "WindowMain.ConfirmWriteMessage",
             "WindowMain.ConfirmWriteLine", "WindowMain.CloseDuringRunTitle",
             "WindowMain.CloseDuringRunMessage", "WindowOptions.Title", "WindowOptions.LabelLanguage",
             "WindowOptions.LabelShowPhysical", "WindowOptions.LabelShowLogical",
             "WindowOptions.LabelDebugLog", "WindowOptions.LabelDebugLogFile",
             "WindowOptions.ButtonDebugLogFile", "WindowOptions.ButtonOK", "WindowOptions.ButtonCancel",
             "WindowOptions.DebugLogBrowseMessage", "WindowAbout.Title", "WindowAbout.AboutHeader",
             "WindowAbout.AboutTitle", "WindowAbout.AboutBuild", "WindowAbout.AboutCompany",
             "WindowAbout.AboutAddress", "WindowAbout.AboutWeb", "WindowAbout.AboutEmail",
             "WindowAbout.Close", "WindowAbout.ClickWebURL", "WindowAbout.ClickEMailURL" })
        ids.push_back(id);
    for (int line = 1; line <= 2; ++line) {
        ids.push_back("WindowMain.PhysicalDeviceLine" + std::to_string(line));
        ids.push_back("WindowMain.LogicalDeviceLine" + std::to_string(line));
    }
    for (int code = ErrorCodes::resOK; code <= ErrorCodes::resUnsupportedDevice; ++code)
        ids.push_back(std::string("ResultCode.") + ErrorCodes::resultName(ErrorCodes::EResult(code)));
    return ids;
}

} // namespace

TEST(TSLEnglishTranslationTest, LoadsWithEveryRequiredID)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(TSL_LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    for (const std::string& id : requiredIDs())
        EXPECT_TRUE(manager.currentTranslation()->hasString(id)) << id;
}

TEST(TSLEnglishTranslationTest, DeviceTextsExpandWithTheWrappersVariables)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(TSL_LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    FakeDevices::Disk disk = FakeDevices::disk("PD:d");
    disk.FModel = "  SD Card  ";
    disk.FBlockCount = 62521344; // 32 GB of 512-byte blocks
    FakeDevices::Volume volume = FakeDevices::volume("LD:v");
    volume.FMountPoints = { "/media/card" };
    VariableSet diskVariables, volumeVariables;
    TSL::TSLPhysicalDevice(&disk).exportVariables(diskVariables);
    TSL::TSLLogicalDevice(&volume).exportVariables(volumeVariables);
    for (int line = 1; line <= 6; ++line) {
        for (const auto& [id, variables] :
            { std::pair { "WindowMain.PhysicalDeviceInfoLine", &diskVariables },
                std::pair { "WindowMain.LogicalDeviceInfoLine", &volumeVariables } }) {
            const std::string text = manager.getString(id + std::to_string(line), *variables);
            SCOPED_TRACE(id + std::to_string(line) + ": " + text);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("[U"), std::string::npos);
            EXPECT_EQ(text.find("$("), std::string::npos);
        }
    }
    EXPECT_EQ(manager.getString("WindowMain.PhysicalDeviceInfoLine1", diskVariables), "ATA SD Card");
    EXPECT_EQ(manager.getString("WindowMain.PhysicalDeviceInfoLine2", diskVariables), "Size: 29.8 GB");
    EXPECT_EQ(
        manager.getString("WindowMain.LogicalDeviceInfoLine5", volumeVariables), "Mounted at: /media/card");
    // An unmounted FAT or exFAT volume counts its free space itself; any other exports none
    // free and none used: no "0 bytes" for one whose free space nobody counted. Only a file
    // system can be mounted to tell it.
    const struct {
        const char* FCase;
        bool FMounted;
        uint64_t FFree, FUsed;
        bool FFormatted;
        const char* FType;
        bool FReady;
        const char* FLine;
    } cases[] = {
        { "mounted", true, 100, 1948, true, "vfat", true, "Free: 50.0 KB" },
        { "unmounted FAT, counted", false, 100, 1948, true, "vfat", true, "Free: 50.0 KB" },
        { "unmounted FAT, full", false, 0, 2048, true, "vfat", true, "Free: 0 bytes" },
        { "unmounted, not counted", false, 0, 0, true, "ext4", true, "Free: known once mounted" },
        { "no file system", false, 0, 0, false, "", true, "Free: no file system" },
        { "swap", false, 0, 0, true, "swap", true, "Free: swap space, not a file system" },
        { "cannot be read", false, 0, 0, false, "", false, "Free: unknown, the volume cannot be read" },
        { "cannot be read, mounted", true, 100, 1948, true, "", false, "Free: 50.0 KB" },
    };
    for (const auto& each : cases) {
        volume.FMountPoints
            = each.FMounted ? std::vector<std::string> { "/media/card" } : std::vector<std::string> {};
        volume.FFree = each.FFree;
        volume.FUsed = each.FUsed;
        volume.FFormatted = each.FFormatted;
        volume.FFileSystemType = each.FType;
        volume.FReady = each.FReady;
        VariableSet variables;
        TSL::TSLLogicalDevice(&volume).exportVariables(variables);
        EXPECT_EQ(manager.getString("WindowMain.LogicalDeviceInfoLine4", variables), each.FLine)
            << each.FCase;
        // A volume mounted nowhere says so, not "Mounted at:" and nothing.
        EXPECT_EQ(manager.getString("WindowMain.LogicalDeviceInfoLine5", variables),
            each.FMounted ? "Mounted at: /media/card" : "Not mounted")
            << each.FCase;
    }
    // The settings pages change only what is queued: nothing happens before Start.
    const std::string footer = manager.getString("OperationPage.WizardFooter", volumeVariables);
    EXPECT_EQ(footer.find("at once"), std::string::npos) << footer;
    EXPECT_NE(footer.find("before you press Start"), std::string::npos) << footer;
}

// A disk without a model name and a volume without a label go by their paths in the device
// list, never by the program's internal ids; a device that is not ready says so briefly
// enough for the list's width.
TEST(TSLEnglishTranslationTest, DeviceLinesNameTheDeviceAndFitNotReady)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(TSL_LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    FakeDevices::Disk disk = FakeDevices::disk("PD:pci0000:00/0000:00:04.0/virtio1/vda");
    disk.FModel.clear();
    disk.FUniquePath = "/dev/vda";
    disk.FReady = false;
    FakeDevices::Volume volume = FakeDevices::volume("LD:pci0000:00/0000:00:04.0/virtio1/vda/vda1");
    volume.FUniquePath = "/dev/vda1";
    volume.FLabel.clear();
    VariableSet diskVariables, volumeVariables;
    TSL::TSLPhysicalDevice(&disk).exportVariables(diskVariables);
    TSL::TSLLogicalDevice(&volume).exportVariables(volumeVariables);
    EXPECT_EQ(manager.getString("WindowMain.PhysicalDeviceLine1", diskVariables), "/dev/vda");
    EXPECT_EQ(manager.getString("WindowMain.LogicalDeviceLine1", volumeVariables).rfind("/dev/vda1", 0), 0u)
        << manager.getString("WindowMain.LogicalDeviceLine1", volumeVariables);
    const std::string notReady = manager.getString("WindowMain.PhysicalDeviceLine2", diskVariables);
    EXPECT_NE(notReady.find("not ready"), std::string::npos) << notReady;
    EXPECT_LE(notReady.size(), 40u) << notReady;
}

// A device the program cannot open: pkexec is named only where it would give the rights; a
// program that has them is refused by the system (a container's device rules), and a device it
// may open but that has nothing to read (an empty card reader) is only not ready.
TEST(TSLEnglishTranslationTest, NotReadyNamesPkexecOnlyWhereItWouldHelp)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(TSL_LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    struct Case {
        bool FReady, FReadAccess;
        const char* FAdministratorRights;
        const char* FPath; // a node that is there, or one that is gone
        const char* FSuffix;
    };
    const Case cases[] = {
        { false, false, "false", "/dev/null", " - not ready: needs pkexec" },
        { false, false, "true", "/dev/null", " - not ready: access refused" },
        // No rights bring back a device whose node has gone.
        { false, false, "false", "/dev/no-such-node", " - not ready" },
        { false, false, "true", "/dev/no-such-node", " - not ready" },
        { false, true, "false", "/dev/null", " - not ready" },
        { false, true, "true", "/dev/null", " - not ready" },
        { true, true, "true", "/dev/null", "" },
        { true, true, "false", "/dev/null", "" },
    };
    for (const Case& c : cases) {
        manager.globalVariables().replace("AdministratorRights", c.FAdministratorRights);
        FakeDevices::Disk disk = FakeDevices::disk("PD:d");
        disk.FReady = c.FReady;
        disk.FReadAccess = c.FReadAccess;
        disk.FUniquePath = c.FPath;
        disk.FBlockCount = c.FReady ? 2048 : 0;
        FakeDevices::Volume volume = FakeDevices::volume("LD:v");
        volume.FReady = c.FReady;
        volume.FReadAccess = c.FReadAccess;
        volume.FUniquePath = c.FPath;
        volume.FBlockCount = disk.FBlockCount;
        VariableSet diskVariables, volumeVariables;
        TSL::TSLPhysicalDevice(&disk).exportVariables(diskVariables);
        TSL::TSLLogicalDevice(&volume).exportVariables(volumeVariables);
        const std::string size = c.FReady ? "1.0 MB" : "0 bytes";
        SCOPED_TRACE(std::string(c.FReady ? "ready" : "not ready") + (c.FReadAccess ? ", readable" : "")
            + ", administrator rights " + c.FAdministratorRights + ", " + c.FPath);
        EXPECT_EQ(manager.getString("WindowMain.PhysicalDeviceLine2", diskVariables), size + c.FSuffix);
        EXPECT_EQ(manager.getString("WindowMain.LogicalDeviceLine2", volumeVariables), size + c.FSuffix);
    }
}

// The operation list's status line puts why an operation failed before what the failure means,
// so that the device's own words stay in view when the line is cut at the list's edge.
TEST(TSLEnglishTranslationTest, TheStatusLineGivesTheReasonFirst)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(TSL_LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    const struct {
        const char* FState;
        const char* FResult;
        const char* FReason;
        const char* FAdvice; // the guard's own, which stands for the result's text
        const char* FStatus;
    } cases[] = {
        { "Failed", "resLockFailed", "in use: loop1 is mounted at /media/card", "",
            "Failed: in use: loop1 is mounted at /media/card. The volume could not be locked. Close the "
            "programs "
            "that use it and try again." },
        { "Failed", "resLockFailed", "in use: loop1 is mounted at /media/card",
            "Unmount it (umount '/media/card') and try again.",
            "Failed: in use: loop1 is mounted at /media/card. Unmount it (umount '/media/card') and try "
            "again." },
        { "Failed", "resLockFailed", "", "",
            "Failed: The volume could not be locked. Close the programs that use it and try again." },
        { "Failed", "resCancelled", "not run", "", "Cancelled: not run. The operation was cancelled." },
        { "Failed", "resCancelled", "", "", "Cancelled" },
        { "Failed", "resCancelled", "the image holds the first 1.0 GB of 2.1 GB",
            "The image /tmp/a.img is incomplete: back up again before restoring from it.",
            "Cancelled: the image holds the first 1.0 GB of 2.1 GB. The image /tmp/a.img is incomplete" },
        { "Pending", "resOK", "", "", "Waiting for Start" },
        { "Pending", "resOK", "a reason", "", "Waiting for Start (a reason)" },
    };
    for (const auto& test : cases) {
        for (const char* id : { "OperationList.Status", "OperationList.StatusNoDevice" }) {
            VariableSet variables;
            variables.set("OperationName", "Wipe");
            variables.set("OperationStatusState", test.FState);
            variables.set("OperationStatusResult", test.FResult);
            variables.set("OperationStatusReason", test.FReason);
            variables.set("OperationStatusAdvice", test.FAdvice);
            variables.set("OperationStatusFailedBlock", "");
            variables.set("OperationStatusFailedBlockLast", "");
            variables.set("OperationStatusUnreadableBlocks", "0");
            const std::string status = manager.getString(id, variables);
            EXPECT_EQ(status.rfind(test.FStatus, 0), 0u) << id << ": " << status;
        }
    }
}
