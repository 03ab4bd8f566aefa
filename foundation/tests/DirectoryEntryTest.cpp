// Listing one folder entry by entry, and the breadth-first listing of a tree.
#include "foundation/src/Files/DirectoryEntry.h"

#include "foundation/src/Files/FileSystem.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/tests/FilesTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace FilesTest;

namespace {

// Holds copies of the values, because one DirectoryEntry object moves through the whole folder and
// next() replaces what it shows.
struct Seen {
    std::string fullPath;
    uint64_t size;
    Utils::Time lastWriteTime;
    Utils::Time creationTime;
    Utils::Time lastAccessTime;
    bool isDirectory;
    bool isReparsePoint;
    bool isFile;
};

// Starts at the entry the object currently shows and uses the listing up: afterwards the name is
// empty, which is the sign for the end. The names are the keys, so the order of the listing is
// lost.
std::map<std::string, Seen> listAll(Files::DirectoryEntry& entry)
{
    std::map<std::string, Seen> seen;
    for (; !entry.name().empty(); entry.next())
        seen[entry.name()] = { entry.fullPath(), entry.size(), entry.lastWriteTime(), entry.creationTime(),
            entry.lastAccessTime(), entry.isDirectory(), entry.isReparsePoint(), entry.isFile() };
    return seen;
}

// The result includes "." and "..", which the listing reports like other entries.
std::set<std::string> namesOf(const std::string& folder)
{
    Files::DirectoryEntry entry(folder);
    std::set<std::string> names;
    for (const auto& [name, seen] : listAll(entry))
        names.insert(name);
    return names;
}

// A last line without a newline still counts, and empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

class DirectoryEntryTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the tests do not share this folder.
    TestFolder FFolder;
};

TEST_F(DirectoryEntryTest, ListsEveryEntryWithItsKind)
{
    const std::string file = FFolder.write("list/a.txt", "12345");
    fs::create_directory(FFolder.path("list/sub"));
    fs::create_symlink(file, FFolder.path("list/link-to-file"));
    fs::create_symlink(FFolder.path("list/sub"), FFolder.path("list/link-to-dir"));
    fs::create_symlink("nowhere", FFolder.path("list/dangling"));

    Files::DirectoryEntry entry(FFolder.path("list"));
    EXPECT_EQ(entry.folder(), FFolder.path("list") + "/");
    const auto seen = listAll(entry);
    EXPECT_TRUE(entry.name().empty());
    // Moving on after the end must be harmless: the name stays empty.
    entry.next();
    EXPECT_TRUE(entry.name().empty()) << "stays ended";

    struct Expected {
        const char* name;
        uint64_t size;
        bool isDirectory;
        bool isReparsePoint;
    };
    // clang-format off
    const Expected expected[] = {
        {".",             0, true,  false},
        {"..",            0, true,  false},
        {"a.txt",         5, false, false},
        {"sub",           0, true,  false},
        {"link-to-file",  0, false, true},   // the link itself, not its target
        {"link-to-dir",   0, true,  true},
        {"dangling",      0, false, true},
    };
    // clang-format on
    ASSERT_EQ(seen.size(), std::size(expected));
    // The number of entries was compared first, so finding each expected name also proves that
    // there are no others.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(seen.count(e.name), 1u);
        const Seen& s = seen.at(e.name);
        EXPECT_EQ(s.fullPath, FFolder.path("list") + "/" + e.name);
        // The size of a folder depends on the file system and is not compared. For links 0 is
        // expected, neither the 5 bytes of a.txt nor the length of the link's text, which would be
        // 7 for "nowhere".
        if (!e.isDirectory) {
            EXPECT_EQ(s.size, e.size);
        }
        EXPECT_EQ(s.isDirectory, e.isDirectory);
        EXPECT_EQ(s.isReparsePoint, e.isReparsePoint);
        // A file here is whatever is not a folder, so the dangling link counts as one, while
        // link-to-dir is both a folder and a reparse point.
        EXPECT_EQ(s.isFile, !e.isDirectory);
        EXPECT_NE(s.lastWriteTime.value(), 0u);
    }
}

