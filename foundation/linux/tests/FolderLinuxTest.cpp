// Files::Folder: moves that never replace and keep the file (its inode) within a file system,
// another file system told apart, the link fallback, files made only inside the opened folder
// whatever its path does, and only one-component names taken.
#include "foundation/src/Files/Folder.h"

#include "foundation/linux/src/FileSystemCalls.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

using Files::Folder;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so a match with a text that is not empty
    // also proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ino_t inodeOf(const std::string& path)
{
    // lstat looks at the entry itself, so a link gives its own inode and not its target's. A
    // missing entry gives 0.
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST(FolderLinuxTest, AMoveKeepsTheFileAndNeverReplaces)
{
    ScratchFolder scratch;
    fs::create_directory(scratch / "target");
    std::ofstream(scratch / "work") << "recovered";
    std::ofstream(scratch / "target/taken") << "the user's own";
    fs::create_directory(scratch / "target/folder");
    // The target of this link does not exist. A check that followed links would find the name
    // free, though the entry is there.
    fs::create_symlink(scratch / "elsewhere", scratch / "target/dangling");
    // Has to be read before the move, while the file still has this path.
    const ino_t inode = inodeOf(scratch / "work");

    Folder folder(scratch / "target");
    ASSERT_TRUE(folder.open());
    // Every kind of existing entry is kept, and so is the file to move.
    for (const char* name : { "taken", "folder", "dangling" }) {
        // A refused move leaves the source in place, which is what lets each round, and the
        // successful move further down, use the same file.
        EXPECT_EQ(folder.moveHere(scratch / "work", name), Folder::mrTargetExists) << name;
        EXPECT_EQ(folder.lastErrno(), EEXIST) << name;
    }
    EXPECT_EQ(contentOf(scratch / "target/taken"), "the user's own");
    EXPECT_FALSE(fs::exists(scratch / "elsewhere"));
    // Names that are not one component of this folder are refused before anything happens.
    for (const char* name : { "", ".", "..", "../escaped", "sub/name" }) {
        // A bad name gives mrFailed with error 87, apart from the mrTargetExists of a taken name
        // and from the error 2 of a missing source.
        EXPECT_EQ(folder.moveHere(scratch / "work", name), Folder::mrFailed) << name;
        EXPECT_EQ(folder.lastError(), 87u) << name;
    }
    // Where "../escaped" would have ended up, seen from the target folder.
    EXPECT_FALSE(fs::exists(scratch / "escaped"));
    ASSERT_EQ(contentOf(scratch / "work"), "recovered");

    EXPECT_EQ(folder.moveHere(scratch / "work", "saved.jpg"), Folder::mrMoved);
    EXPECT_FALSE(fs::exists(scratch / "work"));
    // A copy would have an inode of its own; the same number shows that the file only changed its
    // name.
    EXPECT_EQ(inodeOf(scratch / "target/saved.jpg"), inode) << "a move within a file system copies nothing";
    EXPECT_EQ(contentOf(scratch / "target/saved.jpg"), "recovered");

    // A source that is gone: a plain failure with "not found".
    EXPECT_EQ(folder.moveHere(scratch / "work", "again.jpg"), Folder::mrFailed);
    EXPECT_EQ(folder.lastError(), 2u);
}

TEST(FolderLinuxTest, TheLinkFallbackMovesAndNeverReplacesEither)
{
    ScratchFolder scratch;
    fs::create_directory(scratch / "target");
    std::ofstream(scratch / "work") << "recovered";
    std::ofstream(scratch / "target/taken") << "the user's own";
    const ino_t inode = inodeOf(scratch / "work");
    Folder folder(scratch / "target");
    ASSERT_TRUE(folder.open());

    // The fallback is called directly, because mrMoved does not tell which way a file was moved.
    // It takes the opened folder's handle and a name in it, and answers an errno, with 0 for
    // success.
    EXPECT_EQ(Files::Linux::moveByLink(folder.handle(), (scratch / "work").c_str(), "taken"), EEXIST);
    EXPECT_EQ(contentOf(scratch / "target/taken"), "the user's own");
    EXPECT_TRUE(fs::exists(scratch / "work"));
    EXPECT_EQ(Files::Linux::moveByLink(folder.handle(), (scratch / "work").c_str(), "saved"), 0);
    EXPECT_FALSE(fs::exists(scratch / "work"));
    // A hard link is a second name of the same inode, so the number stays the same once the first
    // name is gone.
    EXPECT_EQ(inodeOf(scratch / "target/saved"), inode);
}

TEST(FolderLinuxTest, AMoveToAnotherFileSystemIsToldApart)
{
    ScratchFolder scratch;
    SmallTmpfs other(scratch / "other", "64k");
    if (!other.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << other.error() << ")";
    std::ofstream(scratch / "work") << "recovered";
    // Opened after the mount: a handle taken earlier would stay on the directory underneath, which
    // is on the same file system as the source.
    Folder folder(scratch / "other");
    ASSERT_TRUE(folder.open());
    // A result of its own, so that a caller can tell this case from mrFailed. The source keeps its
    // content and the target gets no entry.
    EXPECT_EQ(folder.moveHere(scratch / "work", "saved"), Folder::mrOtherVolume);
    EXPECT_EQ(contentOf(scratch / "work"), "recovered");
    EXPECT_FALSE(fs::exists(other / "saved"));
}

TEST(FolderLinuxTest, FilesAreMadeInTheOpenedFolderOnly)
{
    ScratchFolder scratch;
    fs::create_directory(scratch / "category");
    Folder folder(scratch / "category");
    // Has to come before the rename: from here on the folder is known by its handle, which stays
    // with the directory now called "moved".
    ASSERT_TRUE(folder.open());
    // The folder's path changes hands: renamed, and a link to elsewhere planted in its place.
    fs::rename(scratch / "category", scratch / "moved");
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "category");

    // This path now leads through the planted link into "elsewhere". If the file were created by
    // its path, it would appear there.
    Files::File file(scratch / "category/photo.jpg");
    ASSERT_TRUE(file.createPrivateIn(folder, "photo.jpg", true));
    // The File keeps the path it was given, although the entry is really in "moved".
    EXPECT_EQ(file.fileName(), scratch / "category/photo.jpg");
    ASSERT_EQ(file.write("abc", 3), 3u);
    EXPECT_TRUE(file.flush());
    EXPECT_TRUE(file.close());
    // On Linux, flushing a file does not by itself make its new directory entry durable; that
    // takes a sync of the directory, done here after the file's own data is flushed.
    EXPECT_TRUE(folder.sync());
    EXPECT_EQ(contentOf(scratch / "moved/photo.jpg"), "abc");
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
    EXPECT_EQ(fs::status(scratch / "moved/photo.jpg").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Only a new entry is made: an existing file or a link (not followed) is no place for it.
    std::ofstream(scratch / "moved/taken") << "the user's own";
    fs::create_symlink(scratch / "elsewhere/planted", scratch / "moved/link");
    // "photo.jpg" is the file made above, so a second creation under the same name is refused as
    // well.
    for (const char* name : { "taken", "link", "photo.jpg" }) {
        // No entry of these names exists directly in the scratch folder, so the EEXIST below can
        // only come from looking the name up in the opened folder.
        Files::File again(scratch / name);
        EXPECT_FALSE(again.createPrivateIn(folder, name, true)) << name;
        EXPECT_EQ(again.lastErrno(), EEXIST) << name;
    }
    EXPECT_EQ(contentOf(scratch / "moved/taken"), "the user's own");
    EXPECT_FALSE(fs::exists(scratch / "elsewhere/planted"));
    for (const char* name : { "", "..", "../out" }) {
        Files::File bad(scratch / "out");
        EXPECT_FALSE(bad.createPrivateIn(folder, name, true)) << name;
    }
    EXPECT_FALSE(fs::exists(scratch / "out"));
    // The directory exists but open() is never called on this object, and creating a file in it
    // has to fail instead of falling back on the path.
    Folder closed(scratch / "moved");
    Files::File nowhere(scratch / "nowhere");
    EXPECT_FALSE(nowhere.createPrivateIn(closed, "nowhere", true));
}

TEST(FolderLinuxTest, EntriesAreSeenAndOnlyRegularFilesRemoved)
{
    ScratchFolder scratch;
    std::ofstream(scratch / "file") << "x";
    fs::create_directory(scratch / "sub");
    fs::create_symlink(scratch / "file", scratch / "link");
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    Folder folder(scratch.path().string());
    ASSERT_TRUE(folder.open());

    // For each name: whether an entry is seen, and whether removeFile takes it away. Links and
    // directories are seen but refused. "file" comes last because "link" points to it and would
    // dangle if it were removed earlier.
    const struct {
        const char* name;
        bool entry;
        bool removed;
    } cases[] = {
        { "missing", false, false },
        { "sub", true, false },
        { "link", true, false },
        { "dangling", true, false },
        { "file", true, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folder.hasEntry(c.name), c.entry) << c.name;
        EXPECT_EQ(folder.removeFile(c.name), c.removed) << c.name;
        // symlink_status does not follow links, so "dangling" counts as present. An entry should
        // be left exactly when it was there and was not removed: true for "sub", false for
        // "missing" and "file".
        EXPECT_EQ(fs::exists(fs::symlink_status(scratch / c.name)), c.entry && !c.removed) << c.name;
    }
    EXPECT_TRUE(fs::exists(scratch / "sub"));
    EXPECT_FALSE(folder.removeFile("../file"));

    Folder missing(scratch / "not-there");
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.lastError(), 2u);
    // Without an opened folder, sync reports failure and does not pass as having nothing to do.
    EXPECT_FALSE(missing.sync());
}
