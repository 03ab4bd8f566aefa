// rawvex with the installed dcraw: what it writes on both streams is what dcraw writes when run
// under the same program name, byte for byte, and its status is 0 wherever dcraw ended. The CR2
// sample of rawtran-doc and ImageMagick's identify and exiftool check the pictures themselves.
#include "rawvex/linux/tests/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace RawvexTesting;

namespace {

namespace fs = std::filesystem;

// A Canon EOS 30D photo (package rawtran-doc): preview 1728x1152, half-size image 1761x1174.
const char* const CameraRawSample = "/usr/share/doc/rawtran/IMG_5952.CR2";

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Returns the first executable match in PATH order, or an empty string, which the callers take as
// "not installed" and skip on. An unset or empty PATH falls back to two standard folders.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // Without a further colon find gives npos, and min cuts that to the string's length, so
        // the last folder is handled like the others. For "/usr/bin:/bin" (13 characters) end is
        // 8, then 13; start becomes 9, then 14, which ends the loop.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty entry, as in "/a::/b", is passed over; its candidate would otherwise be "/"
        // plus the name, in the root folder.
        if (end > start && isExecutable(candidate))
            return candidate;
        start = end + 1;
    }
    return "";
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A scratch folder for the test files, removed with the object.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // mkdtemp replaces the six X in place, so it needs this writable copy. When it fails FPath
        // stays empty, which the tests assert against before they use the folder.
        std::string pattern = (fs::temp_directory_path() / "rawvex-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            FPath = pattern;
    }
    ~ScratchFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!FPath.empty())
            fs::remove_all(FPath, ignored);
    }
    const fs::path& path() const { return FPath; }

private:
    fs::path FPath;
};

enum EInput { inNone, inCameraRaw, inJpeg, inFiveBytes, inMissing };

// One row of the comparison table; name becomes part of the test's name, so it must be unique and
// hold only characters that GoogleTest accepts there.
struct OracleCase {
    std::string name;
    std::vector<std::string> options;
    EInput input;
};

void PrintTo(const OracleCase& c, std::ostream* out) { *out << c.name; }

// Preview and HalfSize serve both the comparison table and the picture tests, so a change to
// either affects both.
const std::vector<std::string> Preview = { "-c", "-e", "-o", "2", "-p", "embed" };
const std::vector<std::string> HalfSize = { "-c", "-h", "-o", "2", "-p", "embed" };
const std::vector<std::string> Identify = { "-i", "-v" };

std::vector<OracleCase> oracleCases()
{
    std::vector<OracleCase> cases = {
        { "Usage", {}, inNone },
        { "UnknownOption", { "-Z" }, inJpeg },
    };
    const std::pair<const char*, const std::vector<std::string>*> optionSets[] = {
        { "Preview", &Preview }, { "HalfSize", &HalfSize }, { "Identify", &Identify } };
    const std::pair<const char*, EInput> inputs[] = {
        { "CameraRaw", inCameraRaw }, { "Jpeg", inJpeg }, { "FiveBytes", inFiveBytes }, { "Missing", inMissing } };
    // Crosses 3 option sets with 4 inputs, which with the two cases above makes 14; names are
    // joined, as in "PreviewCameraRaw".
    for (const auto& [optionName, options] : optionSets) {
        for (const auto& [inputName, input] : inputs)
            cases.push_back({ std::string(optionName) + inputName, *options, input });
    }
    return cases;
}

class RawvexDcrawTableTest : public testing::TestWithParam<OracleCase>
{
protected:
    // The folder is made once for the whole suite, since the cases only read from it.
    static void SetUpTestSuite()
    {
        Scratch = new ScratchFolder;
        writeFile(Scratch->path() / "five.bin", "\x01\x02\x03\x04\x05");
    }
    static void TearDownTestSuite()
    {
        delete Scratch;
        Scratch = nullptr;
    }

    static std::string inputPath(EInput input)
    {
        switch (input) {
        case inCameraRaw:
            return CameraRawSample;
        case inJpeg:
            return std::string(TEST_DATA_DIR) + "/gradient_16x16.jpg";
        case inFiveBytes:
            return (Scratch->path() / "five.bin").string();
        case inMissing:
            // Nothing creates this file, so both programs are given a path that cannot be opened.
            return (Scratch->path() / "missing.CR2").string();
        case inNone:
            break;
        }
        return "";
    }

    static ScratchFolder* Scratch;
};

ScratchFolder* RawvexDcrawTableTest::Scratch = nullptr;

