// Whole runs onto files standing in for drives, read back by other tools: the saved files of a
// recovery land in their category folders (the root for an empty folder name) under their names,
// a second file of one name is numbered, each disc is one image, and a file over 4 GiB keeps its
// size. xorriso, isoinfo and 7z list the images; xorriso extracts them for a byte compare.
#include "discrec/src/BurnController.h"
#include "discrec/src/DiscRec/Drives.h"
#include "discrec/tests/BurnTesting.h"
#include "foundation/tests/FileBytes.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

using namespace DiscRecTest;
using ShellTest::runCommand;
using State = BurnController::EState;

namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, because an ofstream does not create them and a path such
// as "earlier/x.jpg" would leave no file. The temporary stream closes at the end of its statement,
// so the bytes are in the file on return.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// std::mt19937 gives the same sequence for the same seed on every platform, so a failing run can
// be repeated. Different seeds give files of equal size different content, which lets a compare
// notice two files swapped.
std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator());
    return bytes;
}

bool haveTools()
{
    // command -v prints one line for a tool it finds and none for a missing one, so the count is 3
    // only when all three are installed.
    return runCommand("for t in xorriso isoinfo 7z; do command -v $t; done | wc -l") == "3\n";
}

// What xorriso lists of an image: path -> size.
std::map<std::string, uint64_t> listImage(const std::string& image)
{
    std::map<std::string, uint64_t> entries;
    const std::string output
        = runCommand("xorriso -indev '" + image + "' -find / -type f -exec lsdl -- 2>/dev/null");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // A line of interest looks like: -rw-r--r-- 1 0 0 409500 Jan 1 12:00 '/Videos/clip1.mp4'.
        // The test for a missing quote must come first: it also catches the empty line, on which
        // back() must not be called.
        const size_t quote = line.find('\'');
        if (quote == std::string::npos || line.back() != '\'')
            continue;
        std::istringstream fields(line.substr(0, quote));
        std::string mode, links, owner, group;
        uint64_t size = 0;
        fields >> mode >> links >> owner >> group >> size;
        // Both quotes are dropped. In a line of 60 characters with the first quote at 49, the path
        // starts at 50 and has 60 - 49 - 2 = 9 characters, ending just before the quote at 59.
        entries[line.substr(quote + 1, line.size() - quote - 2)] = size;
    }
    return entries;
}

// The image's files, extracted by xorriso: path inside the image -> content.
std::map<std::string, std::string> extractImage(const std::string& image, const std::string& folder)
{
    // xorriso writes into the file system of the disk only with -osirrox on. Its result is not
    // looked at here; if it leaves no folder behind, the directory iterator below throws.
    runCommand("xorriso -osirrox on -indev '" + image + "' -extract / '" + folder + "' >/dev/null 2>&1");
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The leading slash gives the keys the same form as those of listImage. Folders are walked
        // but not recorded, so they show only through the files in them.
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), folder).string()] = fileBytes(entry.path().string());
    }
    return files;
}

// Gives each test its own scratch folder, one file standing in for the drive, and a recording UI.
// The tests queue files with saved(), run a controller by ticking it, and then read FDisc back
// with the tools.
class BurnToDiscTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!haveTools())
            GTEST_SKIP() << "xorriso, isoinfo and 7z (xorriso, genisoimage, p7zip-full) are needed";
    }
    std::unique_ptr<BurnController> controller(
        std::deque<BurnController::PendingFile> files, uint64_t capacity)
    {
        // The controller reports to FUI, which the tests read afterwards, so it must not outlive
        // the fixture. A capacity of 0 does not mean a full disc: the 4.5 GiB test passes 0 and
        // expects the burn to complete.
        return std::make_unique<BurnController>(
            FUI, std::move(files), DiscRec::stdioDrives({ { FDisc, capacity } }));
    }
    BurnController::PendingFile saved(const std::string& path, const std::string& folder)
    {
        // The size is taken from the disk at this moment, so the file must already be written in
        // full; fs::file_size throws if it does not exist.
        return BurnController::PendingFile { path, folder, fs::file_size(path), false };
    }

    // Must stay declared before FDisc, whose initializer uses it: members are initialised in order
    // of declaration.
    ScratchFolder FScratch;
    std::string FDisc = FScratch / "disc.iso";
    RecordingUI FUI;
};

