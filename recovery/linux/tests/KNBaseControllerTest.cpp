// The recovery controller on the built KN5.OEM: start-up and its OEM keys, the fatal path of
// missing or bad keys, scan modes, language, file types, categories, brands, meta-info and
// save folders.
#include "recovery/linux/tests/KNControllerTesting.h"

#include "application/src/Application/ControllerEventHandler.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/Translation/TranslationManager.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "foundation/tests/ShellCommand.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/KNApp/BrandDefinition.h"
#include "recovery/src/KNApp/DeviceIcons.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/StripOrderPrefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>

using namespace KNControllerTesting;
using namespace KNApp;
using FileInf::EFileType;

namespace {

// Keeps the order of the given types, so a caller that compares whole lists is also checking their
// order.
std::vector<std::string> shortNames(const std::vector<EFileType>& types)
{
    std::vector<std::string> names;
    for (EFileType type : types)
        names.push_back(FileInf::fileTypeName(type));
    return names;
}

// Walks the controller's own type list and asks about each entry, so the result comes in that
// list's order, whatever order the types were switched on in.
std::vector<std::string> enabledNames(const KNBaseController& controller)
{
    std::vector<std::string> names;
    for (EFileType type : controller.fileTypes())
        if (controller.isFileTypeEnabled(type))
            names.push_back(FileInf::fileTypeName(type));
    return names;
}

// Matches a whole element exactly, case included: "CR2" is not found in a list that holds only
// "cr2" or "CR2 raw". For a piece of a longer line use anyContains.
bool contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Looks for the text inside each line, for messages whose beginning varies with the type being
// processed.
bool anyContains(const std::vector<std::string>& list, const std::string& text)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Counts translation changes and lets the other three events pass without effect, so a test can
// tell a language switch from any other notice.
class TranslationListener : public Application::ControllerEventHandler {
public:
    int FChanges = 0;
    void oemChanged() override { }
    void translationChanged() override { ++FChanges; }
    void configurationChanged() override { }
    void event(const std::string&) override { }
};

} // namespace

class KNBaseControllerTest : public ControllerTest { };

// Builds a controller on the unchanged program folder and compares what start-up made of the OEM
// with fixed values. A change to the built OEM's caches, picture sizes or brands has to be
// followed here.
TEST_F(KNBaseControllerTest, StartsOnTheBuiltOEM)
{
    TestController controller(programDir());
    // The static calls in these tests take no controller, yet their effect is read back from the
    // one just built; that holds only while this pointer names it.
    EXPECT_EQ(KNBaseController::instance, &controller);
    ASSERT_NE(controller.engine(), nullptr);
    // The OEM counts in MiB and the engine in bytes: 128 << 20 is 134217728.
    EXPECT_EQ(controller.engine()->getCacheMemoryLimit(), 128u << 20); // the OEM says 128
    EXPECT_TRUE(controller.isTicking());

    // The search folders: resource, program and start-up folder, in this order.
    const auto& search = controller.searchPaths();
    // The three folders are the last entries and others may stand before them, so they are counted
    // from the end. The size is asserted first because size() - 3 is unsigned and would wrap to a
    // huge index on a shorter list.
    ASSERT_GE(search.size(), 3u);
    EXPECT_EQ(Utils::toUTF8(search[search.size() - 3]), controller.applicationResourcePath());
    EXPECT_EQ(Utils::toUTF8(search.back()), controller.startupPath());

    // These numbers are checked twice: here as read from the OEM, and below on the two picture
    // caches of the scan result, which must have been given the same sizes and limits.
    const ScanResultSetup& setup = controller.scanResultSetup();
    EXPECT_EQ(setup.FThumbCacheMB, 64u);
    EXPECT_EQ(setup.FThumbWidth, 160);
    EXPECT_EQ(setup.FThumbHeight, 120);
    EXPECT_EQ(setup.FPreviewCacheMB, 128u);
    EXPECT_EQ(setup.FPreviewWidth, 1024);
    EXPECT_EQ(setup.FPreviewHeight, 768);
    // The expected path is joined by hand and then brought to the platform's separators, as the
    // comparison is on plain text and a differing slash would fail it.
    std::string converter = controller.applicationExecutablePath() + "/rawvex";
    Files::normalizeSeparators(converter);
    EXPECT_EQ(setup.FConverterPath, converter);
    EXPECT_FALSE(controller.pretendSaveErrors());
    EXPECT_FALSE(controller.pretendScratchErrors());
    // The scan result and its caches exist before any scan has run; it is empty, not null.
    ASSERT_NE(controller.scanResult(), nullptr);
    EXPECT_EQ(controller.scanResult()->getItemCount(), 0u);
    ASSERT_NE(controller.scanResult()->getThumbnailCache(), nullptr);
    EXPECT_EQ(controller.scanResult()->getThumbnailCache()->width(), 160);
    EXPECT_EQ(controller.scanResult()->getThumbnailCache()->maxSize(), 64u);
    EXPECT_EQ(controller.scanResult()->getPreviewCache()->height(), 768);
    EXPECT_EQ(controller.scanResult()->getPreviewCache()->maxSize(), 128u);

    // Every supported type once, by category and then by short name (byte order).
    ASSERT_EQ(controller.getFileTypeCount(), controller.engine()->getFileTypeCount());
    const auto& types = controller.fileTypes();
    // Both comparisons are strict, so two equal neighbours fail too, which is how a type listed
    // twice would show. The left name is made a std::string because comparing two char pointers
    // would compare addresses, not text.
    for (size_t i = 1; i < types.size(); ++i) {
        const auto before = FileInf::fileTypeDefinition(types[i - 1]).FCategory;
        const auto after = FileInf::fileTypeDefinition(types[i]).FCategory;
        EXPECT_TRUE(before < after
            || (before == after && std::string(FileInf::fileTypeName(types[i - 1])) < FileInf::fileTypeName(types[i])))
            << FileInf::fileTypeName(types[i - 1]) << " before " << FileInf::fileTypeName(types[i]);
    }

    // The product's brands, meta-info and icons.
    std::vector<std::string> brands;
    // The expected list is in display order. The names carry no order number here; it is cut off
    // when the brand is read.
    for (const auto& brand : controller.brands())
        brands.push_back(brand->brandName());
    EXPECT_EQ(brands,
        (std::vector<std::string> { "Canon", "Nikon", "Sony", "Olympus", "Panasonic", "Fujifilm", "Pentax", "Other" }));
    // A camera's brand must not cost the user its ordinary photos and its videos.
    for (const auto& brand : controller.brands()) {
        EXPECT_TRUE(KNBaseController::getBrandBitmap(brand->brandName()).IsOk()) << brand->brandName();
        for (const char* kept : { "ExifJPEG", "JFIFJPEG", "GenericJPEG", "MOV", "MP4", "AVI" })
            EXPECT_TRUE(contains(shortNames(brand->fileTypes()), kept)) << brand->brandName() << " " << kept;
    }
    // The brand for everything else: every type the program knows.
    EXPECT_EQ(controller.findBrand("Other")->fileTypes().size(), controller.fileTypes().size());
    // An unknown brand gives a bitmap that is not Ok, so a caller can test for it with IsOk before
    // drawing.
    EXPECT_FALSE(KNBaseController::getBrandBitmap("NoSuchBrand").IsOk());
    // Copied before the loop below asks for any elements, so the later check on this copy covers
    // what start-up itself logged.
    const std::vector<std::string> messages = controller.messages();
    for (EFileType type : controller.fileTypes())
        EXPECT_FALSE(controller.metaInfoElements(type).empty()) << FileInf::fileTypeName(type);
    EXPECT_FALSE(anyContains(messages, "isn't a valid file info element name"));
    ASSERT_NE(controller.deviceIcons(), nullptr);
    EXPECT_GE(controller.deviceIcons()->entryCount(), 8u);
    EXPECT_TRUE(controller.getVirtualDeviceIcon().IsOk());
    // The range runs from smNone, which is -1, to the last mode, 4: "no mode" has a picture of its
    // own as well.
    for (int32_t mode = -1; mode <= 4; ++mode)
        EXPECT_TRUE(controller.getScanModeBitmap(mode).IsOk()) << mode;

    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(controller.isScanRunning());
    EXPECT_FALSE(controller.isScanPaused());
    controller.setDefragmentation(true);
    EXPECT_TRUE(controller.getDefragmentation());

    // initialize builds no device list yet.
    EXPECT_EQ(KNBaseController::getDeviceCount(), 0u);
    EXPECT_FALSE(controller.workDirectoriesInitialized());
    // The index is checked against the list: with a count of 0 even index 0 throws, so callers
    // have to ask getDeviceCount first.
    EXPECT_THROW(KNBaseController::getDevice(0), std::out_of_range);
}