TEST_P(RawvexDcrawTableTest, SameOutputAsDcrawAndStatusZero)
{
    const OracleCase& c = GetParam();
    if (!isExecutable(DCRAW_PROGRAM))
        GTEST_SKIP() << "dcraw is not installed at " << DCRAW_PROGRAM;
    if (c.input == inCameraRaw && !fs::exists(CameraRawSample))
        GTEST_SKIP() << "the CR2 sample of rawtran-doc is not installed (" << CameraRawSample << ")";
    ASSERT_FALSE(Scratch->path().empty());

    // As the recovery program calls it: by its path in the programs' folder.
    std::vector<std::string> argv = { RAWVEX_PROGRAM };
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.input != inNone)
        argv.push_back(inputPath(c.input));

    // Both runs get the same argv, whose first element is rawvex's path even for dcraw; messages
    // that contain the program name can then match exactly.
    ChildProcess rawvex(RAWVEX_PROGRAM, argv);
    ASSERT_TRUE(rawvex.started()) << rawvex.startError();
    const Outcome ours = rawvex.finish();
    ChildProcess dcraw(DCRAW_PROGRAM, argv);
    ASSERT_TRUE(dcraw.started()) << dcraw.startError();
    const Outcome oracle = dcraw.finish();

    // The comparison needs a dcraw that ended by itself, with 0 or its error status 1. rawvex must
    // answer 0 in both cases.
    ASSERT_TRUE(exitedWith(oracle, 0) || exitedWith(oracle, 1)) << "dcraw " << describeStatus(oracle);
    EXPECT_TRUE(exitedWith(ours, 0)) << describeStatus(ours);
    EXPECT_EQ(ours.Out.size(), oracle.Out.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary pictures; the
    // size check above gives the numbers instead.
    EXPECT_TRUE(ours.Out == oracle.Out) << "standard output differs from dcraw's";
    EXPECT_EQ(ours.Err, oracle.Err);
    if (c.input == inNone) {
        // dcraw's usage names the program as it was called.
        EXPECT_NE(ours.Out.find(std::string("Usage:  ") + RAWVEX_PROGRAM + " [OPTION]"), std::string::npos)
            << ours.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(ArgumentLists, RawvexDcrawTableTest, testing::ValuesIn(oracleCases()),
    [](const auto& info) { return info.param.name; });

// The picture's size as identify reads it from a file: "W H", or empty when it cannot.
std::string identifySize(const std::string& identify, const fs::path& picture)
{
    ChildProcess run(identify, { "identify", "-format", "%w %h", picture.string() });
    const Outcome outcome = run.finish();
    // A failed run gives an empty string, which equals no expected size, so the caller's
    // comparison fails.
    return exitedWith(outcome, 0) ? outcome.Out : "";
}

class RawvexPictureTest : public testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies can rely on
    // identify, the sample and the folder.
    void SetUp() override
    {
        if (!isExecutable(DCRAW_PROGRAM))
            GTEST_SKIP() << "dcraw is not installed at " << DCRAW_PROGRAM;
        if (!fs::exists(CameraRawSample))
            GTEST_SKIP() << "the CR2 sample of rawtran-doc is not installed (" << CameraRawSample << ")";
        FIdentify = findProgram("identify");
        if (FIdentify.empty())
            GTEST_SKIP() << "ImageMagick's identify is not installed";
        ASSERT_FALSE(FScratch.path().empty());
    }

    // A program that did not start leaves Finished false, so the callers' exitedWith check covers
    // that too.
    Outcome convert(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv = { RAWVEX_PROGRAM };
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(CameraRawSample);
        ChildProcess rawvex(RAWVEX_PROGRAM, argv);
        return rawvex.finish();
    }

    std::string FIdentify;
    ScratchFolder FScratch;
};

TEST_F(RawvexPictureTest, PreviewIsTheCamerasJpeg)
{
    const Outcome preview = convert(Preview);
    ASSERT_TRUE(exitedWith(preview, 0)) << describeStatus(preview);
    ASSERT_GE(preview.Out.size(), 2u);
    // The cast matters where char is signed: there the byte 0xFF would read as -1 and never equal
    // 255. FF D8 is the marker that starts a JPEG.
    EXPECT_EQ(uint8_t(preview.Out[0]), 0xFF);
    EXPECT_EQ(uint8_t(preview.Out[1]), 0xD8);
    const fs::path ours = FScratch.path() / "preview.jpg";
    writeFile(ours, preview.Out);
    EXPECT_EQ(identifySize(FIdentify, ours), "1728 1152");

    const std::string exiftool = findProgram("exiftool");
    // The checks above have already run by now, and a failure among them still counts as a failure
    // despite the skip.
    if (exiftool.empty())
        GTEST_SKIP() << "exiftool is not installed";
    // With -b exiftool writes the tag's raw bytes, so its standard output is the picture itself.
    ChildProcess extract(exiftool, { "exiftool", "-b", "-PreviewImage", CameraRawSample });
    const Outcome extracted = extract.finish();
    ASSERT_TRUE(exitedWith(extracted, 0)) << describeStatus(extracted);
    const fs::path theirs = FScratch.path() / "exiftool.jpg";
    writeFile(theirs, extracted.Out);
    EXPECT_EQ(identifySize(FIdentify, theirs), "1728 1152");
}

TEST_F(RawvexPictureTest, HalfSizeImageIsAPixmap)
{
    const Outcome image = convert(HalfSize);
    ASSERT_TRUE(exitedWith(image, 0)) << describeStatus(image);
    const std::string header = "P6\n1761 1174\n255\n";
    // substr stops at the end of a shorter output, so truncated output fails the comparison
    // instead of throwing.
    ASSERT_EQ(image.Out.substr(0, header.size()), header);
    // A maximum of 255 means one byte per sample, three per pixel: 17 header bytes + 1761 * 1174 *
    // 3 = 6202259, with nothing missing or trailing.
    EXPECT_EQ(image.Out.size(), header.size() + size_t(1761) * 1174 * 3);
    const fs::path picture = FScratch.path() / "half.ppm";
    writeFile(picture, image.Out);
    EXPECT_EQ(identifySize(FIdentify, picture), "1761 1174");
}

} // namespace