TEST_F(BurnToDiscTest, SavedFilesOfARecoveryInTheirFolders)
{
    // A card image with pictures at known places, recovered by kn_recover into a save folder.
    const char* samples[] = { "contentrecognition/tests/data/jfif_cjpeg_160x120.jpg",
        "contentrecognition/tests/data/exif_first_160x120.jpg", "fileinf/tests/data/png_rgb8_64x48.png",
        "fileinf/tests/data/gif89_64x48.gif" };
    // Four empty sectors of 512 bytes come before the first picture.
    std::string card(4 * 512, '\0');
    for (const char* sample : samples) {
        card += fileBytes(std::string(TEST_SOURCE_ROOT) + "/" + sample);
        // Rounds up to a whole sector and adds a gap of 4096 zero bytes, so each picture starts on
        // a sector boundary. A card of 7048 bytes is rounded to 14 * 512 = 7168 and grows to
        // 11264, which is sector 22.
        card.resize((card.size() + 511) / 512 * 512 + 4096, '\0');
    }
    writeFile(FScratch / "card.img", card);
    const std::string save = FScratch / "saved";
    fs::create_directories(save);
    // The outcome of the program is judged by the files it leaves, counted below, and not by its
    // output.
    runCommand("'" + std::string(KN_RECOVER_PROGRAM) + "' '" + (FScratch / "card.img") + "' '" + save
        + "' >/dev/null 2>&1");

    std::deque<BurnController::PendingFile> files;
    std::map<std::string, std::string> expected; // path on the disc -> content
    std::vector<fs::path> recovered;
    for (const auto& entry : fs::directory_iterator(save))
        recovered.push_back(entry.path());
    // A directory is listed in no fixed order. Sorting makes recovered[0], which gets the namesake
    // below, the same file in each run.
    std::sort(recovered.begin(), recovered.end());
    // Has to be an ASSERT, since recovered[0] is used below and would not exist after a failed
    // recovery.
    ASSERT_EQ(recovered.size(), std::size(samples));
    for (const fs::path& path : recovered) {
        files.push_back(saved(path.string(), "Images"));
        expected["/Images/" + path.filename().string()] = fileBytes(path.string());
    }
    // A second file of the same name in the same folder, from an earlier scan's folder.
    const std::string earlier = FScratch / ("earlier/" + recovered[0].filename().string());
    // The content differs from that of the recovered picture, so the byte compare shows which of
    // the two files received the number.
    writeFile(earlier, "an earlier photo");
    files.push_back(saved(earlier, "Images"));
    // The number goes between stem and extension, as in "a.jpg" and "a (2).jpg". The file queued
    // later is the one renamed.
    expected["/Images/" + recovered[0].stem().string() + " (2)" + recovered[0].extension().string()]
        = "an earlier photo";
    // No folder name: the root. A name beyond ASCII keeps its characters.
    writeFile(FScratch / "other/Notiz über Fotos.txt", "text");
    files.push_back(saved(FScratch / "other/Notiz über Fotos.txt", ""));
    expected["/Notiz über Fotos.txt"] = "text";

    // The queue is copied, not moved, because files.size() is compared with the completed count
    // after the run.
    auto burner = controller(files, 0);
    ASSERT_EQ(burner->start("stdio:" + FDisc), ErrorCodes::resOK);
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getState() == State::CompletedOK; }))
        << BurnController::stateName(burner->getState()) << " " << burner->getErrorCode();
    EXPECT_EQ(burner->getConsumedDVD(), 1u);
    EXPECT_EQ(burner->getCompletedCount(), files.size());

    std::map<std::string, uint64_t> sizes;
    for (const auto& [path, content] : expected)
        sizes[path] = content.size();
    // Whole maps are compared, so a file too many on the disc fails the test just as a missing one
    // does.
    EXPECT_EQ(listImage(FDisc), sizes);
    EXPECT_EQ(extractImage(FDisc, FScratch / "out"), expected);

    // With -J isoinfo reads the Joliet tree, which stores names separately from the Rock Ridge
    // names, so both sets have to be right.
    const std::string joliet = runCommand("isoinfo -J -l -i '" + FDisc + "' 2>/dev/null");
    EXPECT_NE(joliet.find("Directory listing of /Images/"), std::string::npos) << joliet;
    for (const fs::path& path : recovered)
        EXPECT_NE(joliet.find(path.filename().string()), std::string::npos) << path;
    const std::string sevenZip = runCommand("7z l '" + FDisc + "' 2>/dev/null");
    for (const fs::path& path : recovered)
        EXPECT_NE(sevenZip.find("Images/" + path.filename().string()), std::string::npos) << sevenZip;
    EXPECT_NE(sevenZip.find("Notiz über Fotos.txt"), std::string::npos) << sevenZip;
}

