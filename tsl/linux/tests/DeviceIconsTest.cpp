// The device icons from OEM rules: conditions matched as PCRE finds them (pcregrep -i is the
// oracle), icons tried in the byte order of their group names, conditions on variables a device
// lacks, a group name given twice, an expression that does not compile or an icon without a
// picture, and the choice kept per device.
#include "tsl/src/DeviceIcons.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <fstream>
#include <utility>
#include <vector>

using namespace TSL;

namespace {

using Conditions = std::vector<std::pair<std::string, std::string>>;

// A PNG picture of the given width, so that the chosen bitmap tells which icon it is.
std::string png(int width)
{
    wxImage image(width, 3);
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

class DeviceIconsTest : public WXTesting::WXTest {
protected:
    OEM::Group FRoot { "", "" };
    OEM::Group* FIcons = nullptr;

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        FIcons = FRoot.addGroup("UI")->addGroup("Config")->addGroup("DeviceList")->addGroup("Icons");
    }

    OEM::Group& icon(const std::string& name, const Conditions& conditions, int width = 1, bool picture = true)
    {
        OEM::Group& group = *FIcons->addGroup(name);
        for (const auto& [variable, pattern] : conditions)
            group.addValue(variable, OEM::Variant(pattern));
        if (picture) {
            const std::string data = png(width);
            group.addValue("Image", OEM::Variant(data.data(), uint32_t(data.size())));
        }
        return group;
    }

    static std::string pathOf(const std::string& name) { return "/UI/Config/DeviceList/Icons/" + name + "/Image"; }
};

// Whether pcregrep -i finds the pattern in the text (one line, without UTF-8 mode).
bool pcregrepFinds(const ScratchFolder& scratch, const std::string& pattern, const std::string& text)
{
    const std::string subject = scratch / "subject.txt";
    std::ofstream(subject, std::ios::binary) << text << "\n";
    const LoopTest::Outcome outcome = LoopTest::run({ "/usr/bin/pcregrep", "-i", "-q", "--", pattern, subject });
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << pattern;
    return outcome.status == 0;
}

} // namespace

TEST_F(DeviceIconsTest, ConditionsMatchAsPcregrepFindsThem)
{
    if (::access("/usr/bin/pcregrep", X_OK) != 0)
        GTEST_SKIP() << "pcregrep is not installed (package pcregrep)";
    // The disk's bus is USB ("btUSB"); its model is the text of the case.
    struct Case {
        const char* variable;
        std::string pattern;
        std::string model;
        bool matches;
    };
    const std::vector<Case> cases {
        { "BusType", "usb", "", true },                            // lower case finds capitals
        { "BusType", "^usb$", "", false },                         // anchored at both ends: the whole text
        { "BusType", "^btusb$", "", true },
        { "HardwareModel", "usb", "Mass Storage USB3 Bridge", true }, // anywhere in a longer text
        { "HardwareModel", "sd.*card", "Generic SD/MMC Card Reader", true },
        { "HardwareModel", "^$", "", true },                       // an empty text is still a text
        { "HardwareModel", "x{2,}", "x", false },
        { "HardwareModel", "\\d{4}$", "AB0001", true },
        { "HardwareModel", "\xc3\xa4", "\xc3\x84", false },        // no UTF-8 mode: only ASCII folds
        { "HardwareModel", "k\xc3\xb6", "K\xc3\xb6nig", true },
    };
    ScratchFolder scratch;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.variable) + " " + test.pattern + " in '" + test.model + "'");
        const std::string text = std::string(test.variable) == "BusType" ? "btUSB" : test.model;
        EXPECT_EQ(pcregrepFinds(scratch, test.pattern, text), test.matches);

        FIcons->removeGroup("A");
        FIcons->removeGroup("Z");
        icon("A", { { test.variable, test.pattern } }, 1);
        icon("Z", {}, 2);
        DeviceIcons icons;
        icons.initFromOEM(*FIcons);
        FakeDevices::Disk disk = FakeDevices::disk("PD:d");
        disk.FBus = Devices::btUSB;
        disk.FModel = test.model;
        TSLPhysicalDevice wrapper(&disk);
        EXPECT_EQ(icons.getIconPath(&wrapper), pathOf(test.matches ? "A" : "Z"));
        EXPECT_EQ(icons.getIcon(&wrapper).GetWidth(), test.matches ? 1 : 2);
    }
}

