// Test helpers: byte streams over strings, and a fixture notation that reads like the
// format's tables: 'QXGB' is ASCII, 00 0A are hexadecimal bytes, blanks separate.
#pragma once

#include "foundation/src/Utils/SequentialInStream.h"
#include "foundation/src/Utils/SequentialOutStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace TestStreams {

/// Collects what is written; with a limit, writes beyond it fall short.
class StringOutStream : public Utils::SequentialOutStream {
public:
    explicit StringOutStream(size_t limit = SIZE_MAX)
        : FLimit(limit)
    {
    }
    uint32_t write(const void* buffer, uint32_t size) override
    {
        const size_t room = FLimit - std::min(FLimit, FData.size());
        const uint32_t count = uint32_t(std::min<size_t>(size, room));
        FData.append(static_cast<const char*>(buffer), count);
        return count;
    }
    bool isWritable() const override { return true; }
    const std::string& data() const { return FData; }

private:
    size_t FLimit;
    std::string FData;
};

/// A stream that does not know its size, as a pipe would be.
class SequentialStringStream : public Utils::SequentialInStream {
public:
    explicit SequentialStringStream(std::string data)
        : FData(std::move(data))
    {
    }
    bool hasMore() override { return FPosition < FData.size(); }
    uint32_t read(void* buffer, uint32_t size) override
    {
        const uint32_t count = uint32_t(std::min<size_t>(size, FData.size() - FPosition));
        std::memcpy(buffer, FData.data() + FPosition, count);
        FPosition += count;
        return count;
    }
    uint32_t skip(uint32_t count) override
    {
        const uint32_t passed = uint32_t(std::min<size_t>(count, FData.size() - FPosition));
        FPosition += passed;
        return passed;
    }
    size_t position() const { return FPosition; }

private:
    std::string FData;
    size_t FPosition = 0;
};

/// "'QXGB' 00 05 'A|B|C'" → the bytes.
inline std::string bytes(const std::string& notation)
{
    std::string result;
    for (size_t i = 0; i < notation.size();) {
        const char c = notation[i];
        if (c == ' ' || c == '\n') {
            ++i;
        } else if (c == '\'') {
            const size_t end = notation.find('\'', i + 1);
            if (end == std::string::npos)
                throw std::invalid_argument("unterminated text in fixture");
            result += notation.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            result += char(std::stoi(notation.substr(i, 2), nullptr, 16));
            i += 2;
        }
    }
    return result;
}

/// The bytes as xxd shows them, for failure messages; a plain hex listing without xxd.
inline std::string hexDump(const std::string& data)
{
    std::random_device entropy;
    const std::string path
        = (std::filesystem::temp_directory_path() / ("kn_hexdump_" + std::to_string(entropy()))).string();
    std::string result;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
        if (FILE* pipe = popen(("xxd '" + path + "' 2>/dev/null").c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                result += buffer;
            pclose(pipe);
        }
        std::remove(path.c_str());
    }
    if (result.empty()) {
        for (unsigned char byte : data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", byte);
            result += hex;
        }
    }
    return "\n" + result;
}

} // namespace TestStreams