// Starts one controller for each value of the key and reads the limit the engine ended up with. A
// value the engine refuses does not stop start-up.
TEST_F(KNBaseControllerTest, ReadCacheLimitFromTheOEM)
{
    // The optional keeps "key absent" apart from "key is 0", which have different outcomes: the
    // default of 128 MiB in one case, the engine's own limit in the other.
    struct Case {
        std::optional<int32_t> megabytes;
        uint32_t limit;
    };
    // A MiB is 1048576 bytes: 64 of them make 67108864, while 4096 make 4294967296, which is 2 to
    // the power of 32 and so leaves 0 in a 32-bit number. 1073741824 is 1 GiB.
    const Case cases[] = {
        { std::nullopt, 134217728 }, // absent: 128 MiB
        { 64, 67108864 },
        { 0, 1073741824 }, // 0 bytes is refused: the engine keeps its own limit
        { 4096, 1073741824 }, // wraps to 0 in 32 bits: refused as well
    };
    for (const Case& test : cases) {
        // The built value is taken out first in every case. addValue does not replace an entry of
        // the same name, as the brand test shows with its two "3 Sony" entries, so the old value
        // would stay beside the new one.
        const std::string base = changedBase([&](OEM::Group& root) {
            root.group("Settings").removeValue("IOCacheMB");
            if (test.megabytes)
                root.group("Settings").addValue("IOCacheMB", OEM::Variant(*test.megabytes));
        });
        // Lives for one round of the loop, so the controller of one case is gone before the next
        // one is built.
        TestController controller(base);
        EXPECT_EQ(controller.engine()->getCacheMemoryLimit(), test.limit)
            << (test.megabytes ? std::to_string(*test.megabytes) : "absent");
    }
}

// An exclusion outranks the user's choice: a type named in ExcludedFileTypes stays off even with
// every category on. Names that match no type are logged and otherwise ignored.
TEST_F(KNBaseControllerTest, ExcludedFileTypesNeverEnabled)
{
    // The excluded names must be written in sorted order, since the controller's list is sorted
    // before the comparison; the reported pieces must be in the order of the text.
    struct Case {
        std::string text;
        std::vector<std::string> excluded;
        std::vector<std::string> reported; // pieces named in error lines
    };
    // "JPG, PNG" is cut at the comma and again at the blank, giving "JPG", "" and "PNG". The first
    // two name no type and are reported, the third is excluded. An entirely empty text gives no
    // piece and so no report.
    const Case cases[] = {
        { "BMP;GIF", { "BMP", "GIF" }, {} },
        { "bmp", {}, { "bmp" } }, // short names compare case-sensitively
        { "JPG, PNG", { "PNG" }, { "JPG", "" } }, // comma and blank give an empty piece between them
        { "", {}, {} },
    };
    for (const Case& test : cases) {
        const std::string base = changedBase([&](OEM::Group& root) {
            replaceValue(root, "Settings", "ExcludedFileTypes", OEM::Variant(test.text));
        });
        TestController controller(base);
        std::vector<std::string> excluded;
        for (EFileType type : controller.excludedFileTypes())
            excluded.push_back(FileInf::fileTypeName(type));
        // The order in which the controller holds its exclusions is not part of what is tested, so
        // it is evened out here.
        std::sort(excluded.begin(), excluded.end());
        EXPECT_EQ(excluded, test.excluded) << test.text;
        std::vector<std::string> reported;
        // Searching backwards from position 0 can only match at the very start, so this picks the
        // lines that begin with "Filetype " and passes over those that merely contain it.
        for (const std::string& message : controller.messages())
            if (message.rfind("Filetype ", 0) == 0)
                reported.push_back(message);
        // Has to stop the test on a mismatch, because the loop after it uses one index for both
        // lists.
        ASSERT_EQ(reported.size(), test.reported.size()) << test.text;
        for (size_t i = 0; i < reported.size(); ++i)
            EXPECT_EQ(reported[i], "Filetype " + test.reported[i] + " in exclusion list, but filetype doesn't exist");

        // All categories on, no brand: everything but the excluded types is enabled.
        KNBaseController::setDataTypeCategoryEnabled(dtcImage, true);
        // Counts with a plain integer because an enum has no increment; the four categories are
        // numbered 0 to 3 without a gap.
        for (int32_t category = dtcImage; category <= dtcOther; ++category)
            KNBaseController::setDataTypeCategoryEnabled(category, true);
        // Turns the chosen categories into enabled types, so it comes after the last setter and
        // before the enabled names are read.
        controller.applyEnabledDataTypeCategories();
        const std::vector<std::string> enabled = enabledNames(controller);
        // The two groups must add up to the whole: with "BMP;GIF" exactly two types are missing
        // from the enabled ones, and a type lost for any other reason breaks the sum.
        EXPECT_EQ(enabled.size() + test.excluded.size(), controller.getFileTypeCount()) << test.text;
        for (const std::string& name : test.excluded)
            EXPECT_FALSE(contains(enabled, name)) << name;
    }
}

