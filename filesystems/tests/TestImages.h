// The disk images that tests/data/make_images.py makes with mkfs, sfdisk, mtools and exfat-fuse,
// with what the oracles said about them, and views over them.
#pragma once

#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestImages {

struct Images {
    bool ready = false;
    std::string whyNot; // when not ready
    std::string folder;
    std::map<std::string, std::map<std::string, std::string>> expected; // image → key → value
    std::map<std::string, std::string> skipped; // image → reason
};

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

/// Makes the images once per build tree (the script keeps a stamp and a lock). The stamp is a copy
/// of the script, written once the images are complete: when it matches, Python need not start.
inline const Images& images()
{
    static const Images made = [] {
        Images result;
        result.folder = TEST_WORK_DIR;
        const std::string script = std::string(TEST_DATA_DIR) + "/make_images.py";
        const std::string stamp = fileText(result.folder + "/stamp");
        if (stamp.empty() || stamp != fileText(script)) {
            const std::string command = "python3 '" + script + "' '" + result.folder + "' >'" + result.folder + ".log' 2>&1";
            std::ignore = std::system(("mkdir -p '" + result.folder + "'").c_str());
            if (std::system(command.c_str()) != 0) {
                std::ifstream missing(result.folder + "/missing");
                std::string tools;
                std::getline(missing, tools);
                result.whyNot = tools.empty() ? "make_images.py failed, see " + result.folder + ".log"
                                              : "the image tools are not installed: " + tools;
                return result;
            }
        }
        std::ifstream in(result.folder + "/expected.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string image, key, value;
            std::getline(fields, image, '\t');
            std::getline(fields, key, '\t');
            std::getline(fields, value);
            if (image == "skip")
                result.skipped[key] = value;
            else
                result.expected[image][key] = value;
        }
        result.ready = true;
        return result;
    }();
    return made;
}

/// What the oracles said about the image, or an empty map.
inline const std::map<std::string, std::string>& expected(const std::string& image)
{
    static const std::map<std::string, std::string> none;
    auto found = images().expected.find(image);
    return found == images().expected.end() ? none : found->second;
}

inline std::string path(const std::string& image) { return images().folder + "/" + image; }

/// The reason the image is not there, or empty.
inline std::string missingReason(const std::string& image)
{
    if (!images().ready)
        return images().whyNot;
    auto skipped = images().skipped.find(image);
    if (skipped != images().skipped.end())
        return image + " cannot be made here: " + skipped->second;
    return {};
}

#define SKIP_WITHOUT_IMAGE(image)                                                                            \
    do {                                                                                                     \
        const std::string reason = TestImages::missingReason(image);                                         \
        if (!reason.empty())                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (false)

/// A read-only view over an image file.
class ImageView {
public:
    explicit ImageView(const std::string& image)
        : FFile(path(image))
    {
        if (!FFile.open(false))
            throw std::runtime_error("cannot open " + path(image));
        FView = std::make_unique<Utils::RandomAccessStreamDataView>(&FFile);
    }
    Utils::DataView& view() { return *FView; }
    /// A copy of one 512-byte block.
    std::array<uint8_t, 512> block(uint64_t index)
    {
        std::array<uint8_t, 512> copy {};
        const uint8_t* bytes = FView->data(index * 512, 512);
        if (!bytes)
            throw std::runtime_error("cannot read a block");
        std::copy(bytes, bytes + 512, copy.begin());
        return copy;
    }

private:
    Files::File FFile;
    std::unique_ptr<Utils::RandomAccessStreamDataView> FView;
};

/// The whole image in memory, for tests that change bytes.
inline std::vector<uint8_t> readImage(const std::string& image)
{
    // One read of the known size: a byte-wise iterator copy costs seconds per image unoptimised.
    std::ifstream in(path(image), std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error("cannot open " + path(image));
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error("cannot read " + path(image));
    return bytes;
}

/// The numbers of a value such as "2048+4096:c 8192+40960:5", split at blanks.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

} // namespace TestImages
