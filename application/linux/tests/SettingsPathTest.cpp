// Where the settings of a key path live on Linux, and the stores made for them: the user's
// keys under $XDG_CONFIG_HOME in private folders, machine keys and shallow keys never written.
#include "application/linux/src/SettingsPath.h"
#include "application/src/Configuration/StoreXMLFile.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ScopedEnvironment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Sets an environment variable for the scope of a test.
using Environment = ScopedEnvironment;

// A path that cannot be read gives 0, which matches none of the modes expected below, so a missing
// folder fails the comparison. The mask 07777 keeps the set-user, set-group and sticky bits next
// to the permissions, so a stray one of them shows up as well.
mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

TEST(SettingsPathTest, KeyPathsMapToFiles)
{
    ScratchFolder config;
    Environment xdg("XDG_CONFIG_HOME", config.path().string());
    const std::string base = config.path().string();
    struct Case {
        const char* key;
        std::string file; // empty: no usable key
        bool readOnly;
    };
    // Both separators work, and a Software level right below the root is dropped, also when
    // spelled SOFTWARE, while HKCU\Other\A\B keeps its Other. The root name is matched by case:
    // hkcu gives no file. Levels of dots are refused, which keeps a key from leading out of the
    // settings folder.
    const Case cases[] = {
        { "HKCU\\Software\\Maker\\Product", base + "/Maker/Product/settings.xml", false },
        { "HKCU/Software/Maker/Product", base + "/Maker/Product/settings.xml", false },
        { "HKEY_CURRENT_USER\\Software\\A\\B\\C", base + "/A/B/C/settings.xml", false },
        { "HKCU\\SOFTWARE\\A\\B", base + "/A/B/settings.xml", false },
        { "HKCU\\Other\\A\\B", base + "/Other/A/B/settings.xml", false },
        { "HKCU\\Software\\Product", base + "/Product/settings.xml", true }, // save refused below three levels
        { "HKCU\\Software\\Product\\", base + "/Product/settings.xml", true },
        { "HKLM\\Software\\Maker\\Product", "/etc/xdg/Maker/Product/settings.xml", true },
        { "HKEY_LOCAL_MACHINE/Software/Maker/Product", "/etc/xdg/Maker/Product/settings.xml", true },
        { "hkcu\\Software\\Maker\\Product", "", true },
        { "HKCR\\Software\\Maker\\Product", "", true },
        { "HKCU", "", true },
        { "HKCU\\Software", "", true },
        { "HKCU\\Software\\..\\..\\etc", "", true },
        { "HKCU\\Software\\Maker\\.\\Product", "", true },
        { "", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts as the opposite of what machine, shallow and refused keys expect, so the call has
        // to set it for them.
        bool readOnly = false;
        EXPECT_EQ(Linux::settingsFileOfKey(c.key, readOnly), c.file);
        EXPECT_EQ(readOnly, c.readOnly);
        // A store comes back even for a key without a file; it then has an empty file name and is
        // read-only.
        const auto store = Configuration::createStore(c.key);
        ASSERT_TRUE(store);
        const auto* xml = dynamic_cast<const Configuration::StoreXMLFile*>(store.get());
        ASSERT_TRUE(xml);
        EXPECT_EQ(xml->fileName(), c.file);
        EXPECT_EQ(xml->isReadOnly(), c.readOnly);
    }
}

TEST(SettingsPathTest, WithoutXDGConfigHomeTheHomeFolderServes)
{
    ScratchFolder home;
    Environment homeVariable("HOME", home.path().string());
    Environment relative("XDG_CONFIG_HOME", "relative/ignored");
    // Starts true, so the check below holds only when the call clears it.
    bool readOnly = true;
    EXPECT_EQ(Linux::settingsFileOfKey("HKCU\\Software\\A\\B", readOnly), home / ".config/A/B/settings.xml");
    EXPECT_FALSE(readOnly);
}

TEST(SettingsPathTest, UserStoresWriteIntoPrivateFoldersMachineStoresNever)
{
    ScratchFolder config;
    Environment xdg("XDG_CONFIG_HOME", config.path().string());
    const auto store = Configuration::createStore("HKCU\\Software\\KnTestMaker\\Product");
    ASSERT_TRUE(store->create());
    const std::string file = config / "KnTestMaker/Product/settings.xml";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(modeOf(config / "KnTestMaker"), 0700u);
    EXPECT_EQ(modeOf(config / "KnTestMaker/Product"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    Configuration::ConfigNode tree("", "");
    tree.node("DebugLog").setInt(1);
    ASSERT_TRUE(store->save(&tree));
    // A new store, asked with the other separator, reads the value back, so it must come from the
    // file and not from the state of the first store.
    EXPECT_EQ(Configuration::createStore("HKCU/Software/KnTestMaker/Product")->load()->findNode("DebugLog")->getInt(), 1);

    // One folder below Software is too shallow to be written, and the refused calls must not leave
    // that folder behind.
    const auto shallow = Configuration::createStore("HKCU\\Software\\KnTestShallow");
    EXPECT_FALSE(shallow->create());
    EXPECT_FALSE(shallow->save(&tree));
    EXPECT_FALSE(std::filesystem::exists(config / "KnTestShallow"));

    const auto machine = Configuration::createStore("HKLM\\Software\\KnTestNeverWritten\\Product");
    EXPECT_FALSE(machine->create());
    EXPECT_FALSE(machine->save(&tree));
    EXPECT_EQ(machine->load(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("/etc/xdg/KnTestNeverWritten"));

    // The lower-case root yields no file name, so create, load and save all have to fail without a
    // file to work on.
    const auto unusable = Configuration::createStore("hkcu\\Software\\X\\Y");
    EXPECT_FALSE(unusable->create());
    EXPECT_EQ(unusable->load(), nullptr);
    EXPECT_FALSE(unusable->save(&tree));
}
