// Two programs of one user side by side over one scratch folder's place, one of them killed;
// volumes unmounted after the list was made.
#include "recovery/src/KNApp/WorkDirectories.h"

#include "foundation/src/Files/File.h"
#include "recovery/tests/WorkDirectoriesTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using KNApp::WorkDirectories;
namespace fs = std::filesystem;

namespace {

/// One program's work directories over the test's folders, as a start makes them.
struct Program {
    Program(const TestMachine& machine, const std::vector<std::string>& roots)
        : OEM(oemWithScratchDir(".KNWork"))
        , Work(*OEM, false)
    {
        Work.setTemporaryFolder(machine.Temporary);
        std::vector<WorkDirectories::Device> devices;
        for (const std::string& root : roots)
            devices.push_back({ { root }, true });
        Work.initVolumeList(devices);
        EXPECT_TRUE(Work.initScratchDir());
    }
    /// What a start deletes: what earlier runs left.
    void start()
    {
        const std::atomic<bool> noStop { false };
        WorkDirectories::deleteLeftovers(Work.leftoverPlaces(), noStop);
    }
    /// A scan's work files, each on any volume.
    std::set<std::string> scan(int files)
    {
        Work.createWorkFolders();
        std::set<std::string> made;
        for (int i = 0; i < files; ++i) {
            ErrorCodes::EResult result;
            std::unique_ptr<Files::File> file = Work.createFile(100, result);
            EXPECT_TRUE(file) << int(result);
            if (file)
                made.insert(file->fileName());
        }
        return made;
    }
    std::unique_ptr<OEM::Group> OEM;
    WorkDirectories Work;
};

std::set<std::string> workFilesBelow(const std::vector<std::string>& roots)
{
    std::set<std::string> files;
    for (const std::string& root : roots)
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && WorkDirectories::isWorkFileName(entry.path().filename().string()))
                files.insert(entry.path().string());
    return files;
}

bool holdsAll(const std::set<std::string>& files, const std::set<std::string>& wanted)
{
    return std::includes(files.begin(), files.end(), wanted.begin(), wanted.end());
}

} // namespace

// Two programs of one user with different settings folders (sudo, a second session) share the
// place of the scratch folder: a start deletes only what no running program holds, an end only
// its own work files, and what a killed program left goes at the next start.
TEST(WorkDirectoriesLinuxTest, TwoProgramsNeverDeleteEachOthersWorkFiles)
{
    TestMachine machine;
    std::vector<std::string> roots { machine.Temporary };
    for (const char* name : { "volume0", "volume1" }) {
        roots.push_back(machine.Folder / name);
        fs::create_directory(roots.back());
        fs::permissions(roots.back(), fs::perms::owner_all);
    }
    // An earlier version's work file, directly in the scratch folder: no program uses it.
    fs::create_directory(machine.Temporary + "/.KNWork");
    const std::string old = machine.Temporary + "/.KNWork/KN00000000000000AA";
    std::ofstream(old) << "old";

    auto first = std::make_unique<Program>(machine, roots);
    first->start();
    EXPECT_FALSE(fs::exists(old));
    const std::set<std::string> firstFiles = first->scan(12);
    ASSERT_EQ(firstFiles.size(), 12u);

    Program second(machine, roots);
    second.start();
    second.Work.removeWorkFolders();
    EXPECT_TRUE(holdsAll(workFilesBelow(roots), firstFiles)) << "the second start kept the first one's files";
    const std::set<std::string> secondFiles = second.scan(12);
    ASSERT_EQ(secondFiles.size(), 12u);
    EXPECT_TRUE(holdsAll(workFilesBelow(roots), firstFiles));

    // The first one ends; a disk too slow for its budget leaves its files to the next start.
    first->Work.discardWorkFolders(std::chrono::seconds(0));
    first.reset();
    EXPECT_TRUE(holdsAll(workFilesBelow(roots), secondFiles)) << "the first end kept the second one's files";

    // A third program takes what the first one left and is killed with its own work files;
    // the next start takes them, never the second one's.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ::close(ready[0]);
        Program third(machine, roots);
        third.start();
        const bool made = third.scan(12).size() == 12;
        const char answer = made ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_TRUE(holdsAll(workFilesBelow(roots), secondFiles)) << "the third start kept the second one's files";
    EXPECT_EQ(workFilesBelow(roots).size(), 24u) << "the third start took what the first one left";
    ::kill(killed, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);

    Program next(machine, roots);
    next.start();
    EXPECT_EQ(workFilesBelow(roots), secondFiles);
    second.Work.discardWorkFolders(std::chrono::minutes(1));
    EXPECT_TRUE(workFilesBelow(roots).empty());
}

// A volume unmounted after the list was made: its mount point is gone, or left empty on the
// volume beneath (which may be the device being scanned). No work file goes there and no folder
// is made there; the volumes still mounted take the files. The second case mounts a tmpfs,
// which needs root.
TEST(WorkDirectoriesLinuxTest, AVolumeUnmountedSinceTheListGetsNoWorkFiles)
{
    TestMachine machine;
    const std::string kept = machine.Folder / "kept";
    const std::string gone = machine.Folder / "gone";
    fs::create_directory(kept);
    fs::create_directory(gone);
    {
        SCOPED_TRACE("the mount point removed");
        Program program(machine, { kept, gone });
        fs::remove(gone);
        const std::set<std::string> made = program.scan(20);
        EXPECT_FALSE(fs::exists(gone)) << "the mount point was made again";
        for (const std::string& file : made)
            EXPECT_EQ(file.rfind(kept + "/", 0), 0u) << file;
        program.Work.removeWorkFolders();
    }

    fs::create_directory(gone);
    if (::geteuid() != 0 || ::mount("kn-test", gone.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Program program(machine, { kept, gone });
    ASSERT_EQ(::umount(gone.c_str()), 0);
    const std::set<std::string> made = program.scan(20);
    EXPECT_TRUE(fs::is_empty(gone)) << "work files went beneath the unmounted volume";
    for (const std::string& file : made)
        EXPECT_EQ(file.rfind(kept + "/", 0), 0u) << file;
    program.Work.removeWorkFolders();
}