// Each bad OEM is tried in a child process, because the fatal path ends the process it runs in.
// The parent compares the exit code and looks for the reason in the child's error text.
TEST_F(KNBaseControllerTest, MissingOrBadRequiredKeysEndInTheFatalPath)
{
    // what only labels a failure; change edits the OEM before the child starts; message is a piece
    // of the expected error text, not all of it.
    struct Case {
        const char* what;
        std::function<void(OEM::Group&)> change;
        const char* message;
    };
    const Case cases[] = {
        { "no PretendSaveErrors", [](OEM::Group& root) { root.group("Settings").removeValue("PretendSaveErrors"); },
            "Could not start: Value 'PretendSaveErrors' not found" },
        { "no PretendScratchErrors", [](OEM::Group& root) { root.group("Settings").removeValue("PretendScratchErrors"); },
            "Could not start: Value 'PretendScratchErrors' not found" },
        { "no MetaInfo", [](OEM::Group& root) { root.group("Settings").removeGroup("MetaInfo"); },
            "Could not start: Group 'MetaInfo' not found" },
        { "no ThumbCacheMB", [](OEM::Group& root) { root.group("Settings").removeValue("ThumbCacheMB"); },
            "Could not start: Value 'ThumbCacheMB' not found" },
        { "bad icon pattern",
            [](OEM::Group& root) {
                // The parenthesis is opened and never closed, so the pattern cannot be compiled.
                // For a device icon that is fatal, whereas a bad brand pattern is only logged.
                replaceValue(root, "UI/Config/DeviceList/Icons/Optical", "BusType", OEM::Variant(std::string("(btUSB")));
            },
            "Could not start: Invalid regex" },
        { "icon without picture",
            [](OEM::Group& root) { root.group("UI/Config/DeviceList/Icons/Disk").removeValue("Image"); },
            "Could not start: Value 'Image' not found" },
    };
    for (const Case& test : cases) {
        std::string errorText;
        // A particular exit code is expected, not just any failure, so that a crash of the child
        // is not taken for an orderly end.
        EXPECT_EQ(inChild(changedBase(test.change), errorText), FatalExitCode) << test.what;
        EXPECT_NE(errorText.find(test.message), std::string::npos) << test.what << ": " << errorText;
    }

    // A switch of another type reads as off; start-up goes on.
    const std::string base = changedBase([](OEM::Group& root) {
        // The integer 1 is not a boolean and reads as false, although it is not zero; the real
        // boolean beside it reads as true. Only a missing key is fatal, not one of the wrong type.
        replaceValue(root, "Settings", "PretendSaveErrors", OEM::Variant(int32_t(1)));
        replaceValue(root, "Settings", "PretendScratchErrors", OEM::Variant(true));
    });
    TestController controller(base);
    EXPECT_FALSE(controller.pretendSaveErrors());
    EXPECT_TRUE(controller.pretendScratchErrors());
}

TEST_F(KNBaseControllerTest, ScanModes)
{
    // Numbers just outside the range on either side, and one further off, share the name "None"
    // with -1, so an unknown mode still has a text.
    const std::pair<int32_t, const char*> names[] = { { -1, "None" }, { 0, "ContentNonOverlapping" },
        { 1, "ContentOverlapping" }, { 2, "FileSystemUndelete" }, { 3, "FileSystemNormal" },
        { 4, "FileSystemExtended" }, { 5, "None" }, { 7, "None" }, { -2, "None" } };
    for (const auto& [mode, name] : names) {
        EXPECT_EQ(KNBaseController::scanModeName(mode), name) << mode;
        // Only 0 to 4 survive the way to a name and back. Mode 5, for instance, becomes "None",
        // and "None" reads back as -1.
        if (mode >= 0 && mode <= 4) {
            EXPECT_EQ(KNBaseController::scanModeFromName(name), mode);
        }
    }
    EXPECT_EQ(KNBaseController::scanModeFromName("None"), smNone);
    // Mode names are compared with their case, and a text that matches none gives smNone instead
    // of an error.
    EXPECT_EQ(KNBaseController::scanModeFromName("contentoverlapping"), smNone);

    TestController controller(programDir());
    EXPECT_EQ(controller.getScanMode(), smNone);
    controller.setScanMode(smContentOverlapping);
    EXPECT_EQ(controller.getScanMode(), smContentOverlapping);
    // Both file-system counts are 0 before an analysis.
    const std::pair<int32_t, bool> available[] = { { smNone, false }, { smContentNonOverlapping, true },
        { smContentOverlapping, true }, { smFileSystemUndelete, false }, { smFileSystemNormal, false },
        { smFileSystemExtended, true }, { 9, false } };
    for (const auto& [mode, expected] : available)
        EXPECT_EQ(controller.isScanModeAvailable(mode), expected) << mode;
    // With no file system found yet, the advice is a mode that reads content and needs none.
    EXPECT_EQ(controller.recommendedScanMode(), smContentOverlapping);
    // Without a selected device there is nothing to analyse.
    controller.analyzeSelectedDevice();
    // The call without a device must come back quietly and leave the count at its starting value.
    EXPECT_EQ(controller.confidentFileSystemCount(), 0);
}

