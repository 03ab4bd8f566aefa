// The English translation built beside the programs: it loads through startup and holds
// every ID the framework and the recovery engine ask for.
#include "application/src/Translation/TranslationManager.h"
#include "fileinf/src/FileInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

using namespace Translation;

namespace {

// Loads the built translations through a TranslationManager and checks both that texts exist and
// how they expand. requiredIDs() joins fixed names with IDs generated from the program's own
// enums; one test looks the IDs up, and another expands them with variables set. The last test
// loads a sibling folder and follows awkward values through several texts. A manager has to go
// through startup() and then setLanguage() before its texts can be read, which is why those calls
// are asserted.
std::vector<std::string> requiredIDs()
{
    std::vector<std::string> ids { "FatalError.Caption", "Generic.SaveDirectory", "PageScan.DiscardResultsTitle",
        "Scan.CaptionPausedOutOfSpace", "Scan.MessagePausedOutOfSpace", "Scan.CaptionPausedAccess",
        "Scan.MessagePausedAccess", "Scan.CaptionConfirmCancel", "Scan.MessageConfirmCancel" };
    for (const char* category : { "Image", "Video", "Audio", "Other", "None" })
        ids.push_back(std::string("Generic.CategorySaveDirectory") + category);
    // Counting from the first code to the last relies on numbers without gaps. A code added behind
    // resUnsupportedDevice stays out of the list until this bound moves.
    for (int code = ErrorCodes::resOK; code <= ErrorCodes::resUnsupportedDevice; ++code)
        ids.push_back(std::string("ResultCode.") + ErrorCodes::resultName(ErrorCodes::EResult(code)));
    for (int element = 0; element < FileInf::ieCount; ++element) {
        const std::string name = FileInf::FileInfo::elementName(FileInf::EInfoElement(element));
        ids.push_back("MetaInfo." + name + ".Label");
        ids.push_back("MetaInfo." + name + ".Value");
    }
    return ids;
}

} // namespace

TEST(EnglishTranslationTest, LoadsWithEveryRequiredID)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    // The leading colons are needed because the using directive makes the plain name match both
    // the namespace and the class inside it.
    const ::Translation::Translation& english = *manager.currentTranslation();
    // 0x409 is the Windows locale ID of English (United States).
    EXPECT_EQ(english.info().FWindowsLocaleID, 0x409);
    EXPECT_EQ(english.info().FISOLanguageID, "en");
    const auto ids = requiredIDs();
    // Nine fixed names, five categories, 39 result codes and two IDs for each of 42 info elements
    // make 137. Adding an element changes the size, so this sum must be updated with the enum.
    EXPECT_EQ(ids.size(), 9u + 5 + 39 + 84);
    for (const std::string& id : ids)
        EXPECT_TRUE(english.hasString(id)) << id;
    // The shell prints nothing for a command it cannot find, so the XML check is skipped where
    // xmllint is not installed.
    if (!ShellTest::runCommand("command -v xmllint").empty()) {
        // With --noout a well-formed file prints nothing, and error output is merged in. The exact
        // "ok" thus needs both a zero exit code and no messages.
        EXPECT_EQ(ShellTest::runCommand(std::string("xmllint --noout '") + LNG_DIR + "/en.lng' 2>&1 && echo ok"), "ok\n");
    }
}

TEST(EnglishTranslationTest, TextsExpandWithTheirVariables)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(LNG_DIR, false));
    ASSERT_TRUE(manager.setLanguage("en"));
    VariableSet vars;
    // 1572864 is 1.5 times 1048576, hence "1.5 MB". The duration of 3725.5 seconds is 1 hour, 2
    // minutes and 5 seconds, with the half second dropped.
    vars.set("FileSize", "1572864");
    vars.set("Duration", "3725.5");
    vars.set("Width", "640");
    EXPECT_EQ(manager.getString("MetaInfo.FileSize.Value", vars), "1.5 MB");
    EXPECT_EQ(manager.getString("MetaInfo.Duration.Value", vars), "1:02:05");
    EXPECT_EQ(manager.getString("MetaInfo.Width.Value", vars), "640 pixels");
    // One byte exercises the singular form and the unscaled unit.
    vars.replace("FileSize", "1");
    EXPECT_EQ(manager.getString("MetaInfo.FileSize.Value", vars), "1 byte");
    // Gives each info element a value, so that the MetaInfo texts in the loop below find their
    // variables.
    for (int element = 0; element < FileInf::ieCount; ++element)
        vars.set(FileInf::FileInfo::elementName(FileInf::EInfoElement(element)), "7");
    for (const std::string& id : requiredIDs()) {
        const std::string text = manager.getString(id, vars);
        EXPECT_EQ(text.find("[UD"), std::string::npos) << id << ": " << text;
    }
}

// Device texts that look like numbers reach the diagnostics program's texts exactly as they are,
// through variables, Lua code and the helpers of functions.lua alike.
TEST(EnglishTranslationTest, DeviceTextsPassThroughUnchanged)
{
    TranslationManager manager;
    ASSERT_TRUE(manager.startup(std::string(LNG_DIR) + "/../lng-TSL", false));
    ASSERT_TRUE(manager.setLanguage("en"));
    // A round trip through a number would alter these values: "007" would lose its zeros, "1e3"
    // could become 1000 and "0x10" 16. 10766317104598997 is odd and above 2^53, so a double cannot
    // hold it exactly.
    for (const char* value :
        { "0001234567890123", "1e3", "0x10", "007", "inf", "-5", "10766317104598997", "nan", " 12" }) {
        SCOPED_TRACE(value);
        VariableSet vars;
        // One value under five names lets the expected device name below be built from v alone.
        for (const char* name : { "HardwareSerial", "VolumeSerial", "VolumeLabel", "HardwareModel", "Identifier" })
            vars.set(name, value);
        vars.set("DeviceClass", Devices::dcPhysical);
        vars.set("OperationName", "DiagnosticSequentialRead");
        vars.set("OperationCategory", "Diagnostic");
        // 2048 blocks of 512 bytes are 1048576 bytes, the "1.0 MB" at the end of the device name.
        vars.setUInt64("BlockCount", 2048);
        vars.setUInt("BlockSize", 512);
        const std::string v = value;
        EXPECT_EQ(manager.getString("WindowMain.PhysicalDeviceInfoLine5", vars), "Serial number: " + v);
        // The device by its path (the identifier without one), then model, serials, label, size.
        const std::string name
            = v + ", " + v + ", serial " + v + ", label \"" + v + "\", serial " + v + ", 1.0 MB";
        EXPECT_NE(
            manager.getString("SelectOperationPage.OperationWarning", vars).find("the disk " + name + "."),
            std::string::npos);
        const std::string title = manager.getString("SelectOperationPage.Title", vars);
        // Cuts off the last v.size() + 3 characters, the three being " - ". The title has to be at
        // least that long, or the unsigned subtraction wraps and substr() throws.
        EXPECT_EQ(title.substr(title.size() - v.size() - 3), " - " + v);
        EXPECT_NE(manager.getString("WindowReport.ReportSelectionList.Line1", vars).find(" - " + name),
            std::string::npos);
        // With the class alone changed, the wording must switch from disk to volume while the name
        // stays the same.
        vars.replace("DeviceClass", "dcLogical");
        EXPECT_NE(
            manager.getString("SelectOperationPage.OperationWarning", vars).find("the volume " + name + "."),
            std::string::npos);
    }
}
