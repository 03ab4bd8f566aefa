// KNApp::WorkDirectories: the volume list from the owner's devices, the setting's text both
// ways, work files (private, pre-sized, spread over equal volumes, refused through a link),
// the scratch folder's name checks, fault injection, the clean-up of work files only, and the end of a
// run's renaming of its work folders aside.
#include "recovery/src/KNApp/WorkDirectories.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/tests/WorkDirectoriesTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using KNApp::WorkDirectories;
namespace fs = std::filesystem;

namespace {

// The tests compare permissions for equality, so a stray group or other bit fails just as a
// missing owner bit does.
constexpr auto OwnerOnlyFolder = fs::perms::owner_all;
constexpr auto OwnerOnlyFile = fs::perms::owner_read | fs::perms::owner_write;

// Gives a test its own folders, product settings and a WorkDirectories built on both. The volume
// list stays empty until a test fills it, through useFolders or by calling initVolumeList itself.
struct Fixture {
    // pretend goes straight to WorkDirectories and turns on the injected failures of createFile.
    // Tests that need exact results leave it false.
    explicit Fixture(const std::string& scratchDir = ".KNWork", bool pretend = false)
        : OEM(oemWithScratchDir(scratchDir))
        , Work(*OEM, pretend)
    {
        // Set before a volume list is built: initVolumeList gives the volume that holds the
        // temporary folder this path as its WorkDir, and priority 1.
        Work.setTemporaryFolder(Machine.Temporary);
    }
    /// Folders of the test as volumes of priority 2 (their roots are not the temporary
    /// folder's mount point).
    std::vector<std::string> folders(int count)
    {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i) {
            result.push_back(Machine.Folder / ("volume" + std::to_string(i)));
            fs::create_directory(result.back());
            // create_directory is subject to the umask, so the mode is set explicitly and does not
            // depend on who runs the tests.
            fs::permissions(result.back(), fs::perms::owner_all);
        }
        return result;
    }
    // Makes one fixed device per root, then settles the scratch folder's name. Nothing is created
    // on disk here, so a test can still put something in the scratch folder's place before
    // createWorkFolders or createFile runs. A failed ASSERT returns from this helper, not from the
    // calling test.
    void useFolders(const std::vector<std::string>& roots)
    {
        std::vector<WorkDirectories::Device> devices;
        for (const std::string& root : roots)
            devices.push_back({ { root }, true });
        Work.initVolumeList(devices);
        ASSERT_TRUE(Work.initScratchDir());
    }

    // The order of these members matters. Work is constructed from *OEM and so must come after it,
    // and destruction runs in reverse, so Work goes first and the test's folders last.
    TestMachine Machine;
    std::unique_ptr<OEM::Group> OEM;
    WorkDirectories Work;
};

// Returns the bare names in a folder, links and subfolders included. A folder that cannot be
// opened gives an empty list instead of an exception, so an empty result does not prove that the
// folder exists.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. The sort is by byte value, so upper-case letters
    // come before lower-case ones in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WorkDirectoriesTest, VolumeListTakesFixedDisksByTheirShortestMountPoint)
{
    Fixture fixture;
    const std::string& root = fixture.Machine.Root;
    // Six devices give three volumes: the first and fifth both come down to /srv, the second
    // becomes the temporary folder's volume, the last gives /xyz, and the third and fourth give
    // none.
    fixture.Work.initVolumeList({
        { { "/srv/", "/media/user/DATA" }, true }, // the shorter one, without its separator
        { { "/media/longer", root, "/b" }, true }, // the temporary folder's mount point wins
        { { "/media/card" }, false }, // removable: never a work volume
        { {}, true }, // not mounted
        { { "/srv" }, true }, // the same root once only
        { { "/abc", "/xyz" }, true }, // of equal lengths the later one
    });
    // Keyed by root for easy lookup, which would hide a root listed twice. The strict comparison
    // of neighbours at the end of the test catches that, since two equal roots in ascending order
    // would stand side by side.
    std::map<std::string, WorkDirectories::Volume> volumes;
    for (size_t i = 0; i < fixture.Work.getVolumeCount(); ++i)
        volumes[fixture.Work.getVolume(i).Root] = fixture.Work.getVolume(i);
    ASSERT_EQ(volumes.size(), 3u) << fixture.Work.getState();
    ASSERT_TRUE(volumes.count(root));
    EXPECT_EQ(volumes[root].WorkDir, fixture.Machine.Temporary);
    EXPECT_EQ(volumes[root].Priority, 1);
    EXPECT_EQ(volumes["/srv"].WorkDir, "/srv");
    EXPECT_EQ(volumes["/srv"].Priority, 2);
    EXPECT_EQ(volumes["/xyz"].Priority, 2);
    for (const auto& [key, volume] : volumes)
        EXPECT_TRUE(volume.Enabled);
    // In ascending order of their roots.
    for (size_t i = 1; i < fixture.Work.getVolumeCount(); ++i)
        EXPECT_LT(fixture.Work.getVolume(i - 1).Root, fixture.Work.getVolume(i).Root);
}