// Without a settings store the choices live in the framework's tree for the run and are
// written nowhere.
TEST_F(KNBaseControllerTest, WorksWithoutASettingsStore)
{
    // Dropping RegistryPath is what leaves the controller without a store; the rest of the OEM is
    // as built.
    const std::string base = changedBase([](OEM::Group& root) { root.group("Settings").removeValue("RegistryPath"); });
    {
        // Lives in a block of its own, so it is destroyed before the folder is looked at and
        // anything written on shutdown would be found too.
        TestController controller(base);
        EXPECT_FALSE(controller.isConfigurationStored());
        // The setters here are partly static and partly members, while each value is read back
        // from the controller, which shows that both kinds reach the same tree.
        KNBaseController::setSaveDirectory("/data");
        EXPECT_EQ(controller.getSaveDirectory(), "/data");
        KNBaseController::setDataTypeCategoryEnabled(dtcAudio, true);
        EXPECT_TRUE(controller.isDataTypeCategoryEnabled(dtcAudio));
        KNBaseController::setSelectedBrand("Nikon");
        EXPECT_EQ(controller.getSelectedBrand(), "Nikon");
        controller.setShowAllDevices(true);
        EXPECT_TRUE(controller.getShowAllDevices());
    }
    // Checks the folder on disk and not the flag above: the choices could be read back during the
    // run, yet nothing of them may remain.
    EXPECT_FALSE(fs::exists(FScratch / "config/Korvane"));
}

// A state without a name is written as its number, so a log line still shows what came in: 5 gives
// "5" and -1 gives "-1".
TEST_F(KNBaseControllerTest, StateTextsForLogLines)
{
    const std::pair<int32_t, const char*> images[] = { { 0, "Idle" }, { 1, "Generating" }, { 2, "Unsupported" },
        { 3, "Failed" }, { 4, "Loaded" }, { 5, "5" }, { -1, "-1" } };
    for (const auto& [state, text] : images)
        EXPECT_EQ(KNBaseController::imageStateText(state), text);
    // Recovery states are a shorter list than image states: 3 is "Failed" for an image but has no
    // name here and stays "3".
    const std::pair<int32_t, const char*> recoveries[] = { { 0, "Recovering" }, { 1, "Recovered" }, { 2, "Canceled" },
        { 3, "3" } };
    for (const auto& [state, text] : recoveries)
        EXPECT_EQ(KNBaseController::recoveryStateText(state), text);
}

TEST_F(KNBaseControllerTest, LanguageIsStoredOnlyWhenItChanges)
{
    TestController controller(programDir());
    TranslationListener listener;
    const std::string current = controller.getTranslationManager()->currentLanguage();
    // An empty name would make the next step meaningless, as "set the language already in use"
    // needs one in use.
    ASSERT_FALSE(current.empty());
    // Choosing the language in use is not a change: no listener is told and no node is written, so
    // the default does not become a stored choice by accident.
    controller.setLanguage(current);
    EXPECT_EQ(listener.FChanges, 0);
    EXPECT_EQ(controller.getConfiguration()->findNode("Language"), nullptr);

    controller.setLanguage("xx"); // no such translation
    EXPECT_EQ(controller.getConfiguration()->findNode("Language"), nullptr);
    EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), current) << "the language in use stays";
}

// The name is cut at its first blank. If the part before it is a whole number, signed or not, that
// part and the one blank go; otherwise the name is returned as it came.
TEST(StripOrderPrefixTest, Table)
{
    // In "10  Canon" only the first of two blanks goes, leaving " Canon"; in "1 2 3" only the
    // first number goes. "5a" and a lone "-" are not numbers, so those names stay whole, and so
    // does "Sony 3", whose number comes after the blank.
    const std::pair<const char*, const char*> cases[] = {
        { "10 Canon", "Canon" },
        { "20 Width", "Width" },
        { "Sony 3", "Sony 3" },
        { "-5 Width", "Width" },
        { "+5 Width", "Width" },
        { " Width", "Width" }, // an empty text before the blank passes
        { "5a Width", "5a Width" },
        { "- Width", "- Width" },
        { "Width", "Width" },
        { "10  Canon", " Canon" },
        { "1 2 3", "2 3" },
    };
    for (const auto& [name, stripped] : cases)
        EXPECT_EQ(stripOrderPrefix(name), stripped) << name;
}

// Covers how a brand entry is read: the name gives the sort key and, without its number, the brand
// name; the text gives a list of patterns that are searched for in the short names of the file
// types.
TEST_F(KNBaseControllerTest, BrandsFromTheOEM)
{
    // The built brands are removed as a group first, so the indexes used below count only the six
    // entries added here.
    const std::string base = changedBase([](OEM::Group& root) {
        root.group("Settings").removeGroup("Brands");
        OEM::Group& brands = *root.group("Settings").addGroup("Brands");
        brands.addValue("9 Canon", OEM::Variant(std::string("ExifJPEG,CR2")));
        brands.addValue("10 Nikon", OEM::Variant(std::string("NEF")));
        brands.addValue("3 Sony", OEM::Variant(std::string("ARW; (broken")));
        brands.addValue("Sony 3", OEM::Variant(std::string("JPG;")));
        brands.addValue("3 Sony", OEM::Variant(std::string("SR2")));
        brands.addValue("20 Odd", OEM::Variant(int32_t(5)));
    });
    TestController controller(base);
    // Holds the full entry name next to the stripped one, so the order and the stripping are
    // checked in one comparison.
    std::vector<std::pair<std::string, std::string>> brands;
    for (const auto& brand : controller.brands())
        brands.emplace_back(brand->sortKey(), brand->brandName());
    // Byte order of the sort keys; equal keys keep the group's order.
    const std::vector<std::pair<std::string, std::string>> expected { { "10 Nikon", "Nikon" }, { "20 Odd", "Odd" },
        { "3 Sony", "Sony" }, { "3 Sony", "Sony" }, { "9 Canon", "Canon" }, { "Sony 3", "Sony 3" } };
    EXPECT_EQ(brands, expected);
    // A pattern that does not compile is reported with its entry's full name, and start-up goes on
    // with the other patterns and brands.
    EXPECT_TRUE(contains(controller.messages(), "3 Sony file type pattern '(broken' is not a valid regular expression"));

    // The index is a place in the sorted list, not in the order of adding: 1 is "20 Odd", 4 is "9
    // Canon" and 5 is "Sony 3".
    const auto typesOf = [&](size_t index) { return shortNames(controller.brands()[index]->fileTypes()); };
    const std::vector<std::string> canon = typesOf(4);
    EXPECT_TRUE(contains(canon, "ExifJPEG"));
    EXPECT_TRUE(contains(canon, "CR2"));
    EXPECT_FALSE(contains(canon, "NEF"));
    // A pattern may match anywhere in a name, so types beyond the two named ones are allowed as
    // long as they contain one of the texts. Lower case on both sides keeps this check from
    // depending on case.
    for (const std::string& name : canon) {
        std::string lower;
        for (char c : name)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(lower.find("exifjpeg") != std::string::npos || lower.find("cr2") != std::string::npos) << name;
    }
    // "JPG;" ends in a separator, which leaves an empty piece after it.
    EXPECT_EQ(typesOf(5).size(), controller.getFileTypeCount()); // the empty pattern matches every name
    EXPECT_TRUE(typesOf(1).empty()); // no text, no pattern
    // Two brands are called "Sony", at places 2 and 3. Looking one up by name gives the first of
    // them, so the second can be reached only through the list.
    EXPECT_EQ(controller.findBrand("Sony"), controller.brands()[2].get());
}

