// Test helper: runs one recognizer over bytes in memory and answers what it found, and builds
// the byte layouts the recognizer tests place in their data.
#pragma once

#include "contentrecognition/src/ContentRecognizer.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace RecognizerRun {

/// The one file a recognizer found: its type and size.
struct Outcome {
    FileInf::EFileType Type = FileInf::ftNone;
    uint64_t Size = 0;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
    {
        return out << FileInf::fileTypeName(outcome.Type) << " of " << outcome.Size << " bytes";
    }
};

using Found = std::optional<Outcome>;
using Factory = std::shared_ptr<ContentRecognition::ContentRecognizer> (*)(Utils::DataView*);

/// Runs the recognizer over the view and checks that it answers resOK with at most one
/// result; a DataAccessError passes out.
inline Found recognize(Factory create, Utils::DataView& view)
{
    const auto recognizer = create(&view);
    const ErrorCodes::EResult result = recognizer->analyzeResult();
    EXPECT_EQ(result, ErrorCodes::resOK);
    const auto& results = recognizer->results();
    EXPECT_LE(results.size(), 1u);
    if (results.empty())
        return std::nullopt;
    EXPECT_EQ(results[0].Layout.beginPos(), 0u);
    EXPECT_EQ(results[0].Layout.size(), 1u);
    return Outcome { results[0].FileType, results[0].Layout.sum() };
}

inline Found recognize(Factory create, std::vector<uint8_t> bytes)
{
    TestViews::MemoryDataView view(std::move(bytes), 512, 1 << 20);
    return recognize(create, view);
}

using Bytes = std::vector<uint8_t>;

inline Bytes sample(const std::string& name)
{
    return ScanFakes::ImageBuilder::readFile(std::string(TEST_DATA_DIR) + "/" + name);
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }
inline Bytes fill(size_t count, uint8_t value = 0) { return Bytes(count, value); }
inline Bytes be16(uint32_t value) { return Bytes { uint8_t(value >> 8), uint8_t(value) }; }
inline Bytes be32(uint32_t value) { return be16(value >> 16) + be16(value & 0xFFFF); }
inline Bytes le16(uint32_t value) { return Bytes { uint8_t(value), uint8_t(value >> 8) }; }
inline Bytes le32(uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

/// The bytes with `count` bytes from `at` replaced by `part`.
inline Bytes patch(Bytes bytes, size_t at, const Bytes& part)
{
    if (bytes.size() < at + part.size())
        bytes.resize(at + part.size(), 0);
    std::copy(part.begin(), part.end(), bytes.begin() + ptrdiff_t(at));
    return bytes;
}

/// Padded with `value` up to a multiple of `unit`.
inline Bytes padTo(Bytes bytes, size_t unit, uint8_t value = 0)
{
    bytes.resize((bytes.size() + unit - 1) / unit * unit, value);
    return bytes;
}

} // namespace RecognizerRun