TEST(WorkDirectoriesTest, StateTextListsEveryVolume)
{
    Fixture fixture;
    EXPECT_EQ(fixture.Work.getState(), "");
    fixture.Work.initVolumeList({ { { "/srv" }, true }, { { fixture.Machine.Root }, true } });
    // The fields of a volume are root, work folder, enabled and priority, split by a bar. Volumes
    // are joined by a semicolon, with none at the end.
    const std::string tempVolume = fixture.Machine.Root + "|" + fixture.Machine.Temporary + "|true|1";
    // Volumes are listed by ascending root, and where the test machine's root falls relative to
    // /srv depends on the machine. A root under /home comes before it, one under /tmp after it.
    const std::string expected
        = fixture.Machine.Root < "/srv" ? tempVolume + ";/srv|/srv|true|2" : "/srv|/srv|true|2;" + tempVolume;
    EXPECT_EQ(fixture.Work.getState(), expected);

    // The root file system keeps its slash.
    Fixture rootOnly;
    // Cutting the trailing separator, as is done for /srv/, would leave an empty root here.
    rootOnly.Work.initVolumeList({ { { "/" }, true } });
    ASSERT_EQ(rootOnly.Work.getVolumeCount(), 1u);
    EXPECT_EQ(rootOnly.Work.getVolume(0).Root, "/");
    EXPECT_EQ(rootOnly.Work.getState().substr(0, 2), "/|");
}

TEST(WorkDirectoriesTest, StoredStateKeepsOnlyTheVolumesItNamesWellFormed)
{
    // A volume named by a well-formed piece keeps its values (here: disabled); any other one
    // is enabled again with its defaults.
    const struct {
        // The accepted rows show how loose the priority may be: empty, negative, hexadecimal or
        // with a leading zero. Trailing letters or a number too big for 32 bits spoil the piece,
        // as do a wrong field count and TRUE in capitals. /srv/ fails because the root must match
        // the listed one exactly. A bad piece does not spoil a good one beside it.
        const char* State;
        // True when the volume keeps the state it had before setState, which in this test is
        // disabled.
        bool Kept;
    } cases[] = {
        { "/srv|/srv|true|2;garbage", true },
        { "/srv|/srv|false|0x10", true },
        { "/srv|/srv|true|", true },
        { "/srv|/elsewhere|true|-7", true },
        { "/srv|/srv|true|010", true },
        { "/srv|/srv|true|12a", false },
        { "/srv|/srv|TRUE|2", false },
        { "/srv|/srv|true", false },
        { "/srv|/srv|true|2|more", false },
        { "/srv|/srv|true|99999999999", false },
        { "/srv/|/srv|true|2", false },
        { "", false },
        { "garbage", false },
    };
    for (const auto& c : cases) {
        Fixture fixture;
        fixture.Work.initVolumeList({ { { "/srv" }, true }, { { "/data" }, true } });
        // Both volumes start disabled, so being enabled afterwards can come from setState alone.
        // /data sorts first and has index 0, /srv has index 1.
        fixture.Work.disableVolume(0);
        fixture.Work.disableVolume(1);
        fixture.Work.setState(c.State);
        EXPECT_EQ(fixture.Work.getVolume(1).Root, "/srv");
        // The flag in the text is not what counts: "/srv|/srv|true|2;garbage" leaves the volume
        // disabled although it says true. What matters is that a well-formed piece names the root.
        EXPECT_EQ(fixture.Work.getVolume(1).Enabled, !c.Kept) << c.State;
        // The work folder is not taken from the text either: the row with /elsewhere still ends
        // with /srv.
        EXPECT_EQ(fixture.Work.getVolume(1).WorkDir, "/srv") << c.State;
        EXPECT_TRUE(fixture.Work.getVolume(0).Enabled) << c.State << ": /data is named by no piece";
    }
}