// A type is enabled when its category is on and, if a brand is chosen, the brand lists it too. The
// test steps through no category, one category, and two categories with a brand, applying the
// choice after each step.
TEST_F(KNBaseControllerTest, CategoriesAndBrandDecideTheEnabledTypes)
{
    TestController controller(programDir());
    const auto& types = controller.fileTypes();
    const auto categoryOf = [](EFileType type) {
        return KNBaseController::dataCategoryOfFileCategory(FileInf::fileTypeDefinition(type).FCategory);
    };

    // The setting is a bit mask, so 0 turns every category off at once. Writing it directly also
    // goes past the setter and its notice, which is why the counter below still starts at 1.
    controller.setting("EnabledDataTypeCategories").setInt(0);
    controller.applyEnabledDataTypeCategories();
    EXPECT_TRUE(enabledNames(controller).empty());
    EXPECT_FALSE(KNBaseController::anyDataTypeCategoryEnabled());

    KNBaseController::setDataTypeCategoryEnabled(dtcImage, true);
    // The setter announces each call, not each change, so a handler must cope with being told of a
    // state it already has.
    EXPECT_EQ(controller.FCategoryChanges, 1);
    KNBaseController::setDataTypeCategoryEnabled(dtcImage, true); // unchanged, still told
    EXPECT_EQ(controller.FCategoryChanges, 2);
    controller.applyEnabledDataTypeCategories();
    // No brand is chosen at this point, so the category alone decides.
    for (EFileType type : types)
        EXPECT_EQ(controller.isFileTypeEnabled(type), categoryOf(type) == dtcImage) << FileInf::fileTypeName(type);

    // With a brand: its types of the enabled categories only.
    KNBaseController::setDataTypeCategoryEnabled(dtcVideo, true);
    KNBaseController::setSelectedBrand("Canon");
    EXPECT_EQ(controller.FBrandChanges, 1);
    EXPECT_EQ(controller.getSelectedBrand(), "Canon");
    controller.applyEnabledDataTypeCategories();
    const std::vector<std::string> canon = shortNames(controller.findBrand("Canon")->fileTypes());
    for (EFileType type : types) {
        // Image is 0 and video is 1, the two categories now on, so "at most dtcVideo" means either
        // of them; audio, 2, and other, 3, fall out. Another enabled category would need this
        // condition changed.
        const bool expected = contains(canon, FileInf::fileTypeName(type)) && categoryOf(type) <= dtcVideo;
        EXPECT_EQ(controller.isFileTypeEnabled(type), expected) << FileInf::fileTypeName(type);
    }
    // The loop above would also pass if both sides were false throughout; this makes sure that
    // something is in fact enabled.
    EXPECT_TRUE(contains(enabledNames(controller), "CR2"));

    // A brand not in the list is stored as none and still announced; a stale stored brand is
    // reset when read.
    KNBaseController::setSelectedBrand("Leica");
    EXPECT_EQ(controller.FBrandChanges, 2);
    EXPECT_EQ(controller.setting("SelectedBrand").getString(), "");
    // Written past setSelectedBrand, which would not store an unlisted name, to stand for a choice
    // left over from a different brand list.
    controller.setting("SelectedBrand").setString("Minolta");
    EXPECT_EQ(controller.getSelectedBrand(), "");
    // Reading has a side effect: the getter clears the stored name itself and does not merely hide
    // it, so the stale brand is not met again.
    EXPECT_EQ(controller.setting("SelectedBrand").getString(), "");

    // dtcNone is bit 31.
    EXPECT_FALSE(controller.isDataTypeCategoryEnabled(dtcNone));
    // Only the top bit is set. The setting holds a signed 32-bit number, so the mask is cast and
    // reads as a negative value there.
    controller.setting("EnabledDataTypeCategories").setInt(int32_t(0x80000000u));
    EXPECT_TRUE(controller.isDataTypeCategoryEnabled(dtcNone));
    EXPECT_FALSE(controller.isDataTypeCategoryEnabled(dtcImage));
    KNBaseController::setDataTypeCategoryEnabled(dtcNone, false);
    // Clearing the one bit that was set leaves exactly 0, so the setter has not touched any other
    // bit.
    EXPECT_EQ(controller.setting("EnabledDataTypeCategories").getInt(), 0);

    const std::pair<int32_t, const char*> names[] = { { -1, "None" }, { 0, "Image" }, { 1, "Video" }, { 2, "Audio" },
        { 3, "Other" }, { 4, "None" }, { -5, "None" } };
    for (const auto& [category, name] : names) {
        EXPECT_EQ(KNBaseController::dataCategoryName(category), name);
        // Only the four real categories come back from their names; 4 and -5 are both called
        // "None", which reads back as dtcNone.
        if (category >= 0 && category <= 3) {
            EXPECT_EQ(KNBaseController::dataCategoryFromName(name), category);
        }
    }
    EXPECT_EQ(KNBaseController::dataCategoryFromName("None"), dtcNone);
    EXPECT_EQ(KNBaseController::dataCategoryFromName("image"), dtcNone);
    // Seven file categories fold into four for the user: text, documents and archives have no
    // switch of their own and go with "Other".
    const std::pair<FileInf::EFileCategory, EDataTypeCategory> categories[] = { { FileInf::fcImage, dtcImage },
        { FileInf::fcVideo, dtcVideo }, { FileInf::fcAudio, dtcAudio }, { FileInf::fcText, dtcOther },
        { FileInf::fcDocument, dtcOther }, { FileInf::fcArchive, dtcOther }, { FileInf::fcOther, dtcOther } };
    for (const auto& [file, data] : categories)
        EXPECT_EQ(KNBaseController::dataCategoryOfFileCategory(file), data);
}

