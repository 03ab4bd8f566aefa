// FileInfTest: the document and executable samples made by tests/data/make_document_samples.py
// and what the oracles reported for them (document_samples.txt).
#pragma once

#include "fileinf/tests/Samples.h"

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
    Bytes bytes = readSample(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

/// The key=value pairs recorded for the sample; empty when it has no line.
inline std::map<std::string, std::string> documentSampleValues(const std::string& name)
{
    for (const std::vector<std::string>& row : tableRows("document_samples.txt")) {
        if (row[0] == name)
            return keyValues(row);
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