TEST(WorkDirectoriesTest, WorkFilesArePrivatePreSizedAndNamedKNHex)
{
    Fixture fixture;
    fixture.Work.initVolumeList({ { { fixture.Machine.Root }, true } });
    ASSERT_TRUE(fixture.Work.initScratchDir());
    fixture.Work.createWorkFolders();
    const std::string scratch = fixture.Work.scratchFolderOf(fixture.Work.getVolume(0));
    // The folder's name is the configured name, a dot and 16 characters, which are cut off here.
    ASSERT_EQ(scratch.substr(0, scratch.size() - 16), fixture.Machine.Temporary + "/.KNWork.");
    // Borrows the work file check to test those 16 characters: with KN in front they must pass as
    // upper-case hexadecimal digits.
    ASSERT_TRUE(WorkDirectories::isWorkFileName("KN" + scratch.substr(scratch.size() - 16))) << scratch;
    ASSERT_TRUE(fs::is_directory(scratch));
    EXPECT_EQ(fs::status(scratch).permissions(), OwnerOnlyFolder);

    // Starts as an error, so the resOK below must have been written by createFile.
    ErrorCodes::EResult result = ErrorCodes::resInternalError;
    std::unique_ptr<Files::File> file = fixture.Work.createFile(300000, result);
    ASSERT_TRUE(file) << int(result);
    EXPECT_EQ(result, ErrorCodes::resOK);
    EXPECT_TRUE(file->isOpen());
    // Nothing has been written yet, so the size comes from createFile itself.
    EXPECT_EQ(file->size(), 300000u);
    const std::string name = Files::fileNameOf(file->fileName());
    // 18 characters are KN and 16 digits. This is spelled out by hand so that isWorkFileName,
    // checked further down, is not its own proof.
    EXPECT_TRUE(name.size() == 18 && name.rfind("KN", 0) == 0
        && name.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos)
        << name;
    EXPECT_EQ(file->fileName(), scratch + "/" + name);
    EXPECT_EQ(fs::status(file->fileName()).permissions(), OwnerOnlyFile);
    EXPECT_TRUE(WorkDirectories::isWorkFileName(name));

    // A file of size 0 is a file too.
    std::unique_ptr<Files::File> empty = fixture.Work.createFile(0, result);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_NE(empty->fileName(), file->fileName());
}

TEST(WorkDirectoriesTest, EqualVolumesShareTheWorkFiles)
{
    Fixture fixture;
    const auto roots = fixture.folders(2);
    fixture.useFolders(roots);
    std::map<std::string, int> perFolder;
    // The test asks that both folders be used, not for an even split. Even if each pick were a
    // fair coin toss, all 40 files would land in one folder about twice in 10^12 runs.
    for (int i = 0; i < 40; ++i) {
        ErrorCodes::EResult result;
        auto file = fixture.Work.createFile(10, result);
        ASSERT_TRUE(file);
        ++perFolder[Files::directoryOf(file->fileName())];
    }
    EXPECT_EQ(perFolder.size(), 2u) << "both volumes of priority 2 receive files";
}

TEST(WorkDirectoriesTest, TooLittleFreeSpaceIsOutOfSpace)
{
    Fixture fixture;
    fixture.useFolders(fixture.folders(1));
    // The largest 64-bit value, which no disk can have free, so the refusal does not depend on the
    // machine.
    fixture.Work.setMinimumFreeSpace(~uint64_t(0));
    ErrorCodes::EResult result;
    EXPECT_FALSE(fixture.Work.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resOutOfSpace);
    EXPECT_TRUE(fixture.Work.getVolume(0).Enabled) << "space may come back";
    // The same object works again once the limit is lifted, so the earlier refusal leaves nothing
    // behind that blocks later files.
    fixture.Work.setMinimumFreeSpace(0);
    EXPECT_TRUE(fixture.Work.createFile(10, result));
}

