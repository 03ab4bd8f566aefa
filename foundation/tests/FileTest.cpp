// Files::File on real temporary folders: states, creation and truncation, read-only opens,
// sharing, positions past 4 GiB and the error codes callers map.
#include "foundation/src/Files/File.h"

#include "foundation/src/Log/ObjectDumper.h"

#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using Files::File;

namespace {

// These are Win32 error numbers, which File gives through lastError(), while lastErrno() keeps the
// system's own number beside them. Tests compare the code right after the failing call, because a
// later call on the same object sets it again.
constexpr uint32_t ErrorFileNotFound = 2;
constexpr uint32_t ErrorPathNotFound = 3;
constexpr uint32_t ErrorAccessDenied = 5;
constexpr uint32_t ErrorSharingViolation = 32;
constexpr uint32_t ErrorInvalidParameter = 87;

void writeFile(const std::string& path, const std::string& content)
{
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before a test opens it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path)
{
    // Reads past the File class, so the result does not depend on the code under test, and it
    // works even while a File holds the path exclusively. A missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FileTest, CallsInTheWrongStateFailWith87)
{
    ScratchFolder folder;
    File file(folder / "closed");
    uint8_t byte = 0;
    struct Step {
        const char* name;
        // Folds each call's own failure value into one bool: 0 bytes for read and write,
        // InvalidPosition for the position calls, false for setSize.
        std::function<bool()> fails;
    };
    // The lambdas hold references to file and byte, so the table must not outlive them. All steps
    // run on a file that was never opened.
    const Step steps[] = {
        { "read", [&] { return file.read(&byte, 1) == 0; } },
        { "write", [&] { return file.write(&byte, 1) == 0; } },
        { "position", [&] { return file.position() == Utils::InvalidPosition; } },
        { "size", [&] { return file.size() == Utils::InvalidPosition; } },
        { "seek", [&] { return file.seek(0, Utils::soBegin) == Utils::InvalidPosition; } },
        { "setSize", [&] { return !file.setSize(0); } },
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(step.fails()) << step.name;
        EXPECT_EQ(file.lastError(), ErrorInvalidParameter) << step.name;
    }
    EXPECT_FALSE(file.flush());

    // Closing what is not open gives 2, unlike the calls above, which give 87.
    EXPECT_FALSE(file.close());
    EXPECT_EQ(file.lastError(), ErrorFileNotFound);

    // From here the wrong state is the opposite one: the file is open, so create, open and remove
    // are each refused with 87.
    ASSERT_TRUE(file.create(false));
    EXPECT_FALSE(file.create(false));
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    EXPECT_FALSE(file.open(false));
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    EXPECT_FALSE(file.remove());
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    // The first handle is still the open one.
    EXPECT_EQ(file.write("abc", 3), 3u);
    // A successful call sets the code back to 0; the refused remove() had left 87.
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_TRUE(file.close());
    // Exactly "abc" on the disk shows that the refused calls neither deleted the file nor put
    // another handle in place of the first.
    EXPECT_EQ(readFile(folder / "closed"), "abc");
}

TEST(FileTest, OpenFailuresKeepTheSystemError)
{
    ScratchFolder folder;
    writeFile(folder / "plain", "x");
    struct Case {
        std::string path;
        bool writable;
        uint32_t error;
    };
    const Case cases[] = {
        { folder / "missing", false, ErrorFileNotFound }, { folder / "missing", true, ErrorFileNotFound },
        { folder / "no/such/folder", false, ErrorFileNotFound }, // the system does not tell a missing folder
        { folder / "plain/below", false, ErrorPathNotFound }, // a file used as a folder
    };
    // A new File for each row, so no error code is carried over from the row before.
    for (const Case& c : cases) {
        File file(c.path);
        EXPECT_FALSE(file.open(c.writable)) << c.path;
        EXPECT_EQ(file.lastError(), c.error) << c.path;
        EXPECT_NE(file.lastErrno(), 0);
        EXPECT_FALSE(file.isOpen());
    }
    // For a folder only the failure counts, not its code. The last check makes sure that create()
    // did not put a file in the folder's place.
    File folderAsFile(folder.path().string());
    EXPECT_FALSE(folderAsFile.open(false));
    EXPECT_FALSE(folderAsFile.isOpen());
    EXPECT_FALSE(folderAsFile.create(false));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
}

TEST(FileTest, CreateTruncatesAndReadsBack)
{
    ScratchFolder folder;
    const std::string path = folder / "data";
    // These 24 bytes are longer than the 11 written below, so a create() that did not truncate
    // would leave a visible tail.
    writeFile(path, "old content that must go");

    File file(path);
    EXPECT_EQ(file.fileName(), path);
    // A UTF-16 name is kept as UTF-8: U+00FC becomes C3 BC and U+00DF becomes C3 9F. The expected
    // literal is split because the compiler would take the final "e" as one more hex digit of
    // \x9F.
    EXPECT_EQ(File(u"/tmp/gr\u00FC\u00DFe").fileName(),
        "/tmp/gr\xC3\xBC\xC3\x9F"
        "e");
    ASSERT_TRUE(file.create(false));
    EXPECT_TRUE(file.isWritable());
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.write("hello world", 11), 11u);
    EXPECT_EQ(file.position(), 11u);
    EXPECT_EQ(file.size(), 11u);
    EXPECT_TRUE(file.flush());

    // Five back from the end at 11 is 6, the index of the "w".
    EXPECT_EQ(file.seek(-5, Utils::soEnd), 6u);
    char buffer[16] = {};
    // A request for 16 bytes with 5 left is filled as far as possible and returns the count.
    EXPECT_EQ(file.read(buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file.read(buffer, sizeof(buffer)), 0u); // the end is no error
    // A read that returns 0 is ambiguous by itself: code 0 means the end, while on a closed file
    // the same 0 comes with 87.
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_FALSE(file.hasMore());
    ASSERT_TRUE(file.rewind());
    EXPECT_TRUE(file.hasMore());
    ASSERT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(path), "hello world");

    // Reopened after closing.
    ASSERT_TRUE(file.open(true));
    // open(true) keeps the content, unlike create(), so the end is still at 11 and the "!" makes
    // 12 bytes.
    EXPECT_EQ(file.seek(0, Utils::soEnd), 11u);
    EXPECT_EQ(file.write("!", 1), 1u);
    ASSERT_TRUE(file.close());
    EXPECT_EQ(readFile(path), "hello world!");
}

TEST(FileTest, ReadOnlyOpenNeverWrites)
{
    ScratchFolder folder;
    const std::string path = folder / "source";
    writeFile(path, "original");
    // Taken after the file is written and before it is opened, so the comparison at the end covers
    // every File call between.
    const auto before = std::filesystem::last_write_time(path);

    File file(path);
    ASSERT_TRUE(file.open(false));
    EXPECT_FALSE(file.isWritable());
    // The file is open but not writable, so the code is 5 and not the 87 of a closed file.
    EXPECT_EQ(file.write("XX", 2), 0u);
    EXPECT_EQ(file.lastError(), ErrorAccessDenied);
    EXPECT_FALSE(file.setSize(0));
    EXPECT_EQ(file.lastError(), ErrorAccessDenied);
    EXPECT_EQ(file.size(), 8u);
    // The result is deliberately not checked; what matters is that a flush leaves content and time
    // alone.
    file.flush();
    ASSERT_TRUE(file.close());

    EXPECT_EQ(readFile(path), "original");
    // The time also catches a write that would put the same bytes back.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST(FileTest, SeekSkipAndSetSize)
{
    ScratchFolder folder;
    File file(folder / "four");
    ASSERT_TRUE(file.create(false));
    ASSERT_EQ(file.write("abcd", 4), 4u);
    ASSERT_TRUE(file.rewind());

    // 3 is no valid origin. The position must stay at 0, where rewind() put it; a seek that moved
    // before checking would show 5.
    EXPECT_EQ(file.seek(5, 3), Utils::InvalidPosition);
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    EXPECT_EQ(file.position(), 0u);
    // One before the beginning would be a negative position, so the seek fails and moves nothing.
    EXPECT_EQ(file.seek(-1, Utils::soBegin), Utils::InvalidPosition);
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    EXPECT_EQ(file.position(), 0u);

    EXPECT_EQ(file.skip(10), 10u); // a file position may pass the end
    EXPECT_EQ(file.position(), 10u);
    EXPECT_FALSE(file.hasMore());
    // Moving past the end adds no bytes: position 10, size still 4. The file grows only by a write
    // or setSize().
    EXPECT_EQ(file.size(), 4u);

    EXPECT_TRUE(file.setSize(0));
    EXPECT_EQ(file.size(), 0u);
    // setSize() also moves the position to the new end: from 10 back to 0 here, then on to 100
    // below.
    EXPECT_EQ(file.position(), 0u);

    EXPECT_TRUE(file.setSize(100));
    EXPECT_EQ(file.size(), 100u);
    EXPECT_EQ(file.position(), 100u);
    // This size does not fit a signed 64-bit offset. It must be refused before the file changes,
    // so the size stays 100.
    EXPECT_FALSE(file.setSize(UINT64_MAX));
    EXPECT_EQ(file.lastError(), ErrorInvalidParameter);
    EXPECT_EQ(file.size(), 100u);
}

TEST(FileTest, SizesAndPositionsBeyond4GiB)
{
    ScratchFolder folder;
    const std::string path = folder / "sparse";
    // 5 GiB + 3 is 5368709123. Cut to 32 bits it would be 1073741827, so a truncated offset
    // anywhere on the way gives a different number.
    const uint64_t far = (uint64_t(5) << 30) + 3;
    {
        File file(path);
        ASSERT_TRUE(file.create(true));
        // Grows the file without writing data, so it needs little space where sparse files exist.
        // Elsewhere the test is skipped, not failed.
        if (!file.setSize(far + 4))
            GTEST_SKIP() << "the temporary folder holds no sparse 5 GiB file (error " << file.lastError()
                         << ")";
        EXPECT_EQ(file.size(), far + 4);
        // setSize() left the position at the end; without this seek the write would lengthen the
        // file instead of filling its last 4 bytes.
        EXPECT_EQ(file.seek(int64_t(far), Utils::soBegin), far);
        EXPECT_EQ(file.write("tail", 4), 4u);
        EXPECT_EQ(file.position(), far + 4);
        // The largest 32-bit count must come back as itself and not as -1. The position becomes
        // 5368709127 + 4294967295 = 9663676422.
        EXPECT_EQ(file.skip(0xFFFFFFFF), 0xFFFFFFFFu);
        EXPECT_EQ(file.position(), far + 4 + 0xFFFFFFFF);
    }
    EXPECT_EQ(std::filesystem::file_size(path), far + 4);
    File file(path);
    // create(true) held the path exclusively, so this open works only because the first File let
    // go of it when its block ended.
    ASSERT_TRUE(file.open(false));
    EXPECT_EQ(file.size(), far + 4);
    EXPECT_EQ(file.seek(-4, Utils::soEnd), far);
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 4u);
    EXPECT_EQ(std::string(buffer, 4), "tail");
    // The low 32 bits of 2^32 are all zero, so a truncated offset would come back as 0. The bytes
    // there were never written and read as zeros.
    EXPECT_EQ(file.seek(int64_t(uint64_t(1) << 32), Utils::soBegin), uint64_t(1) << 32);
    EXPECT_EQ(file.read(buffer, 8), 8u);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
}

TEST(FileTest, CreateNewRefusesAnExistingPath)
{
    ScratchFolder folder;
    const std::string path = folder / "existing";
    writeFile(path, "keep me");
    File file(path);
    EXPECT_FALSE(file.createNew(false));
    EXPECT_NE(file.lastError(), 0u);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFile(path), "keep me");

