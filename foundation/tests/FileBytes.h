// A file's bytes for a test's comparison, empty when it cannot be opened.
#pragma once

#include <fstream>
#include <string>

inline std::string fileBytes(const std::string& path)
{
    // In one read: byte by byte, the test code (built unoptimised) took longer than the copy.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::string();
    std::string bytes(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}