// A type's elements are gathered from three levels: entries directly under MetaInfo for every
// type, those of its category's group, and those of its own group inside that. The gathered
// entries are then sorted together by full name, and repeats are kept.
TEST_F(KNBaseControllerTest, MetaInfoListsPerCategoryAndType)
{
    const std::string base = changedBase([](OEM::Group& root) {
        root.group("Settings").removeGroup("MetaInfo");
        OEM::Group& meta = *root.group("Settings").addGroup("MetaInfo");
        meta.addValue("Width", OEM::Variant(true));
        meta.addValue("10 FileSize", OEM::Variant(true));
        // An entry must be the boolean true to count; this one is switched off.
        meta.addValue("30 Hidden", OEM::Variant(false));
        meta.addValue("40 NoSuchElement", OEM::Variant(true));
        OEM::Group& image = *meta.addGroup("Image");
        image.addValue("5 Width", OEM::Variant(true));
        image.addValue("10 FileSize", OEM::Variant(true));
        // The integer 1 does not count as true, so Height is missing from all the lists below.
        image.addValue("50 Height", OEM::Variant(int32_t(1)));
        // Applies to PNG alone. Sorting is by bytes, so "2 BitsPerPixel" comes after "10
        // FileSize": '2' is greater than '1', whatever the numbers say.
        image.addGroup("PNG")->addValue("2 BitsPerPixel", OEM::Variant(true));
    });
    TestController controller(base);
    using namespace FileInf;
    // Byte order of the full names: "10 FileSize" twice, "2 BitsPerPixel", "40 ...", "5 Width", "Width".
    EXPECT_EQ(controller.metaInfoElements(ftPNG),
        (std::vector<EInfoElement> { ieFileSize, ieFileSize, ieBitsPerPixel, ieWidth, ieWidth }));
    // Has no group of its own, so it gets the general and the image entries: "10 FileSize" twice,
    // then "5 Width", then "Width".
    EXPECT_EQ(controller.metaInfoElements(ftExifJPEG), (std::vector<EInfoElement> { ieFileSize, ieFileSize, ieWidth, ieWidth }));
    // PDF is not an image, so only the two valid general entries remain.
    EXPECT_EQ(controller.metaInfoElements(ftPDF), (std::vector<EInfoElement> { ieFileSize, ieWidth }));
    const std::vector<std::string> messages = controller.messages();
    // The message names the element without its "40 " and ends in a blank. contains compares whole
    // lines, so that blank has to stay in the expected text.
    EXPECT_TRUE(contains(messages, "While processing PNG: NoSuchElement isn't a valid file info element name "));

    // Lines with the translated label and value; none for the width the file does not have.
    FileInfo info;
    info.setFileType(ftPDF);
    info.setFileSize(2048);
    std::vector<std::pair<std::u16string, std::u16string>> lines;
    controller.fillInMetaInfoVars(info, lines);
    // The list for PDF asks for file size and width, but only the size was set on this file.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, u"File size");
    // Looks for the digit alone, which leaves the unit and the number format open.
    EXPECT_NE(lines[0].second.find(u"2"), std::u16string::npos);
}

// The product's information lines name a file's type as users know it and say yes or no, never
// the type's code or "true" and "false".
TEST_F(KNBaseControllerTest, MetaInfoLinesSayTypesAndSwitchesInWords)
{
    TestController controller(programDir());
    using namespace FileInf;
    // expected need not name every line the controller gives: each entry is looked up by its
    // label, and other lines are passed over.
    struct Case {
        EFileType type;
        int encrypted; // -1: not set
        std::vector<std::pair<std::u16string, std::u16string>> expected; // the lines looked at
    };
    // The three kinds of JPEG are separate types inside the program but read the same to the user.
    // ZIP appears twice to cover both values of the encrypted flag.
    const Case cases[] = {
        { ftJFIFJPEG, -1, { { u"File type", u"JPEG" } } },
        { ftExifJPEG, -1, { { u"File type", u"JPEG" } } },
        { ftGenericJPEG, -1, { { u"File type", u"JPEG" } } },
        { ftPNG, -1, { { u"File type", u"PNG" } } },
        { ftOLEStream, -1, { { u"File type", u"OLE" } } },
        { ftZIP, 0, { { u"File type", u"ZIP" }, { u"Encrypted", u"No" } } },
        { ftZIP, 1, { { u"File type", u"ZIP" }, { u"Encrypted", u"Yes" } } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(fileTypeName(test.type));
        FileInfo info;
        info.setFileType(test.type);
        // Left uncalled for -1, because "not set" differs from "not encrypted": setting the flag
        // to false gives a line that says "No".
        if (test.encrypted >= 0)
            info.setEncrypted(test.encrypted == 1);
        std::vector<std::pair<std::u16string, std::u16string>> lines;
        controller.fillInMetaInfoVars(info, lines);
        for (const auto& expected : test.expected) {
            const auto line = std::find_if(
                lines.begin(), lines.end(), [&](const auto& shown) { return shown.first == expected.first; });
            // Ends the test if the label is missing, since the next line reads through the
            // iterator and the end must not be read.
            ASSERT_NE(line, lines.end()) << Utils::toUTF8(expected.first);
            EXPECT_EQ(Utils::toUTF8(line->second), Utils::toUTF8(expected.second));
        }
    }
}

// Metadata read from a recovered file reaches the information lines visible: no line break,
// escape sequence or reordering character of the file's own survives into the text.
TEST_F(KNBaseControllerTest, MetaInfoValuesAreShownVisibly)
{
    const std::string base = changedBase([](OEM::Group& root) {
        root.group("Settings").removeGroup("MetaInfo");
        // Misc1 is the only element asked for, so the single line checked below is known to be
        // this one.
        root.group("Settings").addGroup("MetaInfo")->addValue("Misc1", OEM::Variant(true));
    });
    TestController controller(base);
    FileInf::FileInfo info;
    info.setFileType(FileInf::ftPDF);
    info.setMisc1("Tom & Jerry\n\x1B[2J\u202Efdp.exe\xFF");
    std::vector<std::pair<std::u16string, std::u16string>> lines;
    controller.fillInMetaInfoVars(info, lines);
    ASSERT_EQ(lines.size(), 1u);
    // Each of them is spelled out as plain characters, the line break for example as the four
    // characters \x0A, while the ampersand and the ordinary text pass through unchanged.
    EXPECT_EQ(Utils::toUTF8(lines[0].second), "Tom & Jerry\\x0A\\x1B[2J\\u202Efdp.exe\\xFF");
}

// Only the image group has an entry, so PNG finds one through its category and PDF finds none on
// any level.
TEST_F(KNBaseControllerTest, ATypeWithoutMetaInfoIsReportedOnce)
{
    const std::string base = changedBase([](OEM::Group& root) {
        root.group("Settings").removeGroup("MetaInfo");
        root.group("Settings").addGroup("MetaInfo")->addGroup("Image")->addValue("FileSize", OEM::Variant(true));
    });
    TestController controller(base);
    const std::vector<std::string> messages = controller.messages();
    // The messages are read before any elements are asked for, so the one report comes from
    // start-up and not from a later lookup.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "FileType PDF has no defined metainfo elements"), 1);
    EXPECT_FALSE(contains(messages, "FileType PNG has no defined metainfo elements"));
}

namespace {

// Reads plain numbers and fractions: "30000/1001" gives about 29.97. A text that is no number
// gives 0, which the callers' comparisons then turn into a failure.
double numberOf(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash != std::string::npos) // ffprobe's rates are fractions ("25/1")
        return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
    return std::atof(text.c_str());
}

// Also drops the newline that ends a tool's output. Text without a newline is returned whole,
// since substr accepts npos as its length.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

} // namespace

