// Save folders of the recovery controller under a test HOME: the documents folder of the XDG
// user directories or HOME itself, the translated folder names and their fallbacks, the
// setting "SaveDir" and the target folder of a category.
#include "recovery/linux/tests/KNControllerTesting.h"

#include "application/src/Configuration/ConfigValue.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace KNControllerTesting;
using namespace KNApp;

class SaveFoldersTest : public ControllerTest {
protected:
    std::string home() const { return FScratch / "home"; }
    void userDirs(const std::string& text) const
    {
        fs::create_directories(FScratch / "config");
        std::ofstream(FScratch / "config/user-dirs.dirs") << text;
    }
};

TEST_F(SaveFoldersTest, DefaultFolderBelowTheDocumentsFolder)
{
    struct Case {
        const char* what;
        std::string userDirs; // none when empty
        std::string documents; // below HOME; empty: HOME itself
    };
    const std::string absolute = FScratch / "elsewhere/Docs";
    const Case cases[] = {
        { "no user-dirs.dirs", "", "" },
        { "documents below HOME", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/Dokumente" },
        { "absolute path", "XDG_DOCUMENTS_DIR=\"" + absolute + "\"\n", absolute },
        { "disabled (HOME itself)", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "" },
        { "relative path is ignored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", "" },
        { "the last line holds", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\n  XDG_DOCUMENTS_DIR = \"$HOME/B\"\n", "/B" },
    };
    for (const Case& test : cases) {
        fs::remove(FScratch / "config/user-dirs.dirs");
        if (!test.userDirs.empty())
            userDirs(test.userDirs);
        TestController controller(programDir());
        std::string documents = home();
        if (!test.documents.empty())
            documents = test.documents[0] == '/' && test.documents.rfind(FScratch.path().string(), 0) == 0
                ? test.documents
                : home() + test.documents;
        EXPECT_EQ(controller.getDefaultSaveDirectory(), documents + "/Recovered Files") << test.what;
        EXPECT_TRUE(fs::is_directory(documents)) << test.what; // made when missing
        EXPECT_EQ(controller.getSaveDirectory(), controller.getDefaultSaveDirectory()) << test.what;
    }

    // A documents folder that cannot be made: HOME/Recovered.
    std::ofstream(home() + "/file") << "x";
    userDirs("XDG_DOCUMENTS_DIR=\"$HOME/file/Documents\"\n");
    TestController controller(programDir());
    EXPECT_EQ(controller.getDefaultSaveDirectory(), home() + "/Recovered");
}

// Started through pkexec (HOME is root's) or sudo, the default folder lies in the home of the
// user who started it, as the password database gives it; a user whose home is missing gets
// none made for them, and the folder stays below HOME.
TEST_F(SaveFoldersTest, UnderPkexecOrSudoTheDefaultFolderIsTheInvokingUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root acts for another user";
    // Users of this machine's password database: one with a home folder, one without.
    struct User {
        std::string uid, home;
    };
    std::vector<User> users;
    ::setpwent();
    while (const passwd* user = ::getpwent()) {
        if (user->pw_uid == 0 || !user->pw_dir || user->pw_dir[0] != '/')
            continue;
        std::error_code error;
        const bool exists = fs::is_directory(user->pw_dir, error);
        if (users.empty() ? exists : users.size() == 1 && !exists)
            users.push_back({ std::to_string(user->pw_uid), user->pw_dir });
    }
    ::endpwent();
    ASSERT_FALSE(users.empty()) << "no user with a home folder in the password database";

    struct Case {
        const char* what;
        const char* pkexec;
        const char* sudo;
        std::string folder;
    };
    std::vector<Case> cases = {
        { "pkexec", users[0].uid.c_str(), nullptr, users[0].home + "/Recovered Files" },
        { "sudo", nullptr, users[0].uid.c_str(), users[0].home + "/Recovered Files" },
        { "neither", nullptr, nullptr, home() + "/Recovered Files" },
    };
    if (users.size() > 1)
        cases.push_back({ "pkexec, no home", users[1].uid.c_str(), nullptr, home() + "/Recovered Files" });
    for (const Case& test : cases) {
        Environment pkexec("PKEXEC_UID", test.pkexec);
        Environment sudo("SUDO_UID", test.sudo);
        Environment sudoGroup("SUDO_GID", nullptr);
        TestController controller(programDir());
        EXPECT_EQ(controller.getDefaultSaveDirectory(), test.folder) << test.what;
        EXPECT_EQ(controller.getSaveDirectory(), test.folder) << test.what;
    }
    if (users.size() > 1) {
        EXPECT_FALSE(fs::exists(users[1].home)) << "a home was made for uid " << users[1].uid;
    }
}

TEST_F(SaveFoldersTest, SaveDirAndTargetFolders)
{
    TestController controller(programDir());
    const std::string fallback = controller.getDefaultSaveDirectory();

    KNBaseController::setSaveDirectory(fallback);
    EXPECT_EQ(controller.setting("SaveDir").getString(), ""); // the default follows the language
    EXPECT_EQ(controller.FSaveDirChanges, 1);
    KNBaseController::setSaveDirectory("/data/");
    EXPECT_EQ(controller.setting("SaveDir").getString(), "/data/");
    KNBaseController::setSaveDirectory("/data/");
    EXPECT_EQ(controller.FSaveDirChanges, 3); // told also when nothing changed
    EXPECT_EQ(controller.getSaveDirectory(), "/data/");

    // Before the first scan: the save folder and one separator.
    EXPECT_EQ(controller.getTargetDirectory(dtcImage), "/data/Pictures");
    EXPECT_EQ(controller.getTargetDirectory(dtcNone), "/data/");
    controller.setScanFolderName("2024-05-01 10.30");
    // The product sorts by category, with the translated folder names.
    const std::pair<int32_t, const char*> targets[] = { { dtcImage, "/data/2024-05-01 10.30/Pictures" },
        { dtcVideo, "/data/2024-05-01 10.30/Videos" }, { dtcAudio, "/data/2024-05-01 10.30/Audio" },
        { dtcOther, "/data/2024-05-01 10.30/Other Files" }, { dtcNone, "/data/2024-05-01 10.30" },
        { 7, "/data/2024-05-01 10.30/Files" } };
    for (const auto& [category, target] : targets)
        EXPECT_EQ(controller.getTargetDirectory(category), target) << category;
}

// A customer name puts the results into a folder of that name in the default folder, whatever
// the setting says; a name that is not one folder name is not used.
TEST_F(SaveFoldersTest, CustomerNameFolder)
{
    TestController controller(programDir());
    KNBaseController::setSaveDirectory("/data");
    const std::string fallback = controller.getDefaultSaveDirectory();
    const std::pair<const char*, std::string> cases[] = { { "  Smith", fallback + "/  Smith" }, { "", "/data" },
        { "..", "/data" }, { "a/b", "/data" }, { ".", "/data" } };
    for (const auto& [name, folder] : cases) {
        controller.setCustomerName(name);
        EXPECT_EQ(controller.getSaveDirectory(), folder) << name;
    }
}

TEST_F(SaveFoldersTest, CategorySwitch)
{
    struct Case {
        const char* what;
        std::function<void(OEM::Group&)> change;
        const char* target;
    };
    const Case cases[] = {
        { "absent", [](OEM::Group& root) { root.group("Settings").removeValue("CategorySaveDirectories"); }, "/d/scan" },
        { "false", [](OEM::Group& root) { replaceValue(root, "Settings", "CategorySaveDirectories", OEM::Variant(false)); },
            "/d/scan" },
        { "of another type",
            [](OEM::Group& root) { replaceValue(root, "Settings", "CategorySaveDirectories", OEM::Variant(int32_t(1))); },
            "/d/scan" },
        { "true", [](OEM::Group& root) { replaceValue(root, "Settings", "CategorySaveDirectories", OEM::Variant(true)); },
            "/d/scan/Videos" },
    };
    for (const Case& test : cases) {
        TestController controller(changedBase(test.change));
        controller.setting("SaveDir").setString("\\d\\");
        controller.setScanFolderName("scan");
        EXPECT_EQ(controller.getTargetDirectory(dtcVideo), test.target) << test.what;
    }
}

// Translated folder names are one folder name each; missing translations give the English
// names instead of the translation system's marker.
TEST_F(SaveFoldersTest, TranslatedNamesAreSafeAndHaveFallbacks)
{
    const std::string base = changedBase([](OEM::Group&) { });
    changeTranslation(base,
        { { "Generic.SaveDirectory", "" }, { "Generic.CategorySaveDirectoryImage", "" },
            { "Generic.CategorySaveDirectoryVideo", "../../.ssh" }, { "Generic.CategorySaveDirectoryAudio", "Musik/Hörbuch" },
            { "Generic.CategorySaveDirectoryOther", ".." } });
    {
        TestController controller(base);
        EXPECT_EQ(controller.getDefaultSaveDirectory(), home() + "/Recovered");
        const std::pair<int32_t, const char*> names[] = { { dtcImage, "Image" }, { dtcVideo, ".._.._.ssh" },
            { dtcAudio, "Musik_Hörbuch" }, { dtcOther, "__" }, { dtcNone, "" } };
        for (const auto& [category, name] : names)
            EXPECT_EQ(controller.getCategoryFolderName(category), name) << category;
    }

    const std::string renamed = changedBase([](OEM::Group&) { });
    changeTranslation(renamed, { { "Generic.SaveDirectory", "Gerettet/../x" } });
    TestController second(renamed);
    EXPECT_EQ(second.getDefaultSaveDirectory(), home() + "/Gerettet_.._x");
}