TEST_F(DirectoryEntryTest, TimesAgreeWithTouchAndStat)
{
    const std::string file = FFolder.write("t/f.txt", "x");
    // The nanoseconds .123456789 must come back as 123456 microseconds: the rest is cut off, as
    // rounding would give 123457. The -m here and the -a below set one time each, to different
    // values, so mixed-up times would be noticed.
    ASSERT_EQ(commandOutput("touch -m -d @1600000000.123456789 " + shellQuoted(file) + " && echo ok"), "ok");
    ASSERT_EQ(commandOutput("touch -a -d @1500000000.5 " + shellQuoted(file) + " && echo ok"), "ok");
    // Gives the creation time in whole seconds, or 0 or "-" where it is unknown; hence the
    // comparison through toSeconds() below.
    const std::string birth = commandOutput("stat -c %W " + shellQuoted(file));

    Files::DirectoryEntry entry(FFolder.path("t"));
    // The order of a listing is not fixed, and "." and ".." are in it too, so the file has to be
    // searched for.
    while (!entry.name().empty() && entry.name() != "f.txt")
        entry.next();
    ASSERT_EQ(entry.name(), "f.txt");
    EXPECT_EQ(entry.lastWriteTime().value(), 1600000000123456u);
    EXPECT_EQ(entry.lastAccessTime().value(), 1500000000500000u);
    if (birth.empty() || birth == "0" || birth == "-")
        EXPECT_EQ(entry.creationTime().value(), 0u) << "the file system keeps no creation time";
    else
        EXPECT_EQ(entry.creationTime().toSeconds(), std::stoull(birth));
}

TEST_F(DirectoryEntryTest, FolderTextGetsOneTrailingSlash)
{
    FFolder.write("f/one", "1");
    const std::string withSlash = FFolder.path("f") + "/";
    // Given with or without the slash, the folder text ends in exactly one.
    EXPECT_EQ(Files::DirectoryEntry(FFolder.path("f")).folder(), withSlash);
    EXPECT_EQ(Files::DirectoryEntry(withSlash).folder(), withSlash);
    EXPECT_EQ(namesOf(withSlash), (std::set<std::string> { ".", "..", "one" }));
}

TEST_F(DirectoryEntryTest, BackslashIsPartOfAName)
{
    // "a\b" is one folder here; "a/b" does not exist.
    FFolder.write("a\\b/inner", "1");
    // Turning the backslash into a slash would make this look for "b" inside a folder "a", which
    // does not exist.
    Files::DirectoryEntry entry(FFolder.path("a\\b"));
    EXPECT_EQ(entry.folder(), FFolder.path("a\\b") + "/");
    while (!entry.name().empty() && entry.name() != "inner")
        entry.next();
    EXPECT_EQ(entry.fullPath(), FFolder.path("a\\b/inner"));
    EXPECT_TRUE(Files::DirectoryEntry(FFolder.path("a/b")).name().empty());
}

TEST_F(DirectoryEntryTest, NothingToListGivesNoEntry)
{
    const std::string file = FFolder.write("file.txt", "x");
    // Three ways to have nothing to list: a missing path, a path that leads to a file, and empty
    // text.
    for (const std::string& folder : { FFolder.path("missing"), file, std::string() }) {
        SCOPED_TRACE(folder);
        Files::DirectoryEntry entry(folder);
        EXPECT_TRUE(entry.name().empty());
        // With no entry both questions are answered false, so "not a folder" means "file" only
        // while there is a name.
        EXPECT_FALSE(entry.isFile());
        EXPECT_FALSE(entry.isDirectory());
        entry.next();
        EXPECT_TRUE(entry.name().empty());
    }
    // Empty text gets no slash; with one it would name the root folder.
    EXPECT_EQ(Files::DirectoryEntry("").folder(), "");
}