    File fresh(folder / "fresh");
    ASSERT_TRUE(fresh.createNew(true));
    EXPECT_EQ(fresh.write("new", 3), 3u);
    EXPECT_TRUE(fresh.close());
    EXPECT_EQ(readFile(folder / "fresh"), "new");
}

TEST(FileTest, SymbolicLinksAreNeitherFollowedNorDeleted)
{
    ScratchFolder folder;
    const std::string target = folder / "target", link = folder / "link";
    writeFile(target, "target content");
    std::filesystem::create_symlink(target, link);

    // Both ways of creating are tried, since a create() that followed the link would truncate the
    // target.
    for (bool mustBeNew : { false, true }) {
        File file(link);
        EXPECT_FALSE(mustBeNew ? file.createNew(false) : file.create(false));
        EXPECT_NE(file.lastError(), 0u);
        EXPECT_EQ(readFile(target), "target content");
    }
    File file(link);
    EXPECT_FALSE(file.remove());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Reading through a link is fine.
    ASSERT_TRUE(file.open(false));
    // 14 is the length of "target content", so open() did reach the target through the link.
    EXPECT_EQ(file.size(), 14u);
}

TEST(FileTest, RemoveDeletesOnlyAClosedRegularFile)
{
    ScratchFolder folder;
    const std::string path = folder / "doomed";
    File file(path);
    EXPECT_FALSE(file.remove());
    EXPECT_EQ(file.lastError(), ErrorFileNotFound);
    ASSERT_TRUE(file.create(false));
    EXPECT_FALSE(file.remove());
    ASSERT_TRUE(file.close());
    // The same object can remove the file once it is closed, and success clears the code left by
    // the refusal.
    EXPECT_TRUE(file.remove());
    EXPECT_EQ(file.lastError(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::create_directory(folder / "sub");
    File directory(folder / "sub");
    // The folder is empty on purpose: std::remove, for one, would delete an empty folder.
    EXPECT_FALSE(directory.remove());
    EXPECT_TRUE(std::filesystem::exists(folder / "sub"));
}

TEST(FileTest, ExclusiveCreateKeepsOtherOpenersOut)
{
    ScratchFolder folder;
    const std::string path = folder / "shared";
    File owner(path);
    ASSERT_TRUE(owner.create(true));
    ASSERT_EQ(owner.write("mine", 4), 4u);

    // The sharing rule holds between File objects, even within one process, so each kind of opener
    // gets its own.
    File reader(path), writer(path), creator(path), second(path);
    EXPECT_FALSE(reader.open(false));
    EXPECT_EQ(reader.lastError(), ErrorSharingViolation);
    EXPECT_FALSE(writer.open(true));
    EXPECT_EQ(writer.lastError(), ErrorSharingViolation);
    // The refusal has to come before the truncation; otherwise the owner's "mine" would be gone
    // although create() failed.
    EXPECT_FALSE(creator.create(false));
    EXPECT_EQ(creator.lastError(), ErrorSharingViolation);
    EXPECT_FALSE(second.create(true));
    EXPECT_EQ(second.lastError(), ErrorSharingViolation);
    EXPECT_EQ(readFile(path), "mine"); // no refused create truncated it

    ASSERT_TRUE(owner.close());
    // A refused open leaves the object usable, so the same reader succeeds once the owner has
    // closed.
    EXPECT_TRUE(reader.open(false));
}

TEST(FileTest, SharedOpenersKeepAnExclusiveCreateOut)
{
    ScratchFolder folder;
    const std::string path = folder / "shared";
    writeFile(path, "content");
    File first(path), second(path), exclusive(path);
    ASSERT_TRUE(first.open(false));
    // A reader and a writer may share the path; only the exclusive create has to wait until both
    // are closed.
    ASSERT_TRUE(second.open(true));
    EXPECT_FALSE(exclusive.create(true));
    EXPECT_EQ(exclusive.lastError(), ErrorSharingViolation);
    EXPECT_EQ(readFile(path), "content");
    ASSERT_TRUE(first.close());
    ASSERT_TRUE(second.close());
    EXPECT_TRUE(exclusive.create(true));
    // Now that create() is allowed it truncates: the 7 bytes of "content" are gone.
    EXPECT_EQ(exclusive.size(), 0u);
}

TEST(FileTest, DumpShowsStateAndName)
{
    ScratchFolder folder;
    File file(folder / "dumped name");
    std::ostringstream out;
    {
        // The dumper is destroyed before the text is compared. The file was never opened, hence
        // the handle of -1 and both codes at 0.
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(file);
    }
    EXPECT_EQ(out.str(),
        "[File: LastError=0 LastErrno=0 Writable=0 Name='" + (folder / "dumped name") + "' Handle=-1]");
}