TEST_F(BurnToDiscTest, OneImagePerDisc)
{
    std::deque<BurnController::PendingFile> files;
    std::map<std::string, std::string> contents;
    for (int index = 1; index <= 3; ++index) {
        const std::string name = "clip" + std::to_string(index) + ".mp4";
        // 200 * 2048 - 100 = 409500 bytes: each clip takes 200 sectors and leaves the last one
        // partly filled.
        contents[name] = randomBytes(200 * 2048 - 100, index);
        writeFile(FScratch / ("saved/" + name), contents[name]);
        files.push_back(saved(FScratch / ("saved/" + name), "Videos"));
    }
    // 512 sectors: two clips of 200 fit beside the image's own blocks, the third does not.
    auto burner = controller(files, 512 * 2048);
    ASSERT_EQ(burner->start("stdio:" + FDisc), ErrorCodes::resOK);
    // The third clip is still queued at this point, so the run cannot be complete; the counter
    // tells that the first disc is done.
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getConsumedDVD() == 1; }));
    EXPECT_NE(burner->getState(), State::Failed);
    // The written file now holds a disc: it is taken out and an empty one put in.
    fs::rename(FDisc, FScratch / "disc1.iso");
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getState() == State::CompletedOK; }))
        << BurnController::stateName(burner->getState()) << " " << burner->getErrorCode();
    EXPECT_EQ(burner->getConsumedDVD(), 2u);

    const auto first = extractImage(FScratch / "disc1.iso", FScratch / "out1");
    const auto second = extractImage(FDisc, FScratch / "out2");
    // The exact maps prove that no clip is split, repeated or left out across the two discs, and
    // that the queue order is kept.
    EXPECT_EQ(first,
        (std::map<std::string, std::string> { { "/Videos/clip1.mp4", contents["clip1.mp4"] },
            { "/Videos/clip2.mp4", contents["clip2.mp4"] } }));
    EXPECT_EQ(
        second, (std::map<std::string, std::string> { { "/Videos/clip3.mp4", contents["clip3.mp4"] } }));
}

TEST_F(BurnToDiscTest, FileTooLargeForTheDiscAsksForAnother)
{
    writeFile(FScratch / "saved/big.mov", randomBytes(300 * 2048, 3));
    writeFile(FScratch / "saved/bigger.mov", randomBytes(400 * 2048, 4));
    // Neither file fits into 250 sectors. The larger one is queued first, so that reporting simply
    // the first file would give the wrong size.
    auto burner = controller(
        { saved(FScratch / "saved/bigger.mov", "Videos"), saved(FScratch / "saved/big.mov", "Videos") },
        250 * 2048);
    ASSERT_EQ(burner->start("stdio:" + FDisc), ErrorCodes::resOK);
    ASSERT_TRUE(tickUntil(*burner, [&] { return !FUI.FTooSmall.empty(); }));
    // One request with the size of the smallest waiting file, 614400 bytes: a disc with less room
    // than that could take none of them.
    EXPECT_EQ(FUI.FTooSmall, std::vector<uint64_t> { 300 * 2048 });
    // The run has not failed; it goes on waiting for another disc until it is cancelled.
    EXPECT_EQ(burner->getState(), State::CheckingMedia);
    EXPECT_FALSE(fs::exists(FDisc) && fs::file_size(FDisc) > 0);
    burner->cancel();
    EXPECT_EQ(burner->getState(), State::Failed);
}

TEST_F(BurnToDiscTest, FileOverFourGiBKeepsItsSize)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP()
        << "one thread writes 4.5 GiB here: nothing for ThreadSanitizer to see that the others do not show";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // The check is nested because a compiler without __has_feature could not parse the call if it
    // stood in the #elif itself.
    GTEST_SKIP()
        << "one thread writes 4.5 GiB here: nothing for ThreadSanitizer to see that the others do not show";
#endif
#endif
    struct statvfs space { };
    // More than 32 bits can hold: cut to 32 bits, this size would read as 536870912. ISO 9660
    // keeps the length of an extent in 32 bits, so such a file needs several extents.
    constexpr uint64_t Size = 4831838208; // 4.5 GiB
    // Room is asked for the source and the image at full size each. The cast makes the product 64
    // bits wide, and a failing statvfs skips the test as well.
    if (::statvfs(FScratch.path().c_str(), &space) != 0
        || uint64_t(space.f_bavail) * space.f_frsize < 2 * Size)
        GTEST_SKIP() << "the temporary folder has less than 9 GiB free";
    const std::string big = FScratch / "big.mts";
    {
        std::ofstream out(big, std::ios::binary);
        out << "head";
    }
    // Extends the file with zeros without writing them out; the stream above is closed by its
    // block first.
    fs::resize_file(big, Size);
    {
        // Opening with in and out together keeps the content; out alone would cut the file to
        // nothing. The four bytes of "tail" start at Size - 4 and so end exactly at Size.
        std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(Size - 4);
        out << "tail";
    }
    auto burner = controller({ saved(big, "Videos") }, 0);
    ASSERT_EQ(burner->start("stdio:" + FDisc), ErrorCodes::resOK);
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getState() == State::CompletedOK; }))
        << BurnController::stateName(burner->getState()) << " " << burner->getErrorCode();
    EXPECT_EQ(listImage(FDisc), (std::map<std::string, uint64_t> { { "/Videos/big.mts", Size } }));
    EXPECT_GT(fs::file_size(FDisc), Size);
}

} // namespace