TEST_F(DirectoryEntryTest, OpenStartsAgainOnAnotherFolder)
{
    FFolder.write("one/x", "1");
    FFolder.write("two/y", "2");
    Files::DirectoryEntry entry(FFolder.path("one"));
    // Moves one step into the first folder, so that open() has to drop a listing that is only
    // partly read.
    entry.next();
    entry.open(FFolder.path("two"));
    EXPECT_EQ(entry.folder(), FFolder.path("two") + "/");
    std::set<std::string> names;
    for (; !entry.name().empty(); entry.next())
        names.insert(entry.name());
    EXPECT_EQ(names, (std::set<std::string> { ".", "..", "y" }));

    // The loop above ran to the end, and the moved object must still report that end.
    Files::DirectoryEntry moved(std::move(entry));
    EXPECT_TRUE(moved.name().empty());
}

TEST_F(DirectoryEntryTest, UnreadableFolderGivesNoEntry)
{
    // Run as nobody when the tests run as root, so that the permission bits apply.
    LinuxTest::runUnprivileged(FFolder.path(), [&] {
        // GTEST_SKIP returns only from the function it stands in, here the lambda.
        if (permissionsAreBypassed(FFolder))
            GTEST_SKIP() << "permission bits do not apply to this process";
        // Written inside the lambda, so the folder belongs to the user who then tries to list it,
        // and the owner's permission bits are the ones that count.
        FFolder.write("locked/x", "1");
        // With only the execute bit the folder can be passed through but not listed, since listing
        // needs the read bit.
        fs::permissions(FFolder.path("locked"), fs::perms::owner_exec);
        EXPECT_TRUE(Files::DirectoryEntry(FFolder.path("locked")).name().empty());
    });
}

TEST_F(DirectoryEntryTest, TreeListsFilesBreadthFirstRelativeToRoot)
{
    FFolder.write("r/a.txt", "a");
    FFolder.write("r/sub/b.txt", "b");
    FFolder.write("r/sub/deeper/c.txt", "c");
    FFolder.write("r/other/d.txt", "d");
    fs::create_directory(FFolder.path("r/empty"));

    // One, two or no slashes at the end must give the same relative names; cutting off a fixed
    // length would leave "/a.txt" or lose a character.
    for (const std::string& root : { FFolder.path("r"), FFolder.path("r") + "/", FFolder.path("r") + "//" }) {
        SCOPED_TRACE(root);
        std::vector<std::string> result { "kept" };
        Files::listDirectoryTree(root, result);
        // The entry already there plus four files; the empty folder adds nothing.
        ASSERT_EQ(result.size(), 5u);
        EXPECT_EQ(result[0], "kept") << "appended, not cleared";
        EXPECT_EQ(result[1], "a.txt");
        // Both files are on the same level, where the order depends on how the system lists the
        // folder, so they are compared as a set.
        EXPECT_EQ(std::set<std::string>(result.begin() + 2, result.begin() + 4),
            (std::set<std::string> { "sub/b.txt", "other/d.txt" }));
        EXPECT_EQ(result[4], "sub/deeper/c.txt");
    }

    // The root may be written Windows-style.
    std::string windowsStyle = FFolder.path("r");
    // Replaces the slashes of the whole path, not only the last. DirectoryEntry takes a backslash
    // as part of a name, so it is listDirectoryTree that has to translate the root.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    std::vector<std::string> result;
    Files::listDirectoryTree(windowsStyle + "\\", result);
    EXPECT_EQ(result.size(), 4u);
}