TEST_F(DeviceIconsTest, IconsAreTriedInTheByteOrderOfTheirNames)
{
    FakeDevices::Disk fixed = FakeDevices::disk("PD:fixed");
    FakeDevices::Disk optical = FakeDevices::disk("PD:optical", Devices::pdtCDDVD);
    FakeDevices::Volume volume = FakeDevices::volume("LD:volume");
    const TSLPhysicalDevice fixedWrapper(&fixed), opticalWrapper(&optical);
    const TSLLogicalDevice volumeWrapper(&volume);

    // Only the last name has no conditions: it takes what the others leave.
    icon("Volume", { { "DeviceClass", "^dcLogical$" } });
    icon("Optical", { { "PhysicalDeviceType", "cddvd" } });
    icon("ZDisk", {});
    DeviceIcons icons;
    icons.initFromOEM(*FIcons);
    ASSERT_EQ(icons.iconCount(), 3u);
    EXPECT_EQ(icons.iconAt(0).FImagePath, pathOf("Optical"));
    EXPECT_EQ(icons.getIconPath(&fixedWrapper), pathOf("ZDisk"));
    EXPECT_EQ(icons.getIconPath(&opticalWrapper), pathOf("Optical"));
    EXPECT_EQ(icons.getIconPath(&volumeWrapper), pathOf("Volume"));

    // Upper case sorts before lower case: "Any" without conditions now comes first and wins.
    icon("Any", {});
    icon("aOptical", { { "PhysicalDeviceType", "cddvd" } });
    DeviceIcons first;
    first.initFromOEM(*FIcons);
    EXPECT_EQ(first.iconAt(0).FImagePath, pathOf("Any"));
    EXPECT_EQ(first.iconAt(1).FImagePath, pathOf("Optical"));
    EXPECT_EQ(first.iconAt(4).FImagePath, pathOf("aOptical"));
    for (const TSLDevice* wrapper : { static_cast<const TSLDevice*>(&fixedWrapper), static_cast<const TSLDevice*>(&opticalWrapper),
             static_cast<const TSLDevice*>(&volumeWrapper) })
        EXPECT_EQ(first.getIconPath(wrapper), pathOf("Any"));
}

TEST_F(DeviceIconsTest, ConditionsOnMissingVariablesFailAndOtherTypesAreNoConditions)
{
    auto& labelled = icon("Labelled", { { "VolumeLabel", "" } }, 1); // a volume's variable
    labelled.addValue("Priority", OEM::Variant(int32_t(3)));          // not a text: no condition
    auto& numbered = icon("Numbered", {}, 2);
    numbered.addValue("BlockSize", OEM::Variant(int32_t(4096)));
    DeviceIcons icons;
    icons.initFromOEM(*FIcons);
    EXPECT_EQ(icons.iconAt(0).FConditions.size(), 1u);
    EXPECT_TRUE(icons.iconAt(1).FConditions.empty());

    FakeDevices::Disk disk = FakeDevices::disk("PD:d");
    FakeDevices::Volume volume = FakeDevices::volume("LD:v");
    const TSLPhysicalDevice diskWrapper(&disk);
    const TSLLogicalDevice volumeWrapper(&volume);
    EXPECT_EQ(icons.getIconPath(&diskWrapper), pathOf("Numbered"));
    EXPECT_EQ(icons.getIconPath(&volumeWrapper), pathOf("Labelled"));
}

TEST_F(DeviceIconsTest, TwoGroupsOfOneNameMakeOneIconFromTheLater)
{
    icon("Same", { { "DeviceClass", "^dcLogical$" } }, 1);
    icon("Same", {}, 2);
    DeviceIcons icons;
    icons.initFromOEM(*FIcons);
    ASSERT_EQ(icons.iconCount(), 1u);
    EXPECT_TRUE(icons.iconAt(0).FConditions.empty());
    EXPECT_EQ(icons.iconAt(0).FBitmap.GetWidth(), 2);
}

TEST_F(DeviceIconsTest, BrokenRulesEndTheBuildWithAnOEMError)
{
    struct Case {
        const char* name;
        bool picture;
        Conditions conditions;
        std::string error;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases {
        { "no expression", true, { { "DeviceClass", "^dc" }, { "HardwareModel", "(unclosed" } }, "Invalid regex",
            { "/UI/Config/DeviceList/Icons/Broken/HardwareModel isn't a valid regex" } },
        { "no picture", false, { { "DeviceClass", "^dc" } }, "", {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FIcons->removeGroup("Broken");
        FIcons->removeGroup("Alpha");
        icon("Alpha", {});
        icon("Broken", test.conditions, 1, test.picture);
        DeviceIcons icons;
        LogTest::LogCapture capture;
        try {
            icons.initFromOEM(*FIcons);
            ADD_FAILURE() << "no error";
        } catch (const OEM::OEMError& error) {
            if (!test.error.empty()) {
                EXPECT_EQ(std::string(error.what()), test.error);
            }
        }
        EXPECT_EQ(icons.iconCount(), 1u); // the icon made before stays
        const std::vector<std::string> lines = capture.lines();
        if (!test.logged.empty()) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("(error)"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("[TSL::DeviceIcons::initFromOEM]"), std::string::npos) << lines[0];
            EXPECT_TRUE(lines[0].ends_with(": " + test.logged[0])) << lines[0];
        }
    }
}

TEST_F(DeviceIconsTest, AChoiceIsKeptAndANonMatchIsTriedAgain)
{
    icon("New", { { "VolumeLabel", "^NEW$" } });
    DeviceIcons icons;
    icons.initFromOEM(*FIcons);
    FakeDevices::Volume volume = FakeDevices::volume("LD:v");
    volume.FLabel = "OLD";
    const TSLLogicalDevice wrapper(&volume);
    EXPECT_EQ(icons.getIconPath(&wrapper), "");
    EXPECT_FALSE(icons.getIcon(&wrapper).IsOk());
    volume.FLabel = "NEW"; // another medium: found at the next lookup
    EXPECT_EQ(icons.getIconPath(&wrapper), pathOf("New"));
    volume.FLabel = "OLD"; // kept for the identifier from now on
    EXPECT_EQ(icons.getIconPath(&wrapper), pathOf("New"));
    EXPECT_TRUE(icons.getIcon(&wrapper).IsOk());
}
