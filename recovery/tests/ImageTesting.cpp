// Helpers of the image tests, and the toolkit's initialisation for the test program.
#include "recovery/tests/ImageTesting.h"

#include "gui/wxutils/tests/WXTesting.h"
#include "recovery/src/Image/ImageKit.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace ImageTest {

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer with a macro of its own.
constexpr bool ThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without that
// macro can't parse the call, even behind a && in the same condition.
constexpr bool ThreadSanitizer = true;
#else
constexpr bool ThreadSanitizer = false;
#endif
#else
constexpr bool ThreadSanitizer = false;
#endif

// The image kit wants the toolkit initialised: in console mode, needing no display, unless a
// test asks for bitmaps.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // If this fails, FConsole stays false and TearDown has nothing to undo.
        ASSERT_TRUE(wxInitialize());
        FConsole = true;
        // As the pools do before their first thread starts.
        Image::ImageKit::initialize();
    }
    // Undoes the console initialisation only while it is in force; after the switch to the full
    // toolkit there is none left to match.
    void TearDown() override
    {
        if (FConsole)
            wxUninitialize();
        FConsole = false;
    }

    // The outcome of the first attempt is kept: success in FDisplay, failure in FReason. Later
    // calls repeat that answer without trying to start a server again.
    bool ensureDisplay(std::string& reason)
    {
        if (FDisplay)
            return true;
        if (ThreadSanitizer)
            FReason = "GTK's uninstrumented GLib threads give the ThreadSanitizer build false reports";
        if (!FReason.empty()) {
            reason = FReason;
            return false;
        }
        // The console toolkit has to be shut down before the full one is set up in the same
        // process.
        if (FConsole)
            wxUninitialize();
        FConsole = false;
        // The full toolkit registers every image handler itself.
        FDisplay = WXTesting::ensureToolkit(FReason);
        if (!FDisplay) {
            reason = FReason;
            // Brings the console toolkit back after a failed switch, so that the tests needing no
            // display can still run.
            FConsole = wxInitialize();
        }
        return FDisplay;
    }

private:
    // True while a successful wxInitialize still waits for its wxUninitialize.
    bool FConsole = false;
    bool FDisplay = false;
    std::string FReason;
};

// Registered during static initialisation, before the tests run. GoogleTest owns and deletes the
// object; the pointer is kept so that ensureDisplay can reach it.
ToolkitEnvironment* const toolkit
    = static_cast<ToolkitEnvironment*>(::testing::AddGlobalTestEnvironment(new ToolkitEnvironment));

} // namespace

bool ensureDisplay(std::string& reason) { return toolkit->ensureDisplay(reason); }

std::string samplePath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/image/" + name; }

std::string fakeConverterPath() { return samplePath("fake_converter.sh"); }

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces earlier contents. The stream closes on return, so a loader or another process can read
// the whole file straight away.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// Row 0 of the data is the bottom row and a pixel is stored blue, green, red, so both orders are
// reversed. The step is 4 bytes at 32 bits and 3 at 24; a fourth byte is skipped.
std::vector<uint8_t> topDownRGB(const Image::ImageData& data)
{
    std::vector<uint8_t> rgb;
    const uint32_t step = data.bitsPerPixel() / 8;
    // Testing before the decrement lets an unsigned counter run down to 0: height 23 visits rows
    // 22 to 0, height 0 none.
    for (uint32_t y = data.height(); y-- > 0;) {
        const uint8_t* pixel = data.row(y);
        for (uint32_t x = 0; x < data.width(); ++x, pixel += step) {
            rgb.push_back(pixel[2]);
            rgb.push_back(pixel[1]);
            rgb.push_back(pixel[0]);
        }
    }
    return rgb;
}

// Width and height may already be set when the answer is false; pixels is replaced only on
// success.
bool readPPM(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height, std::vector<uint8_t>& pixels)
{
    // "P6", blanks, width, blanks, height, blanks, maximum, one blank, pixels.
    std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(text);
    std::string magic;
    uint32_t maximum = 0;
    if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255)
        return false;
    // Reading stops right after the maximum, and one blank follows it. For "P6\n4 2\n255\n" that
    // is position 10, so the pixels start at 11 and 35 bytes are needed.
    const size_t offset = size_t(in.tellg()) + 1;
    if (bytes.size() < offset + uint64_t(width) * height * 3)
        return false;
    pixels.assign(bytes.begin() + long(offset), bytes.begin() + long(offset + uint64_t(width) * height * 3));
    return true;
}

// The index / 7 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, index 256
// gives 36. A block of shifted data is therefore noticed.
uint8_t pixmapByte(uint64_t index) { return uint8_t(index * 37 + index / 7); }

std::string pixmap(uint32_t width, uint32_t height, const std::string& lineEnd)
{
    std::string text = "P6" + lineEnd + std::to_string(width) + " " + std::to_string(height) + lineEnd + "255" + lineEnd;
    for (uint64_t i = 0; i < uint64_t(width) * height * 3; ++i)
        text.push_back(char(pixmapByte(i)));
    return text;
}

int run(const std::string& command) { return std::system(command.c_str()); }

ScratchFolder::ScratchFolder()
{
    std::random_device random;
    // A random name keeps test programs running side by side out of each other's folders.
    FPath = std::filesystem::temp_directory_path() / ("kn_image_test_" + std::to_string(random()));
    std::filesystem::create_directories(FPath);
}

ScratchFolder::~ScratchFolder()
{
    std::error_code error;
    // The overload with an error code doesn't throw on a file system error, which must not leave a
    // destructor.
    std::filesystem::remove_all(FPath, error);
}

// One line per run, in the order of the runs. A file that was never converted has no record and
// gives an empty list.
std::vector<std::string> ScratchFolder::calls(const std::string& file) const
{
    std::vector<std::string> lines;
    std::ifstream in(path(file) + ".calls");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// done is asked before the clock, so it is tried at least once, and once more after the last
// pause.
bool until(const std::function<bool()>& done, const std::function<void()>& step)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (step)
            step();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace ImageTest