TEST_F(DirectoryEntryTest, TreeDoesNotFollowLinksIntoLoops)
{
    FFolder.write("r/a.txt", "a");
    FFolder.write("r/sub/b.txt", "b");
    // ".." is resolved from r/sub, where the link lies, and so leads to r. Following it would go
    // on as sub/up/sub/up without end.
    fs::create_directory_symlink("..", FFolder.path("r/sub/up")); // back to r
    fs::create_directory_symlink(FFolder.path("r"), FFolder.path("r/self")); // r inside r
    fs::create_symlink(FFolder.path("r/a.txt"), FFolder.path("r/sub/link-to-file"));
    fs::create_symlink("nowhere", FFolder.path("r/dangling"));

    std::vector<std::string> result;
    Files::listDirectoryTree(FFolder.path("r"), result);
    const std::set<std::string> listed(result.begin(), result.end());
    // A set drops duplicates, so equal sizes mean that no path was reported twice.
    EXPECT_EQ(listed.size(), result.size()) << "nothing twice";
    // The links to folders, "self" and "sub/up", are neither entered nor listed. The link to a
    // file and the dangling one are listed under their own paths.
    EXPECT_EQ(listed, (std::set<std::string> { "a.txt", "dangling", "sub/b.txt", "sub/link-to-file" }));

    // find lists the same: files and links that do not lead to a folder.
    const auto found = linesOf(commandOutput("find " + shellQuoted(FFolder.path("r"))
        + " -mindepth 1 \\( -type f -o -type l ! -xtype d \\) -printf '%P\\n'"));
    EXPECT_EQ(listed, std::set<std::string>(found.begin(), found.end()));
}

TEST_F(DirectoryEntryTest, TreeAgreesWithFindOnALargerTree)
{
    // Makes 24 files whose names and sizes follow from i * j: d2/e3 gets f6.bin with 6 bytes, and
    // the files with i or j of 0 are empty.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            FFolder.write(
                "r/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f" + std::to_string(i * j) + ".bin",
                std::string(size_t(i * j), 'x'));
    FFolder.write("r/top name with spaces.txt", "t");
    FFolder.write("r/d1/back\\slash", "b"); // names keep their backslashes
    FFolder.write("r/folder\\with/back\\slash", "c");

    std::vector<std::string> result;
    Files::listDirectoryTree(FFolder.path("r"), result);
    const auto found = linesOf(
        commandOutput("find " + shellQuoted(FFolder.path("r")) + " -mindepth 1 ! -type d -printf '%P\\n'"));
    // Had find failed, both sides could be empty and the comparison would prove nothing.
    ASSERT_FALSE(found.empty());
    // Multisets ignore the order but still count a path that is listed twice.
    EXPECT_EQ(std::multiset<std::string>(result.begin(), result.end()),
        std::multiset<std::string>(found.begin(), found.end()));

    // Breadth first: no file comes before a file of a shallower level.
    auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    // Comparing by depth alone leaves the order within a level free. Only '/' counts, so
    // "d1/back\slash" is one level deep, not two.
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end(),
        [&](const std::string& a, const std::string& b) { return depth(a) < depth(b); }));
}

TEST_F(DirectoryEntryTest, TreeSkipsFoldersItCannotRead)
{
    // Run as nobody when the tests run as root, so that the permission bits apply.
    LinuxTest::runUnprivileged(FFolder.path(), [&] {
        if (permissionsAreBypassed(FFolder))
            GTEST_SKIP() << "permission bits do not apply to this process";
        FFolder.write("r/a.txt", "a");
        FFolder.write("r/locked/hidden.txt", "h");
        FFolder.write("r/open/b.txt", "b");
        // Without any permission the folder cannot be listed. Its file is left out, and the walk
        // must still reach its neighbour "open".
        fs::permissions(FFolder.path("r/locked"), fs::perms::none);
        std::vector<std::string> result;
        Files::listDirectoryTree(FFolder.path("r"), result);
        EXPECT_EQ(std::set<std::string>(result.begin(), result.end()),
            (std::set<std::string> { "a.txt", "open/b.txt" }));
    });
}