// The information lines of real files, made by real tools, say what ffprobe and exiftool read
// in them; a value that a file does not hold gives no line at all, and no line shows only its
// label or unit.
TEST_F(KNBaseControllerTest, MetaInfoLinesAgreeWithFfprobeAndExiftool)
{
    // One missing tool skips the whole test, before anything is made. "command -v" belongs to the
    // shell and fails for a program that cannot be found.
    for (const char* program : { "ffmpeg", "ffprobe", "exiftool", "python3" })
        if (std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << program << " is not installed";
    TestController controller(programDir());
    const std::string made = FScratch / "made";
    fs::create_directories(made);
    const std::string ffmpeg = "ffmpeg -v error -y ";
    // This text and the next one end in "d=", so each case appends its length in seconds straight
    // after them.
    const std::string picture = "-f lavfi -i testsrc=s=160x120:r=25:d=";
    const std::string sound = " -f lavfi -i sine=f=440:r=44100:d=";
    const std::string fixtures = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
    const std::string pictures = std::string(TEST_SOURCE_ROOT) + "/contentrecognition/tests/data/";
    struct Case {
        std::string FFile;
        std::string FMake; // the command that makes it; empty for a fixture
        std::vector<std::u16string> FLabels; // the lines, in order
    };
    // The label lists are complete and in order, so they also say what must not appear: the PDF,
    // for instance, has no resolution and the WAV file no bit rate.
    const std::vector<Case> cases = {
        { made + "/tone.wav", ffmpeg + "-f lavfi -i sine=f=440:r=22050:d=10",
            { u"File type", u"File size", u"Duration", u"Sample rate" } },
        { made + "/song.mp3", ffmpeg + "-f lavfi -i sine=f=440:r=44100:d=64.3 -c:a libmp3lame -b:a 128k",
            { u"File type", u"File size", u"Duration", u"Sample rate", u"Audio bit rate" } },
        { made + "/clip.mpg", ffmpeg + picture + "8.3" + sound + "8.3 -c:v mpeg1video -c:a mp2 -f mpeg",
            { u"File type", u"File size", u"Resolution", u"Duration", u"Frame rate", u"Bit rate" } },
        { made + "/clip.mp4", ffmpeg + picture + "4" + sound + "4 -c:v libx264 -c:a aac",
            { u"File type", u"File size", u"Resolution", u"Duration", u"Frame rate", u"Bit rate" } },
        { made + "/clip.mov", ffmpeg + picture + "3" + sound + "3 -c:v libx264 -c:a aac",
            { u"File type", u"File size", u"Resolution", u"Duration", u"Frame rate", u"Bit rate" } },
        { made + "/clip.m4v", ffmpeg + picture + "2 -c:v libx264 -f mp4",
            { u"File type", u"File size", u"Resolution", u"Duration", u"Frame rate", u"Bit rate" } },
        { pictures + "exif_thumbnail_160x120.jpg", "",
            { u"File type", u"File size", u"Resolution", u"Device name", u"Date taken", u"ISO speed",
                u"Exposure time", u"Aperture" } },
        { fixtures + "zip_descriptors.zip", "",
            { u"File type", u"File size", u"Files", u"Folders", u"Unpacked size", u"Encrypted" } },
        { fixtures + "doc_gs.pdf", "", { u"File type", u"File size" } },
        { fixtures + "office_xlsx_zip.xlsx", "", { u"File type", u"File size" } },
        { fixtures + "office_odt_zip.odt", "", { u"File type", u"File size" } },
    };
    // Chooses the stream by the entry's name: "stream=avg_frame_rate" contains "frame" and asks
    // the video stream, "stream=sample_rate" asks the audio stream. For "format=" entries the
    // choice does not matter, as they describe the whole file. Only the bare value is printed.
    const auto probe = [](const std::string& file, const std::string& entries) {
        return firstLine(ShellTest::runCommand("ffprobe -v error -select_streams "
            + std::string(entries.find("frame") != std::string::npos ? "v" : "a") + " -show_entries "
            + entries + " -of default=nw=1:nk=1 '" + file + "'"));
    };
    // With -s3 exiftool prints the value without the tag's name, so it can be compared as it is.
    const auto exif = [](const std::string& file, const std::string& tag) {
        return firstLine(ShellTest::runCommand("exiftool -s3 -" + tag + " '" + file + "'"));
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.FFile);
        // Fixtures have no command and are read where they lie. Input comes from /dev/null because
        // ffmpeg otherwise reads keys from the terminal while it works.
        if (!test.FMake.empty())
            ASSERT_EQ(std::system((test.FMake + " '" + test.FFile + "' </dev/null").c_str()), 0);
        std::ifstream in(test.FFile, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as the
        // declaration of a function.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        // Gets the bytes and no file name, so the type must come from the content; an extension
        // cannot help.
        const std::unique_ptr<FileInf::FileInfo> info = FileInf::identifyBuffer(bytes.data(), bytes.size());
        std::vector<std::pair<std::u16string, std::u16string>> lines;
        controller.fillInMetaInfoVars(*info, lines);
        std::vector<std::u16string> labels;
        // labels keeps the order and any repeats for the list comparison; this map is for looking
        // up single values afterwards.
        std::map<std::u16string, std::string> shown;
        for (const auto& [label, value] : lines) {
            labels.push_back(label);
            shown[label] = Utils::toUTF8(value);
            // Something besides a unit: a digit or a word of the file's.
            EXPECT_NE(Utils::toUTF8(value).find_first_not_of(" "), std::string::npos) << Utils::toUTF8(label);
            EXPECT_EQ(Utils::toUTF8(value).find("  "), std::string::npos) << Utils::toUTF8(value);
        }
        EXPECT_EQ(labels, test.FLabels);

        const std::string file = test.FFile;
        // The blocks from here on run only for lines that were shown. A line missing by mistake
        // does not go unnoticed, as the comparison of the labels has already failed then.
        if (shown.count(u"Duration")) {
            const double seconds = numberOf(probe(file, "format=duration"));
            // Guards the comparison below: if ffprobe failed or printed no number, the value would
            // be 0.
            ASSERT_GT(seconds, 0);
            EXPECT_NEAR(info->duration(), seconds, 0.1);
        }
        if (shown.count(u"Sample rate")) {
            EXPECT_EQ(shown[u"Sample rate"], probe(file, "stream=sample_rate") + " Hz");
        }
        if (shown.count(u"Frame rate")) {
            EXPECT_NEAR(info->videoFramesPerSecond(), numberOf(probe(file, "stream=avg_frame_rate")), 0.01);
            // The number itself was compared with ffprobe just above; this checks only that the
            // line is the element's own text with its unit behind it.
            EXPECT_EQ(shown[u"Frame rate"],
                info->valueText(FileInf::ieVideoFramesPerSecond) + " frames per second");
        }
        if (shown.count(u"Bit rate") && info->fileType() != FileInf::ftMPEG1) {
            // A program stream's rate is the rate its packs are multiplexed at, not an average.
            EXPECT_NEAR(info->bitRate(), numberOf(probe(file, "format=bit_rate")), 0.02 * info->bitRate());
        }
        // In this table only the photograph has an aperture, so the label stands for all its
        // camera lines.
        if (shown.count(u"Aperture")) {
            EXPECT_EQ(shown[u"Aperture"], exif(file, "FNumber"));
            EXPECT_EQ(shown[u"Exposure time"], exif(file, "ExposureTime") + " s");
            // This maker's model does not repeat its name: both are shown.
            EXPECT_EQ(shown[u"Device name"], exif(file, "Make") + " " + exif(file, "Model"));
            // exiftool prints the date in Exif's own form, so it goes through the same conversion
            // as the line; the conversion has its own test below.
            EXPECT_EQ(
                shown[u"Date taken"], KNBaseController::localTimeStampText(exif(file, "DateTimeOriginal")));
            // The first colon being also the last means there is just one, as in "19:23"; seconds
            // or an Exif date would bring more.
            EXPECT_EQ(shown[u"Date taken"].find(':'), shown[u"Date taken"].rfind(':'))
                << "no seconds, no Exif form";
        }
        if (shown.count(u"Folders")) {
            // Counts the distinct paths in front of each slash, so "a/b/c.txt" gives "a" and
            // "a/b", two folders, even if the archive has no entries for them. Starting at 1
            // leaves out a slash at the very beginning.
            const std::string zip = "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); ";
            const std::string folders = firstLine(ShellTest::runCommand("python3 -c \"" + zip
                + "print(len({n[:i] for n in z.namelist() for i in range(1, len(n)) if n[i] == '/'}))\" '"
                + file + "'"));
            EXPECT_EQ(shown[u"Folders"], folders);
            const std::string unpacked = firstLine(ShellTest::runCommand(
                "python3 -c \"" + zip + "print(sum(i.file_size for i in z.infolist()))\" '" + file + "'"));
            EXPECT_EQ(std::to_string(info->uncompressedSize()), unpacked);
        }
    }
}

// Exif's and the record's own dates in the user's format, exposure times as photographers say
// them; texts of other forms stay as they are.
TEST(MetaInfoTextsTest, TimeStampsAndExposureTimes)
{
    // In the C locale a date reads month/day/year with two digits each, which the expected texts
    // rely on. LC_ALL outranks LC_TIME, so it is taken out as well.
    Environment time("LC_TIME", "C");
    Environment all("LC_ALL", nullptr);
    EXPECT_EQ(KNBaseController::localTimeStampText("2015:11:14 19:23:29"), "11/14/15 19:23");
    EXPECT_EQ(KNBaseController::localTimeStampText("2015/11/14 19:23:29"), "11/14/15 19:23");
    // A text is converted only if all of it fits: month 13, a missing time, mixed separators or
    // anything after the seconds leaves it unchanged, so an odd value is still shown as the file
    // has it.
    for (const char* kept : { "", "2015:13:14 19:23:29", "2015:11:14", "Saturday", "2015:11/14 19:23:29",
             "2015:11:14 19:23:29 extra" })
        EXPECT_EQ(KNBaseController::localTimeStampText(kept), kept);
    // Whole seconds stay whole, and a fraction that reduces to one over something is written so:
    // 10/1250 becomes 1/125. Others become decimals, as 3/10 gives 0.3. A zero on either side
    // gives an empty text, which also avoids dividing by zero.
    const std::tuple<uint64_t, uint64_t, const char*> exposures[] = {
        { 8, 1, "8" },
        { 1, 125, "1/125" },
        { 10, 1250, "1/125" },
        { 1, 4, "1/4" },
        { 3, 10, "0.3" },
        { 13, 10, "1.3" },
        { 0, 1, "" },
        { 1, 0, "" },
    };
    for (const auto& [numerator, denominator, text] : exposures)
        EXPECT_EQ(KNBaseController::exposureTimeText(numerator, denominator), text)
            << numerator << "/" << denominator;
}
