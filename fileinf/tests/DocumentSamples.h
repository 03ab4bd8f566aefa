// FileInfTest: the document and executable samples made by tests/data/make_document_samples.py
// and what the oracles reported for them (document_samples.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace FileInfTest {

using Bytes = std::vector<uint8_t>;

inline Bytes readDocumentSample(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The key=value pairs recorded for the sample; empty when it has no line.
inline std::map<std::string, std::string> documentSampleValues(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/document_samples.txt");
    EXPECT_TRUE(in);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file;
        fields >> file;
        if (file != name)
            continue;
        std::map<std::string, std::string> values;
        for (std::string field; fields >> field;) {
            const size_t equals = field.find('=');
            if (equals != std::string::npos)
                values[field.substr(0, equals)] = field.substr(equals + 1);
        }
        return values;
    }
    ADD_FAILURE() << name << " has no expected values";
    return {};
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Bytes that follow a carved file on a medium: a pseudo-random run whose first byte is given.
inline Bytes junkAfter(uint8_t first, size_t length)
{
    Bytes bytes(length);
    uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = uint8_t(state);
    }
    if (length != 0)
        bytes[0] = first;
    return bytes;
}

} // namespace FileInfTest
