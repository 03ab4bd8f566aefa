// Block readers and writers against the system: readers hold their source read-only,
// descriptors stay out of child processes, a full disk and a busy device become results.
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/HandleBlockWriter.h"

#include "foundation/linux/tests/RunProgram.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The open flags of this process's descriptor for path, from /proc/self/fdinfo; -1 when no
// descriptor names it.
long openFlagsOf(const std::string& path)
{
    // Each entry here is a symbolic link to what the descriptor has open, so path has to be
    // spelled as the kernel resolves it: absolute and free of links. A descriptor that goes away
    // during the loop makes read_symlink set the error and give an empty path, which is passed
    // over instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key, value;
        // The file holds pairs such as "flags: 02100002", read two words at a time. The value is
        // octal, hence the base 8: without it the leading digits would be taken as decimal and the
        // masks below would test the wrong bits.
        while (info >> key >> value)
            if (key == "flags:")
                return std::stol(value, nullptr, 8);
    }
    return -1;
}

void writeZeros(const std::string& path, size_t size)
{
    // The stream is a temporary, closed at the end of this statement, so the whole file is written
    // before a caller opens it and no descriptor of the test stays on it.
    std::ofstream(path, std::ios::binary) << std::string(size, '\0');
}

std::string runShell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            output += buffer;
        ::pclose(pipe);
    }
    // A command's answer ends in a newline: "/dev/loop0\n" has to become "/dev/loop0" before it
    // can serve as a path. The exit status is dropped, so a failed command shows only in what it
    // printed.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

} // namespace

TEST(BlockIOLinuxTest, ReaderHoldsItsSourceReadOnlyAndWriterReadWrite)
{
    ScratchFolder folder;
    const std::string source = folder / "source", target = folder / "target";
    writeZeros(source, 8192);
    writeZeros(target, 8192);
    std::unique_ptr<Utils::HandleBlockReader> reader;
    std::unique_ptr<Utils::HandleBlockWriter> writer;
    ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(source, 512, 8, reader), ErrorCodes::resOK);
    ASSERT_EQ(Utils::HandleBlockWriter::openForWriting(target, 512, 8, writer), ErrorCodes::resOK);

    // Both lookups need the reader and writer still open; after the resets below the same calls
    // give -1.
    const long readerFlags = openFlagsOf(source), writerFlags = openFlagsOf(target);
    ASSERT_NE(readerFlags, -1);
    ASSERT_NE(writerFlags, -1);
    // O_RDONLY is 0 and has no bit of its own, so the access mode can only be compared after
    // masking with O_ACCMODE.
    EXPECT_EQ(readerFlags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(writerFlags & O_ACCMODE, O_RDWR);
    EXPECT_NE(readerFlags & O_CLOEXEC, 0);
    EXPECT_NE(writerFlags & O_CLOEXEC, 0);

    // In the child, /proc/self is ls itself, so the listing shows what it inherited.
    const std::string listing = runProgram({ "/bin/ls", "-l", "/proc/self/fd" });
    // runProgram answers with an error text when it cannot start ls, and that text lacks the
    // folder's path too. Finding "total", the head of a long listing, keeps such a failure from
    // passing as success.
    ASSERT_NE(listing.find("total"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(folder.path().string()), std::string::npos) << listing;

    writer.reset();
    reader.reset();
    EXPECT_EQ(openFlagsOf(source), -1); // closed with its owner
    EXPECT_EQ(openFlagsOf(target), -1);
}

TEST(BlockIOLinuxTest, WriterOnAFullDiskAnswersOutOfSpace)
{
    ScratchFolder folder;
    SmallTmpfs disk(folder / "small", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    // A sparse file larger than the disk: its blocks exist only until they are written.
    std::ofstream(disk / "sparse").close();
    // The size becomes 1048576 bytes without storage behind it, which gives 256 blocks of 4096.
    // The 64 KiB disk can hold 16 of them at most, so the write below has to run out of space
    // partway.
    std::filesystem::resize_file(disk / "sparse", 1 << 20);

    std::unique_ptr<Utils::HandleBlockWriter> writer;
    ASSERT_EQ(Utils::HandleBlockWriter::openForWriting(disk / "sparse", 4096, 16, writer), ErrorCodes::resOK);
    ASSERT_EQ(writer->blockCount(), 256u);
    const std::vector<uint8_t> data(256 * 4096, 0xA5);
    const auto result = writer->write(0, 256, data.data());
    EXPECT_EQ(result, ErrorCodes::resOutOfSpace);
}

TEST(BlockIOLinuxTest, BlockDeviceWriterIsExclusive)
{
    ScratchFolder folder;
    const std::string image = folder / "image";
    writeZeros(image, 1 << 20);
    // Prints the name of the device it attached. With standard error discarded, a failure leaves
    // an empty string, which the prefix check below turns into a skip.
    const std::string loop = runShell("losetup -f --show '" + image + "' 2>/dev/null");
    if (loop.rfind("/dev/loop", 0) != 0)
        GTEST_SKIP() << "no loop device could be attached here (losetup -f --show needs root and /dev/loop*)";
    // Declared before the writers and the reader, so it is destroyed after them and detaches a
    // device they have let go of. It also runs when an ASSERT leaves the test early, and before
    // the scratch folder with the image goes.
    struct Detach {
        std::string path;
        ~Detach() { runShell("losetup -d '" + path + "' 2>&1"); }
    } detach { loop };

    std::unique_ptr<Utils::HandleBlockWriter> first, second;
    ASSERT_EQ(Utils::HandleBlockWriter::openForWriting(loop, 512, 128, first), ErrorCodes::resOK);
    EXPECT_EQ(first->blockCount(), 2048u);
    EXPECT_EQ(
        Utils::HandleBlockWriter::openForWriting(loop, 512, 128, second), ErrorCodes::resSharingViolation);
    EXPECT_EQ(second, nullptr);

    const std::vector<uint8_t> data(512, 0x42);
    // Block 2047 is the last of 1048576 / 512 = 2048, counted from 0. It starts at byte 1048064
    // and ends exactly at the end of the device.
    ASSERT_EQ(first->write(2047, 1, data.data()), ErrorCodes::resOK);
    EXPECT_EQ(first->flush(), ErrorCodes::resOK);
    first.reset();

    // What reached the image, read back through a reader on the device.
    std::unique_ptr<Utils::HandleBlockReader> reader;
    ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(loop, 512, 128, reader), ErrorCodes::resOK);
    // Starts as zeros, and so does the image, so the 0x42 bytes can only come from the write above
    // and a real read.
    std::vector<uint8_t> back(512);
    ASSERT_EQ(reader->read(2047, 1, back.data()), ErrorCodes::resOK);
    EXPECT_EQ(back, data);
}