TEST(WorkDirectoriesTest, AScratchFolderThatCannotBeMadeDisablesItsVolume)
{
    Fixture fixture;
    auto roots = fixture.folders(1);
    // A volume whose work folder is a regular file: its scratch folder cannot exist.
    const std::string plain = fixture.Machine.Folder / "plain";
    std::ofstream(plain) << "x";
    roots.push_back(plain);
    fixture.useFolders(roots);
    // Looked up because the list is sorted by root, not kept in the order given. With two volumes,
    // 1 - bad is the index of the good one.
    const size_t bad = fixture.Work.getVolume(0).Root == plain ? 0 : 1;

    // The bad volume is disabled when a creation on it fails, so the loop is long enough for it to
    // be tried. Each call must still return a file, which means that createFile moves on to the
    // other volume within the same call.
    for (int i = 0; i < 20; ++i) {
        ErrorCodes::EResult result;
        auto file = fixture.Work.createFile(10, result);
        ASSERT_TRUE(file) << "the other volume takes the file";
        EXPECT_EQ(Files::directoryOf(file->fileName()), fixture.Work.scratchFolderOf(fixture.Work.getVolume(1 - bad)));
    }
    EXPECT_FALSE(fixture.Work.getVolume(bad).Enabled);

    // With no volume left enabled: null, and nothing went wrong in particular.
    Fixture none;
    none.useFolders({ plain });
    ErrorCodes::EResult result;
    EXPECT_FALSE(none.Work.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    // The first call tried the volume, failed and disabled it. This one finds nothing to try and
    // reports resOK with a null file, so callers must test the pointer and not the result alone.
    EXPECT_FALSE(none.Work.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resOK);
}

TEST(WorkDirectoriesTest, ALinkAtTheScratchPathIsNeverWrittenThrough)
{
    Fixture fixture;
    const auto roots = fixture.folders(1);
    const std::string elsewhere = fixture.Machine.Folder / "elsewhere";
    fs::create_directory(elsewhere);
    fixture.useFolders(roots);
    const std::string scratch = fixture.Work.scratchFolderOf(fixture.Work.getVolume(0));
    // Put in place before the scratch folder is made, so createWorkFolders finds the link where
    // its folder should go.
    fs::create_directory_symlink(elsewhere, scratch);
    fixture.Work.createWorkFolders();
    ErrorCodes::EResult result;
    EXPECT_FALSE(fixture.Work.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    // Named like a real work file, so the name check would let it be deleted. It survives because
    // the clean-up does not go through the link.
    std::ofstream(elsewhere + "/KN0123456789ABCDEF") << "not ours";
    fixture.Work.removeWorkFolders();
    EXPECT_EQ(namesIn(elsewhere), std::vector<std::string> { "KN0123456789ABCDEF" });
    EXPECT_TRUE(fs::is_symlink(scratch));
}

TEST(WorkDirectoriesTest, OddScratchFolderNamesAreRefused)
{
    for (const std::string name : { "", "/", "..", ".", "a/..", "../x", "a/b", "a\\b" }) {
        Fixture fixture(name);
        const auto roots = fixture.folders(1);
        // The list is set directly because useFolders expects initScratchDir to succeed.
        fixture.Work.initVolumeList({ { { roots[0] }, true } });
        EXPECT_FALSE(fixture.Work.initScratchDir()) << name;
        // Lies in the volume's own folder. A name such as "." or "a/.." would make that folder the
        // scratch folder, and the clean-up would then delete this file.
        std::ofstream(roots[0] + "/KN0123456789ABCDEF") << "x";
        // The calls go on after the refusal on purpose: they must neither create nor delete
        // anything, even when the caller ignores the false.
        fixture.Work.createWorkFolders();
        fixture.Work.removeWorkFolders();
        ErrorCodes::EResult result;
        EXPECT_FALSE(fixture.Work.createFile(10, result)) << name;
        EXPECT_EQ(result, ErrorCodes::resInvalidConfiguration) << name;
        EXPECT_EQ(namesIn(roots[0]), std::vector<std::string> { "KN0123456789ABCDEF" }) << name;
    }
    // A missing key is a configuration error of the product.
    auto empty = std::make_unique<OEM::Group>();
    WorkDirectories work(*empty, false);
    EXPECT_THROW((void)work.initScratchDir(), OEM::OEMError);
}

TEST(WorkDirectoriesTest, FaultInjectionFailsAboutOneInHundredEachWay)
{
    Fixture fixture(".KNWork", true);
    fixture.useFolders(fixture.folders(1));
    std::map<ErrorCodes::EResult, int> results;
    for (int i = 0; i < 3000; ++i) {
        ErrorCodes::EResult result;
        auto file = fixture.Work.createFile(1, result);
        ++results[result];
        // Successful files are removed at once, so whatever is left in the folder at the end could
        // only come from a failed call.
        if (file) {
            (void)file->close();
            (void)file->remove();
        } else {
            // A null file with resOK would mean that no volume is enabled, which an injected
            // failure must not look like.
            EXPECT_NE(result, ErrorCodes::resOK);
        }
    }
    // At one in a hundred, 3000 calls give about 30 failures of each kind, with a standard
    // deviation of about 5.4. The bounds of 5 and 100 are wide enough that chance hardly ever
    // breaks the test.
    EXPECT_GT(results[ErrorCodes::resOutOfSpace], 5);
    EXPECT_LT(results[ErrorCodes::resOutOfSpace], 100);
    EXPECT_GT(results[ErrorCodes::resAccessDenied], 5);
    EXPECT_LT(results[ErrorCodes::resAccessDenied], 100);
    EXPECT_TRUE(fixture.Work.getVolume(0).Enabled) << "an injected failure disables nothing";
    EXPECT_EQ(namesIn(fixture.Work.scratchFolderOf(fixture.Work.getVolume(0))).size(), 0u)
        << "an injected out-of-space leaves no file behind";
}

TEST(WorkDirectoriesTest, CleanUpDeletesWorkFilesOnlyAndEmptyFoldersOnly)
{
    Fixture fixture;
    const auto roots = fixture.folders(3);
    fixture.useFolders(roots);
    // The folders must exist before the test writes into them, since an ofstream does not create
    // directories.
    fixture.Work.createWorkFolders();
    std::vector<std::string> scratch;
    for (size_t i = 0; i < 3; ++i)
        scratch.push_back(fixture.Work.scratchFolderOf(fixture.Work.getVolume(i)));
    const std::string outside = fixture.Machine.Folder / "outside";
    std::ofstream(outside) << "keep";
    for (const std::string& folder : scratch)
        std::ofstream(folder + "/KN0123456789ABCDEF") << "work";
    // Folder 0: only a work file. Folder 1: names that are no work files, a folder with a work
    // file's name and a link. Folder 2: a volume of the scanned device.
    for (const std::string name : { "KN0123456789abcdef", "KN0123456789ABCDE", "KN0123456789ABCDEF0", "XN0123456789ABCDEF" })
        std::ofstream(scratch[1] + "/" + name) << "other";
    // The name alone must not be enough: this entry is a directory and the next one a link, and
    // both have to stay.
    fs::create_directory(scratch[1] + "/KN00000000000000AA");
    fs::create_symlink(outside, scratch[1] + "/KN00000000000000BB");
    // Disabled after its folder and file were made, so there is something that the clean-up could
    // wrongly delete.
    fixture.Work.disableVolume(2);

    fixture.Work.removeWorkFolders();
    EXPECT_FALSE(fs::exists(scratch[0])) << "an empty scratch folder is removed";
    // Only KN0123456789ABCDEF is gone. The others miss the pattern by one digit too few, one too
    // many, lower-case letters or the wrong prefix, or are not regular files. Since they remain,
    // the folder does too.
    EXPECT_EQ(namesIn(scratch[1]),
        (std::vector<std::string> { "KN00000000000000AA", "KN00000000000000BB", "KN0123456789ABCDE",
            "KN0123456789ABCDEF0", "KN0123456789abcdef", "XN0123456789ABCDEF" }));
    EXPECT_EQ(namesIn(scratch[2]), std::vector<std::string> { "KN0123456789ABCDEF" })
        << "the scanned device is not written, not even to clean up";
    EXPECT_TRUE(fs::exists(outside));

    // A volume disabled by a failed creation is still cleaned.
    EXPECT_TRUE(WorkDirectories::isWorkFileName("KN0123456789ABCDEF"));
    // G in the last place is the one character that is not a hexadecimal digit.
    EXPECT_FALSE(WorkDirectories::isWorkFileName("KN0123456789ABCDEG"));
}

TEST(WorkDirectoriesTest, TheEndOfARunRenamesTheScratchFolderAsideAndTheNextStartEmptiesIt)
{
    // A budget of nothing stands for a disk too slow to delete anything in time.
    for (const bool inTime : { true, false }) {
        Fixture fixture;
        const auto roots = fixture.folders(2);
        fixture.useFolders(roots);
        fixture.Work.createWorkFolders();
        const std::string scratch = fixture.Work.scratchFolderOf(fixture.Work.getVolume(0));
        std::ofstream(scratch + "/KN0123456789ABCDEF") << "work";
        // Not ours to delete: a name that is no work file's, and what lies beside the scratch
        // folder under an aside folder's name (a link to somewhere else, a file).
        const std::string other = fixture.Work.scratchFolderOf(fixture.Work.getVolume(1));
        std::ofstream(other + "/notes.txt") << "keep";
        const std::string elsewhere = fixture.Machine.Folder / "elsewhere";
        fs::create_directory(elsewhere);
        std::ofstream(elsewhere + "/KN0000000000000001") << "keep";
        // Both decoys match the pattern of an aside folder, the configured name, a dot and 16
        // digits. Following the link would delete the work file in elsewhere.
        fs::create_directory_symlink(elsewhere, roots[0] + "/.KNWork.00000000000000AA");
        std::ofstream(roots[0] + "/.KNWork.00000000000000BB") << "keep";

        // The renaming happens whatever the budget, so the old paths are gone in both rounds. The
        // budget decides whether the files inside are deleted now or left for a later start.
        fixture.Work.discardWorkFolders(inTime ? std::chrono::minutes(1) : std::chrono::minutes(0));
        EXPECT_FALSE(fs::exists(scratch)) << inTime;
        EXPECT_FALSE(fs::exists(other)) << inTime;
        std::vector<std::string> names = namesIn(roots[0]);
        if (inTime) {
            EXPECT_EQ(names, (std::vector<std::string> { ".KNWork.00000000000000AA", ".KNWork.00000000000000BB" }));
        } else {
            ASSERT_EQ(names.size(), 3u);
            // names[2] is the renamed folder: the decoys' digits begin with fourteen zeros, so
            // practically any other 16 digits sort after them. Its work file is still inside
            // because there was no time to delete it.
            EXPECT_EQ(namesIn(roots[0] + "/" + names[2]), std::vector<std::string> { "KN0123456789ABCDEF" });
        }
        // This folder stays even with time to spare, because notes.txt keeps it from being empty.
        ASSERT_EQ(namesIn(roots[1]).size(), 1u);
        const std::string otherAside = roots[1] + "/" + namesIn(roots[1])[0];
        EXPECT_NE(otherAside, other);
        // The new name differs in its last 16 characters alone, which is how a later run can
        // recognise the folder.
        EXPECT_EQ(otherAside.substr(0, otherAside.size() - 16), roots[1] + "/.KNWork.");
        EXPECT_EQ(namesIn(otherAside), std::vector<std::string> { "notes.txt" }) << inTime;

        // Stands for the next start of the program on the same volumes. The first fixture is still
        // alive, so its folders are still on disk.
        Fixture next;
        next.useFolders(roots);
        next.Work.removeWorkFolders();
        // Both rounds end alike: after the zero budget this call deletes the file and the emptied
        // folder, and otherwise there was nothing left to do.
        EXPECT_EQ(namesIn(roots[0]), (std::vector<std::string> { ".KNWork.00000000000000AA", ".KNWork.00000000000000BB" }))
            << inTime;
        EXPECT_EQ(namesIn(otherAside), std::vector<std::string> { "notes.txt" }) << inTime;
        EXPECT_EQ(namesIn(elsewhere), std::vector<std::string> { "KN0000000000000001" }) << inTime;
    }
}

// A scan's device is not written, not even to delete what earlier runs left there.
TEST(WorkDirectoriesTest, LeftoversOnTheScannedDeviceAreLeftAlone)
{
    Fixture fixture;
    const auto roots = fixture.folders(2);
    fixture.useFolders(roots);
    // These are paths without the dot and the 16 digits. The temporary folder comes first although
    // no listed volume has it as its work folder.
    EXPECT_EQ(fixture.Work.leftoverPlaces(),
        (std::vector<std::string> { fixture.Machine.Temporary + "/.KNWork", roots[0] + "/.KNWork", roots[1] + "/.KNWork" }));
    fixture.Work.disableVolume(1);
    const std::string scanned = fixture.Work.getVolume(1).WorkDir + "/.KNWork";
    const std::vector<std::string> places = fixture.Work.leftoverPlaces();
    // The count shows that one place was dropped, the next check that it was the disabled
    // volume's.
    EXPECT_EQ(places.size(), 2u);
    EXPECT_EQ(std::count(places.begin(), places.end(), scanned), 0);
}
