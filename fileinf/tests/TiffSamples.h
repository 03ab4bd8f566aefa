// The samples made by tests/data/make_tiff_samples.sh and what tiffdump and exiftool read
// from them (tests/data/tiff_samples.txt).
#pragma once

#include "fileinf/tests/Samples.h"

#include "fileinf/src/FileInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace TiffTest {

struct SampleDirectories {
    std::string file;
    uint64_t start = 0;
    std::vector<std::pair<uint32_t, uint32_t>> directories; // offset, entries
};

struct Samples {
    std::vector<SampleDirectories> chains;
    std::map<std::string, uint32_t> exifEntries;
    std::map<std::string, std::map<std::string, std::string>> values; // file → tag → value
};

using FileInfTest::samplePath;

// A file that can't be opened gives an empty vector, not an error. Binary mode keeps line-end
// bytes as they are.
inline std::vector<uint8_t> readSample(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads one record per line: a kind, a file name, then fields that depend on the kind. Lines of
// another kind are passed over, and a list that can't be opened gives empty Samples.
inline Samples loadSamples()
{
    Samples samples;
    std::ifstream in(samplePath("tiff_samples.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, file;
        fields >> kind >> file;
        if (kind == "dirs") {
            SampleDirectories chain;
            chain.file = file;
            fields >> chain.start;
            std::string item;
            while (fields >> item) {
                // An item such as 8:12 becomes offset 8 with 12 entries. std::stoul throws when a
                // side doesn't start with a number.
                const size_t colon = item.find(':');
                chain.directories.emplace_back(uint32_t(std::stoul(item.substr(0, colon))),
                    uint32_t(std::stoul(item.substr(colon + 1))));
            }
            samples.chains.push_back(chain);
        } else if (kind == "exififd") {
            fields >> samples.exifEntries[file];
        } else if (kind == "value") {
            std::string tag, value;
            fields >> tag;
            // Takes the rest of the line, so a value with spaces stays whole; std::ws drops the
            // blank before it.
            std::getline(fields >> std::ws, value);
            samples.values[file][tag] = value;
        }
    }
    return samples;
}

/// The camera and picture values a handler transferred equal what exiftool read (-n).
inline void expectExifValues(const FileInf::FileInfo& info, const std::map<std::string, std::string>& values)
{
    // at throws when a key is absent, so a missing value fails the test instead of being taken as
    // empty.
    EXPECT_EQ(info.deviceBrand(), values.at("Make"));
    EXPECT_EQ(info.deviceModel(), values.at("Model"));
    EXPECT_FLOAT_EQ(info.fNumber(), std::stof(values.at("FNumber")));
    // Compares the quotient, since the same time can be stored as 1/200 or 10/2000, both 0.005.
    EXPECT_DOUBLE_EQ(double(info.exposureTimeNumerator()) / double(info.exposureTimeDenominator()),
        std::stod(values.at("ExposureTime")));
    EXPECT_EQ(info.isoSpeedRatings(), std::stoul(values.at("ISO")));
    EXPECT_EQ(info.width(), std::stoul(values.at("ImageWidth")));
    EXPECT_EQ(info.height(), std::stoul(values.at("ImageHeight")));
}

} // namespace TiffTest
