// Helpers of the image tests: the samples and their oracle pixels, a scratch folder, the fake
// converter and a way to wait for the producer threads without timing anything.
#pragma once

#include "recovery/src/Image/ImageData.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ImageTest {

/// recovery/tests/data/image/<name>.
std::string samplePath(const std::string& name);
/// The fake converter script.
std::string fakeConverterPath();

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

/// The picture top row first, red-green-blue, as `convert FILE -depth 8 rgb:-` prints it.
std::vector<uint8_t> topDownRGB(const Image::ImageData& data);

/// A binary PPM's size and pixels.
bool readPPM(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height, std::vector<uint8_t>& pixels);

/// "P6\n<w> <h>\n255\n" followed by width × height × 3 bytes of a fixed pattern.
std::string pixmap(uint32_t width, uint32_t height, const std::string& lineEnd = "\n");
/// The pattern byte at an index of pixmap's pixel data.
uint8_t pixmapByte(uint64_t index);

/// Runs a shell command; its exit status.
int run(const std::string& command);

/// A fresh folder for one test, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return (FPath / name).string(); }
    /// The lines the fake converter recorded for the file.
    std::vector<std::string> calls(const std::string& file) const;

private:
    std::filesystem::path FPath;
};

/// Switches the process from the console toolkit to the full one on an X server of its own
/// (bitmaps need a display); false with the reason when no server can be started.
bool ensureDisplay(std::string& reason);

/// Calls step until done answers true, pausing 2 ms between rounds; false after 60 s.
bool until(const std::function<bool()>& done, const std::function<void()>& step = {});

} // namespace ImageTest
